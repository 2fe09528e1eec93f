# The keyboard test and the grid's play-count test play on the fake libVLC.
foreach(target ui_test_keyboard ui_test_grid)
  if(TARGET fake_vlc AND TARGET ${target})
    add_dependencies(${target} fake_vlc)
    target_compile_definitions(${target} PRIVATE VELORA_FAKE_VLC="$<TARGET_FILE:fake_vlc>")
  endif()
endforeach()

# The MPRIS test talks to a session bus of its own: dbus-run-session starts a
# private bus daemon for the one program and stops it after. The whole
# program is one CTest test, since every case needs that bus.
find_program(VELORA_DBUS_RUN_SESSION dbus-run-session)
add_executable(ui_mpris_on_bus ${CMAKE_CURRENT_LIST_DIR}/mpris_on_bus.cpp)
target_compile_options(ui_mpris_on_bus PRIVATE ${VELORA_WARNINGS})
target_link_libraries(ui_mpris_on_bus PRIVATE velora_test_support GTest::gtest)
set_target_properties(ui_mpris_on_bus PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
add_dependencies(ui_mpris_on_bus fake_vlc)
target_compile_definitions(ui_mpris_on_bus PRIVATE VELORA_FAKE_VLC="$<TARGET_FILE:fake_vlc>")
if(VELORA_DBUS_RUN_SESSION)
  add_test(NAME ui.mpris_on_private_session_bus
    COMMAND ${VELORA_DBUS_RUN_SESSION} -- $<TARGET_FILE:ui_mpris_on_bus>)
else()
  # Without the bus tools the test reports itself skipped rather than passing.
  add_test(NAME ui.mpris_on_private_session_bus
    COMMAND sh -c "echo 'SKIP: dbus-run-session missing (scripts/packages/mpris.txt)'; exit 77")
endif()
set_tests_properties(ui.mpris_on_private_session_bus PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen" SKIP_RETURN_CODE 77 TIMEOUT 180)
if(TARGET fake_vlc AND TARGET ui_test_session)
  add_dependencies(ui_test_session fake_vlc)
  target_compile_definitions(ui_test_session PRIVATE VELORA_FAKE_VLC="$<TARGET_FILE:fake_vlc>")
endif()
