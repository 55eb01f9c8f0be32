// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// For dirinfo's tests: the lines of a reply, put together as both the
// in-process and the real-program tests expect them.
#pragma once

#include <string>
#include <vector>

namespace bbs::testing {

inline std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out.append(line).append("\r\n");
  return out;
}

inline const std::string kDash = "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";
inline const std::string kAsciiHeading = "                -----Ascii Files-----";
inline const std::string kBinHeading = "                 -----Bin Files-----";

// H1 to H8 for the request "SP X < dl1abc" and the own call N0CALL.
inline std::string Header() {
  return Lines({"SP DL1ABC @ N0CALL < N0CALL", "REQUEST GENERAL DIR INFO", "", "",
                "Ascii and Bin files of N0CALL BBS..", "", kAsciiHeading, kDash});
}

}  // namespace bbs::testing
