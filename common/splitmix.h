// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// splitmix64: small, fast and the same on every platform (the standard
// library's distributions are not), for generated data that must come out
// byte for byte the same from the same seed.
#pragma once

#include <cstdint>

namespace bbs {

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 to n - 1.
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(((Next() >> 32) * n) >> 32); }
  // True for about p draws in 100.
  bool Percent(std::uint32_t p) { return Below(100) < p; }

 private:
  std::uint64_t state_;
};

}  // namespace bbs
