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

// 2.80 to 3.xx: every field copied, UCOUNT "1". The result starts from a zeroed
// record, so the bytes behind each string's value are zero. A length byte above
// a field's capacity is cut to that capacity (a 2.80 MYBBS to 6), never taken
// as licence to copy bytes of the fields behind it.
USERREC CONVUSER280(const USERREC280& old);

// 3.xx to the ZIP layout: every field copied, ZIP a single blank; zeroed as above.
USER_REC ISO(const USERREC& a1);

}  // namespace bbs
