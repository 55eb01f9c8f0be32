// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Text helpers shared by the programs: parameters, number parsing, case rules
// and DOS name masks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bbs {

// Parameters as the system hands them over (the shell has split the command
// line); a parameter beyond the last one reads as an empty string. Index 1 is
// the first parameter, as on the command line.
class Params {
 public:
  Params() = default;
  Params(int argc, char** argv);  // argv[0] is the program and not a parameter
  explicit Params(std::vector<std::string> args) : args_(std::move(args)) {}
  std::string_view operator[](std::size_t i) const;  // 1-based
  std::size_t count() const { return args_.size(); }

 private:
  std::vector<std::string> args_;
};

// The parameters of a whole Windows command line, as a sysop writes it in a
// batch file or the BBS's configuration: split at characters of code 32 or
// less outside double quotes; a double quote opens or closes a quoted part
// and is dropped ("" is an empty parameter). A backslash is an ordinary
// character, except that backslashes right before a double quote stand two
// for one, a single one left over kept: "C:\My BBS\" and "C:\My BBS\\" both
// give C:\My BBS\, where the C run-time would take the \" for a quote. The
// first word, the program, is not a parameter.
std::vector<std::string> SplitCommandLine(std::string_view line);

struct ParsedNumber {
  std::int32_t value = 0;
  // 0 when the text is a valid number, else the 1-based position of the
  // offending character (1 for an empty text); value is then 0.
  std::size_t error_position = 0;
  bool ok() const { return error_position == 0; }
};

// Leading blanks, an optional sign, then decimal digits or "$" and hex digits;
// nothing may follow, and the value must fit in 32 signed bits.
ParsedNumber ParseNumber(std::string_view text);

// Upper-casing changes a to z only.
inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string UpperAscii(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// A DOS search mask ("*.*", "*.fwd", "A?.TXT") against one name, without
// regard to case. "*.*" matches every name, one without a dot included.
bool MatchesMask(std::string_view mask, std::string_view name);

// The name's text before its final "." (the whole name when it has none).
std::string_view FileStem(std::string_view name);

// A sole --help or --version: writes the usage or the version to standard
// output and gives the status 0 to end with; otherwise nothing.
std::optional<int> StandardOptions(int argc, char** argv, std::string_view program, std::string_view usage);

}  // namespace bbs
