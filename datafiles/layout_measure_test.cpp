// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// How well the converters' guard tells the layouts apart, measured on files
// of random but plausible values with random bytes behind every value and in
// every field no tool sets, length bytes above the capacity in a share of the
// records, and a partial tail on some: every valid input file of each record
// count from 0 to 2,000 must be converted, and every already-converted file
// (or one given to the wrong converter) of 2 or more records refused, all but
// a few in a thousand.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datafiles/fwdrec.h"
#include "datafiles/layout_guess.h"
#include "datafiles/layout_measure_test_support.h"
#include "datafiles/msgconv.h"
#include "datafiles/msgrec.h"
#include "datafiles/userrec.h"

namespace bbs {
namespace {

using testing::Guard;
using testing::Hash;
using testing::Random;
using testing::Source;

// Drawn once, after the guard was designed, and never tuned to;
// BBS_MEASURE_SEED tries another.
constexpr std::uint64_t kSeed = 17091271640715904781ull;
constexpr std::uint64_t kMaxRecords = 2000;

std::uint64_t Seed() {
  const char* text = std::getenv("BBS_MEASURE_SEED");
  return text ? std::strtoull(text, nullptr, 0) : kSeed;
}

// Printable text with a few code page characters: one random byte a
// character, through a table of letters, digits, blanks and signs.
const std::array<std::uint8_t, 256> kTextBytes = [] {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    std::uint8_t c;
    if (i < 115) c = static_cast<std::uint8_t>('A' + i % 26);
    else if (i < 166) c = static_cast<std::uint8_t>('a' + i % 26);
    else if (i < 204) c = static_cast<std::uint8_t>('0' + i % 10);
    else if (i < 230) c = ' ';
    else if (i < 251) c = static_cast<std::uint8_t>(0x21 + (i * 7) % 0x5E);  // any printable ASCII
    else c = static_cast<std::uint8_t>(0x80 + (i * 37) % 0x80);               // DOS code page
    t[static_cast<std::size_t>(i)] = c;
  }
  return t;
}();

void PutText(Random& r, std::uint8_t* field, std::size_t capacity, std::size_t length) {
  field[0] = static_cast<std::uint8_t>(length);
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < length && i < capacity; ++i) {
    if (i % 8 == 0) bits = r.Next();
    field[1 + i] = kTextBytes[bits & 0xFF];
    bits >>= 8;
  }
}

// A length for a text of that capacity: mostly filled part-way, sometimes empty or full.
std::size_t TextLength(Random& r, std::size_t capacity) {
  const std::uint32_t kind = r.Below(100);
  if (kind < 8) return 0;
  if (kind < 30) return capacity;
  return 1 + r.Below(static_cast<std::uint32_t>(capacity));
}

// Every string field gets a text; a share of the records carry length bytes
// above the capacity, in one field or two.
void FillStrings(Random& r, const Layout& layout, std::uint8_t* image) {
  for (const Field& f : layout.fields) {
    if (f.kind != FieldKind::kString || f.rule == FieldRule::kNumberFirst) continue;
    const std::size_t length = f.used ? r.Below(static_cast<std::uint32_t>(f.capacity + 1)) : TextLength(r, f.capacity);
    PutText(r, image + f.offset, f.used ? f.used : f.capacity, length);
  }
  if (r.Percent(5)) {
    const int count = r.Percent(20) ? 2 : 1;
    for (int k = 0; k < count; ++k) {
      std::vector<const Field*> strings;
      for (const Field& f : layout.fields)
        if (f.kind == FieldKind::kString) strings.push_back(&f);
      const Field* f = strings[r.Below(static_cast<std::uint32_t>(strings.size()))];
      image[f->offset] = static_cast<std::uint8_t>(f->capacity + 1 + r.Below(static_cast<std::uint32_t>(255 - f->capacity)));
    }
  }
}

void RandomBytes(Random& r, std::uint8_t* image, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 8) {
    const std::uint64_t bits = r.Next();
    std::memcpy(image + i, &bits, std::min<std::size_t>(8, n - i));
  }
}

// Strictly rising message numbers with gaps, computable for any position.
std::int32_t MessageNumber(std::uint64_t seed, std::uint64_t index) {
  const std::uint64_t base = 1 + Hash(seed, 0xBA5E) % 50000;
  return static_cast<std::int32_t>(base + 9 * index + Hash(seed, index, 0x9A9) % 9);
}

void Header(std::uint64_t seed, std::uint64_t i, const Layout& layout, std::uint8_t* image) {
  Random r(Hash(seed, i, 1));
  RandomBytes(r, image, layout.record_size);
  FillStrings(r, layout, image);
  PutI32(image + FindField(layout, "MSGNUM")->offset, MessageNumber(seed, i));
}

void User(std::uint64_t seed, std::uint64_t i, const Layout& layout, std::uint8_t* image) {
  Random r(Hash(seed, i, 2));
  RandomBytes(r, image, layout.record_size);
  FillStrings(r, layout, image);
}

