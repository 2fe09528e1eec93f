#!/usr/bin/env bash
# The tests whose code runs threads of ours, built and run under
# ThreadSanitizer in a build of their own: the scan's workers and the cover
# pipeline they share (library_test_scan, library_test_scan_threads,
# library_test_covers), the loudness analyser's worker and the pass that
# feeds it (library_test_loudness_analyzer, library_test_loudness_pass), the
# folder watcher's thread (library_test_folder_watcher), the library's
# background passes (their plan, readers and catalogue copy on threads of
# their own, and the watcher that starts them: library_test_library_current),
# the album grouping made on the catalogue copy's thread after each commit
# (library_test_album_index), the album stream that libVLC's input thread
# reads while the program adds tracks to it (playback_test_pcm_stream), the user's writes meeting scans
# and passes at random moments (library_test_library_writer), the player's
# state saver (library_test_session_store) and the voice capture worker
# (voice_test_voice_worker).
# Any report fails the run; the only suppressions are those of
# tests/sanitizers/tsan.supp, each with its reason.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/setup.sh"
BUILD_DIR="${VELORA_TSAN_BUILD_DIR:-$ROOT/build-tsan}"
TARGETS=(library_test_session_store library_test_album_index library_test_scan library_test_scan_threads library_test_covers library_test_loudness_analyzer library_test_loudness_pass library_test_folder_watcher library_test_library_current library_test_library_writer playback_test_pcm_stream voice_test_voice_worker)
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELORA_SANITIZE=thread \
    -DVELORA_BUILD_BENCH=OFF -DVELORA_WERROR="${VELORA_WERROR:-OFF}"
fi
cmake --build "$BUILD_DIR" -j "$(nproc)" --target "${TARGETS[@]}"

# Qt, GLib, libvips, TagLib, FFmpeg and PortAudio are not instrumented: they hand work
# between their own threads through locks ThreadSanitizer cannot see, so the
# copies and fills they make are left out (ignore_noninstrumented_modules)
# and only our own code is checked, with every access it makes itself.
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$ROOT/tests/sanitizers/tsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
source "$ROOT/scripts/test_services.sh"
start_test_services
trap stop_test_services EXIT
# One case is left to the other two suites: VoiceExit starts a second whole
# program that opens the sound card, and under ThreadSanitizer ALSA's plugin
# loading in that program sometimes runs GObject's start-up a second time,
# which aborts it. The abort is the sanitizer's runtime with those
# uninstrumented libraries, not a race: no report is ever printed for it.
declare -A FILTERS=([voice_test_voice_worker]="-VoiceExit.*")
status=0
for target in "${TARGETS[@]}"; do
  echo "==> $target (ThreadSanitizer)"
  filter="${FILTERS[$target]:-*}"
  (cd "$BUILD_DIR/tests" && "$BUILD_DIR/tests/bin/$target" --gtest_brief=1 --gtest_filter="$filter") \
    || { status=1; echo "ÉCHEC : $target"; }
done
exit $status
