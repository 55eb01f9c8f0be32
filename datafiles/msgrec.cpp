// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "datafiles/msgrec.h"

namespace bbs {

namespace {

// The two layouts hold the same fields in the same order; only the offsets,
// and the widths of MSGBBS and MSGTAG, differ.
template <class R>
void DecodeMsgrec(R& r, const std::uint8_t* p) {
  using At = typename R::At;
  r.MSGNUM = GetI32(p + At::MSGNUM);
  r.MSGTYPE.Decode(p + At::MSGTYPE);
  r.MSGSTATUS.Decode(p + At::MSGSTATUS);
  r.MSGLONG = GetI32(p + At::MSGLONG);
  r.MSGTO.Decode(p + At::MSGTO);
  r.MSGBBS.Decode(p + At::MSGBBS);
  r.MSGFROM.Decode(p + At::MSGFROM);
  r.MSGTIME.Decode(p + At::MSGTIME);
  r.MSGDATE.Decode(p + At::MSGDATE);
  r.MSGTITLE.Decode(p + At::MSGTITLE);
  r.MSGTAG.Decode(p + At::MSGTAG);
  r.MSGBYTE = p[At::MSGBYTE];
}

template <class R>
void EncodeMsgrec(const R& r, std::uint8_t* p) {
  using At = typename R::At;
  PutI32(p + At::MSGNUM, r.MSGNUM);
  r.MSGTYPE.Encode(p + At::MSGTYPE);
  r.MSGSTATUS.Encode(p + At::MSGSTATUS);
  PutI32(p + At::MSGLONG, r.MSGLONG);
  r.MSGTO.Encode(p + At::MSGTO);
  r.MSGBBS.Encode(p + At::MSGBBS);
  r.MSGFROM.Encode(p + At::MSGFROM);
  r.MSGTIME.Encode(p + At::MSGTIME);
  r.MSGDATE.Encode(p + At::MSGDATE);
  r.MSGTITLE.Encode(p + At::MSGTITLE);
  r.MSGTAG.Encode(p + At::MSGTAG);
  p[At::MSGBYTE] = r.MSGBYTE;
}

}  // namespace

void MSGREC::Decode(const std::uint8_t* p) { DecodeMsgrec(*this, p); }
void MSGREC::Encode(std::uint8_t* p) const { EncodeMsgrec(*this, p); }
void MSGREC280::Decode(const std::uint8_t* p) { DecodeMsgrec(*this, p); }
void MSGREC280::Encode(std::uint8_t* p) const { EncodeMsgrec(*this, p); }

}  // namespace bbs
