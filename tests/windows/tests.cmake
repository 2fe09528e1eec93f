# Every file under src/ with a Windows branch must compile for Windows. The
# mingw-w64 cross compiler checks the syntax of each one against Debian's Qt
# headers, in one test. Files are found by their "_WIN32" text at configure
# time, so a file added or moved later is checked without touching this.
#
# The posix-thread variant is used: the win32-thread one has no std::mutex
# in GCC 12, and Qt's own mingw builds use posix threads too.
find_program(VELORA_MINGW_POSIX_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
if(VELORA_MINGW_POSIX_CXX)
  file(GLOB_RECURSE velora_all_sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_SOURCE_DIR}/src/*.c)
  set(velora_windows_sources "")
  foreach(src ${velora_all_sources})
    file(STRINGS ${src} windows_lines REGEX "_WIN32" LIMIT_COUNT 1)
    if(windows_lines)
      list(APPEND velora_windows_sources ${src})
    endif()
  endforeach()

  set(check_dir ${CMAKE_BINARY_DIR}/windows-check)
  # libarchive's two public headers test _WIN32 themselves and are the same
  # on every platform; the rest of /usr/include is Linux's and stays out.
  foreach(header archive.h archive_entry.h)
    if(EXISTS ${LIBARCHIVE_INCLUDEDIR}/${header})
      configure_file(${LIBARCHIVE_INCLUDEDIR}/${header} ${check_dir}/include/${header} COPYONLY)
    endif()
  endforeach()

  set(qt_headers ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_HEADERS})
  set(flags -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only
            -I${CMAKE_SOURCE_DIR}/src -isystem ${check_dir}/include -isystem ${qt_headers})
  foreach(module QtCore QtGui QtWidgets QtNetwork QtMultimedia QtMultimediaWidgets)
    list(APPEND flags -isystem ${qt_headers}/${module})
  endforeach()
  file(CONFIGURE OUTPUT ${check_dir}/settings.cmake CONTENT [[
set(CXX "@VELORA_MINGW_POSIX_CXX@")
set(FLAGS "@flags@")
set(SOURCES "@velora_windows_sources@")
set(SOURCE_DIR "@CMAKE_SOURCE_DIR@")
set(EMPTY_SOURCE "@check_dir@/empty.cpp")
]] @ONLY)
  file(CONFIGURE OUTPUT ${check_dir}/empty.cpp CONTENT "")

  add_test(NAME windows.SourcesWithAWindowsBranchCompile
           COMMAND ${CMAKE_COMMAND} -DSETTINGS=${check_dir}/settings.cmake
                   -P ${CMAKE_CURRENT_LIST_DIR}/check_windows_sources.cmake)
  set_tests_properties(windows.SourcesWithAWindowsBranchCompile PROPERTIES TIMEOUT 900)
endif()
