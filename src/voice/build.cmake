# Voice: where the French speech model is downloaded from, and the speech
# library copied next to the executable.
set(VELORA_VOSK_MODEL_HOST "https://alphacephei.com" CACHE STRING
    "Scheme and host of the server the French speech model is downloaded from")
target_compile_definitions(velora_core PRIVATE
  VELORA_VOSK_MODEL_URL="${VELORA_VOSK_MODEL_HOST}/vosk/models/vosk-model-small-fr-0.22.zip")

# scripts/setup.sh unpacks the npm package "vosk" 0.3.39 into .deps/.
set(VELORA_VOSK_LIB_ROOT ${CMAKE_SOURCE_DIR}/.deps/vosk-0.3.39/lib)
if(WIN32)
  set(VELORA_VOSK_LIB_FILES
      ${VELORA_VOSK_LIB_ROOT}/win-x86_64/libvosk.dll
      ${VELORA_VOSK_LIB_ROOT}/win-x86_64/libgcc_s_seh-1.dll
      ${VELORA_VOSK_LIB_ROOT}/win-x86_64/libstdc++-6.dll
      ${VELORA_VOSK_LIB_ROOT}/win-x86_64/libwinpthread-1.dll)
else()
  set(VELORA_VOSK_LIB_FILES ${VELORA_VOSK_LIB_ROOT}/linux-x86_64/libvosk.so)
endif()
set(VELORA_VOSK_COPIED "")
foreach(lib ${VELORA_VOSK_LIB_FILES})
  if(EXISTS ${lib})
    get_filename_component(lib_name ${lib} NAME)
    add_custom_command(
      OUTPUT ${VELORA_BIN_DIR}/${lib_name}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${lib} ${VELORA_BIN_DIR}/${lib_name}
      DEPENDS ${lib}
      COMMENT "Copying ${lib_name} next to the executable")
    list(APPEND VELORA_VOSK_COPIED ${VELORA_BIN_DIR}/${lib_name})
  endif()
endforeach()
if(VELORA_VOSK_COPIED)
  add_custom_target(velora_vosk_library ALL DEPENDS ${VELORA_VOSK_COPIED})
  add_dependencies(velora_core velora_vosk_library)
else()
  message(WARNING "libvosk not found under ${VELORA_VOSK_LIB_ROOT}: run scripts/setup.sh; voice mode will be unavailable")
endif()
