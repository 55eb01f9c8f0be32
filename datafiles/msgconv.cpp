#include "datafiles/msgconv.h"

#include "datafiles/field_copy.h"

namespace bbs {

namespace {

// Field offsets of the two layouts, as msgrec.cpp decodes them.
struct From {  // MSGREC280
  static constexpr std::size_t MSGNUM = 0, MSGTYPE = 4, MSGSTATUS = 6, MSGLONG = 8, MSGTO = 12, MSGBBS = 19,
                               MSGFROM = 26, MSGTIME = 33, MSGDATE = 39, MSGTITLE = 48, MSGTAG = 129, MSGBYTE = 155;
};
struct To {  // MSGREC
  static constexpr std::size_t MSGNUM = 0, MSGTYPE = 4, MSGSTATUS = 6, MSGLONG = 8, MSGTO = 12, MSGBBS = 19,
                               MSGFROM = 45, MSGTIME = 52, MSGDATE = 58, MSGTITLE = 67, MSGTAG = 148, MSGBYTE = 161;
};

}  // namespace

void CONVMSG280(const MSGREC280::Image& old_image, MSGREC::Image& m_image) {
  const std::uint8_t* old = old_image.data();
  std::uint8_t* m = m_image.data();
  CopyBytes<4>(old + From::MSGNUM, m + To::MSGNUM);
  CopyString<1>(old + From::MSGTYPE, m + To::MSGTYPE);
  CopyString<1>(old + From::MSGSTATUS, m + To::MSGSTATUS);
  CopyBytes<4>(old + From::MSGLONG, m + To::MSGLONG);
  CopyString<6>(old + From::MSGTO, m + To::MSGTO);
  CopyString<25, 6>(old + From::MSGBBS, m + To::MSGBBS);
  CopyString<6>(old + From::MSGFROM, m + To::MSGFROM);
  CopyString<5>(old + From::MSGTIME, m + To::MSGTIME);
  CopyString<8>(old + From::MSGDATE, m + To::MSGDATE);
  CopyString<80>(old + From::MSGTITLE, m + To::MSGTITLE);
  CopyString<12, 25>(old + From::MSGTAG, m + To::MSGTAG);
  m[To::MSGBYTE] = old[From::MSGBYTE];
}

}  // namespace bbs
