# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 bbstools project
# The Windows build's installation and its ZIP package, included by
# packaging/Install.cmake: the programs, their manual pages as plain text and
# a README for Windows users, all in one folder.
#
#   cmake --install build-windows --prefix DIRECTORY
#   (cd build-windows && cpack)                   # bbstools-<version>-win64.zip

foreach(program IN LISTS BBS_PROGRAMS)
  install(TARGETS ${program} RUNTIME DESTINATION .)
endforeach()

# The pages as text with CR LF line ends, for any editor; the man sources
# where groff is missing.
set(BBS_MANUAL_DIR ${CMAKE_BINARY_DIR}/manual)
set(BBS_MANUAL_FILES "")
foreach(program IN LISTS BBS_PROGRAMS)
  if(BBS_GROFF)
    set(text ${BBS_MANUAL_DIR}/${program}.txt)
    add_custom_command(OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -DGROFF=${BBS_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/man/${program}.1 -DOUT=${text}
              -P ${CMAKE_CURRENT_LIST_DIR}/render_page.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/man/${program}.1 ${CMAKE_CURRENT_LIST_DIR}/render_page.cmake
      VERBATIM)
    list(APPEND BBS_MANUAL_FILES ${text})
  else()
    list(APPEND BBS_MANUAL_FILES ${PROJECT_SOURCE_DIR}/man/${program}.1)
  endif()
endforeach()
add_custom_target(manual_text ALL DEPENDS ${BBS_MANUAL_FILES})
install(FILES ${BBS_MANUAL_FILES} DESTINATION manual)

# The README with the line ends that Windows' own tools show.
file(READ ${CMAKE_CURRENT_LIST_DIR}/README-Windows.txt readme)
string(REPLACE "\n" "\r\n" readme "${readme}")
string(REPLACE "@VERSION@" "${PROJECT_VERSION}" readme "${readme}")
file(WRITE ${CMAKE_BINARY_DIR}/README.txt "${readme}")
install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)

# The licence, likewise.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REPLACE "\n" "\r\n" licence "${licence}")
file(WRITE ${CMAKE_BINARY_DIR}/LICENSE.txt "${licence}")
install(FILES ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)

# ---- tests of what an installation and the package hold ----

add_test(NAME install_tree
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/install-check
          "-DPROGRAMS=${BBS_PROGRAMS}" -DVERSION=${PROJECT_VERSION} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
          -P ${CMAKE_CURRENT_LIST_DIR}/check_install.cmake)
add_test(NAME zip_package
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DCPACK=${CMAKE_CPACK_COMMAND}
          "-DPROGRAMS=${BBS_PROGRAMS}" -DVERSION=${PROJECT_VERSION}
          -P ${CMAKE_CURRENT_LIST_DIR}/check_zip.cmake)
# Both install into the build tree; one at a time.
set_tests_properties(install_tree zip_package PROPERTIES RESOURCE_LOCK bbs_install)

# ---- ZIP package ----

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME bbstools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "bbstools project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion tools for a packet-radio BBS")
set(CPACK_PACKAGE_FILE_NAME bbstools-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
