// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "tools/userzip/userzip.h"

#include "common/errors.h"
#include "common/progress.h"
#include "common/read_ahead.h"
#include "common/record_file.h"
#include "common/tool.h"
#include "datafiles/block_convert.h"
#include "datafiles/input_guard.h"
#include "datafiles/userrec.h"

namespace bbs {

namespace {

constexpr std::uint16_t kModule = 0x0C50;
constexpr Location kCreateScratch = At(kModule, 1);
constexpr Location kOpenUsers = At(kModule, 2);
constexpr Location kEndTest = At(kModule, 3);
constexpr Location kReadUser = At(kModule, 4);
constexpr Location kWriteUser = At(kModule, 5);
constexpr Location kSyncScratch = At(kModule, 6);
constexpr Location kCloseScratch = At(kModule, 8);
constexpr Location kReplaceUsers = At(kModule, 9);
constexpr Location kWriteDone = At(kModule, 10);
constexpr Location kFlushDone = At(kModule, 11);
constexpr Location kLockDirectory = At(kModule, 12);

constexpr std::string_view kUsers = "user.fil";
constexpr std::string_view kScratch = "user.bak";

}  // namespace

const ToolInfo kUserzipTool = {
    "userzip",
    "Usage: userzip [--force] [--no-backup]\n"
    "Run in the BBS directory. Widens every record of user.fil (3.xx layout,\n"
    "96 bytes) by a ZIP field (109 bytes), by way of the scratch file user.bak.\n"
    "It first checks that user.fil holds 3.xx user records and refuses (status 65)\n"
    "a file that clearly holds another layout, such as one converted already;\n"
    "--force converts without that check.\n"
    "The old file is kept as user.fil.v3 (then .v3.2 and so on); renaming it back\n"
    "undoes the run. --no-backup keeps none.\n"
    "Status: 0 done, 64 wrong arguments, 65 wrong layout, 75 directory or file in use,\n"
    "77 not the files' owner (run it as the owner),\n"
    "255 interrupted (user.fil whole), else the number of the run-time error.\n",
    true,
};

int RunUserzip(Platform& platform, const Params& params) {
  Console& console = *platform.console;
  FileSystem& fs = *platform.fs;
  RunReport report(kUserzipTool.program);
  report.SetStopState("user.fil is unchanged");
  report.WatchStops(platform.interrupts);
  return RunProgram(console, &fs, report, [&] {
    ToolOptions options;
    if (const auto end = ParseToolOptions(console, params, kUserzipTool, &options)) return *end;
    const auto run_lock = TakeRunLock(fs, kLockDirectory, &console, kUserzipTool.program);
    // A sysop's link at "user.fil" stays: the file it leads to is converted.
    const FollowedName followed = FollowLink(fs, kUsers, kScratch, kOpenUsers);
    const std::string& users_path = followed.path;
    const std::string& scratch_path = followed.scratch;
    RecordFile users(USERREC::kSize);  // "user.fil", only read, though opened for writing
    // The guard judges the user file through the descriptor that the
    // conversion reads, opened once; where that opening failed, it reads the
    // file on its own, so that a failure ends the run as it always did.
    const int opened = users.Open(fs, users_path);
    if (!options.force) {
      InputJudgement judgement;
      const int e = opened == 0 ? JudgeInput(*users.file(), layouts::kUSERREC, &judgement)
                                : JudgeInput(fs, users_path, layouts::kUSERREC, &judgement);
      if (e != 0) RaiseRuntimeError(e, kOpenUsers, users_path);
      // Converted already: the earlier run's backup brings the old file back.
      std::string undo;
      if (judgement.refuse) undo = RenameBackAdvice(fs, kUserzipTool.program, {users_path}, backup_kinds::kUserzip);
      if (!undo.empty()) undo.insert(0, "; ");
      RefuseWrongLayout(users_path, layouts::kUSERREC, judgement,
                        {{&layouts::kUSER_REC, "it has been converted already" + undo},
                         {&layouts::kUSERREC280, "run conv3 first, which converts them to 3.xx user records"}},
                        kUserzipTool.program);
    }

    report.SetState("user.fil is unchanged");
    RecordFile scratch(USER_REC::kSize);  // "user.bak", the converted file as far as it got

    // A failed run leaves the records converted so far in "user.bak": a
    // record file writes out its buffer when it is dropped.
    ClaimScratch(fs, {scratch_path}, kUserzipTool.program, kCreateScratch);
    report.AddScratch(std::string(scratch_path));
    Check(scratch.Create(fs, scratch_path, OpenMode::kCreatePrivate), kCreateScratch, scratch_path);
    Check(opened, kOpenUsers, users_path);
    WatchedFile old;
    WatchOldFile(fs, users, users_path, scratch_path, &old, kOpenUsers);
    PrepareScratch(fs, scratch, scratch_path, old, users.file(), {scratch_path}, kUserzipTool.program, kCreateScratch);
    std::uint64_t total = 0;
    Check(users.Count(&total), kOpenUsers, users_path);
    {
      ProgressLine progress(console, platform.clock);
      progress.StartFile(users_path, total, "users");
      report.SetState("every whole record is converted in user.bak; user.fil is unchanged");
      ConvertRecordsOn(platform.cpus, users, scratch, {kEndTest, kReadUser, kWriteUser, users_path, scratch_path},
                     [](const std::uint8_t* in, std::uint8_t* image) { ISOBlocks(in, image); }, &progress);
    }
    report.SetState("user.fil is unchanged");
    // The old file goes only once the new one is complete on disk, and in one
    // step, so that "user.fil" always names a whole user file; its mode and
    // owner stay those of the old one.
    // A forced run keeps the file under a name that says what it held.
    std::string kind(backup_kinds::kUserzip);
    if (options.force && !options.no_backup) {
      if (int e = HeldBackupKind(fs, kUsers, layouts::kUSERREC, backup_kinds::kUserzip, &kind))
        RaiseRuntimeError(e, kOpenUsers, kUsers);
    }
    CommitReplacements(platform, report, kUserzipTool.program,
                       {{&scratch, scratch_path, &old, &users, {kSyncScratch, kCloseScratch, kReplaceUsers},
                         "user.fil holds the converted records", kind,
                         [](const std::uint8_t* in, std::uint8_t* image) { ISO(in, image); }}},
                       "user.fil is unchanged; the converted records are in user.bak", !options.no_backup);

    Check(console.Write("Conversion finished..."), kWriteDone);
    Check(console.Flush(), kFlushDone);
    return 0;
  });
}

}  // namespace bbs
