// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/system_platform.h"
#include "tools/fwdconv/fwdconv.h"

int main(int argc, char** argv) {
  // The lambda holds argc and argv by reference, so it must run before main returns.
  return bbs::RunOnSystem([&](bbs::Platform& p) { return bbs::RunFwdconv(p, bbs::Params(argc, argv)); });
}
