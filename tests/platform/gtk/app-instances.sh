#!/usr/bin/env bash
# zzplat app as the desktop starts it, run inside dbus-run-session and
# xvfb-run: a later launch hands its URL to the running instance and exits 0,
# which opens one window for it and brings it forward when it comes again;
# bad URLs are refused with a message while the instance keeps running.
# With "nobus" there is no session bus, and each launch runs on its own.
# Usage: app-instances.sh ZZPLAT [nobus]
set -u
zzplat=$1
mode=${2:-bus}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
echo a >"$dir/a.txt"
echo b >"$dir/b.txt"
mkdir "$dir/folder"
fail() { echo "FAIL: $*"; echo "--- first instance:"; cat "$dir/first.out"; exit 1; }
expect() { grep -qxF -- "$2" "$1" || fail "no line \"$2\" in $1"; }

if [ "$mode" = nobus ]; then
  export DBUS_SESSION_BUS_ADDRESS=disabled:
  export XDG_RUNTIME_DIR=$dir
fi

# The first instance; "ready" once it runs (a blocking read, no timing).
mkfifo "$dir/fifo"
if [ "$mode" = nobus ]; then quit=1; else quit=4; fi
"$zzplat" app --quit-after $quit "$dir/a.txt" "gopher://x/a.pdf" "$dir/folder" >"$dir/fifo" 2>"$dir/first.err" &
first=$!
exec 3<"$dir/fifo"
IFS= read -r line <&3 || fail "the first instance ended before it was ready"
[ "$line" = ready ] || fail "the first instance said \"$line\""
cat <&3 >"$dir/first.out" &
reader=$!

if [ "$mode" = nobus ]; then
  # Its own instance: opens its URL itself.
  "$zzplat" app --quit-after 1 "$dir/b.txt" >"$dir/second.out" 2>&1 || fail "the second launch failed"
  expect "$dir/second.out" "window 1: file://$dir/b.txt"
  expect "$dir/second.out" "ready"
  wait $first || fail "the first instance failed"
  wait $reader
  expect "$dir/first.out" "window 1: file://$dir/a.txt"
  echo "each launch ran on its own"
  exit 0
fi

for url in "$dir/b.txt" "$dir/b.txt" "didaz:///no-host" "file://$dir/a.txt"; do
  "$zzplat" app "$url" >"$dir/next.out" 2>&1 || fail "a later launch with $url failed"
  expect "$dir/next.out" "handed to the running instance"
done
wait $first || fail "the first instance failed"
wait $reader
expected="window 1: file://$dir/a.txt
window 2: file://$dir/b.txt
forward: file://$dir/b.txt
forward: file://$dir/a.txt"
[ "$(cat "$dir/first.out")" = "$expected" ] || fail "the first instance printed other lines"
for m in "unknown scheme gopher" "is a folder" "no host"; do
  grep -qF "$m" "$dir/first.err" || fail "no message \"$m\""
done
echo "later launches handed their URLs to the first instance"
