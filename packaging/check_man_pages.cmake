# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 bbstools project
# Renders every manual page, in its own and in its Windows text, with groff's
# warnings on; any diagnostic fails.
#   cmake -DGROFF=... -DPAGES_DIR=... -DPROGRAMS="a;b" -P check_man_pages.cmake
set(failed "")
foreach(program IN LISTS PROGRAMS)
  set(page ${PAGES_DIR}/${program}.1)
  if(NOT EXISTS ${page})
    list(APPEND failed "${program}: no page ${page}")
    continue()
  endif()
  # -ww: every warning; CHECKSTYLE: the man macros' own checks of the markup.
  # Both texts of the page: this system's, and the Windows package's.
  foreach(windows 0 1)
    execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z -rCHECKSTYLE=3 -rwindows=${windows} ${page}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT err STREQUAL "")
      list(APPEND failed "${program} (windows=${windows}): groff status ${status}\n${err}")
    endif()
  endforeach()
  file(STRINGS ${page} title REGEX "^\\.TH ")
  string(TOUPPER ${program} upper)
  if(NOT title MATCHES "^\\.TH ${upper} 1 ")
    list(APPEND failed "${program}: the .TH line does not name ${upper} in section 1: ${title}")
  endif()
endforeach()
if(failed)
  string(REPLACE ";" "\n" failed "${failed}")
  message(FATAL_ERROR "${failed}")
endif()
