// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "datafiles/msgconv.h"

#include "datafiles/field_copy.h"

namespace bbs {

namespace {

using From = MSGREC280;
using To = MSGREC;

}  // namespace

// Converts a header image straight from the old offsets to the new ones without decoding it into a
// record. The target widths must add up to all 162 bytes, because the caller's buffer may hold
// junk.
void CONVMSG280(const std::uint8_t* old, std::uint8_t* m) {
  CopyBytes<4>(old + From::At::MSGNUM, m + To::At::MSGNUM);
  CopyString<1>(old + From::At::MSGTYPE, m + To::At::MSGTYPE);
  CopyString<1>(old + From::At::MSGSTATUS, m + To::At::MSGSTATUS);
  CopyBytes<4>(old + From::At::MSGLONG, m + To::At::MSGLONG);
  CopyString<6>(old + From::At::MSGTO, m + To::At::MSGTO);
  // The first number is the receiving capacity, the second the source's: a length byte of 9 here
  // still yields 6 characters.
  CopyString<25, 6>(old + From::At::MSGBBS, m + To::At::MSGBBS);
  CopyString<6>(old + From::At::MSGFROM, m + To::At::MSGFROM);
  CopyString<5>(old + From::At::MSGTIME, m + To::At::MSGTIME);
  CopyString<8>(old + From::At::MSGDATE, m + To::At::MSGDATE);
  CopyString<80>(old + From::At::MSGTITLE, m + To::At::MSGTITLE);
  CopyString<12, 25>(old + From::At::MSGTAG, m + To::At::MSGTAG);
  m[To::At::MSGBYTE] = old[From::At::MSGBYTE];
}

}  // namespace bbs
