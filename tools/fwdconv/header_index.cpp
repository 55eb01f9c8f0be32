// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "tools/fwdconv/header_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include "datafiles/msgrec.h"

namespace bbs {

namespace {

// Found headers are read one at a time at scattered positions: a buffer of a
// few headers keeps each such read small, and neighbours often come along.
constexpr std::size_t kFoundBufferBytes = 26 * MSGREC280::kSize;

// An addressee text of up to 6 characters as 6 base-38 digits, first character
// first: 0 ends the text, then letters, digits and the blank. 38^6 < 2^32, and
// every other value means "not packed".
constexpr char kPackDigits[] = "\0ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
constexpr std::string_view kPackAlphabet(kPackDigits, sizeof kPackDigits - 1);
static_assert(kPackAlphabet.size() == 38);
constexpr std::uint32_t kUnpacked = 0xFFFFFFFF;

// The digit of each byte; 64 marks a byte that does not pack.
constexpr std::uint32_t kNoDigit = 64;
constexpr std::array<std::uint8_t, 256> kPackDigitOf = [] {
  std::array<std::uint8_t, 256> digit{};
  digit.fill(kNoDigit);
  for (std::size_t i = 1; i < kPackAlphabet.size(); ++i)
    digit[static_cast<unsigned char>(kPackAlphabet[i])] = static_cast<std::uint8_t>(i);
  return digit;
}();

// The code of the single blank, which every header but a personal one gives.
constexpr std::uint32_t kBlankCode = 37u * 38 * 38 * 38 * 38 * 38;

// The packed addressee of a header image, by the rule of ForwardAddressee,
// read straight from the image. This runs for every header of the file, so it
// has no branch per character: characters behind the length count as 0.
std::uint32_t PackedAddressee(const std::uint8_t* image) {
  const std::uint8_t* type = image + MSGREC280::At::MSGTYPE;
  const bool takes_msgto = type[0] >= 1 && (type[1] == 'P' || type[1] == ' ');
  // Most headers are bulletins, whose entries take the blank.
  if (!takes_msgto) return kBlankCode;
  const std::uint8_t* text = image + MSGREC280::At::MSGTO;
  const std::uint32_t length = std::min<std::uint32_t>(text[0], 6);
  const auto digit = [&](std::uint32_t i) -> std::uint32_t {
    return kPackDigitOf[text[1 + i]] & (i < length ? 0xFFu : 0u);
  };
  const std::uint32_t d0 = digit(0), d1 = digit(1), d2 = digit(2), d3 = digit(3), d4 = digit(4), d5 = digit(5);
  const std::uint32_t bad = d0 | d1 | d2 | d3 | d4 | d5;
  const std::uint32_t code = ((((d0 * 38 + d1) * 38 + d2) * 38 + d3) * 38 + d4) * 38 + d5;
  return bad & kNoDigit ? kUnpacked : code;
}

// A packed addressee as the 7 bytes of FWDTO: the length, then the text and
// zeros behind it (a character behind the length packs as 0, which is NUL).
void UnpackInto(std::uint32_t code, std::uint8_t* field) {
  std::uint8_t length = 6;
  for (int i = 5; i >= 0; --i) {
    const auto c = static_cast<std::uint8_t>(kPackAlphabet[code % 38]);
    field[1 + i] = c;
    if (c == 0) length = static_cast<std::uint8_t>(i);
    code /= 38;
  }
  field[0] = length;
}

STR6 Unpack(std::uint32_t code) {
  std::uint8_t field[7];
  UnpackInto(code, field);
  STR6 text;
  text.Decode(field);
  return text;
}

STR6 AddresseeOf(const std::uint8_t* image) {
  STR1 type;
  STR6 to;
  type.Decode(image + MSGREC280::At::MSGTYPE);
  to.Decode(image + MSGREC280::At::MSGTO);
  return ForwardAddressee(type, to);
}

// The index is read a large run of headers at a time.
constexpr std::size_t kScanBufferBytes = 128 * 1024;

}  // namespace

STR6 ForwardAddressee(const STR1& MSGTYPE, const STR6& MSGTO) {
  const std::string_view type = MSGTYPE.value();
  return STR6(type == "P" || type == " " ? MSGTO.value() : std::string_view(" "));
}

MessageHeaderFile::MessageHeaderFile() : headers_(MSGREC280::kSize, kFoundBufferBytes) {}

int MessageHeaderFile::Open(FileSystem& fs, std::string_view path) {
  if (int e = headers_.Open(fs, path)) return e;
  loaded_ = false;
  index_.Free();
  top_ = BisectionTop{};
  records_ = 0;
  partial_tail_ = false;
  ascending_ = false;
  return 0;
}

int MessageHeaderFile::Close() {
  index_.Free();
  top_ = BisectionTop{};
  loaded_ = false;
  return headers_.Close();
}

// Done at the first lookup rather than at opening, so that a run with no queue
// to convert does not read the whole file.
int MessageHeaderFile::LoadIndex() {
  // The one open file is read through a large buffer for this pass alone.
  RecordFile& scan = headers_;
  if (int e = scan.SetBufferBytes(kScanBufferBytes)) return e;
  if (int e = scan.Seek(0)) return e;
  std::uint64_t count = 0;
  if (int e = scan.Count(&count)) return e;
  // Exactly 8 bytes a header, no growth slack; every entry is written below.
  if (!index_.Allocate(count)) return err::kHeapOverflow;
  HeaderIndexEntry* index = index_.data();
  bool ascending = true;
  for (std::uint64_t i = 0; i < count;) {
    // The headers are looked at where they lie in the buffer, a run at a time.
    const std::uint8_t* image = nullptr;
    std::size_t run = 0;
    if (int e = scan.ReadRunInPlace(&image, static_cast<std::size_t>(std::min<std::uint64_t>(count - i, SIZE_MAX)), &run))
      return e;
    for (const std::uint64_t end = i + run; i < end; ++i, image += MSGREC280::kSize) {
      index[i] = HeaderIndexEntry{MSGREC280::NumberOf(image), PackedAddressee(image)};
      ascending = ascending && (i == 0 || index[i - 1].number < index[i].number);
    }
  }
  bool at_end = true;
  if (int e = scan.AtEnd(&at_end)) return e;
  if (int e = scan.SetBufferBytes(kFoundBufferBytes)) return e;
  records_ = static_cast<std::int64_t>(count);
  partial_tail_ = !at_end;
  ascending_ = ascending;
  BuildTop();
  loaded_ = true;
  return 0;
}

void MessageHeaderFile::BuildTop() {
  BisectionTop& top = top_;
  top.levels = 0;
  top.nodes.clear();
  top.intervals.assign(1, BisectionTop::Interval{0, static_cast<std::uint32_t>(std::min<std::int64_t>(
                                                         records_, std::numeric_limits<std::int32_t>::max()))});
  while (top.levels < BisectionTop::kMostLevels) {
    const bool long_enough = std::all_of(top.intervals.begin(), top.intervals.end(),
                                         [](const BisectionTop::Interval& v) { return v.high - v.low >= 4; });
    if (!long_enough) break;
    std::vector<BisectionTop::Interval> below;
    below.reserve(2 * top.intervals.size());
    for (const BisectionTop::Interval& v : top.intervals) {
      const std::uint32_t at = (v.low + v.high) / 2;
      top.nodes.push_back(BisectionTop::Node{index_[at].number, at});
      below.push_back(BisectionTop::Interval{v.low, at});
      below.push_back(BisectionTop::Interval{at, v.high});
    }
    top.intervals = std::move(below);
    ++top.levels;
  }
}

int MessageHeaderFile::Count(std::int64_t* records) {
  if (!loaded_) {
    if (int e = LoadIndex()) return e;
  }
  *records = records_;
  return 0;
}

int MessageHeaderFile::PutForwardAddressee(std::int32_t position, std::uint32_t packed, std::uint8_t* field) {
  if (packed != kUnpacked) {
    UnpackInto(packed, field);
    return 0;
  }
  STR6 to;
  if (int e = ForwardAddressee(position, packed, &to)) return e;
  to.Encode(field);
  return 0;
}

int MessageHeaderFile::ForwardAddressee(std::int32_t position, std::uint32_t packed, STR6* addressee) {
  if (packed != kUnpacked) {
    *addressee = Unpack(packed);
    return 0;
  }
  MSGREC280::Image image;
  if (int e = headers_.Seek(static_cast<std::uint64_t>(position))) return e;
  if (int e = headers_.Read(image.data())) return e;
  *addressee = AddresseeOf(image.data());
  return 0;
}

namespace {


// The bisection steps over the index for a batch of lookups at once. Each
// lookup probes exactly where the steps say, but the probes of the batch take
// turns, so the cache misses of one overlap those of the others (the index is
// far larger than the caches); the narrowing takes no branch on the comparison
// (it would be mispredicted every other probe), and the two positions that can
// come next are fetched while a probe is compared.
// With kLogged, every probe position is also appended to the log (tests).
template <bool kLogged>
void Bisect(const HeaderIndexEntry* index, const BisectionTop& top, std::int64_t end_position, MsgLookup* lookups,
            std::size_t count, std::vector<std::int32_t>* log, std::uint64_t* probes) {
  // Positions are below 2^31, so sums of two fit in 32 unsigned bits.
  struct Bounds {
    std::uint32_t edge[2];  // low, high
    std::uint32_t previous;
  };
  std::array<Bounds, kMaxLookups> bounds;
  // The end test holds after a probe at or above this position.
  const auto end_from =
      static_cast<std::uint32_t>(std::min<std::int64_t>(end_position - 1, std::numeric_limits<std::int32_t>::max()));
  std::uint64_t made = 0;
  std::uint32_t going = 0;  // bit i: lookup i makes another probe
  const std::uint32_t first_below = (std::uint32_t{1} << top.levels) - 1;
  for (std::size_t i = 0; i < count; ++i) {
    // Down the first levels, where only a match ends a search.
    MsgLookup& lookup = lookups[i];
    std::uint32_t k = 0;
    bool found = false;
    for (int level = 0; level < top.levels; ++level) {
      const BisectionTop::Node node = top.nodes[k];
      ++made;
      if constexpr (kLogged) log->push_back(static_cast<std::int32_t>(node.position));
      if (node.number == lookup.wanted) {
        lookup.found = true;
        lookup.position = static_cast<std::int32_t>(node.position);
        lookup.number = node.number;
        lookup.addressee = index[node.position].addressee;
        found = true;
        break;
      }
      k = 2 * k + 1 + (lookup.wanted > node.number ? 1 : 0);
    }
    if (found) continue;
    const BisectionTop::Interval v = top.intervals[k - first_below];
    // The last probe above set the bound on this side; at the start it is 0.
    bounds[i] = Bounds{{v.low, v.high}, k % 2 == 1 ? v.high : v.low};
    going |= std::uint32_t{1} << i;
  }
  while (going != 0) {
    for (std::uint32_t turn = going; turn != 0; turn &= turn - 1) {
      const int i = std::countr_zero(turn);
      Bounds& b = bounds[static_cast<std::size_t>(i)];
      const std::int32_t wanted = lookups[i].wanted;
      const std::uint32_t low = b.edge[0], high = b.edge[1];
      const std::uint32_t at = (low + high) / 2;
      // A repeated probe is the last. The low bound reaches the high one only
      // by moving to the previous probe, so this also stops a search whose
      // bounds have met.
      const bool last = at == b.previous;
      b.previous = at;
      ++made;
      if constexpr (kLogged) log->push_back(static_cast<std::int32_t>(at));
#if defined(__GNUC__)
      __builtin_prefetch(index + (low + at) / 2);
      __builtin_prefetch(index + (at + high) / 2);
#endif
      const HeaderIndexEntry probed = index[at];
      const std::int32_t number = probed.number;
      // Unless the search narrows it ends here, so the bound it would move
      // can be moved anyway: which one is chosen by index, not by a branch.
      b.edge[wanted > number ? 0 : 1] = at;
      if ((number == wanted) | last | (at >= end_from)) {
        lookups[i].found = number == wanted;
        lookups[i].position = static_cast<std::int32_t>(at);
        lookups[i].number = number;
        lookups[i].addressee = probed.addressee;
        going &= ~(std::uint32_t{1} << i);
      }
    }
  }
  *probes += made;
}

}  // namespace

int FindMsgs(MessageHeaderFile& msg, MsgLookup* lookups, std::size_t count) {
  if (count == 0) return 0;
  std::int64_t records = 0;
  if (int e = msg.Count(&records)) return e;
  if (records == 0) {
    // The first probe reads position 0, and there is no whole header.
    std::int32_t number = 0;
    return msg.ProbeNumber(0, &number);
  }
  std::vector<std::int32_t>* log = msg.probe_log();
  std::uint64_t probes = 0;
  for (std::size_t start = 0; start < count; start += kMaxLookups) {
    const std::size_t n = std::min(count - start, kMaxLookups);
    if (log) {
      Bisect<true>(msg.index(), msg.top(), msg.end_position(), lookups + start, n, log, &probes);
    } else {
      Bisect<false>(msg.index(), msg.top(), msg.end_position(), lookups + start, n, nullptr, &probes);
    }
  }
  msg.AddProbes(probes);
  // Two headers: a search that ends at the second one compares the first too,
  // lest an entry be dropped for a message that is there, whichever order the
  // two stand in and whatever follows them.
  if (records == 2) {
    for (std::size_t i = 0; i < count; ++i) {
      MsgLookup& lookup = lookups[i];
      if (lookup.found || lookup.position != 1) continue;
      if (int e = msg.ProbeNumber(0, &lookup.number)) return e;
      lookup.position = 0;
      lookup.addressee = msg.index()[0].addressee;
      lookup.found = lookup.number == lookup.wanted;
    }
  }
  return 0;
}

}  // namespace bbs
