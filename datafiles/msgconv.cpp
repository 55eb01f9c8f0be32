#include "datafiles/msgconv.h"

#include "datafiles/field_copy.h"

namespace bbs {

namespace {

using From = MSGREC280;
using To = MSGREC;

}  // namespace

void CONVMSG280(const std::uint8_t* old, std::uint8_t* m) {
  CopyBytes<4>(old + From::kMSGNUM, m + To::kMSGNUM);
  CopyString<1>(old + From::kMSGTYPE, m + To::kMSGTYPE);
  CopyString<1>(old + From::kMSGSTATUS, m + To::kMSGSTATUS);
  CopyBytes<4>(old + From::kMSGLONG, m + To::kMSGLONG);
  CopyString<6>(old + From::kMSGTO, m + To::kMSGTO);
  CopyString<25, 6>(old + From::kMSGBBS, m + To::kMSGBBS);
  CopyString<6>(old + From::kMSGFROM, m + To::kMSGFROM);
  CopyString<5>(old + From::kMSGTIME, m + To::kMSGTIME);
  CopyString<8>(old + From::kMSGDATE, m + To::kMSGDATE);
  CopyString<80>(old + From::kMSGTITLE, m + To::kMSGTITLE);
  CopyString<12, 25>(old + From::kMSGTAG, m + To::kMSGTAG);
  m[To::kMSGBYTE] = old[From::kMSGBYTE];
}

}  // namespace bbs
