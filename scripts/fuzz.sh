#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for the given
# number of seconds (default 60) on its generated seed corpus.
# A crash, leak or sanitizer report fails the run; the input is kept in
# build-fuzz/artifacts/ to be added as a regression test.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_PER_TARGET="${1:-60}"
bash "$ROOT/scripts/setup.sh" >/dev/null
BUILD_DIR="${VELORA_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELORA_FUZZ=ON
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"
bash "$ROOT/tests/fuzz/make_corpus.sh" "$BUILD_DIR/corpus"
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$BUILD_DIR/artifacts"
status=0
for target in "$BUILD_DIR"/fuzz/fuzz_*; do
  name="$(basename "$target")"
  corpus="$BUILD_DIR/corpus/$name"
  mkdir -p "$corpus"
  dict=()
  [ -f "$ROOT/tests/fuzz/$name.dict" ] && dict=(-dict="$ROOT/tests/fuzz/$name.dict")
  echo "==> $name, ${SECONDS_PER_TARGET} s"
  if ! "$target" "${dict[@]}" -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb=2048 -timeout=20 \
       -artifact_prefix="$BUILD_DIR/artifacts/$name-" -print_final_stats=1 "$corpus" 2>"$BUILD_DIR/$name.log"; then
    echo "FAIL: $name"; tail -n 40 "$BUILD_DIR/$name.log"; status=1
  else
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$BUILD_DIR/$name.log" || true
  fi
done
exit "$status"
