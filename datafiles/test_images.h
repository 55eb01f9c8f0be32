// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// For tests: record images put together byte by byte at the layouts' offsets,
// independently of the codecs, so that a test can check the codecs against them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bbs::testing {

// Writes a string field at `offset`: the length byte (the text's length unless
// `length` is given) and the text; the bytes behind it stay as they are.
inline void PutField(std::string& image, std::size_t offset, std::string_view text, int length = -1) {
  image[offset] = static_cast<char>(length < 0 ? text.size() : static_cast<std::size_t>(length));
  image.replace(offset + 1, text.size(), text);
}

inline void PutLong(std::string& image, std::size_t offset, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<char>(v >> (8 * i));
}

struct UserFields {
  std::string call;
  std::string name;
  std::uint8_t type = 0;
  std::string ucount;  // not in the 2.80 layout
  std::string mybbs;
  std::int32_t liststatus = 0;
  std::string time;
  std::string date;
  std::array<std::uint8_t, 5> kinds{};
  std::string zip;  // only in the ZIP layout
};

// `fill` is the byte every position not written holds (behind the values too).
inline std::string UserImage280(const UserFields& f, char fill = 0) {
  std::string image(73, fill);
  PutField(image, 0, f.call);
  PutField(image, 7, f.name);
  image[41] = static_cast<char>(f.type);
  PutField(image, 42, f.mybbs);
  PutLong(image, 49, f.liststatus);
  PutField(image, 53, f.time);
  PutField(image, 59, f.date);
  for (int i = 0; i < 5; ++i) image[68 + i] = static_cast<char>(f.kinds[i]);
  return image;
}

inline std::string UserImage3(const UserFields& f, char fill = 0) {
  std::string image(96, fill);
  PutField(image, 0, f.call);
  PutField(image, 7, f.name);
  image[41] = static_cast<char>(f.type);
  PutField(image, 42, f.ucount);
  PutField(image, 46, f.mybbs);
  PutLong(image, 72, f.liststatus);
  PutField(image, 76, f.time);
  PutField(image, 82, f.date);
  for (int i = 0; i < 5; ++i) image[91 + i] = static_cast<char>(f.kinds[i]);
  return image;
}

inline std::string UserImageZip(const UserFields& f, char fill = 0) {
  std::string image = UserImage3(f, fill) + std::string(13, fill);
  PutField(image, 96, f.zip);
  return image;
}

struct MsgFields {
  std::int32_t num = 0;
  std::string type;
  std::string status;
  std::int32_t length = 0;
  std::string to;
  std::string bbs;
  std::string from;
  std::string time;
  std::string date;
  std::string title;
  std::string tag;
  std::uint8_t byte = 0;
};

inline std::string MsgImage280(const MsgFields& f, char fill = 0) {
  std::string image(156, fill);
  PutLong(image, 0, f.num);
  PutField(image, 4, f.type);
  PutField(image, 6, f.status);
  PutLong(image, 8, f.length);
  PutField(image, 12, f.to);
  PutField(image, 19, f.bbs);
  PutField(image, 26, f.from);
  PutField(image, 33, f.time);
  PutField(image, 39, f.date);
  PutField(image, 48, f.title);
  PutField(image, 129, f.tag);
  image[155] = static_cast<char>(f.byte);
  return image;
}

inline std::string MsgImage3(const MsgFields& f, char fill = 0) {
  std::string image(162, fill);
  PutLong(image, 0, f.num);
  PutField(image, 4, f.type);
  PutField(image, 6, f.status);
  PutLong(image, 8, f.length);
  PutField(image, 12, f.to);
  PutField(image, 19, f.bbs);
  PutField(image, 45, f.from);
  PutField(image, 52, f.time);
  PutField(image, 58, f.date);
  PutField(image, 67, f.title);
  PutField(image, 148, f.tag);
  image[161] = static_cast<char>(f.byte);
  return image;
}

}  // namespace bbs::testing
