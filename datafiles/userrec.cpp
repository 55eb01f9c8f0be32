// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "datafiles/userrec.h"

#include "datafiles/field_copy.h"

namespace bbs {

// Translates user records between byte images and structs in three layouts, and converts images
// directly from one layout to the next. Each Encode mirrors its Decode, so a field changed in one
// has to change in the other. USERREC and USER_REC share one pair of templates, and USER_REC then
// handles its ZIP itself. CONVUSER280 turns a 2.80 image into a USERREC image and ISO turns that
// into a USER_REC image, so an old record reaches the ZIP layout through both, in that order.
void USERREC280::Decode(const std::uint8_t* p) {
  USERCALL.Decode(p + At::USERCALL);
  USERNAME.Decode(p + At::USERNAME);
  USERTYPE = p[At::USERTYPE];
  MYBBS.Decode(p + At::MYBBS);
  LISTSTATUS = GetI32(p + At::LISTSTATUS);
  LASTLOGINT.Decode(p + At::LASTLOGINT);
  LASTLOGIND.Decode(p + At::LASTLOGIND);
  // The five kinds are adjacent single bytes, 68 to 72, so all are addressed from the first one's
  // offset.
  USERKIND1 = p[At::USERKIND1];
  USERKIND2 = p[At::USERKIND1 + 1];
  USERKIND3 = p[At::USERKIND1 + 2];
  USERKIND4 = p[At::USERKIND1 + 3];
  USERKIND5 = p[At::USERKIND1 + 4];
}

void USERREC280::Encode(std::uint8_t* p) const {
  USERCALL.Encode(p + At::USERCALL);
  USERNAME.Encode(p + At::USERNAME);
  p[At::USERTYPE] = USERTYPE;
  MYBBS.Encode(p + At::MYBBS);
  PutI32(p + At::LISTSTATUS, LISTSTATUS);
  LASTLOGINT.Encode(p + At::LASTLOGINT);
  LASTLOGIND.Encode(p + At::LASTLOGIND);
  p[At::USERKIND1] = USERKIND1;
  p[At::USERKIND1 + 1] = USERKIND2;
  p[At::USERKIND1 + 2] = USERKIND3;
  p[At::USERKIND1 + 3] = USERKIND4;
  p[At::USERKIND1 + 4] = USERKIND5;
}

namespace {

// USERREC and the first 96 bytes of USER_REC share one layout.
template <class R>
void DecodeUserrec(R& r, const std::uint8_t* p) {
  using At = USERREC::At;
  r.USERCALL.Decode(p + At::USERCALL);
  r.USERNAME.Decode(p + At::USERNAME);
  r.USERTYPE = p[At::USERTYPE];
  r.UCOUNT.Decode(p + At::UCOUNT);
  r.MYBBS.Decode(p + At::MYBBS);
  r.LISTSTATUS = GetI32(p + At::LISTSTATUS);
  r.LASTLOGINT.Decode(p + At::LASTLOGINT);
  r.LASTLOGIND.Decode(p + At::LASTLOGIND);
  r.USERKIND1 = p[At::USERKIND1];
  r.USERKIND2 = p[At::USERKIND1 + 1];
  r.USERKIND3 = p[At::USERKIND1 + 2];
  r.USERKIND4 = p[At::USERKIND1 + 3];
  r.USERKIND5 = p[At::USERKIND1 + 4];
}

// Writes bytes 0 to 95 whichever record R is, since the offsets are USERREC's; anything behind
// them is left to the caller.
template <class R>
void EncodeUserrec(const R& r, std::uint8_t* p) {
  using At = USERREC::At;
  r.USERCALL.Encode(p + At::USERCALL);
  r.USERNAME.Encode(p + At::USERNAME);
  p[At::USERTYPE] = r.USERTYPE;
  r.UCOUNT.Encode(p + At::UCOUNT);
  r.MYBBS.Encode(p + At::MYBBS);
  PutI32(p + At::LISTSTATUS, r.LISTSTATUS);
  r.LASTLOGINT.Encode(p + At::LASTLOGINT);
  r.LASTLOGIND.Encode(p + At::LASTLOGIND);
  p[At::USERKIND1] = r.USERKIND1;
  p[At::USERKIND1 + 1] = r.USERKIND2;
  p[At::USERKIND1 + 2] = r.USERKIND3;
  p[At::USERKIND1 + 3] = r.USERKIND4;
  p[At::USERKIND1 + 4] = r.USERKIND5;
}

}  // namespace

void USERREC::Decode(const std::uint8_t* p) { DecodeUserrec(*this, p); }
void USERREC::Encode(std::uint8_t* p) const { EncodeUserrec(*this, p); }

void USER_REC::Decode(const std::uint8_t* p) {
  DecodeUserrec(*this, p);
  ZIP.Decode(p + At::ZIP);
}

void USER_REC::Encode(std::uint8_t* p) const {
  EncodeUserrec(*this, p);
  ZIP.Encode(p + At::ZIP);
}

void CONVUSER280(const std::uint8_t* old, std::uint8_t* a) {
  using From = USERREC280::At;
  using To = USERREC::At;
  CopyString<6>(old + From::USERCALL, a + To::USERCALL);
  CopyString<33>(old + From::USERNAME, a + To::USERNAME);
  a[To::USERTYPE] = old[From::USERTYPE];
  // The 2.80 layout has no count; every user starts at one.
  PutString<3>(a + To::UCOUNT, "1");
  // UCOUNT takes bytes 42 to 45 of the new layout, which moves MYBBS from 42 to 46. The source
  // capacity of 6 keeps an over-long length byte from drawing in LISTSTATUS.
  CopyString<25, 6>(old + From::MYBBS, a + To::MYBBS);
  CopyBytes<4>(old + From::LISTSTATUS, a + To::LISTSTATUS);
  CopyString<5>(old + From::LASTLOGINT, a + To::LASTLOGINT);
  CopyString<8>(old + From::LASTLOGIND, a + To::LASTLOGIND);
  // One copy is enough because the kinds are adjacent in both layouts: bytes 68 to 72 go to 91 to
  // 95.
  CopyBytes<5>(old + From::USERKIND1, a + To::USERKIND1);  // USERKIND1 to USERKIND5
}

// The first 96 bytes have the same offsets in both layouts, yet they are copied field by field:
// CopyString cuts over-long lengths and zeroes the bytes behind each value, where a single block
// copy would carry old garbage along.
void ISO(const std::uint8_t* a1, std::uint8_t* a2) {
  using From = USERREC::At;
  using To = USER_REC::At;
  CopyString<6>(a1 + From::USERCALL, a2 + To::USERCALL);
  CopyString<33>(a1 + From::USERNAME, a2 + To::USERNAME);
  a2[To::USERTYPE] = a1[From::USERTYPE];
  CopyString<3>(a1 + From::UCOUNT, a2 + To::UCOUNT);
  CopyString<25>(a1 + From::MYBBS, a2 + To::MYBBS);
  CopyBytes<4>(a1 + From::LISTSTATUS, a2 + To::LISTSTATUS);
  CopyString<5>(a1 + From::LASTLOGINT, a2 + To::LASTLOGINT);
  CopyString<8>(a1 + From::LASTLOGIND, a2 + To::LASTLOGIND);
  CopyBytes<5>(a1 + From::USERKIND1, a2 + To::USERKIND1);  // USERKIND1 to USERKIND5
  // The BBS fills in a real ZIP code later; a blank marks it as not yet known.
  PutString<12>(a2 + To::ZIP, " ");
}

}  // namespace bbs
