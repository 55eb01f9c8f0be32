// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "datafiles/fwdrec.h"

namespace bbs {

void FWDREC250::Decode(const std::uint8_t* p) { FWDLINE.Decode(p + At::FWDLINE); }

void FWDREC250::Encode(std::uint8_t* p) const { FWDLINE.Encode(p + At::FWDLINE); }

// The index fills bytes 0 to 3 and the string, length byte first, bytes 4 to 10, so the image must
// hold all 11 bytes.
void FWDREC::Decode(const std::uint8_t* p) {
  FWDINDEX = GetI32(p + At::FWDINDEX);
  FWDTO.Decode(p + At::FWDTO);
}

void FWDREC::Encode(std::uint8_t* p) const {
  PutI32(p + At::FWDINDEX, FWDINDEX);
  FWDTO.Encode(p + At::FWDTO);
}

}  // namespace bbs
