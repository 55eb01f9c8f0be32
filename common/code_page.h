// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The BBS's texts are in code page 437, the DOS code page of its time. They
// are decoded by the system's own converter: iconv on POSIX
// (posix_code_page.cpp), MultiByteToWideChar on Windows (win_code_page.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bbs {

// `bytes` of code page 437 as UTF-8: "\x81" gives "ü", "\xC4" "─". Bytes 0 to
// 127 are ASCII, control bytes included. Nothing where the system has no
// converter for the code page.
std::optional<std::string> Utf8FromCp437(std::string_view bytes);

}  // namespace bbs
