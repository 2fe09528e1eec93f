#!/usr/bin/env bash
# usage: run_executable.sh EXECUTABLE BIN_DIR SCREENSHOT_DIR
set -u
exe="$1"; bin_dir="$2"; shots="$3"
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null; then
  echo "SKIP: no X display (run through scripts/test.sh)"; exit 77
fi
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$work"' EXIT
# Everything the program finds next to itself, in a folder of its own.
cp -r "$bin_dir"/. "$work"/
rm -rf "$work/music_covers" "$work/models" "$work/velora_music_qt.sqlite3" "$work/music_invalid_covers.json"
cp "$exe" "$work/"
"$work/$(basename "$exe")" >"$work.log" 2>&1 &
pid=$!

wid=""
# Up to 90 s: the sanitizer build starts several times slower; a normal
# start leaves the loop within seconds.
for _ in $(seq 450); do
  wid="$(xdotool search --name '^VELORA • Music Rizad V2.2 Audio Master Visual$' 2>/dev/null | head -n1)"
  if [ -n "$wid" ] && xdotool getwindowgeometry "$wid" >/dev/null 2>&1 \
     && xwininfo -id "$wid" 2>/dev/null | grep -q 'IsViewable'; then break; fi
  wid=""; sleep 0.2
done
if [ -z "$wid" ]; then echo "FAIL: main window never appeared"; cat "$work.log"; exit 1; fi
sleep 1
mkdir -p "$shots"
import -window root "$shots/main_window.png" || { echo "FAIL: screenshot"; exit 1; }

status=0
for f in velora_music_qt.sqlite3 music_covers models; do
  [ -e "$work/$f" ] || { echo "FAIL: $f missing next to the executable"; status=1; }
done
kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program exited"; cat "$work.log"; status=1; }
[ "$status" -eq 0 ] && echo "OK: window $wid shown, screenshot $shots/main_window.png"
exit "$status"
