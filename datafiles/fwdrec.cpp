#include "datafiles/fwdrec.h"

namespace bbs {

void FWDREC250::Decode(const std::uint8_t* p) { FWDLINE.Decode(p + 0); }

void FWDREC250::Encode(std::uint8_t* p) const { FWDLINE.Encode(p + 0); }

void FWDREC::Decode(const std::uint8_t* p) {
  FWDINDEX = GetI32(p + 0);
  FWDTO.Decode(p + 4);
}

void FWDREC::Encode(std::uint8_t* p) const {
  PutI32(p + 0, FWDINDEX);
  FWDTO.Encode(p + 4);
}

}  // namespace bbs
