# The Windows branch of the library loader must build with the cross compiler.
find_program(VELORA_MINGW_CXX x86_64-w64-mingw32-g++)
if(VELORA_MINGW_CXX)
  add_test(NAME voice.NativeLibrary.WindowsBranchCompiles
           COMMAND ${VELORA_MINGW_CXX} -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only
                   -I${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/voice/native_library.cpp)
endif()
