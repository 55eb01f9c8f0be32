// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Forward queue entries of the "*.fwd" files in both layouts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/short_string.h"

namespace bbs {

// BBS version 2.50 and earlier, 81 bytes: the entry names its message by
// number, in decimal within the first six characters of the line.
struct FWDREC250 {
  static constexpr std::size_t kSize = 81;
  using Image = std::array<std::uint8_t, kSize>;
  struct At {  // field offsets
    static constexpr std::size_t FWDLINE = 0;
  };

  STR80 FWDLINE;

  void Decode(const std::uint8_t* image);
  void Encode(std::uint8_t* image) const;
};

// BBS version 2.80, 11 bytes: the entry names the 0-based position of the
// message's header record in "bbs.msg".
struct FWDREC {
  static constexpr std::size_t kSize = 11;
  using Image = std::array<std::uint8_t, kSize>;
  struct At {
    static constexpr std::size_t FWDINDEX = 0, FWDTO = 4;
  };

  std::int32_t FWDINDEX = 0;
  STR6 FWDTO;

  void Decode(const std::uint8_t* image);
  void Encode(std::uint8_t* image) const;
};

}  // namespace bbs
