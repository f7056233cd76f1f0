# Installing the program the Debian way: the executable, a desktop entry, icons for the hicolor theme
# (PNG sizes made at build time from the SVG), the AppStream file, the licence notices, and a .deb
# made by CPack with its library dependencies computed by dpkg-shlibdeps.
include(GNUInstallDirs)
set(TAVO_APP_ID la.tavozuva.TavoZuva)
set(_linux ${PROJECT_SOURCE_DIR}/assets/linux)

add_executable(tavo-render-icon src/app/render_icon.cpp)
target_link_libraries(tavo-render-icon PRIVATE Qt6::Gui Qt6::Svg)
set(_pngs)
foreach(size 48 128 256)
  set(_png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/${TAVO_APP_ID}.png)
  add_custom_command(OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
    COMMAND tavo-render-icon ${_linux}/${TAVO_APP_ID}.svg ${_png} ${size}
    DEPENDS tavo-render-icon ${_linux}/${TAVO_APP_ID}.svg
    COMMENT "Rendering the ${size}px icon")
  list(APPEND _pngs ${_png})
  install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(tavo-icons ALL DEPENDS ${_pngs})

configure_file(${_linux}/${TAVO_APP_ID}.metainfo.xml.in ${PROJECT_BINARY_DIR}/${TAVO_APP_ID}.metainfo.xml @ONLY)
# Debian wants the changelog of a native package compressed, reproducibly.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9nc ${_linux}/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${_linux}/changelog)
add_custom_target(tavo-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)

install(TARGETS tavo-zuva RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_linux}/${TAVO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_linux}/${TAVO_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_BINARY_DIR}/${TAVO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/COPYRIGHT DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavo-zuva RENAME copyright)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavo-zuva)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/tavo-zuva.1.gz
  COMMAND gzip -9nc ${_linux}/tavo-zuva.1 > ${PROJECT_BINARY_DIR}/tavo-zuva.1.gz
  DEPENDS ${_linux}/tavo-zuva.1)
add_custom_target(tavo-manpage ALL DEPENDS ${PROJECT_BINARY_DIR}/tavo-zuva.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/tavo-zuva.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT _arch)
  set(_arch amd64)
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavo-zuva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cash books in four currencies for small businesses in Laos")
set(CPACK_PACKAGE_DESCRIPTION "TAVO ZUVA keeps the cash, bank and e-wallet books of several companies in LAK,
USD, THB and CNY: every income or expense with its date, voucher number,
description and scanned receipts, running balances, a balance summary per
currency, period reports, Excel workbooks, password lock, and complete backups
with restore. All text is Lao.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "TAVO ZUVA developers <maintainers@tavozuva.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so not seen by dpkg-shlibdeps: the window-system plugins and the image formats
# of receipts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins")
set(CPACK_DEBIAN_FILE_NAME tavo-zuva_${PROJECT_VERSION}_${_arch}.deb)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
