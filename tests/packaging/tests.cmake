# The desktop entry as the desktop's own checker reads it.
add_test(NAME packaging.desktop_entry_validates
  COMMAND desktop-file-validate ${CMAKE_SOURCE_DIR}/packaging/linux/velora-music-rizad.desktop)

# The theme icons the build paints, read back next to the .ico.
list(JOIN VELORA_ICON_THEME_SIZES "," velora_icon_sizes)
target_compile_definitions(packaging_test_theme_icons PRIVATE
  VELORA_TEST_ICON_THEME_DIR="${VELORA_ICON_THEME_DIR}"
  VELORA_TEST_ICON_SIZES="${velora_icon_sizes}")
add_dependencies(packaging_test_theme_icons velora_icon)
