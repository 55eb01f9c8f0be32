// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include <cstdio>
#include <string>

#include "common/system_platform.h"
#include "common/text.h"
#include "tools/bbsinspect/bbsinspect.h"

int main(int argc, char** argv) {
  if (auto status = bbs::StandardOptions(argc, argv, "bbsinspect", bbs::kBbsinspectUsage)) return *status;
  // Standard error, one whole line at a time.
  const bbs::ErrorLines errors = [](std::string_view line) {
    const std::string text = std::string(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
  return bbs::RunOnSystem([&](bbs::Platform& p) { return bbs::RunBbsinspect(p, bbs::Params(argc, argv), errors); });
}
