# The expression dictionary the expression dialog offers; the user's own copy, when there is one, wins.
add_custom_command(
    OUTPUT ${BV_DATA_DIR}/expressions.dat
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/sidefiles/expressions.dat ${BV_DATA_DIR}/expressions.dat
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/sidefiles/expressions.dat
    COMMENT "Copying the expression dictionary"
    VERBATIM)
add_custom_target(bv_expressions DEPENDS ${BV_DATA_DIR}/expressions.dat)
add_dependencies(bv_data bv_expressions)
