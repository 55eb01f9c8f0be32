// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Record images and conversions written out byte by byte from the layout
// tables, apart from the codecs in datafiles/, so that a test can tell what a
// converter must leave behind without asking the converter's own code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace bbs::reliability {

inline constexpr std::size_t kMsg280Size = 156;
inline constexpr std::size_t kMsgSize = 162;
inline constexpr std::size_t kUser280Size = 73;
inline constexpr std::size_t kUserSize = 96;
inline constexpr std::size_t kUserZipSize = 109;
inline constexpr std::size_t kFwd250Size = 81;
inline constexpr std::size_t kFwdSize = 11;

using Random = std::mt19937;

// ---- realistic records: texts as a BBS writes them, old bytes behind every value ----

struct Header {
  std::int32_t number = 0;
  std::string type = "P";
  std::string status = "N";
  std::int32_t length = 0;
  std::string to, bbs, from, time, date, title, tag;
  std::uint8_t byte = 0;
};

// A header with the given number and plausible texts; `random` picks them.
Header MakeHeader(Random& random, std::int32_t number);
std::string HeaderImage280(const Header& h, Random& random);  // 156 bytes
std::string HeaderImage(const Header& h, Random& random);     // 162 bytes, MSGREC

struct User {
  std::string call, name;
  std::uint8_t type = 0;
  std::string ucount;
  std::string mybbs;
  std::int32_t liststatus = 0;
  std::string time, date;
  std::uint8_t kinds[5] = {};
};

User MakeUser(Random& random);
std::string UserImage280(const User& u, Random& random);  // 73 bytes
std::string UserImage(const User& u, Random& random);     // 96 bytes, USERREC

// An 81-byte forward entry whose line is `line`, old bytes behind it.
std::string ForwardEntry250(std::string_view line, Random& random);

// Bytes of every value, for files of random records.
std::string RandomBytes(Random& random, std::size_t n);

// ---- what each converter must write, from the tables ----

// msgdate: a MSGDATE of fewer than 5 characters gets `suffix` (cut to 8); every
// other byte, the bytes behind the date included, stays.
std::string ExpectedDated(std::string_view image162, std::string_view suffix);
// conv3: MSGREC280 to MSGREC, and USERREC280 to USERREC, into zeroed records;
// every text cut to the smaller of its two capacities; UCOUNT "1".
std::string ExpectedMsg3(std::string_view image156);
std::string ExpectedUser3(std::string_view image73);
// userzip: USERREC to USER_REC into a zeroed record; ZIP " ".
std::string ExpectedUserZip(std::string_view image96);

// Whole files: every whole record converted, a partial tail dropped.
std::string ExpectedMsgdateFile(std::string_view file, std::string_view suffix);
std::string ExpectedConv3MsgFile(std::string_view file);
std::string ExpectedConv3UserFile(std::string_view file);
std::string ExpectedUserzipFile(std::string_view file);

// fwdconv: the message number an old entry names (its first six characters
// without blanks, as a number; 0 for a text that is not one).
std::int32_t WantedNumber(std::string_view entry81);
// The new queue for an old one (whole entries only) against a "bbs.msg" of
// strictly ascending numbers: an entry per found message, in the old order.
std::string ExpectedQueue(std::string_view queue, std::string_view headers280);

// The year's text without its first two characters, as the clock gives it.
std::string YearSuffixOf(int year);

// ---- content digests, for comparing big files ----

// A 64-bit hash of the bytes, taken eight at a time, and their count: enough
// to tell versions of a file apart (nothing here is adversarial).
class Digest {
 public:
  void Add(std::string_view bytes);
  std::string Text() const;

 private:
  void Word(std::uint64_t word);

  std::uint64_t hash_ = 14695981039346656037ull;
  std::uint64_t length_ = 0;
  unsigned char pending_[8] = {};
  std::size_t pending_size_ = 0;
};
std::string DigestOf(std::string_view bytes);
// "" when the file cannot be read.
std::string DigestOfFile(const std::string& path);

}  // namespace bbs::reliability
