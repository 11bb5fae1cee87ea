#!/usr/bin/env bash
# Every engine include is spelled from engine/ and goes down the layers:
# a folder may include only the folders listed for it. The same rows hold
# for the tests of each folder, the libraries their binaries link and the
# helpers they use; tools/, bench/, fuzz/ and resources/ include only real
# engine paths and helpers of their own, and nothing outside tests/ compiles
# a file of tests/.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every quoted include of the tree, read by one grep (a sed per file took
# minutes on a busy machine): file, from the root, to its includes, a line
# each.
declare -A INCS=()
while IFS= read -r line; do
  f=${line%%:*}
  inc=${line#*:}
  inc=${inc#*\"}
  inc=${inc%%\"*}
  INCS[$f]+="$inc"$'\n'
done < <(grep -rHoE --include='*.h' --include='*.cc' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' \
  engine platform Porter Lib app tests tools bench fuzz resources 2>/dev/null || true)
cd engine

declare -A allowed=(
  [util]="util"
  [crypto]="util crypto"
  [text]="util text"
  [fontfile]="util fontfile"
  [pdf]="util crypto text fontfile Geometry pdf"
  [raster]="util raster"
  [render]="util crypto text fontfile pdf raster render"
  [diDAZWriter]="util crypto text fontfile pdf Geometry raster render diDAZWriter"
  [Geometry]="util Geometry"
  [textout]="util crypto text fontfile pdf Geometry textout"
  [manager]="util crypto text fontfile pdf diDAZWriter Geometry textout manager"
  [maker]="util crypto text fontfile pdf raster render diDAZWriter Geometry manager maker"
  [facade]="util crypto text fontfile pdf raster render diDAZWriter Geometry textout manager maker facade"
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
    [[ -n "$inc" ]] || continue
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
  done <<<"${INCS[engine/$file]-}"
done < <(find . -name '*.h' -o -name '*.cc' | sed 's|^\./||' | sort)

# The platform layer is spelled from the project root and includes only itself.
cd ..
while IFS= read -r file; do
  while IFS= read -r inc; do
    [[ -n "$inc" ]] || continue
    if [[ "$inc" != platform/* || ! -f "$inc" ]]; then
      echo "$file: includes \"$inc\", not a path of platform/"
      status=1
    fi
  done <<<"${INCS[$file]-}"
done < <(find platform -name '*.h' -o -name '*.cc' | sort)

# Shimkit stands on the platform alone: it includes platform/ and itself,
# never the engine.
while IFS= read -r file; do
  while IFS= read -r inc; do
    [[ -n "$inc" ]] || continue
    if [[ ! -f "$inc" ]] || [[ "$inc" != platform/* && "$inc" != Porter/Shimkit/* ]]; then
      echo "$file: includes \"$inc\", neither platform/ nor Porter/Shimkit/"
      status=1
    fi
  done <<<"${INCS[$file]-}"
done < <(find Porter/Shimkit -name '*.h' -o -name '*.cc' | sort)

# Shimkit's tests reach the platform through Shimkit only: they include
# platform/, Porter/Shimkit/, their own files and test helpers, and link no
# library of the platform or the engine beside it (its singletons would be
# there twice). The one exception is the GTK host's own archive, named by its
# file so that none of the platform libraries under it comes along: the
# application links it that way, its platform calls landing in Shimkit.
while IFS= read -r file; do
  while IFS= read -r inc; do
    [[ -n "$inc" ]] || continue
    if [[ ("$inc" == platform/* || "$inc" == Porter/Shimkit/*) && -f "$inc" ]]; then continue; fi
    if [[ -f "${file%/*}/$inc" || -f "tests/support/$inc" ]]; then continue; fi
    echo "$file: includes \"$inc\", neither platform/, Porter/Shimkit/ nor a test helper"
    status=1
  done <<<"${INCS[$file]-}"
done < <(find tests/Porter -name '*.h' -o -name '*.cc' | sort)
while IFS= read -r cml; do
  # zz_test_catalogue( compiles a translation, zz_compile_alone(,
  # zz_discover_tests( and zz_add_window_test( only set how files build and
  # tests run; a program's module is loaded, never linked.
  for lib in $(sed -e 's/\$<TARGET_FILE:zz_plat_gtk>//g' -e '/^add_dependencies([a-z_]* zz_plat_gtk)$/d' \
    -e '/^add_dependencies([a-z_]* zz_media_module)$/d' \
    -e '/^zz_test_catalogue(/d' -e '/^zz_compile_alone(/d' -e '/^zz_discover_tests(/d' \
    -e 's/zz_add_window_test(//g' "$cml" |
    grep -oE '\bzz_[a-z_]+' | sort -u); do
    # Libraries that hold no platform code: fixtures (files, images, media
    # from GStreamer's own encoders) and WebKit loaded at start.
    if [[ "$lib" != zz_testtemp && "$lib" != zz_testimages && "$lib" != zz_testmedia &&
      "$lib" != zz_webkit_at_start ]]; then
      echo "$cml: links $lib beside Shimkit"
      status=1
    fi
  done
done < <(find tests/Porter -name CMakeLists.txt | sort)

# The folder a library belongs to, for the link rows of the tests.
declare -A libLayer=(
  [zz_util]=util [zz_crypto]=crypto [zz_text]=text [zz_fontfile]=fontfile [zz_pdf]=pdf [zz_raster]=raster
  [zz_render]=render [zz_writer]=diDAZWriter [zz_geometry]=Geometry [zz_pathlib]=Geometry [zz_textout]=textout
  [zz_testtemp]=util [zz_testbase]=util [zz_testsupport]=pdf [zz_toolsupport]=pdf [zz_testrender]=render
  [zz_testwriter]=diDAZWriter [zz_manager]=manager [zz_maker]=maker [zz_facade]=facade
)

# includes FILE ALLOWED DIRS...: quoted includes are engine paths of the
# allowed folders ("*" for any, which also admits platform/, Porter/Shimkit/ and Lib/ paths) or files
# of one of DIRS. The application's own paths (app/) are admitted with "*"
# too, except for the player's tests.
includes() {
  local file=$1 rows=$2
  shift 2
  while IFS= read -r inc; do
    [[ -n "$inc" ]] || continue
    local found=0
    for d in "$@"; do
      [[ -f "$d/$inc" ]] && found=1
    done
    if [[ -f "engine/$inc" ]]; then
      local dep=${inc%%/*}
      if [[ "$rows" != "*" && " $rows " != *" $dep "* ]]; then
        echo "$file: includes \"$inc\", above its layer"
        status=1
      fi
    elif [[ "$rows" == "*" && ("$inc" == platform/* || "$inc" == Porter/Shimkit/* || "$inc" == Lib/* ||
      ("$inc" == app/* && "$file" != tests/Lib/*)) && -f "$inc" ]]; then
      :
    elif [[ $found == 0 ]]; then
      echo "$file: \"$inc\" is neither an engine path nor a helper it may use"
      status=1
    fi
  done <<<"${INCS[$file]-}"
}

# links TARGET FOLDER LIBS...: every zz_ library of LIBS belongs to a folder
# of FOLDER's row.
links() {
  local target=$1 top=$2
  shift 2
  for lib in "$@"; do
    [[ "$lib" != zz_* ]] && continue
    local layer=${libLayer[$lib]:-}
    if [[ -z "$layer" ]]; then
      echo "$target: links $lib, which has no folder in scripts/check-layers.sh"
      status=1
    elif [[ " ${allowed[$top]} " != *" $layer "* ]]; then
      echo "$target: links $lib ($layer), above its layer ($top)"
      status=1
    fi
  done
}

# Generated tables compiled into zz_pdf.
while IFS= read -r file; do
  includes "$file" "${allowed[pdf]}" "${file%/*}"
done < <(find resources -name '*.h' -o -name '*.cc' | sort)

# The driver, the benchmarks and the fuzz targets sit above the engine; a
# fuzz target may also read the script reader of zzplat, which it fuzzes.
while IFS= read -r file; do
  includes "$file" "*" "${file%/*}" tools/support
done < <(find tools -name '*.h' -o -name '*.cc' | sort)
while IFS= read -r file; do
  includes "$file" "*" "${file%/*}" tools/support tests/support
done < <(find bench -name '*.h' -o -name '*.cc' | sort)
while IFS= read -r file; do
  includes "$file" "*" "${file%/*}" tools/support tests/support tools/zzplat
done < <(find fuzz -name '*.h' -o -name '*.cc' | sort)

# Lib/ (the player's layers) stands on the engine and the platform: a
# library includes engine paths (spelled from engine/), platform/,
# Porter/Shimkit/ and the Lib/ folders of its row, and the engine nothing of
# it. The rows name folders under Lib/, lowest first; "Lib" is the top
# library, the files directly in Lib/ (the entry classes), which nothing
# below includes.
declare -A libAllowed=(
  [Model]="Model"
  [View]="Model View"
  [Control]="Model View Control"
  [SecondParty]="Model SecondParty"
  [Lib]="Model View Control Lib"
)
# Rows above the model see the engine only through it: they include no
# engine path.
declare -A libNoEngine=(
  [View]=1
  [Control]=1
  [Lib]=1
)
# libRowOf PATH: sets row to the row of a path under Lib/ (or tests/Lib/),
# given without that prefix: its first folder, or Lib for a file directly
# there. A variable, not output: a subshell per include took most of the run.
libRowOf() {
  if [[ "$1" == */* ]]; then row=${1%%/*}; else row=Lib; fi
}
# libIncludeOk FILE INC ROW: whether a Lib/ file (or its test) of that row may
# include INC.
libIncludeOk() {
  local inc=$2 row=$3 lib=${4:-}
  if [[ -f "engine/$inc" ]]; then
    [[ -n "$lib" && -n "${libNoEngine[$lib]+x}" ]] && return 1
    return 0
  fi
  if [[ ("$inc" == platform/* || "$inc" == Porter/Shimkit/*) && -f "$inc" ]]; then return 0; fi
  if [[ "$inc" == Lib/* && -f "$inc" ]]; then
    local rows=$row
    libRowOf "${inc#Lib/}"
    [[ " $rows " == *" $row "* ]] && return 0
  fi
  return 1
}
while IFS= read -r file; do
  libRowOf "${file#Lib/}"
  lib=$row
  if [[ -z "${libAllowed[$lib]+x}" ]]; then
    echo "$file: folder 'Lib/$lib' has no row in scripts/check-layers.sh"
    status=1
    continue
  fi
  while IFS= read -r inc; do
    [[ -n "$inc" ]] || continue
    libIncludeOk "$file" "$inc" "${libAllowed[$lib]}" "$lib" && continue
    echo "$file: includes \"$inc\", neither an engine path (where its row allows one), platform/, Porter/Shimkit/ nor Lib/ of its row"
    status=1
  done <<<"${INCS[$file]-}"
done < <(find Lib -name '*.h' -o -name '*.cc' 2>/dev/null | sort)

# The application (app/) stands on the platform, Shimkit, the player's
# libraries and itself (app/window below app/panels below app/shell); it includes no engine
# path, and only app/main.cc includes the GTK host. Its tests and zzapp see the platform through
# Shimkit as the player's do (the links rule below).
while IFS= read -r file; do
  while IFS= read -r inc; do
    [[ -n "$inc" ]] || continue
    if [[ "$inc" == platform/gtk/* && "$file" != app/main.cc ]]; then
      echo "$file: includes \"$inc\"; only app/main.cc includes the GTK host"
      status=1
    elif [[ "$file" == app/window/* && "$inc" == app/* && "$inc" != app/window/* ]]; then
      # The window's parts lie below the shell, whose controller wires them up.
      echo "$file: includes \"$inc\"; app/window includes only itself of app/"
      status=1
    elif [[ "$file" == app/panels/* && "$inc" == app/* && "$inc" != app/window/* && "$inc" != app/panels/* ]]; then
      # The side panels sit between the window's parts and the shell.
      echo "$file: includes \"$inc\"; app/panels includes only app/window and itself of app/"
      status=1
    elif [[ "$file" == app/files/* && "$inc" == app/* && "$inc" != app/files/* ]]; then
      # The document browser lies below the shell, which hands it its opener.
      echo "$file: includes \"$inc\"; app/files includes only itself of app/"
      status=1
    elif [[ ! -f "$inc" ]] || [[ "$inc" != platform/* && "$inc" != Porter/Shimkit/* && "$inc" != Lib/* && "$inc" != app/* ]]; then
      echo "$file: includes \"$inc\", neither platform/, Porter/Shimkit/, Lib/ nor app/"
      status=1
    fi
  done <<<"${INCS[$file]-}"
done < <(find app -name '*.h' -o -name '*.cc' 2>/dev/null | sort)

# The player's libraries, their tests and zzplayer see the platform through
# Shimkit only: none links a platform library (or a test helper holding one)
# beside it, or its singletons would be there twice. A GTK window check adds
# the GTK host's archive by its file, as the application does. The HTTP
# bridge registers with the model, so it holds the same rule.
while IFS= read -r cml; do
  for lib in $(sed -e 's/\$<TARGET_FILE:zz_plat_gtk>//g' -e '/^add_dependencies([a-z_-]* zz_plat_gtk)$/d' "$cml" |
    grep -oE '\bzz_(plat_[a-z_]+|testplat|testview)\b' | sort -u); do
    echo "$cml: links $lib; the player reaches the platform through Shimkit"
    status=1
  done
done < <(find Lib tests/Lib tools/zzplayer app tests/app tools/zzapp -name CMakeLists.txt 2>/dev/null | sort)

# Nothing outside tests/ compiles a file of tests/ or reads headers from it
# but through the support libraries.
while IFS= read -r cml; do
  if grep -nE '/tests/[^ )]*\.(cc|cpp|c)\b|include_directories\([^)]*/tests/' "$cml"; then
    echo "$cml: compiles or includes files of tests/ by path"
    status=1
  fi
done < <(find engine platform Lib tools bench fuzz resources -name CMakeLists.txt 2>/dev/null | sort; echo CMakeLists.txt)

# Tests of an engine folder: includes and links down from that folder.
while IFS= read -r file; do
  top=${file#tests/}
  top=${top%%/*}
  case "$top" in
  support | data | platform | Porter) continue ;;
  tools | corpus | Lib | app) rows="*" ;;
  *) rows=${allowed[$top]:-} ;;
  esac
  if [[ -z "$rows" ]]; then
    echo "$file: test folder '$top' has no row in scripts/check-layers.sh"
    status=1
    continue
  fi
  dir=${file%/*}
  if [[ "$top" == Lib ]]; then
    libRowOf "${file#tests/Lib/}"
    lib=$row
    while IFS= read -r inc; do
    [[ -n "$inc" ]] || continue
      [[ "$inc" == Lib/* ]] || continue
      libIncludeOk "$file" "$inc" "${libAllowed[$lib]:-}" && continue
      echo "$file: includes \"$inc\", above its layer"
      status=1
    done <<<"${INCS[$file]-}"
  fi
  includes "$file" "$rows" "$dir" "${dir%/*}" tests/support tools/support
done < <(find tests -name '*.h' -o -name '*.cc' | sort)

# The libraries each test binary (zz_add_test, linking zz_testbase too) and
# each support library links.
while IFS= read -r cml; do
  top=${cml#tests/}
  top=${top%%/*}
  [[ "$top" == tools || "$top" == corpus || "$top" == platform || "$top" == Porter || "$top" == Lib ||
    "$top" == app ]] && continue
  libs=$(tr '\n' ' ' <"$cml" | sed -n 's/.*zz_add_test(\([^)]*\)).*/\1/p' | sed -n 's/.*LIBS\(.*\)/\1/p')
  # shellcheck disable=SC2086
  links "$cml" "$top" zz_testbase $libs
done < <(find tests -mindepth 2 -name CMakeLists.txt -not -path 'tests/support/*' | sort)
for cml in tests/support/CMakeLists.txt tools/support/CMakeLists.txt; do
  while IFS= read -r line; do
    read -r _ lib _ deps <<<"$line"
    [[ "$lib" == zz_testplat || "$lib" == zz_testview || "$lib" == zz_testimages || "$lib" == zz_testnet ||
      "$lib" == zz_testplayer ]] && continue # the platform's, and the player's on Shimkit
    layer=${libLayer[$lib]:-}
    if [[ -z "$layer" ]]; then
      echo "$cml: $lib has no folder in scripts/check-layers.sh"
      status=1
      continue
    fi
    # shellcheck disable=SC2086
    links "$cml ($lib)" "$layer" $deps
  done < <(sed -n 's/^target_link_libraries(\(zz_[a-z_]*\) PUBLIC \(.*\))$/x \1 PUBLIC \2/p' "$cml")
done

# zzplat is a platform tool: it includes the platform and its own files only.
while IFS= read -r file; do
  while IFS= read -r inc; do
    [[ -n "$inc" ]] || continue
    if [[ "$inc" != platform/* && ! -f "tools/zzplat/$inc" ]]; then
      echo "$file: includes \"$inc\", neither platform/ nor its own"
      status=1
    fi
  done <<<"${INCS[$file]-}"
done < <(find tools/zzplat -name '*.h' -o -name '*.cc' | sort)

# No two headers define one global class: the program would hold one type for
# both, and a cast in either library would accept the other's class. A
# definition is global at brace depth 0, outside any namespace, once
# comments, strings and preprocessor lines are dropped (extern "C" blocks
# stay global); a forward declaration is none.
read -r -d '' globalClasses <<'AWK' || true
FNR == 1 { depth = 0; incomment = 0; externs = 0; pending = "" }
{
  line = $0
  if (incomment) {
    if (index(line, "*/") == 0) next
    line = substr(line, index(line, "*/") + 2)
    incomment = 0
  }
  if (line ~ /^[ \t]*#/) next
  gsub(/\\\\/, "", line)
  gsub(/\\["']/, "", line)
  gsub(/"[^"]*"/, "\"\"", line)
  gsub(/'[^']*'/, "''", line)
  sub(/\/\/.*/, "", line)
  gsub(/\/\*([^*]|\*+[^*\/])*\*+\//, "", line)
  if (index(line, "/*") > 0) {
    line = substr(line, 1, index(line, "/*") - 1)
    incomment = 1
  }
  if (depth == 0) {
    head = line
    sub(/^template[ \t]*<[^>]*>[ \t]*/, "", head)
    if (pending != "" && head ~ /^[ \t]*(\{|:[^:]|:$)/) note(pending)
    if (head !~ /^[ \t]*$/) pending = ""
    if (head ~ /^(class|struct)[ \t]+[A-Za-z_][A-Za-z0-9_]*([ \t]+final)?[ \t]*(\{|:[^:]|:$|$)/) {
      sub(/^(class|struct)[ \t]+/, "", head)
      name = head
      sub(/[^A-Za-z0-9_].*/, "", name)
      # The body or the base list may start on the next line.
      if (head ~ /^[A-Za-z0-9_]+([ \t]+final)?[ \t]*$/) pending = name
      else note(name)
    }
    if (line ~ /^extern[ \t]*""[ \t]*\{/) {
      externs++
      sub(/\{/, "", line)
    }
  }
  n = length(line)
  for (i = 1; i <= n; i++) {
    c = substr(line, i, 1)
    if (c == "{") depth++
    else if (c == "}") {
      if (depth > 0) depth--
      else if (externs > 0) externs--
    }
  }
}
function note(name) {
  if (name in where && where[name] != FILENAME) {
    printf "%s: class %s is also defined in %s\n", FILENAME, name, where[name]
    bad = 1
  } else where[name] = FILENAME
}
END { exit bad }
AWK
mapfile -t headers < <(find engine platform Porter Lib app tools -name '*.h' | sort)
awk "$globalClasses" "${headers[@]}" || status=1
exit $status
