#!/usr/bin/env bash
# Set-up, build, then the two packages into build/packages/: the portable
# archive (velora-music-rizad-<version>-linux-<arch>.tar.gz) and the Debian
# package (velora-music-rizad_<version>_<arch>.deb).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/setup.sh"
BUILD_DIR="${VELORA_BUILD_DIR:-$ROOT/build}"

echo "==> Paquets"
# Packages of an older version would sit beside the new ones; start clean.
rm -rf "$BUILD_DIR/packages"
(cd "$BUILD_DIR" && cpack --config CPackConfig.cmake)
ls -l "$BUILD_DIR/packages"
