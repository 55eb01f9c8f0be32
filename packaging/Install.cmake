# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 bbstools project
# Installation of the suite and its Debian package. Included at the end of the
# top-level CMakeLists.txt, once every program's target exists.
#
#   cmake --install build --prefix /usr/local           # programs to bin/, pages to share/man/man1/
#   cmake --install build --prefix /usr/local --strip   # the same, programs without debugging information
#   (cd build && cpack -G DEB)                          # bbstools_<version>-<revision>_<arch>.deb
#
# The Windows build installs and packs through packaging/windows/Package.cmake.

include(GNUInstallDirs)

set(BBS_PROGRAMS dirinfo msgdate newmaildir fwdconv conv3 userzip ftqsy bbsinspect)

# The programs carry the C++ runtime (libstdc++, libgcc) inside them: loading
# the shared one took about a third of a short run (a 100-record conv3 run 1.6
# times as long). The C library stays shared, although a fully static program
# ran such a run in 0.85 of the time: it is a lintian error, misses libc's
# updates, and its iconv could load the CP437 table only from the very libc it
# was linked with. The Windows build links everything statically anyway;
# sanitizers need the shared runtime.
set(BBS_STATIC_CXX_RUNTIME OFF)
if(NOT WIN32 AND NOT BBS_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(BBS_STATIC_CXX_RUNTIME ON)
  foreach(program IN LISTS BBS_PROGRAMS)
    # --gc-sections drops what nothing calls (the code is built with a
    # section for each function, see the top CMakeLists.txt): less to map
    # and relocate at start-up. Symbols stay bound lazily: -z now binds all
    # of them at the start, which cost more than the few a run calls.
    target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections)
  endforeach()
endif()

# ---- tests of the pages ----

find_program(BBS_GROFF groff)
if(BBS_GROFF)
  # Renders every page with all of groff's warnings and the man macros' style
  # checks; any diagnostic fails the test.
  add_test(NAME man_pages_render
    COMMAND ${CMAKE_COMMAND} -DGROFF=${BBS_GROFF} -DPAGES_DIR=${PROJECT_SOURCE_DIR}/man
            "-DPROGRAMS=${BBS_PROGRAMS}" -P ${PROJECT_SOURCE_DIR}/packaging/check_man_pages.cmake)
else()
  message(STATUS "groff not found: the test man_pages_render is not defined")
endif()

# Every source file names its licence.
add_test(NAME licence_lines
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/packaging/check_licence_lines.cmake)

# A Windows build is packed as a ZIP file instead.
if(WIN32)
  include(${PROJECT_SOURCE_DIR}/packaging/windows/Package.cmake)
  return()
endif()

# Components: "programs" goes everywhere; "man" (the plain pages) only into a
# plain install; "debian" (the pages gzipped, copyright, changelog, lintian
# overrides) only into the package, where policy wants them so.
foreach(program IN LISTS BBS_PROGRAMS)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT man)
endforeach()

# A stripping install (--strip, and every package) also drops the sections
# dh_strip drops: the compiler's .comment and the bare .note.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program IN ITEMS ${BBS_PROGRAMS})
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()" COMPONENT programs)
endif()

# ---- what an installation holds ----

add_test(NAME install_tree
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/install-check
          -DREADELF=${CMAKE_READELF} "-DPROGRAMS=${BBS_PROGRAMS}" -DVERSION=${PROJECT_VERSION}
          -P ${PROJECT_SOURCE_DIR}/packaging/check_install.cmake)
# Both install into the build tree; one at a time.
set_tests_properties(install_tree PROPERTIES RESOURCE_LOCK bbs_install)

# ---- Debian package ----

# Policy wants the pages and the changelog gzipped with -9n (no name, no time
# stamp, so the same bytes every build); without gzip there is no package.
find_program(BBS_GZIP gzip)
if(NOT BBS_GZIP)
  message(STATUS "gzip not found: no Debian package, and the tests deb_package and deb_lintian are not defined")
  return()
endif()

# The package's version is the changelog's top entry: the project's version
# and a Debian revision. A new project version needs a new entry first.
set(BBS_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BBS_CHANGELOG})
file(STRINGS ${BBS_CHANGELOG} top LIMIT_COUNT 1)
if(NOT top MATCHES "^bbstools \\((.+)-([^-)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the first line names no 'bbstools (<version>-<revision>)': ${top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog: its top entry is for ${CMAKE_MATCH_1}, the project is "
                      "${PROJECT_VERSION}; a new version needs an entry ${PROJECT_VERSION}-1 at the top")
