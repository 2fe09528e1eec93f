#!/usr/bin/env bash
# usage: run_launch_races.sh EXECUTABLE BIN_DIR
# The data folder has one owner, whatever else runs on the machine, with no
# session bus (the local socket carries the hand-over):
#  - two launches at the same moment give one window; the other hands over;
#  - listeners another account planted first (a socket at the place older
#    copies used in /tmp, and one at our own name) do not stop our launch;
#  - a launch that finds the folder held by a copy that never answers (a
#    listener of its own user that is not the holder answering instead)
#    says so in a box, and opens no window on the catalogue.
set -u
exe="$1"; bin_dir="$2"
TITLE='^VELORA • Music Rizad V2.2 Audio Master Visual$'
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null; then
  echo "SKIP: no X display (run through scripts/test.sh)"; exit 77
fi
export DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/velora-no-bus"
unset XDG_RUNTIME_DIR
work="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
cp -r "$bin_dir"/. "$work"/
rm -rf "$work/music_covers" "$work/models" "$work/velora_music_qt.sqlite3" "$work/music_invalid_covers.json" \
       "$work/velora_music_qt.lock" "$work/splash_video.mp4"
cp "$exe" "$work/"
app="$work/$(basename "$exe")"
token="$(printf %s "$(realpath "$work")" | sha1sum | cut -c1-16)"
name="velora-music-rizad-$token"

# A listener on a Unix socket, as `who` (an account name), at `where` (a path,
# or @name for the abstract namespace); it takes calls and says nothing.
listener() {
  local who="$1" where="$2"
  local run=()
  [ "$who" != "$(id -un)" ] && run=(setpriv --reuid="$who" --regid="$(id -g "$who")" --clear-groups)
  "${run[@]}" /usr/bin/python3 -c '
import socket, sys
where = sys.argv[1]
address = "\0" + where[1:] if where.startswith("@") else where
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(address); s.listen(16)
while True:
    c, _ = s.accept(); c.recv(64)
' "$where" >/dev/null 2>&1 &
  pids+=($!)
}

# The main windows of the processes given, once one is up (90 s at most).
windows_of() {
  local found=""
  for p in "$@"; do
    for w in $(xdotool search --all --pid "$p" --name "$TITLE" 2>/dev/null); do
      xwininfo -id "$w" 2>/dev/null | grep -q 'IsViewable' && found="$found $p:$w"
    done
  done
  echo $found
}
wait_window() {
  for _ in $(seq 450); do
    [ -n "$(windows_of "$@")" ] && return 0
    sleep 0.2
  done
  return 1
}
stop_all() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  pids=()
}

# 1. Two launches at the same moment, on a folder nobody holds: one window.
(cd "$work" && exec "$app" >/dev/null 2>"$work/a.err") & a=$!
(cd "$work" && exec "$app" >/dev/null 2>"$work/b.err") & b=$!
pids+=("$a" "$b")
wait_window "$a" "$b" || { echo "FAIL (at once): no window appeared"; cat "$work/a.err" "$work/b.err"; exit 1; }
# The one that found the folder taken hands over and leaves; the owner stays.
for _ in $(seq 300); do
  kill -0 "$a" 2>/dev/null && kill -0 "$b" 2>/dev/null || break
  sleep 0.2
done
shown="$(windows_of "$a" "$b")"
if kill -0 "$a" 2>/dev/null && kill -0 "$b" 2>/dev/null; then
  echo "FAIL (at once): both copies still run: $shown"; cat "$work/a.err" "$work/b.err"; exit 1
fi
if kill -0 "$a" 2>/dev/null; then owner="$a"; other="$b"; else owner="$b"; other="$a"; fi
wait "$other"; code=$?
[ "$code" -eq 0 ] || { echo "FAIL (at once): the second copy ended with $code"; cat "$work/a.err" "$work/b.err"; exit 1; }
sleep 1
shown="$(windows_of "$a" "$b")"
[ "$(wc -w <<<"$shown")" -eq 1 ] || { echo "FAIL (at once): windows $shown"; exit 1; }
echo "OK (at once): one window ($shown), the other launch handed over"
stop_all

# 2. Listeners another account planted first: our launch still owns its folder.
rm -f "/tmp/$name"
listener nobody "/tmp/$name"
listener nobody "@$name"
for _ in $(seq 50); do [ -S "/tmp/$name" ] && ss -xl | grep -q "@$name" && break; sleep 0.1; done
ss -xl | grep -q "@$name" || { echo "FAIL (planted): the planted listeners did not start"; exit 1; }
(cd "$work" && exec "$app" >/dev/null 2>"$work/c.err") & c=$!
pids+=("$c")
wait_window "$c" || { echo "FAIL (planted): no window"; kill -0 "$c" 2>/dev/null || echo "(exited)"; cat "$work/c.err"; exit 1; }
echo "OK (planted): the launch opened its window past the planted listeners; it said: $(cat "$work/c.err")"
stop_all
rm -f "/tmp/$name"

# 3. The folder held by a copy that never answers, and a listener of our own
#    user that is not the holder: a box says so, no window opens.
/usr/bin/python3 -c '
import fcntl, os, sys, time
f = open(sys.argv[1], "w")
fcntl.flock(f, fcntl.LOCK_EX)
f.write("%d\n" % os.getpid()); f.flush()
time.sleep(600)
' "$work/velora_music_qt.lock" >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 50); do flock -n "$work/velora_music_qt.lock" true || break; sleep 0.1; done
listener "$(id -un)" "@$name"
before="$(sha1sum "$work/velora_music_qt.sqlite3")"
(cd "$work" && exec "$app" >/dev/null 2>"$work/d.err") & d=$!
pids+=("$d")
box=""
for _ in $(seq 600); do
  box="$(xdotool search --all --pid "$d" --name 'déjà ouvert' 2>/dev/null | head -n1)"
  [ -n "$box" ] && break
  kill -0 "$d" 2>/dev/null || break
  sleep 0.2
done
[ -n "$box" ] || { echo "FAIL (no answer): no box"; cat "$work/d.err"; exit 1; }
[ -z "$(windows_of "$d")" ] || { echo "FAIL (no answer): a main window opened"; exit 1; }
grep -q "utilise déjà ce dossier de données" "$work/d.err" || { echo "FAIL (no answer): standard error:"; cat "$work/d.err"; exit 1; }
[ "$(sha1sum "$work/velora_music_qt.sqlite3")" = "$before" ] || { echo "FAIL (no answer): the catalogue changed"; exit 1; }
xdotool key --window "$box" Return 2>/dev/null
for _ in $(seq 100); do kill -0 "$d" 2>/dev/null || break; sleep 0.1; done
kill -0 "$d" 2>/dev/null && { echo "FAIL (no answer): the box did not end the launch"; exit 1; }
wait "$d"; code=$?
[ "$code" -ne 0 ] || { echo "FAIL (no answer): exit status 0"; exit 1; }
echo "OK (no answer): a box said so, exit status $code"
