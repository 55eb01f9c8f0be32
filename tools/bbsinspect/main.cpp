#include "common/system_platform.h"
#include "common/text.h"
#include "tools/bbsinspect/bbsinspect.h"

int main(int argc, char** argv) {
  if (auto status = bbs::StandardOptions(argc, argv, "bbsinspect", bbs::kBbsinspectUsage)) return *status;
  return bbs::RunOnSystem([&](bbs::Platform& p) { return bbs::RunBbsinspect(p, bbs::Params(argc, argv)); });
}
