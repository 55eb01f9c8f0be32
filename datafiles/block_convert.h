// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The fast form of the record conversions (ISO and CONVUSER280 in userrec.h,
// CONVMSG280 in msgconv.h) for the passes over whole files: the same bytes,
// in about half the time.
//
// The plain conversions move each field on its own, and a field's copy is
// four or five stores (its length byte, blocks of its characters, zeros); a
// record of user.fil took about 27, and stores are what limits such a loop.
// Here the fields that keep their order and their size move together, as a
// span of the old record's bytes in 16-byte blocks (8 or 4 for a short span),
// and each string of the span clears its bytes behind its value, and cuts its
// length byte, in the blocks in registers: one store a block. Every field is
// still named at its offset; what changes is only how the bytes travel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "datafiles/field_copy.h"
#include "datafiles/msgconv.h"
#include "datafiles/userrec.h"

namespace bbs {

#if defined(__GNUC__)

namespace block_convert_detail {

// A string field of a span: the old record's offset of its length byte, and
// how many characters it keeps (the smaller of the two capacities).
template <std::size_t kAt, std::size_t kKeep>
struct Str {
  static constexpr std::size_t at = kAt, keep = kKeep;
};

// 0xFF below kEdge, 0 from there: the block loaded at kEdge - t keeps its
// first t bytes. Wide enough for any length byte against any block.
inline constexpr std::size_t kEdge = 384;
alignas(64) inline constexpr auto kBelow = [] {
  std::array<std::uint8_t, 512> below{};
  for (std::size_t i = 0; i < kEdge; ++i) below[i] = 0xFF;
  return below;
}();

template <std::size_t kWidth>
using Word = std::conditional_t<kWidth == 16, field_copy_detail::Block16,
                                std::conditional_t<kWidth == 8, std::uint64_t, std::uint32_t>>;

template <std::size_t kWidth>
inline Word<kWidth> Load(const std::uint8_t* p) {
  Word<kWidth> w;
  std::memcpy(&w, p, kWidth);
  return w;
}

// Whether the characters of string S lie (in part) in the block of the old record at s.
template <class S, std::size_t kWidth>
constexpr bool Covers(std::size_t s) {
  return s <= S::at + S::keep && s + kWidth > S::at + 1;
}

// 0xFF where the block at s holds no character of S: those bytes stay.
template <class S, std::size_t kWidth, std::size_t s>
constexpr std::array<std::uint8_t, kWidth> Outside() {
  std::array<std::uint8_t, kWidth> out{};
  for (std::size_t j = 0; j < kWidth; ++j) out[j] = (s + j > S::at && s + j <= S::at + S::keep) ? 0 : 0xFF;
  return out;
}

// The block at s with the characters of S behind its length `n` cleared.
template <class S, std::size_t kWidth, std::size_t s>
inline void Clear(Word<kWidth>& block, std::uint8_t n) {
  if constexpr (Covers<S, kWidth>(s)) {
    // Keeps the bytes up to S::at + n: the first S::at + n + 1 - s of the block.
    constexpr std::size_t kBase = kEdge - S::at - 1 + s;
    static_assert(kBase >= 255 && kBase + kWidth <= sizeof kBelow);
    if constexpr (s + kWidth - 1 <= S::at + S::keep) {
      // The block ends inside the string: no byte behind it to keep.
      block &= Load<kWidth>(kBelow.data() + kBase - n);
    } else {
      static constexpr std::array<std::uint8_t, kWidth> kOut = Outside<S, kWidth, s>();
      block &= Load<kWidth>(kBelow.data() + kBase - n) | Load<kWidth>(kOut.data());
    }
  }
}

// For 16-byte blocks: each length byte in the block at s at most its string's
// count of characters kept, every other byte as it is (an unsigned minimum).
template <std::size_t s, class... S>
constexpr std::array<std::uint8_t, 16> Caps() {
  std::array<std::uint8_t, 16> caps{};
  for (auto& c : caps) c = 0xFF;
  ((S::at >= s && S::at < s + 16 ? caps[S::at - s] = static_cast<std::uint8_t>(S::keep) : 0), ...);
  return caps;
}

// Bytes [kFrom, kFrom + kBytes) of the old record to [kTo, kTo + kBytes) of
// the new one, with every string S of the span cut behind its value. The old
// span is read and the new one written, nothing outside them.
template <std::size_t kFrom, std::size_t kTo, std::size_t kBytes, class... S>
struct Span {
  static_assert(kBytes >= 4);
  static_assert(((S::at >= kFrom && S::at + S::keep < kFrom + kBytes) && ...), "every string lies in the span");
  static constexpr std::size_t kWidth = kBytes >= 16 ? 16 : kBytes >= 8 ? 8 : 4;
  static constexpr std::size_t kBlocks = (kBytes + kWidth - 1) / kWidth;
  using Block = Word<kWidth>;

  // Whole blocks from the start, the last one ending at the span's end (over
  // the one before it, with the same bytes there).
  static constexpr std::size_t Start(std::size_t k) { return kFrom + (k + 1 < kBlocks ? kWidth * k : kBytes - kWidth); }

