# Loudness analysis: FFmpeg's libraries decode any audio file, libebur128
# measures it (scripts/packages/loudness.txt installs them).
pkg_check_modules(LOUDNESS REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample libebur128)
target_link_libraries(velora_core PUBLIC PkgConfig::LOUDNESS)
