# Renders a manual page as plain text with CR LF line ends.
#   cmake -DGROFF=... -DPAGE=x.1 -DOUT=x.txt -P render_page.cmake
execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff failed on ${PAGE} (${status}): ${err}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
