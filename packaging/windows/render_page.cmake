# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 bbstools project
# Renders a manual page as the Windows package's plain text: the page's
# Windows paragraphs (-rwindows=1), ASCII with no overstrike left (as col -b
# leaves it: of a character, a backspace and another, the last one shows),
# CR LF line ends.
#   cmake -DGROFF=... -DPAGE=x.1 -DOUT=x.txt -P render_page.cmake
execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u -rwindows=1 ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "groff failed on ${PAGE} (${status}): ${err}")
endif()
string(ASCII 8 backspace)
string(REGEX REPLACE "[^\n]${backspace}" "" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
