// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Length-prefixed strings of a fixed capacity, as stored in the BBS's files,
// and little-endian field access for record codecs.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace bbs {

// One length byte and N character bytes. The bytes behind the value are kept
// as they were (decode/encode round-trips byte for byte) but carry no meaning.
template <std::size_t N>
struct ShortString {
  static_assert(N >= 1 && N <= 255);
  static constexpr std::size_t kCapacity = N;
  static constexpr std::size_t kBytes = N + 1;

  std::uint8_t length = 0;
  std::array<char, N> chars{};

  ShortString() = default;
  explicit ShortString(std::string_view text) { Assign(text); }

  // The value; a length byte above the capacity (outside the format) reads as N.
  std::string_view value() const { return std::string_view(chars.data(), std::min<std::size_t>(length, N)); }
  std::size_t size() const { return value().size(); }
  bool empty() const { return length == 0; }

  // Keeps the first N characters; writes only the length and those characters.
  void Assign(std::string_view text) {
    const std::size_t n = std::min(text.size(), N);
    // An empty view may carry a null pointer, which memcpy must not get.
    if (n != 0) std::memcpy(chars.data(), text.data(), n);
    length = static_cast<std::uint8_t>(n);
  }
  template <std::size_t M>
  void Assign(const ShortString<M>& other) {
    Assign(other.value());
  }
  // Appends as far as the capacity allows.
  void Append(std::string_view text) {
    const std::size_t have = size();
    const std::size_t n = std::min(text.size(), N - have);
    if (n != 0) std::memcpy(chars.data() + have, text.data(), n);
    length = static_cast<std::uint8_t>(have + n);
  }

  void Decode(const std::uint8_t* p) {
    length = p[0];
    std::memcpy(chars.data(), p + 1, N);
  }
  void Encode(std::uint8_t* p) const {
    p[0] = length;
    std::memcpy(p + 1, chars.data(), N);
  }

  bool operator==(std::string_view text) const { return value() == text; }
  friend bool operator==(const ShortString& a, const ShortString& b) {
    return a.length == b.length && a.chars == b.chars;
  }
};

using STR1 = ShortString<1>;
using STR3 = ShortString<3>;
using STR5 = ShortString<5>;
using STR6 = ShortString<6>;
using STR8 = ShortString<8>;
using STR12 = ShortString<12>;
using STR25 = ShortString<25>;
using STR33 = ShortString<33>;
using STR80 = ShortString<80>;

// Little-endian integers at any offset, independent of the host's byte order.
inline std::int32_t GetI32(const std::uint8_t* p) {
  const std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                          std::uint32_t{p[3]} << 24;
  return static_cast<std::int32_t>(v);
}
inline void PutI32(std::uint8_t* p, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline std::int16_t GetI16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}
inline void PutI16(std::uint8_t* p, std::int16_t value) {
  const auto v = static_cast<std::uint16_t>(value);
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace bbs
