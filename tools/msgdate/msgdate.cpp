// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "tools/msgdate/msgdate.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/errors.h"
#include "common/progress.h"
#include "common/read_ahead.h"
#include "common/record_file.h"
#include "common/record_in_place.h"
#include "common/tool.h"
#include "datafiles/input_guard.h"
#include "datafiles/msgrec.h"

namespace bbs {

namespace {

constexpr std::uint16_t kModule = 0x0002;
constexpr Location kBanner = At(kModule, 1);
constexpr Location kCreateScratch = At(kModule, 2);
constexpr Location kOpenHeaders = At(kModule, 3);
constexpr Location kEndTest = At(kModule, 4);
constexpr Location kReadRecord = At(kModule, 5);
constexpr Location kWriteRecord = At(kModule, 6);
constexpr Location kSyncScratch = At(kModule, 7);
constexpr Location kCloseScratch = At(kModule, 8);
constexpr Location kReplace = At(kModule, 10);
constexpr Location kLockDirectory = At(kModule, 11);

constexpr std::string_view kScratch = "msg.bak";
constexpr std::string_view kHeaders = "bbs.msg";

}  // namespace

const ToolInfo kMsgdateTool = {
    "msgdate",
    "Usage: msgdate [--force] [--no-backup]\n"
    "Run in the BBS directory. Rewrites \"bbs.msg\" (3.xx headers) through \"msg.bak\",\n"
    "appending the current year's last two digits to every date shorter than 5 characters.\n"
    "It first checks that \"bbs.msg\" holds 3.xx headers and refuses (status 65) a file that\n"
    "clearly holds another layout; --force converts without that check.\n"
    "The old file is kept as bbs.msg.v3-short-dates (then .2 and so on); renaming it\n"
    "back undoes the run. --no-backup keeps none.\n"
    "Status: 0 done, 64 wrong arguments, 65 wrong layout, 75 directory or file in use,\n"
    "77 not the files' owner (run it as the owner),\n"
    "255 interrupted (bbs.msg whole), else the number of the run-time error.\n",
    true,
};

ShortString<4> YearSuffix(int year) {
  const std::string text = std::to_string(year);
  return ShortString<4>(std::string_view(text).substr(std::min<std::size_t>(2, text.size())));
}

int RunMsgdate(Platform& platform, const Params& params) {
  Console& console = *platform.console;
  FileSystem& fs = *platform.fs;
  RunReport report(kMsgdateTool.program);
  report.SetStopState("bbs.msg is unchanged");
  report.WatchStops(platform.interrupts);
  return RunProgram(console, &fs, report, [&] {
    ToolOptions options;
    if (const auto end = ParseToolOptions(console, params, kMsgdateTool, &options)) return *end;
    const auto run_lock = TakeRunLock(fs, kLockDirectory, &console, kMsgdateTool.program);
    // A sysop's link at "bbs.msg" stays: the file it leads to is converted.
    const FollowedName followed = FollowLink(fs, kHeaders, kScratch, kOpenHeaders);
    const std::string& headers_path = followed.path;
    const std::string& scratch_path = followed.scratch;
    Check(console.ClearScreen(), kBanner);
    WriteLineNow(console, "Conversion of MSG file from v2.50 to v2.80.", kBanner);
    // The guard judges the header file through the descriptor that the
    // conversion reads, opened once; where that opening failed, it reads the
    // file on its own, so that a failure ends the run as it always did.
    RecordFile headers(MSGREC::kSize);
    const int opened = headers.Open(fs, headers_path);
    if (!options.force) {
      const std::initializer_list<GuardAdvice> advice = {
          {&layouts::kMSGREC280, "run conv3 first, which converts them to 3.xx headers"}};
      if (opened == 0) {
        GuardInput(*headers.file(), headers_path, layouts::kMSGREC, advice, kMsgdateTool.program, kOpenHeaders);
      } else {
        GuardInput(fs, headers_path, layouts::kMSGREC, advice, kMsgdateTool.program, kOpenHeaders);
      }
    }

    const ShortString<4> suffix = YearSuffix(platform.clock->Today().year);

    // The scratch file comes before a failed opening of the header file is
    // reported: without the guard, a missing header file leaves it empty, as
    // it always did.
    report.SetState("bbs.msg is unchanged");
    RecordFile scratch(MSGREC::kSize);
    ClaimScratch(fs, {scratch_path}, kMsgdateTool.program, kCreateScratch);
    report.AddScratch(std::string(scratch_path));
    Check(scratch.Create(fs, scratch_path, OpenMode::kCreatePrivate), kCreateScratch, scratch_path);
    Check(opened, kOpenHeaders, headers_path);
    WatchedFile old;
    WatchOldFile(fs, headers, headers_path, scratch_path, &old, kOpenHeaders);
    PrepareScratch(fs, scratch, scratch_path, old, headers.file(), {scratch_path}, kMsgdateTool.program, kCreateScratch);

    std::uint64_t total = 0;
    Check(headers.Count(&total), kOpenHeaders, headers_path);
    ProgressLine progress(console, platform.clock);
    progress.StartFile(headers_path, total, "headers");
    report.SetState("every whole header is converted in msg.bak; bbs.msg is unchanged");
    // Only a short date changes a record, and only in its MSGDATE field: every
    // other byte goes out as it came, so only that field is decoded.
    decltype(MSGREC::MSGDATE) date;
    const auto lengthen = [&](std::uint8_t* image) {
      if (image[MSGREC::At::MSGDATE] < 5) {
        date.Decode(image + MSGREC::At::MSGDATE);
        date.Append(suffix.value());
        date.Encode(image + MSGREC::At::MSGDATE);
      }
    };
    ConvertInPlaceOn(platform.cpus, headers, scratch, {kEndTest, kReadRecord, kWriteRecord, headers_path, scratch_path}, lengthen, &progress);
    progress.Clear();
    report.SetState("bbs.msg is unchanged");

    // The new file is durable, and has the old one's mode and owner, before
    // it takes the old one's name in one step.
    // A forced run keeps the file under a name that says what it held.
    std::string kind(backup_kinds::kMsgdate);
    if (options.force && !options.no_backup) {
      if (int e = HeldBackupKind(fs, kHeaders, layouts::kMSGREC, backup_kinds::kMsgdate, &kind))
        RaiseRuntimeError(e, kOpenHeaders, kHeaders);
    }
    CommitReplacements(platform, report, kMsgdateTool.program,
                       {{&scratch, scratch_path, &old, &headers, {kSyncScratch, kCloseScratch, kReplace},
                         "bbs.msg holds the converted headers", kind,
                         [&](const std::uint8_t* old_image, std::uint8_t* image) {
                           std::memcpy(image, old_image, MSGREC::kSize);
                           lengthen(image);
                         }}},
                       "bbs.msg is unchanged; the converted headers are in msg.bak", !options.no_backup);
    return 0;
  });
}

}  // namespace bbs
