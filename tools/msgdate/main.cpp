/*
 * Runs the date conversion as a POSIX program: StandardOptions sees the arguments first, and a
 * status from it ends the process before RunMsgdate is reached.
 */
#include "common/posix_platform.h"
#include "common/text.h"
#include "tools/msgdate/msgdate.h"

int main(int argc, char** argv) {
  constexpr const char* usage =
      "Usage: msgdate\n"
      "Run in the BBS directory. Rewrites \"bbs.msg\" (3.xx headers) through \"msg.bak\",\n"
      "appending the current year's last two digits to every date shorter than 5 characters.";
  if (auto status = bbs::StandardOptions(argc, argv, "msgdate", usage)) return *status;
  return bbs::RunOnPosix([&](bbs::Platform& p) { return bbs::RunMsgdate(p, bbs::Params(argc, argv)); });
}
