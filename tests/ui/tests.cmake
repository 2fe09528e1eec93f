# The keyboard test plays on the fake libVLC.
if(TARGET fake_vlc AND TARGET ui_test_keyboard)
  add_dependencies(ui_test_keyboard fake_vlc)
  target_compile_definitions(ui_test_keyboard PRIVATE VELORA_FAKE_VLC="$<TARGET_FILE:fake_vlc>")
endif()
