// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The message header conversion from the 2.80 layout to the 3.xx layout.
#pragma once

#include "datafiles/msgrec.h"

namespace bbs {

// Fills every field of the 3.xx header `m` from the field of the same name in
// the 2.80 header `old`, working on the record images field by field at their
// offsets. Strings are cut to the receiving capacity (MSGTAG to the first 12
// characters of the 2.80 tag area), and a length byte above the source's own
// capacity counts as that capacity (a 2.80 MSGBBS never reads on into
// MSGFROM). Every byte of `m` is written and the bytes behind each string's
// value are zero, as in a record built in a zeroed buffer. The images may also
// be given where they lie, such as in a record file's buffer.
void CONVMSG280(const std::uint8_t* old, std::uint8_t* m);
inline void CONVMSG280(const MSGREC280::Image& old, MSGREC::Image& m) { CONVMSG280(old.data(), m.data()); }

}  // namespace bbs
