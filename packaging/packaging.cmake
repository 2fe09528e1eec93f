# Install rules and the two packages CPack builds from them:
# - a portable .tar.gz: one folder with the executable and what it runs from,
#   to unpack and start anywhere;
# - a .deb: that same folder under /opt/velora-music-rizad, plus a command on
#   PATH, the desktop entry and the theme icons.
#
# Two install components keep the layouts apart: "app" is the program's folder
# (installed at the root of whatever prefix it is given) and "desktop" the
# files the desktop finds under /usr.
set(VELORA_PACKAGE_NAME velora-music-rizad)
set(VELORA_DEB_APP_DIR /opt/${VELORA_PACKAGE_NAME})
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# ---- the program's folder: what it finds next to itself in bin/
install(TARGETS velora_music_rizad RUNTIME DESTINATION . COMPONENT app)
set(VELORA_APP_FILES ${VELORA_BIN_DIR}/velora_music_icon.ico ${VELORA_VOSK_COPIED})
if(TARGET velora_splash_video)
  list(APPEND VELORA_APP_FILES ${VELORA_BIN_DIR}/splash_video.mp4)
endif()
foreach(res ${VELORA_RESOURCES})
  get_filename_component(res_name ${res} NAME)
  list(APPEND VELORA_APP_FILES ${VELORA_BIN_DIR}/${res_name})
endforeach()
install(FILES ${VELORA_APP_FILES} DESTINATION . COMPONENT app)

# ---- what the desktop finds: command, entry, icons (relative to /usr)
# The command is a link, so the program still sees its own folder through
# /proc/self/exe and finds its resources there.
set(VELORA_COMMAND_LINK ${CMAKE_BINARY_DIR}/packaging/${VELORA_PACKAGE_NAME})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(CREATE_LINK ${VELORA_DEB_APP_DIR}/velora_music_rizad ${VELORA_COMMAND_LINK} SYMBOLIC)
install(FILES ${VELORA_COMMAND_LINK} DESTINATION bin COMPONENT desktop)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/linux/${VELORA_PACKAGE_NAME}.desktop
        DESTINATION share/applications COMPONENT desktop)
install(DIRECTORY ${VELORA_ICON_THEME_DIR}/ DESTINATION share/icons/hicolor COMPONENT desktop)

# ---- CPack
set(CPACK_PACKAGE_NAME ${VELORA_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Velora Music Rizad")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lecteur de musique hors ligne")
set(VELORA_PACKAGE_CONTACT "Velora Music Rizad <velora-music-rizad@localhost>" CACHE STRING
    "Maintainer written into the Debian package")
set(CPACK_PACKAGE_CONTACT ${VELORA_PACKAGE_CONTACT})
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
# Read by packaging/cpack_layout.cmake, which CPack runs once per generator.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_layout.cmake)
set(CPACK_VELORA_BUILD_DIR ${CMAKE_BINARY_DIR})
set(CPACK_VELORA_PROJECT ${PROJECT_NAME})
set(CPACK_VELORA_DEB_APP_DIR ${VELORA_DEB_APP_DIR})
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" CPACK_VELORA_PLATFORM)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Lecteur de musique hors ligne, en français\n\
Bibliothèque SQLite, pochettes nettoyées, grille de titres avec recherche et\n\
filtres, lecture sur deux platines libVLC avec fondu enchaîné, égaliseur\n\
10 bandes et commande vocale hors ligne.")
# Linked libraries come from dpkg-shlibdeps, which also reads the speech
# library shipped in the folder. What is only loaded at run time is listed by
# hand: the libVLC engine and its plugins (libvlc-bin writes their cache, or
# libVLC opens all of them at every start), and the GStreamer elements Qt
# Multimedia needs to play the MP4 splash video. Without any font the
# interface would show no text at all.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libvlc5, libvlc-bin, vlc-plugin-base, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav, fonts-dejavu-core")
# Emoji on the buttons, "open the folder" through xdg-open, and Qt's own
# texts (Oui/Non, the folder chooser) in French.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji, xdg-utils, qt6-translations-l10n")

include(CPack)
