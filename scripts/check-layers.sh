#!/usr/bin/env bash
# Every engine include is spelled from engine/ and goes down the layers:
# a folder may include only the folders listed for it.
set -euo pipefail
cd "$(dirname "$0")/../engine"

declare -A allowed=(
  [util]="util"
  [crypto]="util crypto"
  [text]="util text"
  [fontfile]="util fontfile"
  [pdf]="util crypto text fontfile pdf"
  [raster]="util raster"
  [render]="util crypto text fontfile pdf raster render"
  [diDAZWriter]="util crypto text fontfile pdf diDAZWriter"
  [Geometry]="util Geometry"
  [textout]="util crypto text fontfile pdf Geometry textout"
)

status=0
while IFS= read -r file; do
  top=${file%%/*}
  if [[ -z "${allowed[$top]+x}" ]]; then
    echo "$file: folder '$top' has no row in scripts/check-layers.sh"
    status=1
    continue
  fi
  while IFS= read -r inc; do
    if [[ ! -f "$inc" ]]; then
      echo "$file: \"$inc\" is not a path from engine/"
      status=1
      continue
    fi
    dep=${inc%%/*}
    if [[ " ${allowed[$top]} " != *" $dep "* ]]; then
      echo "$file: includes \"$inc\", above its layer"
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cc' | sed 's|^\./||' | sort)

# The platform layer is spelled from the project root and includes only itself.
cd ..
while IFS= read -r file; do
  while IFS= read -r inc; do
    if [[ "$inc" != platform/* || ! -f "$inc" ]]; then
      echo "$file: includes \"$inc\", not a path of platform/"
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find platform -name '*.h' -o -name '*.cc' | sort)

# zzplat is a platform tool: it includes the platform and its own files only.
while IFS= read -r file; do
  while IFS= read -r inc; do
    if [[ "$inc" != platform/* && ! -f "tools/zzplat/$inc" ]]; then
      echo "$file: includes \"$inc\", neither platform/ nor its own"
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find tools/zzplat -name '*.h' -o -name '*.cc' | sort)
exit $status
