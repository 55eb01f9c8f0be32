// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// For conv3's tests: 2.80 records with junk behind their values, the 3.xx
// records they must become, and the dialogue, for the in-process and the
// real-program tests alike.
#pragma once

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>

#include "datafiles/test_images.h"

namespace bbs::testing {

// Header i of a test file. MSGBBS holds its full six characters and the tag
// area up to 20, so both conversions of width show in every file.
inline MsgFields Header(int i) {
  MsgFields f;
  f.num = 1000 + i;
  f.type = i % 2 ? "P" : "B";
  f.status = i % 3 ? "N" : "K";
  f.length = i * 311 - 5000;
  f.to = "DL" + std::to_string(i % 1000);
  f.bbs = "DB0" + std::string(3, static_cast<char>('A' + i % 26));
  f.from = "DK9XYZ";
  f.time = "08:15";
  f.date = "24.12.93";
  f.title = "Title of message " + std::to_string(i);
  f.tag = std::string(i % 21, static_cast<char>('a' + i % 26));
  f.byte = static_cast<std::uint8_t>(i * 13);
  return f;
}

inline MsgFields ConvertedHeader(int i) {
  MsgFields f = Header(i);
  if (f.tag.size() > 12) f.tag.resize(12);
  return f;
}

inline UserFields User280(int i) {
  UserFields f;
  f.call = "DL" + std::to_string(i % 10000);
  f.name = "User number " + std::to_string(i);
  f.type = static_cast<std::uint8_t>(i * 7);
  f.mybbs = i % 2 ? "DB0ABC" : "";
  f.liststatus = i % 3 ? -i : i * 100003;
  f.time = "12:" + std::to_string(10 + i % 50);
  f.date = "01.02.93";
  for (int k = 0; k < 5; ++k) f.kinds[k] = static_cast<std::uint8_t>(i + k * 51);
  return f;
}

inline UserFields ConvertedUser(int i) {
  UserFields f = User280(i);
  f.ucount = "1";
  return f;
}

// Old records carry junk behind their values; new ones must have zeros there.
inline std::string OldMessages(int n) {
  std::string data;
  for (int i = 0; i < n; ++i) data += testing::MsgImage280(Header(i), '\xEE');
  return data;
}
inline std::string NewMessages(int n) {
  std::string data;
  for (int i = 0; i < n; ++i) data += testing::MsgImage3(ConvertedHeader(i));
  return data;
}
inline std::string OldUsers(int n) {
  std::string data;
  for (int i = 0; i < n; ++i) data += testing::UserImage280(User280(i), '\xEE');
  return data;
}
inline std::string NewUsers(int n) {
  std::string data;
  for (int i = 0; i < n; ++i) data += testing::UserImage3(ConvertedUser(i));
  return data;
}

inline const std::string kWarning =
    "This program will convert your files from v2.80 to v3.xx format.\r\n"
    "You have to run,only once,else you are going to loose your files.\r\n"
    "You should better make a back up copy of ur current files,in case\r\n"
    "of an accident.\r\n"
    "Proceed ? (Y/N)\r\n";
inline const std::string kFinished = "\aConversion finished.\r\n";

inline bool IsReport(const std::string& output, int code) {
  char number[4];
  std::snprintf(number, sizeof number, "%03d", code);
  return std::regex_match(output, std::regex(std::string("Runtime error ") + number + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
}

}  // namespace bbs::testing
