# A fake libVLC: a shared library exporting the twenty-two entry points, recording
# every call, for the binding and playback tests.
add_library(fake_vlc SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_vlc.cpp)
target_compile_options(fake_vlc PRIVATE ${VELORA_WARNINGS})
set_target_properties(fake_vlc PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/fake_vlc
  CXX_VISIBILITY_PRESET hidden)
foreach(target engine_test_binding playback_test_fake_engine playback_test_stream_deck)
  if(TARGET ${target})
    add_dependencies(${target} fake_vlc)
    target_compile_definitions(${target} PRIVATE VELORA_FAKE_VLC="$<TARGET_FILE:fake_vlc>")
  endif()
endforeach()
