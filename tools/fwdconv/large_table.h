// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Memory for one large table that is probed at random (an index of a whole
// file): mapped on its own, at a 2 MiB boundary, and marked for huge pages
// where the system offers them, so that probes far apart cost no TLB miss.
// One smaller than a huge page comes from the heap (POSIX). Only the pages
// written are resident, as with any allocation.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

namespace bbs {

class LargeBlock {
 public:
  LargeBlock() = default;
  ~LargeBlock() { Free(); }
  LargeBlock(const LargeBlock&) = delete;
  LargeBlock& operator=(const LargeBlock&) = delete;

  // Room for `bytes` bytes, contents undefined; false when there is no memory.
  bool Allocate(std::size_t bytes);
  void Free();
  void* data() const { return data_; }

 private:
  void* data_ = nullptr;
  std::size_t mapped_ = 0;  // 0: none, or (POSIX) from the heap
};

// `count` elements of a trivial type, left uninitialised: every one is written
// before it is read.
template <typename T>
class LargeTable {
  static_assert(std::is_trivial_v<T>);

 public:
  bool Allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) return false;
    return block_.Allocate(count * sizeof(T));
  }
  void Free() { block_.Free(); }
  T* data() const { return std::launder(static_cast<T*>(block_.data())); }
  T& operator[](std::size_t i) const { return data()[i]; }

 private:
  LargeBlock block_;
};

}  // namespace bbs
