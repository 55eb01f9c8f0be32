// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "tools/fwdconv/large_table.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace bbs {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}

bool LargeBlock::Allocate(std::size_t bytes) {
  Free();
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (bytes == 0) bytes = 1;
  // A table smaller than a huge page gains nothing from one: the heap's
  // memory costs no system call of its own.
  if (bytes < kHugePage) {
    data_ = std::malloc(bytes);
    return data_ != nullptr;
  }
  if (bytes > static_cast<std::size_t>(-1) - kHugePage - page) return false;
  const std::size_t length = (bytes + page - 1) / page * page;
  // Map a huge page more than needed, then give back what lies before the
  // first 2 MiB boundary and behind the table: the table keeps its exact size.
  void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return false;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + length + kHugePage;
  if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  data_ = reinterpret_cast<void*>(aligned);
  mapped_ = length;
#ifdef MADV_HUGEPAGE
  // Only a hint: without huge pages the table works the same, more slowly.
  madvise(data_, mapped_, MADV_HUGEPAGE);
#endif
  return true;
}

void LargeBlock::Free() {
  if (mapped_ != 0) {
    munmap(data_, mapped_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  mapped_ = 0;
}

}  // namespace bbs
