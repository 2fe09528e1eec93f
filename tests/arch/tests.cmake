# The include rules between the source folders (see check_includes.sh).
get_target_property(VELORA_QT_WIDGETS_INCLUDES Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
set(VELORA_QT_WIDGETS_DIR "")
foreach(dir ${VELORA_QT_WIDGETS_INCLUDES})
  if(dir MATCHES "QtWidgets$")
    set(VELORA_QT_WIDGETS_DIR ${dir})
  endif()
endforeach()
add_test(NAME arch.include_rules
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_includes.sh ${CMAKE_SOURCE_DIR}/src ${VELORA_QT_WIDGETS_DIR})
