// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// For newmaildir's tests: the console dialogue, for the in-process and the
// real-program tests alike.
#pragma once

#include <string>
#include <string_view>

namespace bbs::testing {

inline const std::string kAskNumber = "Give the desired last msg number.";
inline const std::string kAskDirectory = "Give the name of your mail directory.";

inline std::string Dialogue(std::string_view number, std::string_view directory, std::string_view result) {
  return kAskNumber + std::string(number) + "\r\n" + kAskDirectory + std::string(directory) + "\r\n" +
         std::string(result) + "\r\n";
}

}  // namespace bbs::testing
