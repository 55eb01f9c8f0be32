// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/system_platform.h"
#include "tools/conv3/conv3.h"

// Runs RunConv3 on the platform that RunOnSystem supplies, whose result becomes the exit status.
int main(int argc, char** argv) {
  return bbs::RunOnSystem([&](bbs::Platform& p) { return bbs::RunConv3(p, bbs::Params(argc, argv)); });
}
