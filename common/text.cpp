// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/text.h"

#include <cstdio>

namespace bbs {

// Splits command lines, reads numbers and compares file names, with no state kept between calls.
// Params copies its arguments and hands out views into those copies, so the object must outlive
// the views. ParseNumber takes its digits from HexValue, and MatchesMask leaves the pattern work
// to Glob, which folds case through UpperAscii.
Params::Params(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) args_.emplace_back(argv[i]);
}

std::string_view Params::operator[](std::size_t i) const {
  // Index 0 must be caught here, as i - 1 would wrap around to a huge index.
  if (i == 0 || i > args_.size()) return {};
  return args_[i - 1];
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
  // The cast matters where char is signed: a byte such as 0xE4 would be negative and count as a
  // blank.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t i = 0;
  // The program's name, quoted when it has blanks; quotes cannot be in it.
  if (i < line.size() && line[i] == '"') {
    // A name whose quote is never closed takes up the whole line and leaves no parameters.
    const std::size_t end = line.find('"', 1);
    i = end == std::string_view::npos ? line.size() : end + 1;
  }
  while (i < line.size() && !blank(line[i])) ++i;

  std::vector<std::string> params;
  for (;;) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i >= line.size()) return params;
    std::string param;
    bool quoted = false;
    while (i < line.size() && (quoted || !blank(line[i]))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        // Three backslashes give two and a single one gives one. The quote switches the quoted
        // state whatever their number, so it is never kept as a character.
        param.append((backslashes + 1) / 2, '\\');
        quoted = !quoted;
        ++i;
      } else {
        param.append(backslashes, '\\');
        if (i < line.size() && (quoted || !blank(line[i]))) param += line[i++];
      }
    }
    params.push_back(std::move(param));
  }
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ParsedNumber ParseNumber(std::string_view text) {
  const auto fail = [](std::size_t index) { return ParsedNumber{0, index + 1}; };
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  const int base = hex ? 16 : 10;
  if (i >= text.size()) return fail(i);
  const std::uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexValue(text[i]);
    // HexValue also accepts letters in decimal text, so the base has to reject them: "12a" fails
    // at position 3.
    if (digit < 0 || digit >= base) return fail(i);
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    // Testing after each digit keeps the 64-bit magnitude from overflowing, however long the text,
    // and points at the digit that went too far.
    if (magnitude > limit) return fail(i);
  }
  const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return ParsedNumber{static_cast<std::int32_t>(value), 0};
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

namespace {

bool Glob(std::string_view mask, std::string_view name) {
  // Iterative wildcard match with one backtrack point: linear for masks with one "*".
  std::size_t m = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (m < mask.size() && (mask[m] == '?' || UpperAscii(mask[m]) == UpperAscii(name[n]))) {
      ++m;
      ++n;
    } else if (star != std::string_view::npos) {
      // Go back to the last "*" and let it take one character more. With "*.fwd" and "x.fwd.fwd"
      // the first ".fwd" uses up the mask too early, and later retries reach the second.
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace

bool MatchesMask(std::string_view mask, std::string_view name) {
  // Glob alone would insist on a dot for "*.*", so a name like "README" needs this shortcut.
  if (mask == "*.*" || mask == "*") return true;
  if (Glob(mask, name)) return true;
  // On DOS "NAME.*" also matches a name without an extension.
  if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
    return Glob(mask.substr(0, mask.size() - 2), name);
  return false;
}

std::string_view FileStem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::optional<int> StandardOptions(int argc, char** argv, std::string_view program, std::string_view usage) {
  if (argc != 2) return std::nullopt;
  const std::string_view arg = argv[1];
  if (arg == "--help") {
    // A string_view need not end in a NUL, so the length is passed as the precision, which printf
    // takes as an int.
    std::printf("%.*s\n", static_cast<int>(usage.size()), usage.data());
  } else if (arg == "--version") {
    std::printf("%.*s %s\n", static_cast<int>(program.size()), program.data(), BBS_VERSION);
  } else {
    return std::nullopt;
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace bbs
