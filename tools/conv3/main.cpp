#include "common/posix_platform.h"
#include "common/text.h"
#include "tools/conv3/conv3.h"

namespace {

constexpr const char* kUsage =
    "Usage: conv3\n"
    "Run once in the BBS directory. Converts bbs.msg and user.fil from the\n"
    "v2.80 layouts to the v3.xx layouts, after asking for confirmation.";

}  // namespace

int main(int argc, char** argv) {
  if (auto status = bbs::StandardOptions(argc, argv, "conv3", kUsage)) return *status;
  return bbs::RunOnPosix([&](bbs::Platform& p) { return bbs::RunConv3(p, bbs::Params(argc, argv)); });
}
