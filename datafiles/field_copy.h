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

inline void CopyMaskedWord(const std::uint8_t* from, const std::uint8_t* keep, std::uint8_t* to) {
  std::uint64_t word, mask;
  std::memcpy(&word, from, 8);
  std::memcpy(&mask, keep, 8);
  word &= mask;
  std::memcpy(to, &word, 8);
}

}  // namespace field_copy_detail

// Copies the string field of capacity kFrom at `from` (length byte and
// characters) into the field of capacity kTo at `to`: the first min(L, kTo)
// characters, with L cut to the source's capacity too, and zeros behind them,
// so that every byte of the field is written. Whole words move under a mask,
// since a copy whose length changes from field to field is slow.
template <std::size_t kTo, std::size_t kFrom = kTo>
inline void CopyString(const std::uint8_t* from, std::uint8_t* to) {
  constexpr std::size_t kCommon = kTo < kFrom ? kTo : kFrom;
  static_assert(kCommon >= 1 && kCommon <= field_copy_detail::kMax);
  const std::size_t n = from[0] < kCommon ? from[0] : kCommon;
  const std::uint8_t* keep = field_copy_detail::kKeep.data() + field_copy_detail::kMax - n;
  to[0] = static_cast<std::uint8_t>(n);
  ++from;
  ++to;
  // AND works byte by byte, so the words' byte order does not matter. The
  // bytes short of a whole word are spelt out one by one, with no loop.
  constexpr std::size_t kWords = kCommon / 8;
  [&]<std::size_t... w>(std::index_sequence<w...>) {
    ((field_copy_detail::CopyMaskedWord(from + 8 * w, keep + 8 * w, to + 8 * w)), ...);
  }(std::make_index_sequence<kWords>{});
  [&]<std::size_t... b>(std::index_sequence<b...>) {
    ((to[8 * kWords + b] = from[8 * kWords + b] & keep[8 * kWords + b]), ...);
  }(std::make_index_sequence<kCommon % 8>{});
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
