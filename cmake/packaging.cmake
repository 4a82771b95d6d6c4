# Installation (cmake --install) and the Debian package (cpack -G DEB).
#
#   bin/                               every program that this tree builds
#   share/man/man1, man5               the manual pages from man/, compressed
#   share/doc/somnilumina/             README.md, copyright, changelog.gz
#   share/doc/somnilumina/docs/        what README.md links to: the developers' guide and the
#                                      night's picture
#   share/doc/somnilumina/examples/    sample scripts for somnilumina-sim with their sensor
#                                      files, the two real recordings and a night's sleep
#                                      stages with their README
#
# The version comes from project(VERSION) alone.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(SOMNI_PACKAGE_MAINTAINER "Somnilumina developers <somnilumina@example.org>"
    CACHE STRING "The Maintainer field of the Debian package and its changelog")

set(SOMNI_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/somnilumina)
set(SOMNI_EXAMPLES_DIR ${SOMNI_DOC_DIR}/examples)
set(SOMNI_PKG_DIR ${PROJECT_SOURCE_DIR}/scripts/pkg)
set(SOMNI_PKG_BUILD_DIR ${PROJECT_BINARY_DIR}/pkg)
file(MAKE_DIRECTORY ${SOMNI_PKG_BUILD_DIR})

# Programs. Some are built only in some trees: each one that exists here is installed.
foreach(Program somnilumina somnilumina-sim somnilumina-check somnilumina-report
                somnilumina-tune somnilumina-logcheck)
  if(TARGET ${Program})
    install(TARGETS ${Program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Manual pages: every man/*.1 and man/*.5, compressed without a time stamp as Debian wants them.
find_program(SOMNI_GZIP gzip REQUIRED)
file(GLOB SOMNI_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.[15])
set(SOMNI_MAN_GZ)
foreach(Page ${SOMNI_MAN_PAGES})
  get_filename_component(Name ${Page} NAME)
  string(REGEX MATCH "[0-9]$" Section ${Name})
  set(Out ${SOMNI_PKG_BUILD_DIR}/man/${Name}.gz)
  add_custom_command(OUTPUT ${Out}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${SOMNI_PKG_BUILD_DIR}/man
                     COMMAND ${SOMNI_GZIP} -9 -n -c ${Page} > ${Out}
                     DEPENDS ${Page} VERBATIM)
  list(APPEND SOMNI_MAN_GZ ${Out})
  install(FILES ${Out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${Section})
endforeach()

# The changelog, in Debian's format, with the version and maintainer of this build. Its date
# follows SOURCE_DATE_EPOCH when that is set, so that a rebuild gives the same package.
string(TIMESTAMP SOMNI_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${SOMNI_PKG_DIR}/changelog.in ${SOMNI_PKG_BUILD_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${SOMNI_PKG_BUILD_DIR}/changelog.gz
                   COMMAND ${SOMNI_GZIP} -9 -n -c ${SOMNI_PKG_BUILD_DIR}/changelog
                           > ${SOMNI_PKG_BUILD_DIR}/changelog.gz
                   DEPENDS ${SOMNI_PKG_BUILD_DIR}/changelog VERBATIM)
add_custom_target(somni_install_files ALL
                  DEPENDS ${SOMNI_MAN_GZ} ${SOMNI_PKG_BUILD_DIR}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${SOMNI_PKG_DIR}/copyright
              ${SOMNI_PKG_BUILD_DIR}/changelog.gz
        DESTINATION ${SOMNI_DOC_DIR})
# The guide's links: the developers' part, the picture of a night and the night in EDFbrowser.
install(FILES ${PROJECT_SOURCE_DIR}/docs/developers.md ${PROJECT_SOURCE_DIR}/docs/night_report.png
              ${PROJECT_SOURCE_DIR}/docs/edfbrowser_night.png
        DESTINATION ${SOMNI_DOC_DIR}/docs)

# Sample scripts, readable nights from the scenario tests, each with the sensor files it reads
# from its own folder.
set(SOMNI_SCRIPTS_DIR ${PROJECT_SOURCE_DIR}/tests/scenarios/scripts)
foreach(Name rem_cycle button_flash f3_restarts_counter level_held_31_passes)
  set(Script ${SOMNI_SCRIPTS_DIR}/${Name}.script)
  file(STRINGS ${Script} Sensor_Lines REGEX "^[ \t]*sensor[ \t]+[0-9.]+[ \t]+file[ \t]")
  set(Files ${Script})
  foreach(Line ${Sensor_Lines})
    string(REGEX REPLACE "#.*" "" Line "${Line}")
    string(REGEX REPLACE "^[ \t]*sensor[ \t]+[0-9.]+[ \t]+file[ \t]+" "" Path "${Line}")
    string(STRIP "${Path}" Path)
    if(Path MATCHES "/")
      message(FATAL_ERROR "${Script}: an example reads its sensor files from its own folder")
    endif()
    list(APPEND Files ${SOMNI_SCRIPTS_DIR}/${Path})
  endforeach()
  install(FILES ${Files} DESTINATION ${SOMNI_EXAMPLES_DIR})
endforeach()

# The two real recordings, the stages of the Sleep-EDF night (for tune's --rem), the sleep lab's
# own files of that night (its first 5 minutes as EDF and BDF, its hypnogram as EDF+) and their
# README (source and attribution), from tests/data.
set(SOMNI_RECORDINGS_DIR ${PROJECT_SOURCE_DIR}/tests/data)
set(SOMNI_RECORDINGS rem_eog_counts_100hz.txt wake_eog_counts_100hz.txt
                     sleep_edf_sc4001_stages.csv sleep_edf_sc4001_first5min_psg.edf
                     sleep_edf_sc4001_first5min_psg.bdf sleep_edf_sc4001_hypnogram.edf README.md)
list(TRANSFORM SOMNI_RECORDINGS PREPEND ${SOMNI_RECORDINGS_DIR}/)
foreach(File ${SOMNI_RECORDINGS})
  if(NOT EXISTS ${File})
    message(FATAL_ERROR "${File} is missing: the installed examples need the recordings")
  endif()
endforeach()
install(FILES ${SOMNI_RECORDINGS} DESTINATION ${SOMNI_EXAMPLES_DIR})
# The whole night on real eye movements, reading the recordings from its own folder.
file(READ ${SOMNI_SCRIPTS_DIR}/whole_night.script Night)
string(REGEX REPLACE "(sensor +[0-9.]+ +file +)[^ \t\n#]*/([a-z]+_eog_counts_100hz\\.txt)"
                     "\\1\\2" Night "${Night}")
string(REPLACE "replayed from tests/data" "replayed from this folder" Night "${Night}")
if(Night MATCHES "file +[^ \t\n#]*/")
  message(FATAL_ERROR "whole_night.script: a sensor file outside the recordings' folder")
endif()
file(WRITE ${SOMNI_PKG_BUILD_DIR}/whole_night.script "${Night}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${SOMNI_SCRIPTS_DIR}/whole_night.script)
install(FILES ${SOMNI_PKG_BUILD_DIR}/whole_night.script DESTINATION ${SOMNI_EXAMPLES_DIR})

# The manual pages must render without a warning.
if(BUILD_TESTING)
  add_test(NAME man_pages_lint
           COMMAND bash ${SOMNI_PKG_DIR}/lint_man.sh ${SOMNI_MAN_PAGES})
  set_tests_properties(man_pages_lint PROPERTIES LABELS package SKIP_RETURN_CODE 77)
  # The packaging scripts on bad input: one clear line, a non-zero exit, no package.
  add_test(NAME packaging_bad_input
           COMMAND bash ${SOMNI_PKG_DIR}/bad_input_test.sh ${SOMNI_PKG_BUILD_DIR}/bad_input)
  set_tests_properties(packaging_bad_input PROPERTIES LABELS package SKIP_RETURN_CODE 77)
endif()

# ---------------------------------------------------------------------------------------------
# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME somnilumina)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SOMNI_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "night-time REM-sleep monitor for lucid-dream goggles")
file(READ ${SOMNI_PKG_DIR}/description.txt CPACK_PACKAGE_DESCRIPTION)
string(STRIP "${CPACK_PACKAGE_DESCRIPTION}" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SOMNI_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_THREADS 0)
include(CPack)
