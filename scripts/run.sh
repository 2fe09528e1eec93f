#!/usr/bin/env bash
# Set-up, build, then start Velora Music Rizad.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/setup.sh"
BUILD_DIR="${VELORA_BUILD_DIR:-$ROOT/build}"
exec "$BUILD_DIR/bin/velora_music_rizad" "$@"
