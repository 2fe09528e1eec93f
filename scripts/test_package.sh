#!/usr/bin/env bash
# CI: builds the packages, then
# - starts the portable archive from a fresh folder: window shown, data next
#   to the executable;
# - installs the .deb with apt-get, starts the velora-music-rizad command as a
#   plain user: window shown, data in that user's ~/.local/share, nothing
#   written under /opt; then removes the package.
# Needs root (it installs a package). Leaves the machine as it found it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${VELORA_RELEASE_BUILD_DIR:-$ROOT/build-release}"
SHOTS_DIR="${VELORA_BUILD_DIR:-$ROOT/build}/tests/screenshots"
PKG=velora-music-rizad
APP_DIR=/opt/velora-music-rizad
TEST_USER=velora-pkgtest
TITLE='^VELORA • Music Rizad V2.2 Audio Master Visual$'
DATA_FILES=(velora_music_qt.sqlite3 music_covers models)

fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "run as root: the test installs and removes $PKG"
# A copy installed by someone else is not ours to remove afterwards.
if dpkg-query -W -f='${Status}' "$PKG" 2>/dev/null | grep -q "install ok installed"; then
  fail "$PKG is already installed; remove it first"
fi

bash "$ROOT/scripts/package.sh"
deb="$(ls "$BUILD_DIR"/packages/${PKG}_*.deb)"
tgz="$(ls "$BUILD_DIR"/packages/${PKG}-*.tar.gz)"
started=$SECONDS

work="$(mktemp -d)"
chmod 755 "$work"
xvfb_pid=""; app_pid=""; installed=0; created_user=0
cleanup() {
  local status=$?
  set +e
  [ -n "$app_pid" ] && { kill "$app_pid"; wait "$app_pid"; } 2>/dev/null
  [ -n "$xvfb_pid" ] && { kill "$xvfb_pid"; wait "$xvfb_pid"; } 2>/dev/null
  # Whatever state a failed install left it in.
  if [ "$installed" -eq 1 ] && dpkg-query -W "$PKG" >/dev/null 2>&1; then
    dpkg --purge "$PKG" >/dev/null
  fi
  [ "$created_user" -eq 1 ] && userdel "$TEST_USER"
  rm -rf "$work"
  [ "$status" -ne 0 ] && echo "FAIL: package test (status $status)" >&2
  exit "$status"
}
trap cleanup EXIT

# Its own X server, on a display it picks itself; -ac lets the test user in.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -ac 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

# Waits for the main window (the splash comes first) or the program's end.
wait_for_main_window() {
  local log="$1" wid=""
  for _ in $(seq 450); do
    kill -0 "$app_pid" 2>/dev/null || { cat "$log" >&2; fail "the program exited before its window appeared"; }
    wid="$(xdotool search --name "$TITLE" 2>/dev/null | head -n1)"
    if [ -n "$wid" ] && xwininfo -id "$wid" 2>/dev/null | grep -q 'IsViewable'; then
      echo "$wid"; return 0
    fi
    sleep 0.2
  done
  cat "$log" >&2
  fail "main window never appeared"
}

stop_app() { kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=""; }

echo "==> Archive portable : $(basename "$tgz")"
mkdir "$work/portable"
tar -xzf "$tgz" -C "$work/portable"
portable="$(echo "$work"/portable/*)"
[ -x "$portable/velora_music_rizad" ] || fail "no executable at the top of the archive's folder"
for f in velora_music_icon.ico libvosk.so; do
  [ -f "$portable/$f" ] || fail "$f missing from the archive"
done
"$portable/velora_music_rizad" >"$work/portable.log" 2>&1 &
app_pid=$!
wid="$(wait_for_main_window "$work/portable.log")"
for f in "${DATA_FILES[@]}"; do
  [ -e "$portable/$f" ] || fail "portable copy: $f not created next to the executable"
done
stop_app
echo "OK: portable copy shows window $wid and keeps its data next to itself"

echo "==> Paquet Debian : $(basename "$deb")"
installed=1
# Without the recommended extras: the declared dependencies alone must do.
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb"
[ "$(readlink /usr/bin/$PKG)" = "$APP_DIR/velora_music_rizad" ] || fail "/usr/bin/$PKG does not point at $APP_DIR"
desktop-file-validate "/usr/share/applications/$PKG.desktop" || fail "installed desktop entry is invalid"
for size in 16 32 48 64 128 256 512; do
  [ -f "/usr/share/icons/hicolor/${size}x${size}/apps/$PKG.png" ] || fail "icon ${size}x${size} missing"
done
echo "Dépendances : $(dpkg-query -W -f='${Depends}' "$PKG")"
echo "Taille installée : $(dpkg-query -W -f='${Installed-Size}' "$PKG") Kio"

if ! id -u "$TEST_USER" >/dev/null 2>&1; then
  useradd --no-create-home --shell /usr/sbin/nologin "$TEST_USER"
  created_user=1
fi
home="$work/home"; runtime="$work/runtime"
mkdir -p "$home" "$runtime"
chown "$TEST_USER:" "$home" "$runtime"
chmod 700 "$runtime"
# exec: started in the background, the recorded pid is then the program's own.
as_user() {
  exec setpriv --reuid="$TEST_USER" --regid="$TEST_USER" --init-groups \
    env -i HOME="$home" XDG_RUNTIME_DIR="$runtime" DISPLAY="$DISPLAY" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 "$@"
}

version="$(dpkg-deb -f "$deb" Version)"
[ "$(as_user "$PKG" --version)" = "Velora Music Rizad $version" ] || fail "$PKG --version does not print $version"

touch "$work/before_start"
as_user "$PKG" >"$work/installed.log" 2>&1 &
app_pid=$!
wid="$(wait_for_main_window "$work/installed.log")"
data="$home/.local/share/$PKG"
for f in "${DATA_FILES[@]}"; do
  [ -e "$data/$f" ] || fail "installed copy: $data/$f not created"
  [ "$(stat -c %U "$data/$f")" = "$TEST_USER" ] || fail "$data/$f not owned by $TEST_USER"
done
mkdir -p "$SHOTS_DIR"
import -window root "$SHOTS_DIR/installed_package.png" || fail "screenshot"
stop_app
[ -z "$(ps -o pid= -u "$TEST_USER")" ] || fail "the program left processes behind: $(ps -o pid=,cmd= -u "$TEST_USER")"
written="$(find /opt -newer "$work/before_start" -o -user "$TEST_USER" | head)"
[ -z "$written" ] || fail "the installed program wrote under /opt: $written"
echo "OK: installed command shows window $wid as $TEST_USER, data in $data, /opt untouched"

DEBIAN_FRONTEND=noninteractive apt-get remove -y "$PKG"
installed=0
for p in "$APP_DIR" "/usr/bin/$PKG" "/usr/share/applications/$PKG.desktop" \
         "/usr/share/icons/hicolor/256x256/apps/$PKG.png"; do
  [ ! -e "$p" ] && [ ! -L "$p" ] || fail "$p left behind by apt-get remove"
done
echo "OK: package test passed in $((SECONDS - started)) s (after the build)"
