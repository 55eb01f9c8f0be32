# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 bbstools project
# Runs lintian on the package that deb_package built; any error or warning
# fails. Without lintian the test says so and CTest counts it as skipped.
#   cmake -DPACKAGE_DIR=... -P check_lintian.cmake
find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message("lintian is not installed (apt-get install lintian); the package was not checked")
  return()
endif()
file(GLOB debs ${PACKAGE_DIR}/*.deb)
list(LENGTH debs n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${PACKAGE_DIR}, found: ${debs}")
endif()
# --info explains each tag; informational tags are shown but pass.
execute_process(COMMAND ${LINTIAN} --info --display-info --tag-display-limit 0 --fail-on error,warning ${debs}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" bad "${out}")
if(NOT status EQUAL 0 OR bad)
  string(REPLACE ";" "" bad "${bad}")
  message(FATAL_ERROR "lintian status ${status}; errors and warnings:${bad}")
endif()
