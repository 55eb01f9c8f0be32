#include "datafiles/msgrec.h"

namespace bbs {

void MSGREC::Decode(const std::uint8_t* p) {
  MSGNUM = GetI32(p + 0);
  MSGTYPE.Decode(p + 4);
  MSGSTATUS.Decode(p + 6);
  MSGLONG = GetI32(p + 8);
  MSGTO.Decode(p + 12);
  MSGBBS.Decode(p + 19);
  MSGFROM.Decode(p + 45);
  MSGTIME.Decode(p + 52);
  MSGDATE.Decode(p + 58);
  MSGTITLE.Decode(p + 67);
  MSGTAG.Decode(p + 148);
  MSGBYTE = p[161];
}

void MSGREC::Encode(std::uint8_t* p) const {
  PutI32(p + 0, MSGNUM);
  MSGTYPE.Encode(p + 4);
  MSGSTATUS.Encode(p + 6);
  PutI32(p + 8, MSGLONG);
  MSGTO.Encode(p + 12);
  MSGBBS.Encode(p + 19);
  MSGFROM.Encode(p + 45);
  MSGTIME.Encode(p + 52);
  MSGDATE.Encode(p + 58);
  MSGTITLE.Encode(p + 67);
  MSGTAG.Encode(p + 148);
  p[161] = MSGBYTE;
}

void MSGREC280::Decode(const std::uint8_t* p) {
  MSGNUM = GetI32(p + 0);
  MSGTYPE.Decode(p + 4);
  MSGSTATUS.Decode(p + 6);
  MSGLONG = GetI32(p + 8);
  MSGTO.Decode(p + 12);
  MSGBBS.Decode(p + 19);
  MSGFROM.Decode(p + 26);
  MSGTIME.Decode(p + 33);
  MSGDATE.Decode(p + 39);
  MSGTITLE.Decode(p + 48);
  MSGTAG.Decode(p + 129);
  MSGBYTE = p[155];
}

void MSGREC280::Encode(std::uint8_t* p) const {
  PutI32(p + 0, MSGNUM);
  MSGTYPE.Encode(p + 4);
  MSGSTATUS.Encode(p + 6);
  PutI32(p + 8, MSGLONG);
  MSGTO.Encode(p + 12);
  MSGBBS.Encode(p + 19);
  MSGFROM.Encode(p + 26);
  MSGTIME.Encode(p + 33);
  MSGDATE.Encode(p + 39);
  MSGTITLE.Encode(p + 48);
  MSGTAG.Encode(p + 129);
  p[155] = MSGBYTE;
}

}  // namespace bbs
