# A whole program that exits while voice mode holds the microphone.
add_executable(voice_exit_helper ${CMAKE_CURRENT_SOURCE_DIR}/voice/voice_exit_helper.cpp)
target_compile_options(voice_exit_helper PRIVATE ${VELORA_WARNINGS})
target_link_libraries(voice_exit_helper PRIVATE velora_core)
set_target_properties(voice_exit_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
add_dependencies(voice_test_voice_worker voice_exit_helper)
target_compile_definitions(voice_test_voice_worker PRIVATE
  VOICE_EXIT_HELPER="$<TARGET_FILE:voice_exit_helper>")

# Voice commands against the playback tests' fake libVLC.
if(TARGET fake_vlc AND TARGET voice_test_voice_engine)
  add_dependencies(voice_test_voice_engine fake_vlc)
  target_include_directories(voice_test_voice_engine PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(voice_test_voice_engine PRIVATE VELORA_FAKE_VLC="$<TARGET_FILE:fake_vlc>")
endif()
