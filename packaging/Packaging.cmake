# Install rules and the Debian packages. Two packages, so that a headless machine takes the command
# line without Qt: `ostrel` (ostrel, ostrel-reader-sim, their manual pages, the bash completion, the
# documents, the example recipe and udev rule) and `ostrel-terminal` (the window with its menu entry,
# icons, AppStream metadata and manual page; it depends on `ostrel` of the same version). Each install
# rule names its component, which is its package. `cmake --install` installs both under
# CMAKE_INSTALL_PREFIX; `cpack` in the build folder writes <package>_<version>_<arch>.deb for each.
# scripts/build_package.sh makes them as released: Debian's flags, reproducible. Included at the end of
# the top-level CMakeLists.txt.
include(GNUInstallDirs)

set(OSTREL_CLI_PACKAGE ostrel)
set(OSTREL_GUI_PACKAGE ostrel-terminal)
set(OSTREL_HOMEPAGE "https://www.helvor.com/ostrel-terminal"
    CACHE STRING "Home page named in the package and the AppStream metadata (screenshots under it)")
set(OSTREL_PACKAGE_MAINTAINER "Helvor <ostrel-terminal@helvor.com>"
    CACHE STRING "Maintainer field of the Debian package")

set(OSTREL_PACKAGING_SOURCE ${CMAKE_CURRENT_LIST_DIR})
set(OSTREL_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
set(OSTREL_CLI_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${OSTREL_CLI_PACKAGE})
set(OSTREL_GUI_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${OSTREL_GUI_PACKAGE})

# The release date comes from the newest entry of the package changelog (its " -- name  date" line),
# so the manual pages, the AppStream release and the changelog tell the same date.
file(STRINGS ${OSTREL_PACKAGING_SOURCE}/debian/changelog OSTREL_CHANGELOG_TRAILERS REGEX "^ -- ")
list(GET OSTREL_CHANGELOG_TRAILERS 0 OSTREL_CHANGELOG_TRAILER)
if(NOT OSTREL_CHANGELOG_TRAILER MATCHES ", ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/debian/changelog: no date in the newest entry's trailer line")
endif()
set(OSTREL_RELEASE_DAY ${CMAKE_MATCH_1})
set(OSTREL_RELEASE_YEAR ${CMAKE_MATCH_3})
set(OSTREL_MONTHS Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND OSTREL_MONTHS ${CMAKE_MATCH_2} OSTREL_RELEASE_MONTH)
math(EXPR OSTREL_RELEASE_MONTH "${OSTREL_RELEASE_MONTH} + 1")
foreach(part DAY MONTH)
  string(LENGTH "${OSTREL_RELEASE_${part}}" length)
  if(length EQUAL 1)
    set(OSTREL_RELEASE_${part} "0${OSTREL_RELEASE_${part}}")
  endif()
endforeach()
set(OSTREL_RELEASE_DATE "${OSTREL_RELEASE_YEAR}-${OSTREL_RELEASE_MONTH}-${OSTREL_RELEASE_DAY}")

# Manual pages and the changelog are installed compressed as Debian wants them (gzip -9n: no name,
# no time stamp, so the package is reproducible).
set(OSTREL_COMPRESSED_FILES)
foreach(page ostrel ostrel-terminal ostrel-reader-sim)
  configure_file(${OSTREL_PACKAGING_SOURCE}/man/${page}.1.in ${OSTREL_PACKAGING_OUT}/man/${page}.1 @ONLY)
  list(APPEND OSTREL_COMPRESSED_FILES ${OSTREL_PACKAGING_OUT}/man/${page}.1)
endforeach()
configure_file(${OSTREL_PACKAGING_SOURCE}/debian/changelog ${OSTREL_PACKAGING_OUT}/changelog COPYONLY)
list(APPEND OSTREL_COMPRESSED_FILES ${OSTREL_PACKAGING_OUT}/changelog)
set(OSTREL_GZIPPED_FILES)
foreach(file ${OSTREL_COMPRESSED_FILES})
  add_custom_command(OUTPUT ${file}.gz COMMAND gzip -9n -c ${file} > ${file}.gz DEPENDS ${file}
                     COMMENT "Compressing ${file}" VERBATIM)
  list(APPEND OSTREL_GZIPPED_FILES ${file}.gz)
endforeach()
add_custom_target(ostrel_packaging_files ALL DEPENDS ${OSTREL_GZIPPED_FILES})

configure_file(${OSTREL_PACKAGING_SOURCE}/com.helvor.ostrel_terminal.metainfo.xml.in
               ${OSTREL_PACKAGING_OUT}/com.helvor.ostrel_terminal.metainfo.xml @ONLY)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Package ostrel: the command line and the virtual reader, no Qt.
foreach(program ostrel ostrel-reader-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ostrel)
  endif()
endforeach()
install(FILES ${OSTREL_PACKAGING_OUT}/man/ostrel.1.gz ${OSTREL_PACKAGING_OUT}/man/ostrel-reader-sim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ostrel)
install(FILES ${OSTREL_PACKAGING_SOURCE}/bash-completion/ostrel
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT ostrel)
# The guides a user needs to write a script or a recipe, which --help and the manual pages name by
# these paths (src/app/install_paths.h.in).
install(FILES ${OSTREL_PACKAGING_SOURCE}/debian/copyright ${OSTREL_PACKAGING_OUT}/changelog.gz
              ${CMAKE_SOURCE_DIR}/docs/cli.md ${CMAKE_SOURCE_DIR}/docs/station.md
        DESTINATION ${OSTREL_CLI_DOC_DIR} COMPONENT ostrel)
install(FILES ${OSTREL_PACKAGING_SOURCE}/examples/line3.recipe DESTINATION ${OSTREL_CLI_DOC_DIR}/examples
        COMPONENT ostrel)
# Only an example: the adapter's vendor and product are for the site to fill in.
install(FILES ${OSTREL_PACKAGING_SOURCE}/ostrel-reader.rules DESTINATION ${OSTREL_CLI_DOC_DIR}/examples
        RENAME 70-ostrel-reader.rules COMPONENT ostrel)

# Package ostrel-terminal: the window.
if(TARGET ostrel-terminal)
  install(TARGETS ostrel-terminal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT terminal)
  install(FILES ${OSTREL_PACKAGING_OUT}/man/ostrel-terminal.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT terminal)
  install(FILES ${OSTREL_PACKAGING_SOURCE}/ostrel-terminal.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT terminal)
  install(FILES ${OSTREL_PACKAGING_OUT}/com.helvor.ostrel_terminal.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo COMPONENT terminal)
  foreach(size 32 64 256)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/images/ostrel-terminal-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
            RENAME ostrel-terminal.png COMPONENT terminal)
  endforeach()
  install(FILES ${OSTREL_PACKAGING_SOURCE}/ostrel-terminal.svg
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps COMPONENT terminal)
  install(FILES ${OSTREL_PACKAGING_SOURCE}/debian/copyright ${OSTREL_PACKAGING_OUT}/changelog.gz
          DESTINATION ${OSTREL_GUI_DOC_DIR} COMPONENT terminal)
  install(FILES ${OSTREL_PACKAGING_SOURCE}/bash-completion/ostrel-terminal
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT terminal)
  # The technician's guide (HTML), built from the scenario pictures by scripts/build_guide.sh after the
  # windows were driven; a package built without them has no guide, and scripts/check_package.sh says so.
  set(OSTREL_GUIDE_HTML_DIR "" CACHE PATH "The built technician's guide to ship (scripts/build_guide.sh's output)")
  if(OSTREL_GUIDE_HTML_DIR AND EXISTS ${OSTREL_GUIDE_HTML_DIR}/index.html)
    install(DIRECTORY ${OSTREL_GUIDE_HTML_DIR}/ DESTINATION ${OSTREL_GUI_DOC_DIR}/guide COMPONENT terminal
            FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ostrel)
