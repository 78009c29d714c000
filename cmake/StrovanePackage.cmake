# Installing and packaging. `cmake --install` puts in place what a user's
# system needs: on Linux the program, its menu entry and icons, its AppStream
# description, the manual page strovane(1), bash completion, the copyright
# file and the changelog; on Windows strovane.exe with the README as text and
# the copyright file. CPack makes the Debian package (DEB) from the Linux
# build and the release archive (ZIP) from the Windows build; the two
# commands are in scripts/package.sh.

# The release, in one place: the packages' version and date (also the
# manual page's, the AppStream release's and the changelog's). The window's
# caption and About box keep their own texts in res/strovane.rc.
set(STROVANE_VERSION 0.98c)
set(STROVANE_RELEASE_DATE 2026-12-12)
# `strovane --version` prints the same, and the per-card record names it.
target_compile_definitions(strovane PRIVATE STROVANE_VERSION="${STROVANE_VERSION}")
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/cli/card_record.cpp PROPERTIES
  COMPILE_DEFINITIONS STROVANE_VERSION="${STROVANE_VERSION}")
# Where the project publishes itself, and the reverse-domain name of the
# application that the software centres know it by: placeholders under the
# reserved .example domain until the project has an address of its own.
set(STROVANE_HOMEPAGE https://strovane.example/)
set(STROVANE_APP_ID example.strovane.Strovane)
set(STROVANE_CONTACT "Strovane developers <maintainers@users.noreply.c-seed-153597ca.example>")

set(STROVANE_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(STROVANE_PACKAGE_FILES ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${STROVANE_PACKAGE_FILES})

# The release date as the generated files want it: seconds since 1970 (the
# manual page's date) and RFC 2822 (the changelog's).
execute_process(COMMAND date -u -d ${STROVANE_RELEASE_DATE} +%s
  OUTPUT_VARIABLE STROVANE_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND date -u -R -d ${STROVANE_RELEASE_DATE}
  OUTPUT_VARIABLE STROVANE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# Installed directories get the usual 0755 whatever the caller's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Installing copies what the build made and builds nothing itself, so that a
# package test does not rebuild the tree under the other tests' feet.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_PACKAGE_NAME strovane)
set(CPACK_PACKAGE_VERSION ${STROVANE_VERSION})
set(CPACK_PACKAGE_VENDOR "Strovane developers")
set(CPACK_PACKAGE_CONTACT ${STROVANE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fuse the boot images of an embedded board onto an SD card")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The archive: strovane-VERSION-win64/ holding the program, the README and
  # the copyright file, both with Windows line ends.
  install(TARGETS strovane RUNTIME DESTINATION .)
  configure_file(${CMAKE_SOURCE_DIR}/README.md ${STROVANE_PACKAGE_FILES}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${STROVANE_PACKAGING}/copyright.in ${STROVANE_PACKAGE_FILES}/COPYRIGHT.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${STROVANE_PACKAGE_FILES}/README.txt ${STROVANE_PACKAGE_FILES}/COPYRIGHT.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME strovane-${STROVANE_VERSION}-win64)
else()
  include(GNUInstallDirs)
  find_program(STROVANE_HELP2MAN help2man REQUIRED)
  find_program(STROVANE_GZIP gzip REQUIRED)

  # Icons of the desktop's theme, drawn as the resource icon is.
  set(STROVANE_ICON_SIZES 16 32 48 64 128 256)
  set(STROVANE_THEME_ICONS)
  foreach(size ${STROVANE_ICON_SIZES})
    list(APPEND STROVANE_THEME_ICONS ${STROVANE_PACKAGE_FILES}/icons/${size}x${size}/apps/strovane.png)
  endforeach()
  add_custom_command(
    OUTPUT ${STROVANE_THEME_ICONS}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/make_icon.py --hicolor ${STROVANE_PACKAGE_FILES}/icons
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_icon.py
    COMMENT "Drawing the menu icons")

  # The manual page: help2man reads the program's own --help and that of
  # `strovane fuse` (through packaging/manual_help.py) and adds the sections
  # of packaging/strovane.h2m, so the page says what the program says.
  set(STROVANE_MANUAL ${STROVANE_PACKAGE_FILES}/strovane.1)
  add_custom_command(
    OUTPUT ${STROVANE_MANUAL}.gz
    COMMAND ${CMAKE_COMMAND} -E env STROVANE_BINARY=$<TARGET_FILE:strovane>
            SOURCE_DATE_EPOCH=${STROVANE_RELEASE_EPOCH}
            ${STROVANE_HELP2MAN} --no-info --no-discard-stderr --section=1
            --version-string=${STROVANE_VERSION} "--source=Strovane ${STROVANE_VERSION}"
            "--manual=User Commands" --include=${STROVANE_PACKAGING}/strovane.h2m
            --output=${STROVANE_MANUAL} ${STROVANE_PACKAGING}/manual_help.py
    COMMAND ${STROVANE_GZIP} -9nf ${STROVANE_MANUAL}
    DEPENDS strovane ${STROVANE_PACKAGING}/manual_help.py ${STROVANE_PACKAGING}/strovane.h2m
    COMMENT "Writing the manual page strovane(1)"
    VERBATIM)

  set(STROVANE_METAINFO ${STROVANE_PACKAGE_FILES}/${STROVANE_APP_ID}.metainfo.xml)
  configure_file(${STROVANE_PACKAGING}/strovane.metainfo.xml.in ${STROVANE_METAINFO} @ONLY)
  configure_file(${STROVANE_PACKAGING}/changelog.in ${STROVANE_PACKAGE_FILES}/changelog @ONLY)
  configure_file(${STROVANE_PACKAGING}/copyright.in ${STROVANE_PACKAGE_FILES}/copyright @ONLY)
  add_custom_command(
    OUTPUT ${STROVANE_PACKAGE_FILES}/changelog.gz
    COMMAND ${STROVANE_GZIP} -9nkf ${STROVANE_PACKAGE_FILES}/changelog
    DEPENDS ${STROVANE_PACKAGE_FILES}/changelog)

  add_custom_target(strovane_package_files ALL
    DEPENDS ${STROVANE_THEME_ICONS} ${STROVANE_MANUAL}.gz ${STROVANE_PACKAGE_FILES}/changelog.gz)

  # Relocations resolved at start-up, so that they can be made read-only.
  target_link_options(strovane PRIVATE LINKER:-z,now)
  install(TARGETS strovane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${STROVANE_PACKAGING}/strovane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size ${STROVANE_ICON_SIZES})
    install(FILES ${STROVANE_PACKAGE_FILES}/icons/${size}x${size}/apps/strovane.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES ${STROVANE_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${STROVANE_MANUAL}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${STROVANE_PACKAGING}/strovane.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME strovane)
  install(FILES ${STROVANE_PACKAGE_FILES}/copyright ${STROVANE_PACKAGE_FILES}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The Debian package: strovane_VERSION_amd64.deb, its library dependencies
  # computed from the program by dpkg-shlibdeps, and Qt's Wayland platform,
  # which the program loads at run time on a Wayland desktop. UDisks2 lets a
  # user open a card without root; DejaVu Sans Condensed gives the window's
  # dialog units.
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  file(READ ${STROVANE_PACKAGING}/description.txt CPACK_DEBIAN_PACKAGE_DESCRIPTION)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-wayland)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2, fonts-dejavu-extra")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${STROVANE_HOMEPAGE})
endif()

include(CPack)
include(${CMAKE_SOURCE_DIR}/tests/package/PackageTests.cmake)
