# The score's factory side files (instrument templates, text-style library, drum styles), written into the
# program's data folder by a script of ours.
set(BV_SIDEFILES_STAMP ${BV_DATA_DIR}/instemp.dat)
add_custom_command(
    OUTPUT ${BV_SIDEFILES_STAMP} ${BV_DATA_DIR}/Brevisto.tsl ${BV_DATA_DIR}/Style/Rock.bvd ${BV_DATA_DIR}/Style/Waltz.bvd
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/resources/sidefiles/make_sidefiles.py ${BV_DATA_DIR}
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/sidefiles/make_sidefiles.py
    COMMENT "Writing the score's side files"
    VERBATIM)
add_custom_target(bv_score_sidefiles DEPENDS ${BV_SIDEFILES_STAMP})
add_dependencies(bv_data bv_score_sidefiles)
