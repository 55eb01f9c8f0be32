// The message header conversion from the 2.80 layout to the 3.xx layout.
#pragma once

#include "datafiles/msgrec.h"

namespace bbs {

// Every field copied from the field of the same name; strings cut to the
// receiving capacity (MSGTAG to the first 12 characters of the 2.80 tag area).
// The result starts from a zeroed record, so the bytes behind each string's
// value are zero. A length byte above the 2.80 MSGBBS capacity is cut to 6
// rather than read on into MSGFROM.
MSGREC CONVMSG280(const MSGREC280& old);

}  // namespace bbs
