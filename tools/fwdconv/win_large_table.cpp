// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The large table on Windows: a region of its own from VirtualAlloc, whose
// pages become resident as they are written. Large pages need a privilege
// that a sysop's account does not have, so none are asked for.
#include <windows.h>

#include "tools/fwdconv/large_table.h"

namespace bbs {

bool LargeBlock::Allocate(std::size_t bytes) {
  Free();
  if (bytes == 0) bytes = 1;
  void* raw = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (raw == nullptr) return false;
  data_ = raw;
  mapped_ = bytes;
  return true;
}

void LargeBlock::Free() {
  if (data_) ::VirtualFree(data_, 0, MEM_RELEASE);
  data_ = nullptr;
  mapped_ = 0;
}

}  // namespace bbs
