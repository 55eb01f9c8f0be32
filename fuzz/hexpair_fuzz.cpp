// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// HexPair and the command block of ftqsy on any text: a character outside
// "0123456789ABCDEF", or a missing one, counts as 0 in its nibble, and the
// block is the four pairs least significant first, then 0x0A.
#include <cstdint>
#include <string_view>

#include "fuzz/require.h"
#include "ftqsy/ftqsy.h"

namespace {

unsigned Nibble(std::string_view piece, std::size_t i) {
  if (i >= piece.size()) return 0;
  const char c = piece[i];
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 0;
}

unsigned Pair(std::string_view piece) { return Nibble(piece, 0) * 16 + Nibble(piece, 1); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FUZZ_REQUIRE(bbs::HexPair(text.substr(0, 2)) == Pair(text.substr(0, 2)));
  FUZZ_REQUIRE(bbs::HexPair(text.substr(0, 1)) == Pair(text.substr(0, 1)));
  FUZZ_REQUIRE(bbs::HexPair(text) == Pair(text));
  const auto block = bbs::CommandBlock(text);
  FUZZ_REQUIRE(block.size() == 5);
  for (std::size_t n = 1; n <= 4; ++n) {
    const std::size_t from = 2 * (n - 1);
    const std::string_view piece = from < text.size() ? text.substr(from, 2) : std::string_view();
    FUZZ_REQUIRE(static_cast<std::uint8_t>(block.value()[4 - n]) == Pair(piece));
  }
  FUZZ_REQUIRE(block.value()[4] == '\x0a');
  return 0;
}
