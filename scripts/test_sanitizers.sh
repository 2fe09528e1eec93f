#!/usr/bin/env bash
# Second build of the whole test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, with leak detection. Any report fails the run;
# the only suppressions are those of tests/sanitizers/, each with its reason.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/setup.sh"
BUILD_DIR="${VELORA_ASAN_BUILD_DIR:-$ROOT/build-asan}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELORA_SANITIZE=ON -DVELORA_BUILD_BENCH=OFF -DVELORA_WERROR="${VELORA_WERROR:-OFF}"
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"
# Full unwinding on malloc: the system libraries have no frame pointers, and a
# leak stack cut at g_malloc can be neither blamed nor suppressed precisely.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:fast_unwind_on_malloc=0"
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$ROOT/tests/sanitizers/ubsan.supp"
# Mesa's llvmpipe registers the code it compiles with libgcc's unwinder; the
# full unwinder above then waits on the lock that registration holds, and the
# splash video's first frame never comes. softpipe compiles nothing.
export GALLIUM_DRIVER=softpipe
source "$ROOT/scripts/test_services.sh"
start_test_services
trap stop_test_services EXIT
cd "$BUILD_DIR"
ctest --output-on-failure -j "${VELORA_TEST_JOBS:-2}" --timeout 900 ${VELORA_ASAN_CTEST_ARGS:-}
