# Installation of the suite and its Debian package. Included at the end of the
# top-level CMakeLists.txt, once every program's target exists.
#
#   cmake --install build --prefix /usr/local     # programs to bin/, pages to share/man/man1/
#   (cd build && cpack -G DEB)                    # bbstools_<version>_<arch>.deb

include(GNUInstallDirs)

set(BBS_PROGRAMS dirinfo msgdate newmaildir fwdconv conv3 userzip ftqsy bbsinspect)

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

# A Windows build is packed as a ZIP file instead.
if(WIN32)
  include(${PROJECT_SOURCE_DIR}/packaging/windows/Package.cmake)
  return()
endif()

foreach(program IN LISTS BBS_PROGRAMS)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# ---- what an installation holds ----

add_test(NAME install_tree
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/install-check
          "-DPROGRAMS=${BBS_PROGRAMS}" -DVERSION=${PROJECT_VERSION}
          -P ${PROJECT_SOURCE_DIR}/packaging/check_install.cmake)
# Both install into the build tree; one at a time.
set_tests_properties(install_tree PROPERTIES RESOURCE_LOCK bbs_install)

# ---- Debian package ----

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
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")

# The libraries the programs link (libc6, libstdc++6, libgcc-s1) with the
# versions they need, as dpkg-shlibdeps reads them from the binaries; a fixed
# list where that tool is missing.
find_program(BBS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(BBS_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0)")
endif()

include(CPack)

find_program(BBS_DPKG_DEB dpkg-deb)
if(BBS_DPKG_DEB)
  add_test(NAME deb_package
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DDPKG_DEB=${BBS_DPKG_DEB}
            -DCPACK=${CMAKE_CPACK_COMMAND} "-DPROGRAMS=${BBS_PROGRAMS}" -DVERSION=${PROJECT_VERSION}
            -P ${PROJECT_SOURCE_DIR}/packaging/check_package.cmake)
  set_tests_properties(deb_package PROPERTIES RESOURCE_LOCK bbs_install TIMEOUT 300)
endif()
