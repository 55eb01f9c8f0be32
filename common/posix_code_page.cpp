// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include <iconv.h>

#include "common/code_page.h"

namespace bbs {

std::optional<std::string> Utf8FromCp437(std::string_view bytes) {
  // One converter for the run: iconv_open loads the system's table once.
  static const iconv_t converter = ::iconv_open("UTF-8", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::string out(bytes.size() * 3, '\0');  // no character of the code page takes more than 3 bytes
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* to = out.data();
  std::size_t out_left = out.size();
  if (::iconv(converter, &in, &in_left, &to, &out_left) == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace bbs
