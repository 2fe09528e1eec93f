#!/usr/bin/env bash
# usage: run_quiet_start.sh EXECUTABLE BIN_DIR
# Starts the real executable on a desktop that has everything it looks for
# (an X display and a private session bus) and checks that a healthy start
# writes nothing on standard error, up to the main window and a moment after.
set -u
exe="$1"; bin_dir="$2"
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null; then
  echo "SKIP: no X display (run through scripts/test.sh)"; exit 77
fi
if ! command -v dbus-run-session >/dev/null; then
  echo "SKIP: dbus-run-session missing (scripts/packages/mpris.txt)"; exit 77
fi
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$work" "$work.err"' EXIT
cp -r "$bin_dir"/. "$work"/
rm -rf "$work/music_covers" "$work/models" "$work/velora_music_qt.sqlite3" "$work/music_invalid_covers.json"
cp "$exe" "$work/"
# Only the program's standard error is kept; the bus daemon's own messages
# are not the program's.
dbus-run-session -- sh -c 'exec "$1" 2>"$2"' sh "$work/$(basename "$exe")" "$work.err" >/dev/null 2>&1 &
pid=$!

wid=""
for _ in $(seq 450); do
  wid="$(xdotool search --name '^VELORA • Music Rizad V2.2 Audio Master Visual$' 2>/dev/null | head -n1)"
  if [ -n "$wid" ] && xwininfo -id "$wid" 2>/dev/null | grep -q 'IsViewable'; then break; fi
  wid=""; sleep 0.2
done
if [ -z "$wid" ]; then echo "FAIL: main window never appeared"; cat "$work.err"; exit 1; fi
sleep 2
kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program exited"; cat "$work.err"; exit 1; }
# Qt Multimedia says this when the splash video's output could not start
# because the window was being built on a busy machine: the splash then shows
# its dark background without the video. Not a start-up fault of ours.
# On a loaded machine the GL elements GStreamer puts behind that video (Qt
# 6.4's backend, software GL under Xvfb) sometimes print criticals about
# objects released twice, from GStreamer's own bus messages; our code uses
# no GLib. Those GLib-GObject and GStreamer criticals, and the blank line
# GLib puts before each, are left out too; anything else still fails.
grep -v -x -e 'Failed to start video surface due to main thread blocked.' \
  -e '(velora_music_rizad:[0-9]*): \(GLib-GObject\|GStreamer\)-CRITICAL \*\*: [0-9:.]*: g\(st\)\?_object_unref: assertion .*failed' \
  -e '' "$work.err" >"$work.err.kept"
mv "$work.err.kept" "$work.err"
if [ -s "$work.err" ]; then
  echo "FAIL: $(wc -l <"$work.err") lines on standard error, none expected:"; cat "$work.err"; exit 1
fi
echo "OK: window $wid shown, standard error empty"
