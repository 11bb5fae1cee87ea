#!/usr/bin/env bash
# didaz-zezevo A, then didaz-zezevo B: the second launch hands B to the
# running reader and exits 0, and the running reader opens B, which the
# desktop's recent documents (GTK's list in the XDG data folder) then hold
# after A. Run under dbus-run-session and xvfb-run, with a home and XDG
# folders of its own.
set -euo pipefail
app=$1
first_file=$2
second_file=$3
home=$(mktemp -d)
first=
cleanup() {
  [ -n "$first" ] && kill "$first" 2>/dev/null && wait "$first" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data
"$app" "$first_file" &
first=$!
# The first instance owns the application's name on the session bus.
gdbus wait --session --timeout 180 org.zezevo.Zezevo
status=0
timeout 180 "$app" "$second_file" || status=$?
echo "second launch exited $status"
# The recent list is written when an open has ended: polled for it, with a
# generous budget of polls for a loaded machine.
recent=$XDG_DATA_HOME/recently-used.xbel
for _ in $(seq 1800); do
  grep -q "file://$second_file\"" "$recent" 2>/dev/null && break
  sleep 0.1
done
grep -q "file://$second_file\"" "$recent" 2>/dev/null || echo "the second file never reached the recent documents"
grep -q "file://$first_file\"" "$recent" 2>/dev/null && echo "recent documents hold the first file"
grep -q "file://$second_file\"" "$recent" 2>/dev/null && echo "recent documents hold the second file"
# Two documents shown and not a GL library in the process: the reader draws
# through Cairo image surfaces only.
gl=$(grep -cE '/(libGL|libGLX|libEGL|libLLVM|libgallium)[^/]*$|_dri\.so' "/proc/$first/maps" || true)
echo "GL libraries loaded: $gl"
# Nor libcurl, GStreamer, WebKit or the program's modules that hold them:
# they come with the first download, media or web page.
late=$(grep -cE '/(libcurl|libgst[a-z]*-1\.0|libwebkit2gtk|zezevo-net|zezevo-media)[^/]*$' "/proc/$first/maps" || true)
echo "network, media and web libraries loaded: $late"
exit 0
