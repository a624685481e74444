# The kinds of system a new score can start from, and their template scores (written by our own tool
# through the program's ZAZ writer).
add_custom_command(
    OUTPUT ${BV_DATA_DIR}/SysTempl.dat
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/sidefiles/SysTempl.dat ${BV_DATA_DIR}/SysTempl.dat
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/sidefiles/SysTempl.dat
    COMMENT "Copying the system templates"
    VERBATIM)
add_custom_target(bv_system_templates DEPENDS ${BV_DATA_DIR}/SysTempl.dat)
add_dependencies(bv_data bv_system_templates)

set(BV_TEMPLATE_SCORES_STAMP ${BV_DATA_DIR}/Templates/piano.zaz)
add_custom_command(
    OUTPUT ${BV_TEMPLATE_SCORES_STAMP}
    COMMAND maketemplates ${BV_DATA_DIR}
    DEPENDS maketemplates ${BV_DATA_DIR}/SysTempl.dat
    COMMENT "Writing the template scores"
    VERBATIM)
add_custom_target(bv_template_scores ALL DEPENDS ${BV_TEMPLATE_SCORES_STAMP})