  template <std::size_t s, std::size_t... i>
  static Block Cut(Block block, const std::uint8_t* lengths, std::index_sequence<i...>) {
    (Clear<S, kWidth, s>(block, lengths[i]), ...);
    if constexpr (kWidth == 16 && ((S::at >= s && S::at < s + 16) || ...)) {
      static constexpr std::array<std::uint8_t, 16> kCaps = Caps<s, S...>();
      const Block caps = Load<16>(kCaps.data());
      block = block < caps ? block : caps;
    }
    return block;
  }

  template <std::size_t... k>
  static void Blocks(const std::uint8_t* old, std::uint8_t* neu, std::index_sequence<k...>) {
    const std::uint8_t lengths[] = {old[S::at]..., 0};
    const Block blocks[] = {Cut<Start(k)>(Load<kWidth>(old + Start(k)), lengths, std::index_sequence_for<S...>{})...};
    (std::memcpy(neu + (Start(k) - kFrom + kTo), &blocks[k], kWidth), ...);
    if constexpr (kWidth < 16) {
      [&]<std::size_t... i>(std::index_sequence<i...>) {
        ((neu[S::at - kFrom + kTo] = static_cast<std::uint8_t>(lengths[i] < S::keep ? lengths[i] : S::keep)), ...);
      }(std::index_sequence_for<S...>{});
    }
  }

  static void Move(const std::uint8_t* old, std::uint8_t* neu) { Blocks(old, neu, std::make_index_sequence<kBlocks>{}); }
};

template <std::size_t kFrom, std::size_t kTo, std::size_t kBytes, class... S>
inline void MoveSpan(const std::uint8_t* old, std::uint8_t* neu) {
  Span<kFrom, kTo, kBytes, S...>::Move(old, neu);
}

}  // namespace block_convert_detail

// ISO, the same bytes: the 3.xx record at its own offsets, then ZIP.
inline void ISOBlocks(const std::uint8_t* a1, std::uint8_t* a2) {
  using namespace block_convert_detail;
  using From = USERREC::At;
  MoveSpan<0, 0, USERREC::kSize, Str<From::USERCALL, 6>, Str<From::USERNAME, 33>, Str<From::UCOUNT, 3>,
           Str<From::MYBBS, 25>, Str<From::LASTLOGINT, 5>, Str<From::LASTLOGIND, 8>>(a1, a2);
  PutString<12>(a2 + USER_REC::At::ZIP, " ");
}

// CONVUSER280, the same bytes: the fields up to USERTYPE in place, UCOUNT,
// MYBBS widened, and LISTSTATUS to USERKIND5 moved behind it.
inline void CONVUSER280Blocks(const std::uint8_t* old, std::uint8_t* a) {
  using namespace block_convert_detail;
  using From = USERREC280::At;
  using To = USERREC::At;
  MoveSpan<0, 0, From::USERTYPE + 1, Str<From::USERCALL, 6>, Str<From::USERNAME, 33>>(old, a);
  PutString<3>(a + To::UCOUNT, "1");
  MoveSpan<From::MYBBS, To::MYBBS, 1 + 6, Str<From::MYBBS, 6>>(old, a);
  std::memset(a + To::MYBBS + 1 + 6, 0, 25 - 6);
  MoveSpan<From::LISTSTATUS, To::LISTSTATUS, USERREC280::kSize - From::LISTSTATUS, Str<From::LASTLOGINT, 5>,
           Str<From::LASTLOGIND, 8>>(old, a);
}

// CONVMSG280, the same bytes: the fields up to MSGBBS in place, MSGBBS
// widened, MSGFROM to MSGTITLE moved behind it, MSGTAG cut, MSGBYTE.
inline void CONVMSG280Blocks(const std::uint8_t* old, std::uint8_t* m) {
  using namespace block_convert_detail;
  using From = MSGREC280::At;
  using To = MSGREC::At;
  MoveSpan<0, 0, From::MSGBBS + 1 + 6, Str<From::MSGTYPE, 1>, Str<From::MSGSTATUS, 1>, Str<From::MSGTO, 6>,
           Str<From::MSGBBS, 6>>(old, m);
  std::memset(m + To::MSGBBS + 1 + 6, 0, 25 - 6);
  MoveSpan<From::MSGFROM, To::MSGFROM, From::MSGTAG - From::MSGFROM, Str<From::MSGFROM, 6>, Str<From::MSGTIME, 5>,
           Str<From::MSGDATE, 8>, Str<From::MSGTITLE, 80>>(old, m);
  MoveSpan<From::MSGTAG, To::MSGTAG, 1 + 12, Str<From::MSGTAG, 12>>(old, m);
  m[To::MSGBYTE] = old[From::MSGBYTE];
}

#else

// Without the compiler's vectors, the plain conversions.
inline void ISOBlocks(const std::uint8_t* a1, std::uint8_t* a2) { ISO(a1, a2); }
inline void CONVUSER280Blocks(const std::uint8_t* old, std::uint8_t* a) { CONVUSER280(old, a); }
inline void CONVMSG280Blocks(const std::uint8_t* old, std::uint8_t* m) { CONVMSG280(old, m); }

#endif

}  // namespace bbs
