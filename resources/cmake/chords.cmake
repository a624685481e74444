# The default guitar-chord library, written from chord theory by resources/chords/make_chords.py (which
# also writes the built-in table compiled into the program).
add_custom_command(
    OUTPUT ${BV_DATA_DIR}/chords.dat
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/chords/chords.dat ${BV_DATA_DIR}/chords.dat
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/chords/chords.dat
    COMMENT "Copying the default guitar-chord library"
    VERBATIM)
add_custom_target(bv_chord_library DEPENDS ${BV_DATA_DIR}/chords.dat)
add_dependencies(bv_data bv_chord_library)
