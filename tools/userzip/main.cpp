/*
 * Lets the shared option handler go first, since it may end the program with a status of its own;
 * otherwise the conversion runs on the POSIX platform and its status becomes the exit status.
 */
#include "common/posix_platform.h"
#include "common/text.h"
#include "tools/userzip/userzip.h"

namespace {

constexpr const char* kUsage =
    "Usage: userzip\n"
    "Run in the BBS directory. Widens every record of user.fil (3.xx layout,\n"
    "96 bytes) by a ZIP field (109 bytes), by way of the scratch file user.bak.";

}  // namespace

int main(int argc, char** argv) {
  if (auto status = bbs::StandardOptions(argc, argv, "userzip", kUsage)) return *status;
  return bbs::RunOnPosix([&](bbs::Platform& p) { return bbs::RunUserzip(p, bbs::Params(argc, argv)); });
}
