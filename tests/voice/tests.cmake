# The speech library test needs the folder the build copies libvosk.so into.
# It is compiled in, because only the first of the variables listed in the
# test ENVIRONMENT reaches the test programs.
target_compile_definitions(voice_test_vosk_library PRIVATE VELORA_TEST_BIN_DIR="${VELORA_BIN_DIR}")
