#include "common/posix_platform.h"
#include "common/text.h"
#include "tools/newmaildir/newmaildir.h"

int main(int argc, char** argv) {
  constexpr const char* usage =
      "Usage: newmaildir\n"
      "Run in the BBS directory. Asks for the last message number and the mail directory\n"
      "(ending in \"/\"), creates the empty marker file <directory><number>.kld and a new\n"
      "\"bbs.msg\" with two header records.";
  if (auto status = bbs::StandardOptions(argc, argv, "newmaildir", usage)) return *status;
  return bbs::RunOnPosix([&](bbs::Platform& p) { return bbs::RunNewmaildir(p, bbs::Params(argc, argv)); });
}
