#!/usr/bin/env bash
# usage: run_second_launch.sh EXECUTABLE BIN_DIR
# A second launch on the data folder of a running copy must not open a
# second window on the same catalogue: it hands over to the first (which
# raises its window) and exits at once, quietly. Checked over a private
# session bus, and over the local socket used where there is no bus.
set -u
exe="$1"; bin_dir="$2"
TITLE='^VELORA • Music Rizad V2.2 Audio Master Visual$'
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null; then
  echo "SKIP: no X display (run through scripts/test.sh)"; exit 77
fi

if [ "${3:-}" != "--inner" ]; then
  if ! command -v dbus-run-session >/dev/null; then
    echo "SKIP: dbus-run-session missing (scripts/packages/mpris.txt)"; exit 77
  fi
  dbus-run-session -- bash "$0" "$exe" "$bin_dir" --inner bus || exit 1
  DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/velora-no-bus" bash "$0" "$exe" "$bin_dir" --inner socket || exit 1
  exit 0
fi
how="$4"
work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && { kill "$pid"; wait "$pid"; } 2>/dev/null; rm -rf "$work"' EXIT
cp -r "$bin_dir"/. "$work"/
rm -rf "$work/music_covers" "$work/models" "$work/velora_music_qt.sqlite3" "$work/music_invalid_covers.json"
# The animated splash instead of the video one: what is tested here is the
# hand-over, and on a loaded machine the GL elements GStreamer puts behind
# the video have been seen to race (criticals, once the first copy gone).
rm -f "$work/splash_video.mp4"
cp "$exe" "$work/"
app="$work/$(basename "$exe")"

# Should the first copy die, its exit status and its core (in its folder)
# say how and where.
first_gone() {
  wait "$pid"; echo "(the first copy is gone, exit status $?)"; pid=""
  for core in "$work"/core*; do
    [ -f "$core" ] && command -v gdb >/dev/null && gdb -batch -ex "thread apply all bt 20" "$app" "$core" 2>&1 | tail -n 80
  done
}
ulimit -c unlimited 2>/dev/null
(cd "$work" && exec "$app" >/dev/null 2>"$work/first.err") &
pid=$!
wid=""
for _ in $(seq 450); do
  wid="$(xdotool search --pid "$pid" --name "$TITLE" 2>/dev/null | head -n1)"
  if [ -n "$wid" ] && xwininfo -id "$wid" 2>/dev/null | grep -q 'IsViewable'; then break; fi
  wid=""; sleep 0.2
done
[ -n "$wid" ] || { echo "FAIL ($how): the first window never appeared"; cat "$work/first.err"; exit 1; }
sleep 1
if ! kill -0 "$pid" 2>/dev/null; then
  echo "FAIL ($how): the first copy ended by itself once its window showed"; cat "$work/first.err"; first_gone; exit 1
fi

started=$(date +%s%N)
QT_LOGGING_RULES="qt.dbus*=true" timeout 60 "$app" >/dev/null 2>"$work/second.err"
code=$?
elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
if [ "$code" -ne 0 ]; then
  echo "FAIL ($how): the second launch ended with $code after $elapsed_ms ms"; cat "$work/second.err"
  echo "first copy's standard error:"; cat "$work/first.err"
  kill -0 "$pid" 2>/dev/null || first_gone
  exit 1
fi
grep -v '^qt\.dbus' "$work/second.err" >"$work/second.kept"
[ -s "$work/second.kept" ] && { echo "FAIL ($how): the second launch wrote:"; cat "$work/second.kept"; exit 1; }
kill -0 "$pid" 2>/dev/null || { echo "FAIL ($how): the first copy is gone"; cat "$work/first.err"; exit 1; }
# The handing over is no mere refusal: the first copy still answers.
xwininfo -id "$wid" 2>/dev/null | grep -q 'IsViewable' || { echo "FAIL ($how): the first window is gone"; exit 1; }

# A launch given a playlist hands it over too: the first copy imports it and
# shows its summary (nothing of it is in this empty catalogue).
printf '#EXTM3U\n/musique/absente/titre.mp3\n' >"$work/soirée d'été.m3u8"
(cd "$work" && timeout 60 "$app" "soirée d'été.m3u8" >/dev/null 2>"$work/third.err")
code=$?
[ "$code" -eq 0 ] || { echo "FAIL ($how): the launch with a playlist ended with $code"; cat "$work/third.err"; exit 1; }
box=""
for _ in $(seq 150); do
  box="$(xdotool search --pid "$pid" --name '^Importer une playlist$' 2>/dev/null | head -n1)"
  [ -n "$box" ] && break
  sleep 0.2
done
[ -n "$box" ] || { echo "FAIL ($how): the playlist handed over was not imported"; cat "$work/first.err"; exit 1; }
echo "OK ($how): the second launch handed over and left after $elapsed_ms ms; a playlist given to a launch is imported by the first copy"
