// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include <windows.h>

#include "common/code_page.h"
#include "common/win_platform.h"

namespace bbs {

std::optional<std::string> Utf8FromCp437(std::string_view bytes) {
  // MultiByteToWideChar fails on a length of zero, so empty text would otherwise come back as
  // nullopt.
  if (bytes.empty()) return std::string();
  const int size = static_cast<int>(bytes.size());
  // This first call only measures; the explicit length keeps a terminator out of the count.
  const int n = ::MultiByteToWideChar(437, 0, bytes.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(437, 0, bytes.data(), size, wide.data(), n);
  return Utf8Name(wide);
}

}  // namespace bbs
