#include "tools/userzip/userzip.h"

#include "common/errors.h"
#include "common/record_file.h"
#include "datafiles/userrec.h"

namespace bbs {

namespace {

constexpr Location kModule = Location{0x0C50} << 16;

enum Step : Location {
  kCreateScratch = 1,
  kOpenUsers,
  kEndTest,
  kReadUser,
  kWriteUser,
  kSyncScratch,
  kCloseUsers,
  kCloseScratch,
  kReplaceUsers,
  kWriteDone,
  kFlushDone,
};

constexpr Location At(Step step) { return kModule | step; }

}  // namespace

int RunUserzip(Platform& platform, const Params& /*params*/) {
  Console& console = *platform.console;
  return RunProgram(console, [&] {
    FileSystem& fs = *platform.fs;
    RecordFile users(USERREC::kSize);     // "user.fil", only read, though opened for writing
    RecordFile scratch(USER_REC::kSize);  // "user.bak", the converted file as far as it got

    // A failed run leaves the records converted so far in "user.bak": a
    // record file writes out its buffer when it is dropped.
    Check(scratch.Create(fs, "user.bak"), At(kCreateScratch));
    Check(users.Open(fs, "user.fil"), At(kOpenUsers));
    ConvertRecords<ISO>(users, scratch, {At(kEndTest), At(kReadUser), At(kWriteUser)});
    // The old file goes only once the new one is complete on disk, and in one
    // step, so that "user.fil" always names a whole user file.
    Check(scratch.Sync(), At(kSyncScratch));
    Check(users.Close(), At(kCloseUsers));
    Check(scratch.Close(), At(kCloseScratch));
    Check(fs.Replace("user.bak", "user.fil"), At(kReplaceUsers));

    Check(console.Write("Conversion finished..."), At(kWriteDone));
    Check(console.Flush(), At(kFlushDone));
    return 0;
  });
}

}  // namespace bbs
