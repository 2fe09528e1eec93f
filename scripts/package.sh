#!/usr/bin/env bash
# Set-up, a Release build, then the two packages into build-release/packages/: the portable
# archive (velora-music-rizad-<version>-linux-<arch>.tar.gz) and the Debian
# package (velora-music-rizad_<version>_<arch>.deb).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/setup.sh"
# Packages are built as a packager builds them: a Release build of the
# program alone, in a folder of its own, where warnings stay warnings.
BUILD_DIR="${VELORA_RELEASE_BUILD_DIR:-$ROOT/build-release}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORA_WERROR=OFF \
    -DVELORA_BUILD_TESTS=OFF -DVELORA_BUILD_BENCH=OFF ${VELORA_CMAKE_ARGS:-}
fi
echo "==> Compilation (Release)"
cmake --build "$BUILD_DIR" -j "$(nproc)"

echo "==> Paquets"
# Packages of an older version would sit beside the new ones; start clean.
rm -rf "$BUILD_DIR/packages"
(cd "$BUILD_DIR" && cpack --config CPackConfig.cmake)
ls -l "$BUILD_DIR/packages"
