# The speech library test needs the folder the build copies libvosk.so into.
# It is compiled in, because only the first of the variables listed in the
# test ENVIRONMENT reaches the test programs.
target_compile_definitions(voice_test_vosk_library PRIVATE VELORA_TEST_BIN_DIR="${VELORA_BIN_DIR}")

# The Windows branch of the library loader must build with the cross compiler.
find_program(VELORA_MINGW_CXX x86_64-w64-mingw32-g++)
if(VELORA_MINGW_CXX)
  add_test(NAME voice.NativeLibrary.WindowsBranchCompiles
           COMMAND ${VELORA_MINGW_CXX} -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only
                   -I${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/voice/native_library.cpp)
endif()
