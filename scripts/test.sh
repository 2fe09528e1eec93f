#!/usr/bin/env bash
# Set-up, build, then run the whole test suite with its own X server and
# PulseAudio null sink.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Our own warnings fail the build here.
export VELORA_WERROR=ON
bash "$ROOT/scripts/setup.sh"
BUILD_DIR="${VELORA_BUILD_DIR:-$ROOT/build}"
source "$ROOT/scripts/test_services.sh"
start_test_services
trap stop_test_services EXIT
cd "$BUILD_DIR"
ctest --output-on-failure -j "${VELORA_TEST_JOBS:-2}" --timeout 600
