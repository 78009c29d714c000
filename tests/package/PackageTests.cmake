# The packages as a user receives them. On Linux the Debian package is built
# and unpacked (package_deb, which the other checks need) and checked: its
# file list, the menu entry and AppStream description, the manual page, bash
# completion, lintian, and the unpacked program fusing a card image file. On
# Windows the archive is built, listed, and its strovane.exe started under
# wine.
set(STROVANE_PACKAGE_WORK ${CMAKE_BINARY_DIR}/tests/package)
if(WIN32)
  add_test(NAME win_package_zip
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/zip_test.sh ${CMAKE_BINARY_DIR} ${STROVANE_PACKAGE_WORK}
            ${STROVANE_VERSION} ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh)
  set_tests_properties(win_package_zip PROPERTIES TIMEOUT 240 ENVIRONMENT "STROVANE_WINE_TIMEOUT=180" LABELS windows)
else()
  set(STROVANE_DEB_CHECKS ${CMAKE_CURRENT_LIST_DIR}/deb_checks.sh)
  add_test(NAME package_deb
    COMMAND bash ${STROVANE_DEB_CHECKS} build ${CMAKE_BINARY_DIR} ${STROVANE_PACKAGE_WORK} ${STROVANE_VERSION})
  set_tests_properties(package_deb PROPERTIES TIMEOUT 120 FIXTURES_SETUP strovane_deb LABELS package)
  foreach(check files menu manual completion lintian program)
    add_test(NAME package_${check}
      COMMAND bash ${STROVANE_DEB_CHECKS} ${check} ${STROVANE_PACKAGE_WORK} ${STROVANE_APP_ID})
    set_tests_properties(package_${check} PROPERTIES
      TIMEOUT 120 FIXTURES_REQUIRED strovane_deb LABELS package ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
endif()
