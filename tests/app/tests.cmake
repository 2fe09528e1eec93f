# Starts the real executable in a real X window (Xvfb, started by the test
# script) from a copy in a fresh folder, and checks what it leaves there.
add_test(NAME app.executable_under_xvfb
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_executable.sh $<TARGET_FILE:velora_music_rizad> ${VELORA_BIN_DIR}
          ${CMAKE_BINARY_DIR}/tests/screenshots)
set_tests_properties(app.executable_under_xvfb PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 240 RESOURCE_LOCK x_display)

# --version must print the version CMake was given.
target_compile_definitions(app_test_command_line PRIVATE VELORA_TEST_PROJECT_VERSION="${PROJECT_VERSION}")

# With no session bus the program still shows its window, and says so in one
# line on standard error.
add_test(NAME app.executable_without_session_bus
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_without_bus.sh $<TARGET_FILE:velora_music_rizad> ${VELORA_BIN_DIR})
set_tests_properties(app.executable_without_session_bus PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 240 RESOURCE_LOCK x_display)

# A healthy start on a full desktop (display and session bus) says nothing on
# standard error: no sound-system noise, no warnings.
add_test(NAME app.executable_starts_quietly
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_quiet_start.sh $<TARGET_FILE:velora_music_rizad> ${VELORA_BIN_DIR})
set_tests_properties(app.executable_starts_quietly PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 240 RESOURCE_LOCK x_display)

# A second launch on the same data folder hands over to the running copy and
# exits, over the session bus and over a local socket.
add_test(NAME app.second_launch_hands_over
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_second_launch.sh $<TARGET_FILE:velora_music_rizad> ${VELORA_BIN_DIR})
set_tests_properties(app.second_launch_hands_over PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK x_display)

# The data folder has one owner: two launches at once give one window,
# listeners planted by another account stop nothing, and a launch that
# cannot hand over says so in a box.
add_test(NAME app.launches_share_no_data_folder
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_launch_races.sh $<TARGET_FILE:velora_music_rizad> ${VELORA_BIN_DIR})
set_tests_properties(app.launches_share_no_data_folder PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK x_display)
