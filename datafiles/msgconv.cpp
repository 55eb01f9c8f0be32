#include "datafiles/msgconv.h"

namespace bbs {

MSGREC CONVMSG280(const MSGREC280& old) {
  MSGREC m{};
  m.MSGNUM = old.MSGNUM;
  m.MSGTYPE.Assign(old.MSGTYPE);
  m.MSGSTATUS.Assign(old.MSGSTATUS);
  m.MSGLONG = old.MSGLONG;
  m.MSGTO.Assign(old.MSGTO);
  m.MSGBBS.Assign(old.MSGBBS);
  m.MSGFROM.Assign(old.MSGFROM);
  m.MSGTIME.Assign(old.MSGTIME);
  m.MSGDATE.Assign(old.MSGDATE);
  m.MSGTITLE.Assign(old.MSGTITLE);
  m.MSGTAG.Assign(old.MSGTAG);
  m.MSGBYTE = old.MSGBYTE;
  return m;
}

}  // namespace bbs