// "  4711 DL1ABC @ DB0XYZ" in the ways a number stands in the first six characters.
void QueueLine(std::uint64_t seed, std::uint64_t i, std::uint8_t* image) {
  Random r(Hash(seed, i, 3));
  RandomBytes(r, image, FWDREC250::kSize);
  std::string digits = std::to_string(1 + r.Below(r.Percent(50) ? 999999 : 5000));
  std::string number;
  switch (r.Below(4)) {
    case 0:
      number = std::string(6 - digits.size(), ' ') + digits;
      break;
    case 1:
      number = digits + std::string(6 - digits.size(), ' ');
      break;
    case 2:
      number = std::string(6 - digits.size(), '0') + digits;
      break;
    default:
      number = digits.size() < 6 ? digits.substr(0, 1) + " " + digits.substr(1) : digits;
      number.resize(6, ' ');
      break;
  }
  std::uint8_t rest[81];
  PutText(r, rest, 74, r.Percent(10) ? 0 : TextLength(r, 73));
  const std::size_t length = std::min<std::size_t>(80, number.size() + rest[0]);
  image[0] = static_cast<std::uint8_t>(length);
  std::copy(number.begin(), number.end(), image + 1);
  std::copy_n(rest + 1, length - number.size(), image + 1 + number.size());
  if (r.Percent(5)) image[0] = static_cast<std::uint8_t>(81 + r.Below(175));
}

// A converted entry: a plausible header position and addressee.
void Entry(std::uint64_t seed, std::uint64_t i, std::uint8_t* image) {
  Random r(Hash(seed, i, 4));
  FWDREC e;
  e.FWDINDEX = static_cast<std::int32_t>(r.Below(r.Percent(50) ? 3000 : 1000000));
  if (r.Percent(40)) {
    e.FWDTO.Assign(" ");
  } else {
    std::uint8_t call[8];
    PutText(r, call, 6, 3 + r.Below(4));
    e.FWDTO.Assign(std::string_view(reinterpret_cast<const char*>(call + 1), call[0]));
  }
  std::fill_n(image, FWDREC::kSize, 0);
  e.Encode(image);
}

// ---- The files.

Source Valid(const Layout& layout) {
  testing::Maker make;
  if (layout.family == Family::kMessage) {
    make = [&layout](std::uint64_t s, std::uint64_t i, std::uint8_t* p) { Header(s, i, layout, p); };
  } else if (layout.family == Family::kUser) {
    make = [&layout](std::uint64_t s, std::uint64_t i, std::uint8_t* p) { User(s, i, layout, p); };
  } else {
    make = QueueLine;
  }
  return {std::string(layout.name), &layout, make, kMaxRecords};
}

// The suite's conversions applied to valid inputs.
Source ConvertedHeaders() {
  return {"MSGREC by CONVMSG280", &layouts::kMSGREC,
          [](std::uint64_t s, std::uint64_t i, std::uint8_t* p) {
            std::uint8_t old[MSGREC280::kSize];
            Header(s, i, layouts::kMSGREC280, old);
            CONVMSG280(old, p);
          },
          kMaxRecords};
}
Source ConvertedUsers() {
  return {"USERREC by CONVUSER280", &layouts::kUSERREC,
          [](std::uint64_t s, std::uint64_t i, std::uint8_t* p) {
            std::uint8_t old[USERREC280::kSize];
            User(s, i, layouts::kUSERREC280, old);
            CONVUSER280(old, p);
          },
          kMaxRecords};
}
Source ConvertedTwice() {
  return {"USER_REC by CONVUSER280 and ISO", &layouts::kUSER_REC,
          [](std::uint64_t s, std::uint64_t i, std::uint8_t* p) {
            std::uint8_t old[USERREC280::kSize], mid[USERREC::kSize];
            User(s, i, layouts::kUSERREC280, old);
            CONVUSER280(old, mid);
            ISO(mid, p);
          },
          kMaxRecords};
}
Source ZipUsers() {
  return {"USER_REC by ISO", &layouts::kUSER_REC,
          [](std::uint64_t s, std::uint64_t i, std::uint8_t* p) {
            std::uint8_t old[USERREC::kSize];
            User(s, i, layouts::kUSERREC, old);
            ISO(old, p);
          },
          kMaxRecords};
}
Source ConvertedEntries() { return {"FWDREC entries", &layouts::kFWDREC, Entry, kMaxRecords}; }

TEST(LayoutMeasure, NoFalseRefusalAndNoMiss) {
  using namespace layouts;
  const std::vector<Guard> guards = {
      {"msgdate", &kMSGREC, {Valid(kMSGREC), ConvertedHeaders()}, {Valid(kMSGREC280)}},
      {"conv3, fwdconv", &kMSGREC280, {Valid(kMSGREC280)}, {ConvertedHeaders(), Valid(kMSGREC)}},
      {"conv3", &kUSERREC280, {Valid(kUSERREC280)}, {ConvertedUsers(), ConvertedTwice()}},
      {"userzip", &kUSERREC, {Valid(kUSERREC), ConvertedUsers()}, {ZipUsers(), ConvertedTwice(), Valid(kUSERREC280)}},
      {"fwdconv", &kFWDREC250, {Valid(kFWDREC250)}, {ConvertedEntries()}},
  };
  const testing::Totals t = testing::MeasureAll("Random plausible records", Seed(), guards);
  EXPECT_EQ(t.valid.errors + t.refuse.errors, 0u);
  EXPECT_EQ(t.valid.files, 7u * (kMaxRecords + 1));
  EXPECT_EQ(t.valid.refused, 0u) << t.valid.first_wrong;
  EXPECT_EQ(t.refuse.files, 9u * (kMaxRecords - 1));
  // A file of two or three records of another layout may read too much alike
  // to tell; the converter then runs, as it always did.
  EXPECT_LE(t.refuse.wrong * 1000, t.refuse.files) << t.refuse.first_wrong;
}

}  // namespace
}  // namespace bbs
