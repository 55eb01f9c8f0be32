#include "datafiles/msgrec.h"

namespace bbs {

void MSGREC::Decode(const std::uint8_t* p) {
  MSGNUM = GetI32(p + kMSGNUM);
  MSGTYPE.Decode(p + kMSGTYPE);
  MSGSTATUS.Decode(p + kMSGSTATUS);
  MSGLONG = GetI32(p + kMSGLONG);
  MSGTO.Decode(p + kMSGTO);
  MSGBBS.Decode(p + kMSGBBS);
  MSGFROM.Decode(p + kMSGFROM);
  MSGTIME.Decode(p + kMSGTIME);
  MSGDATE.Decode(p + kMSGDATE);
  MSGTITLE.Decode(p + kMSGTITLE);
  MSGTAG.Decode(p + kMSGTAG);
  MSGBYTE = p[kMSGBYTE];
}

void MSGREC::Encode(std::uint8_t* p) const {
  PutI32(p + kMSGNUM, MSGNUM);
  MSGTYPE.Encode(p + kMSGTYPE);
  MSGSTATUS.Encode(p + kMSGSTATUS);
  PutI32(p + kMSGLONG, MSGLONG);
  MSGTO.Encode(p + kMSGTO);
  MSGBBS.Encode(p + kMSGBBS);
  MSGFROM.Encode(p + kMSGFROM);
  MSGTIME.Encode(p + kMSGTIME);
  MSGDATE.Encode(p + kMSGDATE);
  MSGTITLE.Encode(p + kMSGTITLE);
  MSGTAG.Encode(p + kMSGTAG);
  p[kMSGBYTE] = MSGBYTE;
}

void MSGREC280::Decode(const std::uint8_t* p) {
  MSGNUM = GetI32(p + kMSGNUM);
  MSGTYPE.Decode(p + kMSGTYPE);
  MSGSTATUS.Decode(p + kMSGSTATUS);
  MSGLONG = GetI32(p + kMSGLONG);
  MSGTO.Decode(p + kMSGTO);
  MSGBBS.Decode(p + kMSGBBS);
  MSGFROM.Decode(p + kMSGFROM);
  MSGTIME.Decode(p + kMSGTIME);
  MSGDATE.Decode(p + kMSGDATE);
  MSGTITLE.Decode(p + kMSGTITLE);
  MSGTAG.Decode(p + kMSGTAG);
  MSGBYTE = p[kMSGBYTE];
}

void MSGREC280::Encode(std::uint8_t* p) const {
  PutI32(p + kMSGNUM, MSGNUM);
  MSGTYPE.Encode(p + kMSGTYPE);
  MSGSTATUS.Encode(p + kMSGSTATUS);
  PutI32(p + kMSGLONG, MSGLONG);
  MSGTO.Encode(p + kMSGTO);
  MSGBBS.Encode(p + kMSGBBS);
  MSGFROM.Encode(p + kMSGFROM);
  MSGTIME.Encode(p + kMSGTIME);
  MSGDATE.Encode(p + kMSGDATE);
  MSGTITLE.Encode(p + kMSGTITLE);
  MSGTAG.Encode(p + kMSGTAG);
  p[kMSGBYTE] = MSGBYTE;
}

}  // namespace bbs
