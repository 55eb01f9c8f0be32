// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Field copies of the record conversions, working on record images at the
// layouts' offsets. A conversion moves each field once, from the old image to
// the new, rather than decoding and encoding whole records: on a million
// records the extra copies cost more than the disk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace bbs {

namespace field_copy_detail {
// 0xFF for the characters kept, 0 behind: the mask for n characters starts at kMax - n.
inline constexpr std::size_t kMax = 128;
alignas(64) inline constexpr auto kKeep = [] {
  std::array<std::uint8_t, 2 * kMax> keep{};
  for (std::size_t i = 0; i < kMax; ++i) keep[i] = 0xFF;
  return keep;
}();

// kBytes bytes (4, 8 or 16) of `from`, ANDed with as many bytes of `keep`,
// stored at `to`. AND works byte by byte, so byte order does not matter.
#if defined(__GNUC__)
using Block16 = std::uint8_t __attribute__((vector_size(16)));
#endif
template <std::size_t kBytes>
inline void CopyMasked(const std::uint8_t* from, const std::uint8_t* keep, std::uint8_t* to) {
  if constexpr (kBytes == 4) {
    std::uint32_t word, mask;
    std::memcpy(&word, from, 4);
    std::memcpy(&mask, keep, 4);
    word &= mask;
    std::memcpy(to, &word, 4);
  } else if constexpr (kBytes == 8) {
    std::uint64_t word, mask;
    std::memcpy(&word, from, 8);
    std::memcpy(&mask, keep, 8);
    word &= mask;
    std::memcpy(to, &word, 8);
  } else {
    static_assert(kBytes == 16);
#if defined(__GNUC__)
    Block16 block, mask;
    std::memcpy(&block, from, 16);
    std::memcpy(&mask, keep, 16);
    block &= mask;
    std::memcpy(to, &block, 16);
#else
    CopyMasked<8>(from, keep, to);
    CopyMasked<8>(from + 8, keep + 8, to + 8);
#endif
  }
}

// The characters of a field of kCount bytes in blocks of kBytes: whole blocks
// from the start, and one more ending at the last byte, which overlaps the one
// before it and writes the same values there. Nothing outside the field is read.
template <std::size_t kCount, std::size_t kBytes>
inline void CopyMaskedRun(const std::uint8_t* from, const std::uint8_t* keep, std::uint8_t* to) {
  static_assert(kCount >= kBytes);
  constexpr std::size_t kWhole = kCount / kBytes;
  [&]<std::size_t... w>(std::index_sequence<w...>) {
    (CopyMasked<kBytes>(from + kBytes * w, keep + kBytes * w, to + kBytes * w), ...);
  }(std::make_index_sequence<kWhole>{});
  if constexpr (kCount % kBytes != 0) {
    constexpr std::size_t kLast = kCount - kBytes;
    CopyMasked<kBytes>(from + kLast, keep + kLast, to + kLast);
  }
}

}  // namespace field_copy_detail

// Copies the string field of capacity kFrom at `from` (length byte and
// characters) into the field of capacity kTo at `to`: the first min(L, kTo)
// characters, with L cut to the source's capacity too, and zeros behind them,
// so that every byte of the field is written. The characters move in whole
// blocks under a mask, since a copy whose length changes from field to field
// is slow.
template <std::size_t kTo, std::size_t kFrom = kTo>
inline void CopyString(const std::uint8_t* from, std::uint8_t* to) {
  using namespace field_copy_detail;
  constexpr std::size_t kCommon = kTo < kFrom ? kTo : kFrom;
  static_assert(kCommon >= 1 && kCommon <= kMax);
  const std::size_t n = from[0] < kCommon ? from[0] : kCommon;
  const std::uint8_t* keep = kKeep.data() + kMax - n;
  to[0] = static_cast<std::uint8_t>(n);
  ++from;
  ++to;
  if constexpr (kCommon >= 16) {
    CopyMaskedRun<kCommon, 16>(from, keep, to);
  } else if constexpr (kCommon >= 8) {
    CopyMaskedRun<kCommon, 8>(from, keep, to);
  } else if constexpr (kCommon >= 4) {
    CopyMaskedRun<kCommon, 4>(from, keep, to);
  } else {
    [&]<std::size_t... b>(std::index_sequence<b...>) {
      ((to[b] = from[b] & keep[b]), ...);
    }(std::make_index_sequence<kCommon>{});
  }
  if constexpr (kTo > kCommon) std::memset(to + kCommon, 0, kTo - kCommon);
}

// Puts a constant text into the string field of capacity kTo at `to`, zeros behind it.
template <std::size_t kTo>
inline void PutString(std::uint8_t* to, std::string_view text) {
  std::memset(to, 0, kTo + 1);
  const std::size_t n = text.size() < kTo ? text.size() : kTo;
  to[0] = static_cast<std::uint8_t>(n);
  std::memcpy(to + 1, text.data(), n);
}

// Copies a field of kBytes bytes unchanged (numbers, characters).
template <std::size_t kBytes>
inline void CopyBytes(const std::uint8_t* from, std::uint8_t* to) {
  std::memcpy(to, from, kBytes);
}

}  // namespace bbs
