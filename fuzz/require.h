// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// A property of a fuzz target; a violated one aborts, which the fuzzer and
// the seed replay both take as a failure.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_REQUIRE(condition)                                                       \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (false)
