#include "common/posix_platform.h"
#include "common/text.h"
#include "tools/fwdconv/fwdconv.h"

namespace {

constexpr const char* kUsage =
    "Usage: fwdconv\n"
    "Converts the forward queue files *.fwd of the current directory from the\n"
    "2.50 layout to the 2.80 layout, looking each message up in bbs.msg.\n"
    "Each old file is kept as <name>.OLD. Asks before it changes anything.";

}  // namespace

int main(int argc, char** argv) {
  if (auto status = bbs::StandardOptions(argc, argv, "fwdconv", kUsage)) return *status;
  return bbs::RunOnPosix([&](bbs::Platform& p) { return bbs::RunFwdconv(p, bbs::Params(argc, argv)); });
}
