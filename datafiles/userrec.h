// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// User records of "user.fil" in its three layouts, and the conversions that
// carry a record from one layout to the next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/short_string.h"

namespace bbs {

// BBS version 2.80, 73 bytes.
struct USERREC280 {
  static constexpr std::size_t kSize = 73;
  using Image = std::array<std::uint8_t, kSize>;
  struct At {  // field offsets
    static constexpr std::size_t USERCALL = 0, USERNAME = 7, USERTYPE = 41, MYBBS = 42, LISTSTATUS = 49,
                                 LASTLOGINT = 53, LASTLOGIND = 59, USERKIND1 = 68;
  };

  STR6 USERCALL;
  STR33 USERNAME;
  std::uint8_t USERTYPE = 0;
  STR6 MYBBS;
  std::int32_t LISTSTATUS = 0;
  STR5 LASTLOGINT;
  STR8 LASTLOGIND;
  std::uint8_t USERKIND1 = 0;
  std::uint8_t USERKIND2 = 0;
  std::uint8_t USERKIND3 = 0;
  std::uint8_t USERKIND4 = 0;
  std::uint8_t USERKIND5 = 0;

  void Decode(const std::uint8_t* image);
  void Encode(std::uint8_t* image) const;
};

// BBS version 3.xx, 96 bytes: UCOUNT is new and MYBBS is wider.
struct USERREC {
  static constexpr std::size_t kSize = 96;
  using Image = std::array<std::uint8_t, kSize>;
  struct At {
    static constexpr std::size_t USERCALL = 0, USERNAME = 7, USERTYPE = 41, UCOUNT = 42, MYBBS = 46,
                                 LISTSTATUS = 72, LASTLOGINT = 76, LASTLOGIND = 82, USERKIND1 = 91;
  };

  STR6 USERCALL;
  STR33 USERNAME;
  std::uint8_t USERTYPE = 0;
  STR3 UCOUNT;
  STR25 MYBBS;
  std::int32_t LISTSTATUS = 0;
  STR5 LASTLOGINT;
  STR8 LASTLOGIND;
  std::uint8_t USERKIND1 = 0;
  std::uint8_t USERKIND2 = 0;
  std::uint8_t USERKIND3 = 0;
  std::uint8_t USERKIND4 = 0;
  std::uint8_t USERKIND5 = 0;

  void Decode(const std::uint8_t* image);
  void Encode(std::uint8_t* image) const;
};

// The layout after 3.xx, 109 bytes: the USERREC layout followed by ZIP.
struct USER_REC {
  static constexpr std::size_t kSize = 109;
  using Image = std::array<std::uint8_t, kSize>;
  struct At : USERREC::At {
    static constexpr std::size_t ZIP = 96;
  };

  STR6 USERCALL;
  STR33 USERNAME;
  std::uint8_t USERTYPE = 0;
  STR3 UCOUNT;
  STR25 MYBBS;
  std::int32_t LISTSTATUS = 0;
  STR5 LASTLOGINT;
  STR8 LASTLOGIND;
  std::uint8_t USERKIND1 = 0;
  std::uint8_t USERKIND2 = 0;
  std::uint8_t USERKIND3 = 0;
  std::uint8_t USERKIND4 = 0;
  std::uint8_t USERKIND5 = 0;
  STR12 ZIP;

  void Decode(const std::uint8_t* image);
  void Encode(std::uint8_t* image) const;
};

// The conversions work on record images, field by field at the offsets above,
// and write every byte of the new record: the bytes behind each string's value
// are zero, as in a record built in a zeroed buffer. A string is cut to the
// receiving capacity, and a length byte above the source's own capacity counts
// as that capacity (a 2.80 MYBBS of length 9 gives 6 characters, never bytes
// of LISTSTATUS behind it).

// Each also takes the images where they lie, such as in a record file's buffer.

// 2.80 to 3.xx: every field copied, UCOUNT "1".
void CONVUSER280(const std::uint8_t* old, std::uint8_t* a);
inline void CONVUSER280(const USERREC280::Image& old, USERREC::Image& a) { CONVUSER280(old.data(), a.data()); }

// 3.xx to the ZIP layout: every field copied, ZIP a single blank.
void ISO(const std::uint8_t* a1, std::uint8_t* a2);
inline void ISO(const USERREC::Image& a1, USER_REC::Image& a2) { ISO(a1.data(), a2.data()); }

}  // namespace bbs