if(TARGET ostrel-terminal)
  list(APPEND CPACK_COMPONENTS_ALL terminal)
endif()
set(CPACK_PACKAGE_NAME ${OSTREL_GUI_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Helvor)
set(CPACK_PACKAGE_CONTACT ${OSTREL_PACKAGE_MAINTAINER})
set(OSTREL_DESCRIPTION_READER
    "Ostrel Terminal configures, tests and updates the Ostrel reader, a
low-frequency RFID reader (ISO 11784/85 animal tags, EM 4305, EM 4115
temperature tags, HITAG S) on a serial line or a USB serial adapter: it
talks to the reader in its command language, writes the whole reader
configuration, programs user data onto tags, calibrates the temperature
measurement, exports the reader's tag database and updates its firmware
from an Intel HEX file.")
# Each summary is the synopsis line; the text below it is the extended description.
set(CPACK_DEBIAN_OSTREL_PACKAGE_NAME ${OSTREL_CLI_PACKAGE})
set(CPACK_DEBIAN_OSTREL_DESCRIPTION
    "service tool for the Ostrel RFID reader - command line
${OSTREL_DESCRIPTION_READER}
.
This package holds the command-line tool ostrel for scripts, production
lines and many readers at once (station mode), and ostrel-reader-sim, a
virtual reader on a pseudo-terminal for trying everything without
hardware. It needs no graphical environment; the desktop program is in
the package ostrel-terminal.")
set(CPACK_DEBIAN_TERMINAL_PACKAGE_NAME ${OSTREL_GUI_PACKAGE})
set(CPACK_DEBIAN_TERMINAL_DESCRIPTION
    "service tool for the Ostrel RFID reader - desktop program
${OSTREL_DESCRIPTION_READER}
.
This package holds the desktop program ostrel-terminal; the command-line
tool and the virtual reader are in the package ostrel.")
# The window's package goes with the command line of exactly its own version: they share the
# profile, the virtual ports and the manual pages' cross references.
set(CPACK_DEBIAN_TERMINAL_PACKAGE_DEPENDS "${OSTREL_CLI_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${OSTREL_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# xz as Debian's own packages: its stream holds no time stamp, so the package is reproducible.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
