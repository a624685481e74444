# `cmake --install`: the program in bin/, its data in share/brevisto (found beside the program as
# ../share/brevisto), the desktop entry, the ZAZ MIME type and the icons.
include(GNUInstallDirs)
install(TARGETS brevisto RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET bvtimer)
    # Where the program looks for it: ../lib/brevisto beside bin/.
    install(TARGETS bvtimer LIBRARY DESTINATION lib/brevisto)
endif()
install(DIRECTORY ${BV_DATA_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/brevisto)
set(BV_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/resources/desktop)
install(FILES ${BV_DESKTOP_DIR}/brevisto.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${BV_DESKTOP_DIR}/brevisto-zazfile.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${BV_DESKTOP_DIR}/brevisto.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${BV_DESKTOP_DIR}/brevisto.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes
        RENAME application-x-zazfile.svg)
