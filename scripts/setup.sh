#!/usr/bin/env bash
# Installs what the build, the program and the tests need, then builds.
# Safe to run again: packages already present and a vosk library already
# unpacked are not fetched twice, and the build is incremental.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${VELORA_BUILD_DIR:-$ROOT/build}"

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-multimedia-dev libqt6multimedia6 libqt6multimediawidgets6 qt6-image-formats-plugins
  libsqlite3-dev sqlite3 libtag1-dev libvips-dev libarchive-dev portaudio19-dev libssl-dev
  libvlc-dev libvlc5 vlc-plugin-base
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  libgtest-dev libgmock-dev
  xvfb xauth x11-utils xdotool imagemagick
  pulseaudio pulseaudio-utils ffmpeg sox
  fonts-noto-color-emoji fonts-dejavu-core qt6-translations-l10n
  ca-certificates openssl mingw-w64
)

# Each subsystem may list extra Debian packages, one per line, in scripts/packages/.
for list in "$ROOT"/scripts/packages/*.txt; do
  [ -f "$list" ] || continue
  while read -r pkg; do
    [ -n "$pkg" ] && [ "${pkg#\#}" = "$pkg" ] && PACKAGES+=("$pkg")
  done < "$list"
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "==> Installation des paquets : ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
if ! command -v npm >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends nodejs npm
fi

# The speech library ships inside the npm package "vosk"; only its native
# libraries are kept.
VOSK_DIR="$ROOT/.deps/vosk-0.3.39"
if [ ! -f "$VOSK_DIR/lib/linux-x86_64/libvosk.so" ]; then
  echo "==> Récupération de la bibliothèque vocale (npm pack vosk@0.3.39)"
  tmp="$(mktemp -d)"
  (cd "$tmp" && npm pack --silent vosk@0.3.39 >/dev/null)
  mkdir -p "$VOSK_DIR"
  tar -xzf "$tmp"/vosk-0.3.39.tgz -C "$tmp"
  rm -rf "$VOSK_DIR/lib"
  cp -r "$tmp/package/lib" "$VOSK_DIR/lib"
  rm -rf "$tmp"
fi

echo "==> Compilation"
# VELORA_WERROR=ON (set by the test command and CI) makes our warnings errors.
WERROR="${VELORA_WERROR:-OFF}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELORA_WERROR="$WERROR" \
    ${VELORA_CMAKE_ARGS:-}
elif ! grep -q "^VELORA_WERROR:BOOL=$WERROR\$" "$BUILD_DIR/CMakeCache.txt"; then
  cmake -B "$BUILD_DIR" -DVELORA_WERROR="$WERROR" >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"
