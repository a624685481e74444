# The music font "Tavrin11", built from the Emmentaler glyphs (lilypond-fonts) and the letters of
# Liberation Sans Bold (fonts-liberation2) by a fontforge script, into the program's data folder.
file(GLOB BV_EMMENTALER_OTF
     /usr/share/lilypond/*/fonts/otf/emmentaler-20.otf
     /usr/share/fonts/opentype/*/emmentaler-20.otf)
find_file(BV_LIBERATION_SANS_BOLD LiberationSans-Bold.ttf
          PATHS /usr/share/fonts/truetype/liberation2 /usr/share/fonts/truetype/liberation NO_DEFAULT_PATH)
if(NOT BV_EMMENTALER_OTF OR NOT BV_LIBERATION_SANS_BOLD)
    message(FATAL_ERROR "The music font needs emmentaler-20.otf (lilypond-fonts) and LiberationSans-Bold.ttf "
                        "(fonts-liberation2): run scripts/install-deps")
endif()
list(GET BV_EMMENTALER_OTF 0 BV_EMMENTALER_OTF)

set(BV_MUSIC_FONT ${BV_DATA_DIR}/fonts/Tavrin11.ttf)
add_custom_command(
    OUTPUT ${BV_MUSIC_FONT} ${BV_DATA_DIR}/fonts/OFL.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BV_DATA_DIR}/fonts
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1700000000
            /usr/bin/python3 ${CMAKE_SOURCE_DIR}/resources/font/build_tavrin11.py
            ${BV_EMMENTALER_OTF} ${BV_LIBERATION_SANS_BOLD} ${BV_MUSIC_FONT}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/font/OFL.txt ${BV_DATA_DIR}/fonts/OFL.txt
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/font/build_tavrin11.py ${CMAKE_SOURCE_DIR}/resources/font/OFL.txt
            ${BV_EMMENTALER_OTF} ${BV_LIBERATION_SANS_BOLD}
    COMMENT "Building the music font Tavrin11"
    VERBATIM)
add_custom_target(bv_music_font DEPENDS ${BV_MUSIC_FONT})
add_dependencies(bv_data bv_music_font)
