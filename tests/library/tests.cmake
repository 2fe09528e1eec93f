# The writer's and the scan's tests play through the fake libVLC.
foreach(target library_test_library_writer library_test_scan)
  if(TARGET fake_vlc AND TARGET ${target})
    add_dependencies(${target} fake_vlc)
    target_compile_definitions(${target} PRIVATE VELORA_FAKE_VLC="$<TARGET_FILE:fake_vlc>")
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  endif()
endforeach()
