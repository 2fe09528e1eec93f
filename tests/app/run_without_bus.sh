#!/usr/bin/env bash
# usage: run_without_bus.sh EXECUTABLE BIN_DIR
# Starts the real executable with a session bus address that leads nowhere:
# the window must still come up, and standard error must say so once.
set -u
exe="$1"; bin_dir="$2"
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null; then
  echo "SKIP: no X display (run through scripts/test.sh)"; exit 77
fi
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$work" "$work.err"' EXIT
cp -r "$bin_dir"/. "$work"/
rm -rf "$work/music_covers" "$work/models" "$work/velora_music_qt.sqlite3" "$work/music_invalid_covers.json"
cp "$exe" "$work/"
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-such-bus" "$work/$(basename "$exe")" >/dev/null 2>"$work.err" &
pid=$!

wid=""
for _ in $(seq 450); do
  wid="$(xdotool search --pid "$pid" --name '^VELORA • Music Rizad V2.2 Audio Master Visual$' 2>/dev/null | head -n1)"
  if [ -n "$wid" ] && xwininfo -id "$wid" 2>/dev/null | grep -q 'IsViewable'; then break; fi
  wid=""; sleep 0.2
done
if [ -z "$wid" ]; then echo "FAIL: main window never appeared"; cat "$work.err"; exit 1; fi
kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program exited"; cat "$work.err"; exit 1; }

# The first window up may be the splash; the main window is built behind it
# and publishes itself then. Wait for that line, then a little for any other.
for _ in $(seq 150); do grep -qi 'd-\?bus' "$work.err" && break; sleep 0.2; done
sleep 1
kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program exited"; cat "$work.err"; exit 1; }
lines="$(grep -ci 'd-\?bus' "$work.err")"
if [ "$lines" -ne 1 ]; then
  echo "FAIL: $lines lines about D-Bus on standard error, one expected:"; cat "$work.err"; exit 1
fi
echo "OK: window $wid shown; standard error: $(grep -i 'd-\?bus' "$work.err")"
