# The optional splash video is rendered at build time from the animated
# splash's own frames and encoded with ffmpeg; without ffmpeg it is simply
# left out and start-up shows the animated splash.
find_program(VELORA_FFMPEG ffmpeg)
if(VELORA_FFMPEG)
  add_executable(velora_make_splash_video
    ${CMAKE_SOURCE_DIR}/tools/make_splash_video.cpp ${CMAKE_SOURCE_DIR}/src/app/splash_paint.cpp)
  target_include_directories(velora_make_splash_video PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(velora_make_splash_video PRIVATE ${VELORA_WARNINGS})
  target_link_libraries(velora_make_splash_video PRIVATE Qt6::Gui)
  add_custom_command(
    OUTPUT ${VELORA_BIN_DIR}/splash_video.mp4
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:velora_make_splash_video> ${VELORA_FFMPEG} ${VELORA_BIN_DIR}/splash_video.mp4
    DEPENDS velora_make_splash_video
    COMMENT "Rendering splash_video.mp4")
  add_custom_target(velora_splash_video ALL DEPENDS ${VELORA_BIN_DIR}/splash_video.mp4)
endif()

# --version prints the project's version; only the file that prints it sees it,
# so a version bump rebuilds one file.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/app/command_line.cpp PROPERTIES
  COMPILE_DEFINITIONS VELORA_VERSION="${PROJECT_VERSION}")
