#include "datafiles/userrec.h"

namespace bbs {

void USERREC280::Decode(const std::uint8_t* p) {
  USERCALL.Decode(p + 0);
  USERNAME.Decode(p + 7);
  USERTYPE = p[41];
  MYBBS.Decode(p + 42);
  LISTSTATUS = GetI32(p + 49);
  LASTLOGINT.Decode(p + 53);
  LASTLOGIND.Decode(p + 59);
  USERKIND1 = p[68];
  USERKIND2 = p[69];
  USERKIND3 = p[70];
  USERKIND4 = p[71];
  USERKIND5 = p[72];
}

void USERREC280::Encode(std::uint8_t* p) const {
  USERCALL.Encode(p + 0);
  USERNAME.Encode(p + 7);
  p[41] = USERTYPE;
  MYBBS.Encode(p + 42);
  PutI32(p + 49, LISTSTATUS);
  LASTLOGINT.Encode(p + 53);
  LASTLOGIND.Encode(p + 59);
  p[68] = USERKIND1;
  p[69] = USERKIND2;
  p[70] = USERKIND3;
  p[71] = USERKIND4;
  p[72] = USERKIND5;
}

void USERREC::Decode(const std::uint8_t* p) {
  USERCALL.Decode(p + 0);
  USERNAME.Decode(p + 7);
  USERTYPE = p[41];
  UCOUNT.Decode(p + 42);
  MYBBS.Decode(p + 46);
  LISTSTATUS = GetI32(p + 72);
  LASTLOGINT.Decode(p + 76);
  LASTLOGIND.Decode(p + 82);
  USERKIND1 = p[91];
  USERKIND2 = p[92];
  USERKIND3 = p[93];
  USERKIND4 = p[94];
  USERKIND5 = p[95];
}

void USERREC::Encode(std::uint8_t* p) const {
  USERCALL.Encode(p + 0);
  USERNAME.Encode(p + 7);
  p[41] = USERTYPE;
  UCOUNT.Encode(p + 42);
  MYBBS.Encode(p + 46);
  PutI32(p + 72, LISTSTATUS);
  LASTLOGINT.Encode(p + 76);
  LASTLOGIND.Encode(p + 82);
  p[91] = USERKIND1;
  p[92] = USERKIND2;
  p[93] = USERKIND3;
  p[94] = USERKIND4;
  p[95] = USERKIND5;
}

void USER_REC::Decode(const std::uint8_t* p) {
  USERCALL.Decode(p + 0);
  USERNAME.Decode(p + 7);
  USERTYPE = p[41];
  UCOUNT.Decode(p + 42);
  MYBBS.Decode(p + 46);
  LISTSTATUS = GetI32(p + 72);
  LASTLOGINT.Decode(p + 76);
  LASTLOGIND.Decode(p + 82);
  USERKIND1 = p[91];
  USERKIND2 = p[92];
  USERKIND3 = p[93];
  USERKIND4 = p[94];
  USERKIND5 = p[95];
  ZIP.Decode(p + 96);
}

void USER_REC::Encode(std::uint8_t* p) const {
  USERCALL.Encode(p + 0);
  USERNAME.Encode(p + 7);
  p[41] = USERTYPE;
  UCOUNT.Encode(p + 42);
  MYBBS.Encode(p + 46);
  PutI32(p + 72, LISTSTATUS);
  LASTLOGINT.Encode(p + 76);
  LASTLOGIND.Encode(p + 82);
  p[91] = USERKIND1;
  p[92] = USERKIND2;
  p[93] = USERKIND3;
  p[94] = USERKIND4;
  p[95] = USERKIND5;
  ZIP.Encode(p + 96);
}

USERREC CONVUSER280(const USERREC280& old) {
  USERREC a{};
  a.USERCALL.Assign(old.USERCALL);
  a.USERNAME.Assign(old.USERNAME);
  a.USERTYPE = old.USERTYPE;
  // The 2.80 layout has no count; every user starts at one.
  a.UCOUNT.Assign("1");
  a.MYBBS.Assign(old.MYBBS);
  a.LISTSTATUS = old.LISTSTATUS;
  a.LASTLOGINT.Assign(old.LASTLOGINT);
  a.LASTLOGIND.Assign(old.LASTLOGIND);
  a.USERKIND1 = old.USERKIND1;
  a.USERKIND2 = old.USERKIND2;
  a.USERKIND3 = old.USERKIND3;
  a.USERKIND4 = old.USERKIND4;
  a.USERKIND5 = old.USERKIND5;
  return a;
}

USER_REC ISO(const USERREC& a1) {
  USER_REC a2{};
  a2.USERCALL.Assign(a1.USERCALL);
  a2.USERNAME.Assign(a1.USERNAME);
  a2.USERTYPE = a1.USERTYPE;
  a2.UCOUNT.Assign(a1.UCOUNT);
  a2.MYBBS.Assign(a1.MYBBS);
  a2.LISTSTATUS = a1.LISTSTATUS;
  a2.LASTLOGINT.Assign(a1.LASTLOGINT);
  a2.LASTLOGIND.Assign(a1.LASTLOGIND);
  a2.USERKIND1 = a1.USERKIND1;
  a2.USERKIND2 = a1.USERKIND2;
  a2.USERKIND3 = a1.USERKIND3;
  a2.USERKIND4 = a1.USERKIND4;
  a2.USERKIND5 = a1.USERKIND5;
  // The BBS fills in a real ZIP code later; a blank marks it as not yet known.
  a2.ZIP.Assign(" ");
  return a2;
}

}  // namespace bbs
