// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Message header records of "bbs.msg" in both layouts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/short_string.h"

namespace bbs {

// BBS version 3.xx, 162 bytes.
struct MSGREC {
  static constexpr std::size_t kSize = 162;
  using Image = std::array<std::uint8_t, kSize>;
  struct At {  // field offsets
    static constexpr std::size_t MSGNUM = 0, MSGTYPE = 4, MSGSTATUS = 6, MSGLONG = 8, MSGTO = 12, MSGBBS = 19,
                                 MSGFROM = 45, MSGTIME = 52, MSGDATE = 58, MSGTITLE = 67, MSGTAG = 148, MSGBYTE = 161;
  };

  std::int32_t MSGNUM = 0;
  STR1 MSGTYPE;
  STR1 MSGSTATUS;
  std::int32_t MSGLONG = 0;
  STR6 MSGTO;
  STR25 MSGBBS;
  STR6 MSGFROM;
  STR5 MSGTIME;
  STR8 MSGDATE;
  STR80 MSGTITLE;
  STR12 MSGTAG;
  std::uint8_t MSGBYTE = 0;

  void Decode(const std::uint8_t* image);
  void Encode(std::uint8_t* image) const;
};

// BBS version 2.80, 156 bytes. MSGTAG is a 26-byte area that begins with a
// length byte; only its first 13 bytes mean anything, the rest is kept as is.
struct MSGREC280 {
  static constexpr std::size_t kSize = 156;
  using Image = std::array<std::uint8_t, kSize>;
  struct At {
    static constexpr std::size_t MSGNUM = 0, MSGTYPE = 4, MSGSTATUS = 6, MSGLONG = 8, MSGTO = 12, MSGBBS = 19,
                                 MSGFROM = 26, MSGTIME = 33, MSGDATE = 39, MSGTITLE = 48, MSGTAG = 129, MSGBYTE = 155;
  };

  std::int32_t MSGNUM = 0;
  STR1 MSGTYPE;
  STR1 MSGSTATUS;
  std::int32_t MSGLONG = 0;
  STR6 MSGTO;
  STR6 MSGBBS;
  STR6 MSGFROM;
  STR5 MSGTIME;
  STR8 MSGDATE;
  STR80 MSGTITLE;
  ShortString<25> MSGTAG;
  std::uint8_t MSGBYTE = 0;

  void Decode(const std::uint8_t* image);
  void Encode(std::uint8_t* image) const;

  // Where MSGNUM sits, for readers that need nothing else of a header.
  static std::int32_t NumberOf(const std::uint8_t* image) { return GetI32(image + At::MSGNUM); }
};

}  // namespace bbs