endif()
set(BBS_DEBIAN_REVISION ${CMAKE_MATCH_2})

set(gz_dir ${CMAKE_BINARY_DIR}/debian-gz)
set(gz_sources "")
set(gz_names "")
set(gz_files "")
foreach(program IN LISTS BBS_PROGRAMS)
  list(APPEND gz_sources ${PROJECT_SOURCE_DIR}/man/${program}.1)
  list(APPEND gz_names man1/${program}.1)
endforeach()
list(APPEND gz_sources ${BBS_CHANGELOG})
list(APPEND gz_names changelog.Debian)
foreach(source name IN ZIP_LISTS gz_sources gz_names)
  add_custom_command(OUTPUT ${gz_dir}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${gz_dir}/${name}
    COMMAND ${BBS_GZIP} -9nf ${gz_dir}/${name}
    DEPENDS ${source} VERBATIM)
  list(APPEND gz_files ${gz_dir}/${name}.gz)
endforeach()
add_custom_target(debian_gz ALL DEPENDS ${gz_files})

foreach(program IN LISTS BBS_PROGRAMS)
  install(FILES ${gz_dir}/man1/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT debian EXCLUDE_FROM_ALL)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${gz_dir}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME bbstools COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bbstools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "bbstools project")
set(CPACK_PACKAGE_CONTACT "bbstools maintainers <maintainers@bbstools.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion tools for a packet-radio BBS")
# One string, so that its semicolons stay text; the lines become the control
# file's extended description under the summary.
set(CPACK_PACKAGE_DESCRIPTION "\
Small console programs that accompany a packet-radio bulletin board system:
dirinfo answers a remote user's request for general directory information;
msgdate, newmaildir, fwdconv, conv3 and userzip carry the BBS's message
header file, forward queue files and user file from one version's record
layout to the next, replacing each file atomically; ftqsy sends a
frequency command to an FT-757 GX transceiver on a serial line; bbsinspect
tells, without writing, which record layout a data file holds.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# One package of the programs and the Debian files; the plain pages stay out.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL programs debian)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${BBS_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")

# The libraries the programs link (libc6; libstdc++6 and libgcc-s1 only where
# they are not linked in, see above) with the
# versions they need, as dpkg-shlibdeps reads them from the binaries; a fixed
# list where that tool is missing.
find_program(BBS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(BBS_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  if(BBS_STATIC_CXX_RUNTIME)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0)")
  endif()
endif()

include(CPack)

find_program(BBS_DPKG_DEB dpkg-deb)
if(BBS_DPKG_DEB)
  add_test(NAME deb_package
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DDPKG_DEB=${BBS_DPKG_DEB}
            -DCPACK=${CMAKE_CPACK_COMMAND} -DGZIP=${BBS_GZIP} -DREADELF=${CMAKE_READELF}
            -DSTATIC_CXX_RUNTIME=${BBS_STATIC_CXX_RUNTIME}
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR} "-DPROGRAMS=${BBS_PROGRAMS}"
            -DVERSION=${PROJECT_VERSION}-${BBS_DEBIAN_REVISION}
            -P ${PROJECT_SOURCE_DIR}/packaging/check_package.cmake)
  set_tests_properties(deb_package PROPERTIES RESOURCE_LOCK bbs_install TIMEOUT 300 FIXTURES_SETUP bbs_deb)

  # Looks for lintian when it runs, so that installing it later needs no new
  # configure; without it the test is reported as skipped. A sanitizer
  # build's package is never shipped, so only the release build is judged.
  if(NOT BBS_SANITIZE)
    add_test(NAME deb_lintian
      COMMAND ${CMAKE_COMMAND} -DPACKAGE_DIR=${CMAKE_BINARY_DIR}/package-check
              -P ${PROJECT_SOURCE_DIR}/packaging/check_lintian.cmake)
    set_tests_properties(deb_lintian PROPERTIES FIXTURES_REQUIRED bbs_deb TIMEOUT 300
                         SKIP_REGULAR_EXPRESSION "lintian is not installed")
  endif()
endif()
