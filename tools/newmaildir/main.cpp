// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/system_platform.h"
#include "tools/newmaildir/newmaildir.h"

// Options are left to RunNewmaildir, which parses them itself before it asks anything.
int main(int argc, char** argv) {
  return bbs::RunOnSystem([&](bbs::Platform& p) { return bbs::RunNewmaildir(p, bbs::Params(argc, argv)); });
}
