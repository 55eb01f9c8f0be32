#include "tools/conv3/conv3.h"

#include <string_view>

#include "common/errors.h"
#include "common/record_file.h"
#include "datafiles/msgconv.h"
#include "datafiles/userrec.h"

namespace bbs {

namespace {

constexpr Location kModule = Location{0x0C30} << 16;

enum Step : Location {
  kWarning = 1,
  kCreateMessageScratch,
  kCreateUserScratch,
  kMessageEndTest,
  kReadMessage,
  kWriteMessage,
  kUserEndTest,
  kReadUser,
  kWriteUser,
  kCloseMessages,
  kSyncMessageScratch,
  kCloseMessageScratch,
  kCloseUsers,
  kSyncUserScratch,
  kCloseUserScratch,
  kReplaceMessages,
  kReplaceUsers,
  kNotFound,
  kDone,
};

constexpr Location At(Step step) { return kModule | step; }

constexpr std::string_view kWarningLines[] = {
    "This program will convert your files from v2.80 to v3.xx format.",
    "You have to run,only once,else you are going to loose your files.",
    "You should better make a back up copy of ur current files,in case",
    "of an accident.",
    "Proceed ? (Y/N)",
};

void WriteLine(Console& console, std::string_view text, Step step) {
  Check(console.Write(text), At(step));
  Check(console.Write("\r\n"), At(step));
}

void NotFound(Console& console, std::string_view message) {
  Check(console.ClearScreen(), At(kNotFound));
  WriteLine(console, message, kNotFound);
}

}  // namespace

int RunConv3(Platform& platform, const Params& /*params*/) {
  Console& console = *platform.console;
  return RunProgram(console, [&] {
    FileSystem& fs = *platform.fs;
    Check(console.ClearScreen(), At(kWarning));
    for (std::string_view line : kWarningLines) WriteLine(console, line, kWarning);
    char key = 0;
    if (!console.ReadKey(&key) || UpperAscii(key) != 'Y') return 0;

    RecordFile messages(MSGREC280::kSize);
    RecordFile users(USERREC280::kSize);
    RecordFile message_scratch(MSGREC::kSize);
    RecordFile user_scratch(USERREC::kSize);
    if (messages.Open(fs, "bbs.msg") != 0) {
      NotFound(console, "BBS.MSG file not found.");
      return 0;
    }
    if (users.Open(fs, "user.fil") != 0) {
      NotFound(console, "USER.FIL file not found.");
      return 0;
    }
    // A failed run leaves what was converted so far in the scratch files: a
    // record file writes out its buffer when it is dropped.
    Check(message_scratch.Create(fs, "backup.bak"), At(kCreateMessageScratch));
    Check(user_scratch.Create(fs, "backup.fil"), At(kCreateUserScratch));
    ConvertRecords<CONVMSG280>(messages, message_scratch, {At(kMessageEndTest), At(kReadMessage), At(kWriteMessage)});
    ConvertRecords<CONVUSER280>(users, user_scratch, {At(kUserEndTest), At(kReadUser), At(kWriteUser)});

    // Neither old file goes before both new ones are complete on disk; each is
    // then put in place in one step, under the spelling the old file had.
    Check(messages.Close(), At(kCloseMessages));
    Check(message_scratch.Sync(), At(kSyncMessageScratch));
    Check(message_scratch.Close(), At(kCloseMessageScratch));
    Check(users.Close(), At(kCloseUsers));
    Check(user_scratch.Sync(), At(kSyncUserScratch));
    Check(user_scratch.Close(), At(kCloseUserScratch));
    Check(fs.Replace("backup.bak", "bbs.msg"), At(kReplaceMessages));
    Check(fs.Replace("backup.fil", "user.fil"), At(kReplaceUsers));

    WriteLine(console, "\aConversion finished.", kDone);
    Check(console.Flush(), At(kDone));
    return 0;
  });
}

}  // namespace bbs
