# Installing the tool as a desktop application, and its Debian package (cpack -G DEB).
#
#   <prefix>/bin/vesk2
#   <prefix>/share/applications/example.vesk2.translate.desktop
#   <prefix>/share/metainfo/example.vesk2.translate.metainfo.xml
#   <prefix>/share/icons/hicolor/<n>x<n>/apps/vesk2-translate.png, scalable/apps/*.svg
include(GNUInstallDirs)

set(vesk2_app_id example.vesk2.translate)
configure_file(${CMAKE_CURRENT_LIST_DIR}/${vesk2_app_id}.metainfo.xml.in
  ${CMAKE_CURRENT_BINARY_DIR}/${vesk2_app_id}.metainfo.xml @ONLY NEWLINE_STYLE UNIX)

install(TARGETS vesk2 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vesk2)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${vesk2_app_id}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT vesk2)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${vesk2_app_id}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT vesk2)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icon/hicolor/${size}x${size}/apps/vesk2-translate.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT vesk2)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/resources/icon/vesk2-translate.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT vesk2)

# Only the tool itself goes into packages (not the test programs or libraries).
set(CPACK_COMPONENTS_ALL vesk2)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_INSTALL_CMAKE_PROJECTS_DEFAULT_COMPONENT vesk2)
set(CPACK_PACKAGE_NAME vesk2-translate)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VESK 2 localisation team")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Installs or removes the Chinese localisation of the VESK2 international edition")
set(CPACK_PACKAGE_DESCRIPTION
  "A one-window desktop tool that installs the Chinese localisation into the game folder of the VESK2 international edition and takes it out again. It finds the game through Steam or the publisher's launcher inside a Wine prefix and lists recommended network accelerators.")
set(CPACK_PACKAGE_CONTACT "VESK 2 localisation team <support@${VESK2_SITE_HOST}>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's texts are Chinese: without a CJK font they would show as boxes. libcurl
# and librsvg are loaded at run time (platform/LibCurl.h, kit/backends/cairo), so the
# library scan cannot see them. The payload reader is the project's own (no libarchive).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fonts-noto-cjk | fonts-wqy-microhei, libcurl4 | libcurl4t64, librsvg2-2")
# The desktop's proxy settings (GNOME's, or a configuration script) reach the downloads
# through GIO's proxy resolver, whose modules come with these; without them every download
# goes direct unless the environment names a proxy.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "glib-networking, gsettings-desktop-schemas")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${VESK2_SITE_HOST}/")
set(CPACK_GENERATOR DEB)
include(CPack)
