#!/usr/bin/env bash
# ZZAPP TWELVE_PAGE_PDF TEXT_PDF SAMPLE_PDF PNG SCALE: the document view's
# fields, context menu and drops, headless and then in a GTK window at that
# backing scale: the page field refuses 0 and takes 99 as the last page,
# "50" in the zoom field zooms out to the minimum; the last page zoomed in
# and out by the keys stays the current one; a PNG dragged over shows
# no frame and its drop opens nothing, a PDF shows the frame and its drop
# opens it in the same window; words selected by a drag, a secondary click
# on them, Copy from the menu puts them on the clipboard; three PDFs dropped
# together open in order. In the window the input goes through GDK, the
# files come from another X connection through XDND and the clipboard is
# read back through the server. The lines of the two runs must be the same.
set -euo pipefail
zzapp=$1
scale=$6
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$2" "$dir/twelve.pdf"
cp "$3" "$dir/text.pdf"
for name in a b c; do cp "$4" "$dir/$name.pdf"; done
cp "$5" "$dir/picture.png"
chmod u+w "$dir"/*.pdf
cat >"$dir/script" <<SCRIPT
settle
press ctrl++
settle
dump-display
# A field acts a fifth of a second after its Return: the waits outlast
# that (steps run in the order they fall due), then settle.
type zoom 50
wait 0.5
dump-display
type page 0
wait 0.5
dump-display
type page 99
wait 0.5
dump-display
press ctrl++
settle
press ctrl+-
settle
dump-display
drag $dir/picture.png
dump-display
drop $dir/picture.png
wait 0.5
drag $dir/text.pdf
dump-display
#window: check
drag-exit
wait 0.5
dump-display
drop $dir/text.pdf
wait 3
dump-display
press-drag 470,141 476,141 540,141 600,141
wait 0.5
right-click 540 141
wait 0.2
menu-item Copy
wait 0.2
dump
drop $dir/a.pdf $dir/b.pdf $dir/c.pdf
wait 4
dump
SCRIPT
sed 's/^#window: //' "$dir/script" >"$dir/window-script"
# The lines both runs print: the display, the menus, the clipboard.
common() { grep -E '^  (display|fields|drop frame|opened):|^menu:|^pasteboard ' "$1"; }
if ! "$zzapp" run "$dir/script" "$dir/twelve.pdf" --scale "$scale" >"$dir/headless" 2>"$dir/err"; then
  cat "$dir/err" >&2
  exit 1
fi
if ! "$zzapp" run "$dir/window-script" "$dir/twelve.pdf" --window --scale "$scale" >"$dir/window" 2>"$dir/err"; then
  cat "$dir/window" "$dir/err" >&2
  exit 1
fi
common "$dir/headless" >"$dir/headless-lines"
common "$dir/window" >"$dir/window-lines"
if ! diff -u "$dir/headless-lines" "$dir/window-lines"; then
  echo "the lines differ"
  exit 1
fi
cat "$dir/headless-lines"
echo "lines agree"
# One window throughout: each dump lists it alone.
grep -c '^window: ' "$dir/window" | sed 's/^/window lines: /'
grep '^window: ' "$dir/window" | tail -1
grep -c '^window and snapshot agree' "$dir/window" | sed 's/^/window and snapshot agree: /'
grep '^window and snapshot agree' "$dir/window" | tail -1
