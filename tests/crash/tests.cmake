# A whole program (real window, real data folder) that the crash-safety tests
# kill mid-write or run under a file-size limit.
add_executable(crash_helper ${CMAKE_CURRENT_LIST_DIR}/crash_helper.cpp)
target_compile_options(crash_helper PRIVATE ${VELORA_WARNINGS})
target_link_libraries(crash_helper PRIVATE velora_core)
set_target_properties(crash_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
if(TARGET crash_test_crash_safety)
  add_dependencies(crash_test_crash_safety crash_helper)
  target_compile_definitions(crash_test_crash_safety PRIVATE CRASH_HELPER="$<TARGET_FILE:crash_helper>")
  target_include_directories(crash_test_crash_safety PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
