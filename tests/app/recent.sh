#!/usr/bin/env bash
# zzapp recent in a temporary home: empty, a file under Documents, one
# outside it (listed too), the same again (one entry each), and how the
# list file stores them (relative under Documents, a file URL outside).
set -euo pipefail
zzapp=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config" "$home/cache" "$home/Documents" "$home/elsewhere"
echo "XDG_DOCUMENTS_DIR=\"$home/Documents\"" > "$home/config/user-dirs.dirs"
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data
echo x > "$home/Documents/a.pdf"
echo y > "$home/elsewhere/b.pdf"
"$zzapp" recent list
"$zzapp" recent add "$home/Documents/a.pdf"
"$zzapp" recent add "$home/elsewhere/b.pdf"
"$zzapp" recent add "$home/elsewhere/b.pdf"
list=$home/cache/zezevo/readRecentlyFileList.plist
echo "stored: $(LC_ALL=C grep -aoE '/a\.pdf|file://' "$list" | sort | tr '\n' ' ' | sed 's/ $//')"
# A list that cannot be written (a folder in its place) is a failure.
rm -f "$list"
mkdir "$list"
if "$zzapp" recent add "$home/Documents/a.pdf" 2>"$home/err"; then status=0; else status=$?; fi
echo "unwritable list: exit $status, $(grep -c 'could not be written' "$home/err") message"
