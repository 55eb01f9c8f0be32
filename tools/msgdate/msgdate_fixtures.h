// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// For msgdate's tests: header images of random bytes with a chosen date, for
// the in-process and the real-program tests alike.
#pragma once

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "datafiles/msgrec.h"

namespace bbs::testing {

inline constexpr std::size_t kDate = 58;  // offset of MSGDATE's length byte

// A header of random bytes (lengths of every field included) with the given date.
// The layout guard rightly takes such a file for no header file at all, so the
// runs on them pass --force: these tests are about the date rule, whatever
// the other bytes are.
inline std::string Header(std::mt19937& random, std::string_view date, int length_byte = -1) {
  std::string image(MSGREC::kSize, '\0');
  for (auto& c : image) c = static_cast<char>(random());
  image[kDate] = static_cast<char>(length_byte >= 0 ? length_byte : static_cast<int>(date.size()));
  std::memcpy(image.data() + kDate + 1, date.data(), date.size());
  return image;
}

// The image with MSGDATE set to `date`; the bytes behind it stay.
inline std::string WithDate(std::string image, std::string_view date) {
  image[kDate] = static_cast<char>(date.size());
  std::memcpy(image.data() + kDate + 1, date.data(), date.size());
  return image;
}

}  // namespace bbs::testing
