# The writer's tests play through the real window on the fake libVLC.
if(TARGET fake_vlc AND TARGET library_test_library_writer)
  add_dependencies(library_test_library_writer fake_vlc)
  target_compile_definitions(library_test_library_writer PRIVATE VELORA_FAKE_VLC="$<TARGET_FILE:fake_vlc>")
  target_include_directories(library_test_library_writer PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
