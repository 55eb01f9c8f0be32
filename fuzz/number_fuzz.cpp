// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Number parsing against a plain restatement of its rule: leading blanks, an
// optional sign, decimal digits or "$" and hex digits, nothing after them, and
// a value in 32 signed bits; on an error the value is 0 and the position is
// that of the first character the rule cannot take.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"
#include "fuzz/require.h"

namespace {

struct Expected {
  std::int32_t value = 0;
  std::size_t error_position = 0;
};

int Digit(char c, int base) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  return d < base ? d : -1;
}

Expected Rule(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return {0, i + 1};
  long double magnitude = 0;
  const long double limit = negative ? 2147483648.0L : 2147483647.0L;
  for (; i < text.size(); ++i) {
    const int d = Digit(text[i], base);
    if (d < 0) return {0, i + 1};
    magnitude = magnitude * base + d;
    if (magnitude > limit) return {0, i + 1};
  }
  const long long value = static_cast<long long>(magnitude);
  return {static_cast<std::int32_t>(negative ? -value : value), 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bbs::ParsedNumber parsed = bbs::ParseNumber(text);
  const Expected expected = Rule(text);
  FUZZ_REQUIRE(parsed.value == expected.value);
  FUZZ_REQUIRE(parsed.error_position == expected.error_position);
  FUZZ_REQUIRE(parsed.ok() || parsed.value == 0);
  if (parsed.ok()) {
    // The decimal text of the value reads back as the value.
    const bbs::ParsedNumber again = bbs::ParseNumber(std::to_string(parsed.value));
    FUZZ_REQUIRE(again.ok() && again.value == parsed.value);
  }
  return 0;
}
