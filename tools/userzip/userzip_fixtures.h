// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// For userzip's tests: 3.xx user records with junk behind their values, the
// ZIP records they must become, and the run-time error report, for the
// in-process and the real-program tests alike.
#pragma once

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>

#include "datafiles/test_images.h"

namespace bbs::testing {

// User i of a test file; every byte value turns up in the character fields
// across a few hundred users, and LISTSTATUS runs through negative values.
inline UserFields User(int i) {
  UserFields f;
  f.call = "DL" + std::to_string(i % 10000);
  f.name = "User number " + std::to_string(i);
  f.type = static_cast<std::uint8_t>(i * 7);
  f.ucount = std::to_string(i % 1000);
  f.mybbs = i % 2 ? "DB0ABC.#NRW.DEU.EU" : "";
  f.liststatus = i % 3 ? -i : i * 100003;
  f.time = "12:" + std::to_string(10 + i % 50);
  f.date = "01.02.93";
  for (int k = 0; k < 5; ++k) f.kinds[k] = static_cast<std::uint8_t>(i + k * 51);
  f.zip = " ";
  return f;
}

// Old records carry junk behind their values; new ones must have zeros there.
inline std::string OldFile(int n) {
  std::string data;
  for (int i = 0; i < n; ++i) data += testing::UserImage3(User(i), '\xEE');
  return data;
}

inline std::string NewFile(int n) {
  std::string data;
  for (int i = 0; i < n; ++i) data += testing::UserImageZip(User(i));
  return data;
}

// The run-time error report for `code`, and nothing else.
inline bool IsReport(const std::string& output, int code) {
  char number[4];
  std::snprintf(number, sizeof number, "%03d", code);
  return std::regex_match(output, std::regex(std::string("Runtime error ") + number + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
}

}  // namespace bbs::testing
