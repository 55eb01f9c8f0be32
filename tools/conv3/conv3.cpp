// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "tools/conv3/conv3.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/progress.h"
#include "common/read_ahead.h"
#include "common/record_file.h"
#include "common/tool.h"
#include "datafiles/block_convert.h"
#include "datafiles/input_guard.h"
#include "datafiles/layout_guess.h"
#include "datafiles/msgconv.h"
#include "datafiles/userrec.h"

namespace bbs {

namespace {

constexpr std::uint16_t kModule = 0x0C30;
constexpr Location kWarning = At(kModule, 1);
constexpr Location kCreateMessageScratch = At(kModule, 2);
constexpr Location kCreateUserScratch = At(kModule, 3);
constexpr Location kMessageEndTest = At(kModule, 4);
constexpr Location kReadMessage = At(kModule, 5);
constexpr Location kWriteMessage = At(kModule, 6);
constexpr Location kUserEndTest = At(kModule, 7);
constexpr Location kReadUser = At(kModule, 8);
constexpr Location kWriteUser = At(kModule, 9);
constexpr Location kSyncMessageScratch = At(kModule, 11);
constexpr Location kCloseMessageScratch = At(kModule, 12);
constexpr Location kSyncUserScratch = At(kModule, 14);
constexpr Location kCloseUserScratch = At(kModule, 15);
constexpr Location kReplaceMessages = At(kModule, 16);
constexpr Location kReplaceUsers = At(kModule, 17);
constexpr Location kNotFound = At(kModule, 18);
constexpr Location kDone = At(kModule, 19);
constexpr Location kLockDirectory = At(kModule, 20);
constexpr Location kCheckLayout = At(kModule, 21);
constexpr Location kWatchMessages = At(kModule, 22);
constexpr Location kWatchUsers = At(kModule, 23);
constexpr Location kOpenMessages = At(kModule, 24);
constexpr Location kOpenUsers = At(kModule, 25);

constexpr std::string_view kMessages = "bbs.msg";
constexpr std::string_view kUsers = "user.fil";
constexpr std::string_view kMessageScratch = "backup.bak";
constexpr std::string_view kUserScratch = "backup.fil";

constexpr std::string_view kWarningLines[] = {
    "This program will convert your files from v2.80 to v3.xx format.",
    "You have to run,only once,else you are going to loose your files.",
    "You should better make a back up copy of ur current files,in case",
    "of an accident.",
    "Proceed ? (Y/N)",
};

// Only a missing file gets the program's own message (and status 0); a file
// that is there but cannot be opened is a failure like any other, so that a
// batch file does not carry on after it.
void OpenOld(FileSystem& fs, Console& console, RecordFile& file, std::string_view name, std::string_view message,
             Location where) {
  const int e = file.Open(fs, name);
  if (e == 0) return;
  if (e != err::kFileNotFound) RaiseRuntimeError(e, where, name);
  Check(console.ClearScreen(), kNotFound);
  WriteLineNow(console, message, kNotFound);
  Check(console.WriteError("conv3: " + std::string(name) +
                           " was not found here; nothing was changed. Run conv3 in the BBS directory, "
                           "where bbs.msg and user.fil are.\n"),
        kNotFound);
  EndProgram(0);
}

// Which of the two files this run converts.
struct Passes {
  bool messages = true;
  bool users = true;
};

// The same bytes from the start to the end.
int SameBytes(FileSystem& fs, std::string_view a, std::string_view b, bool* same) {
  *same = false;
  std::unique_ptr<File> x, y;
  if (int e = fs.Open(a, OpenMode::kRead, &x)) return e;
  if (int e = fs.Open(b, OpenMode::kRead, &y)) return e;
  std::vector<std::uint8_t> p(1 << 16), q(1 << 16);
  for (std::uint64_t at = 0;;) {
    std::size_t got_p = 0, got_q = 0;
    if (int e = x->ReadAt(at, p.data(), p.size(), &got_p)) return e;
    if (int e = y->ReadAt(at, q.data(), got_p == 0 ? 1 : got_p, &got_q)) return e;
    if (got_p != got_q || !std::equal(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(got_p), q.begin())) return 0;
    if (got_p == 0) break;
    at += got_p;
  }
  *same = true;
  return 0;
}

// Whether `name`, which the guard lets through as `old_layout` beside a file
// that is converted already, shows that it is still in the old layout: the
// guard alone cannot tell a sparse file (records of zeros, a few filled)
// whose size is a whole number of records of both layouts. Evidence is: the
// file is the one an earlier run kept as its backup before the first of its
// two replacements (the same file, or the same bytes), it is empty, only the
// old layout's records fill its size, or read as the new layout the guard
// would find it clearly old. Else `why` says what is known.
bool ShowsStillOld(FileSystem& fs, std::string_view name, std::string_view path, std::span<const LayoutReading> readings,
                   const Layout& old_layout, const Layout& new_layout, std::string* why) {
  FileInfo info;
  Check(fs.Info(path, &info), kCheckLayout, name);
  // The backups lie beside the file a sysop's link leads to.
  std::vector<std::string> backups;
  Check(FindBackups(fs, path, backup_kinds::kConv3, &backups), kCheckLayout, name);
  for (auto b = backups.rbegin(); b != backups.rend(); ++b) {
    FileInfo kept;
    if (fs.Info(*b, &kept) != 0) continue;
    if (kept.device == info.device && kept.inode == info.inode) return true;
    bool same = false;
    if (kept.size == info.size) Check(SameBytes(fs, path, *b, &same), kCheckLayout, *b);
    if (same) return true;
  }
  const bool fits_old = info.size % old_layout.record_size == 0;
  const bool fits_new = info.size % new_layout.record_size == 0;
  if (info.size == 0) return true;
  // A size that only whole old records fill, where the records also read
  // better as the old layout than as the new: a new file cut short in its
  // last record can have that size too, but reads better as its own.
  const LayoutReading* as_old_reading = nullptr;
  const LayoutReading* as_new_reading = nullptr;
  for (const LayoutReading& r : readings) {
    if (r.layout == &old_layout) as_old_reading = &r;
    if (r.layout == &new_layout) as_new_reading = &r;
  }
  if (fits_old && !fits_new && as_old_reading && as_new_reading &&
      as_old_reading->Quality() > as_new_reading->Quality())
    return true;
  const InputJudgement as_new = Judge(readings, new_layout);
  if (as_new.refuse && as_new.found == &old_layout) return true;
  const std::string size = std::to_string(info.size) + " bytes";
  if (fits_old && fits_new) {
    *why = "its " + size + " are " + std::to_string(info.size / old_layout.record_size) + " records of " +
           std::string(old_layout.name) + " or " + std::to_string(info.size / new_layout.record_size) + " of " +
           std::string(new_layout.name);
  } else {
    *why = "its " + size + " are no whole number of " + std::string(old_layout.name) + " records";
  }
  why->append(", too few of its records read clearly as either to tell which, and it is no backup that conv3 kept (" +
              std::string(name) + "." + std::string(backup_kinds::kConv3) + ")");
  return false;
}

// A file that is converted already beside one that the guard lets through:
// only the other one is converted, where it shows that it is still in 2.80
// (an earlier run was cut off between its two replacements); else nothing is.
void RefuseUnlessStillOld(FileSystem& fs, std::string_view done, const Layout& done_layout, std::string_view name,
                          std::string_view path, std::span<const LayoutReading> readings, const Layout& old_layout,
                          const Layout& new_layout) {
  std::string why;
  if (ShowsStillOld(fs, name, path, readings, old_layout, new_layout, &why)) return;
  std::string kept;
  if (FreeBackupName(fs, path, backup_kinds::kConv3, &kept) != 0) kept = std::string(path) + ".v280";
  Refuse(status::kWrongLayout,
         std::string(done) + " holds " + LayoutWords(done_layout) + " already, and nothing shows that " +
             std::string(name) + " still holds " + std::string(old_layout.contents) + ": " + why +
             ". Nothing was changed. If " + std::string(name) + " still holds " + std::string(old_layout.contents) +
             ", keep a copy of it as " + kept + " and run conv3 again; if it holds " +
             std::string(new_layout.contents) + ", both files are converted already.");
}

// An earlier run that was cut off between its two replacements left one file
// converted and the other not: only the other one is converted then. Both
// converted, or either one holding what conv3 never reads, is a refusal.
Passes JudgeInputs(FileSystem& fs, Console& console, File& message_file, File& user_file,
                   std::string_view messages_path, std::string_view users_path) {
  InputJudgement messages, users;
  if (int e = JudgeInput(message_file, layouts::kMSGREC280, &messages)) RaiseRuntimeError(e, kCheckLayout, kMessages);
  if (int e = JudgeInput(user_file, layouts::kUSERREC280, &users)) RaiseRuntimeError(e, kCheckLayout, kUsers);
  // A file that RefuseUnlessStillOld weighs is read again, through as both
  // of its layouts.
  std::vector<LayoutReading> message_readings, user_readings;
  const Layout* const message_layouts[] = {&layouts::kMSGREC280, &layouts::kMSGREC};
  const Layout* const user_layouts[] = {&layouts::kUSERREC280, &layouts::kUSERREC};
  const auto read = [](File& file, std::span<const Layout* const> whole, std::string_view name,
                       std::vector<LayoutReading>* readings) {
    if (int e = ReadForJudgement(file, whole, readings)) RaiseRuntimeError(e, kCheckLayout, name);
  };
  // The forward queues name their messages by number until fwdconv has
  // looked each one up in the 2.80 headers, which this run replaces.
  if (!messages.refuse) {
    std::vector<std::string> queues;
    if (int e = FindUnconvertedQueues(fs, &queues)) RaiseRuntimeError(e, kCheckLayout, "*.fwd");
    if (!queues.empty()) {
      std::string line = queues.size() == 1 ? "the forward queue " : "the forward queues ";
      line.append(queues[0]);
      if (queues.size() == 2) line.append(" and ").append(queues[1]);
      if (queues.size() > 2) line.append(" and ").append(std::to_string(queues.size() - 1)).append(" more");
      line.append(queues.size() == 1 ? " holds" : " hold");
      line.append(" 2.50 entries (FWDREC250), which fwdconv must look up in this 2.80 bbs.msg: run fwdconv first, "
                  "then conv3. Nothing was changed.");
      Refuse(status::kWrongLayout, line);
    }
  }
  const bool messages_done = messages.refuse && messages.found == &layouts::kMSGREC;
  const bool users_done = users.refuse && users.found == &layouts::kUSERREC;
  // Converted already: the earlier run's backups bring the 2.80 files back.
  const auto undo_advice = [&fs] {
    std::string undo = RenameBackAdvice(fs, kConv3Tool.program, {kMessages, kUsers}, backup_kinds::kConv3);
    return undo.empty() ? undo : "; " + undo;
  };
  if (messages_done && users_done) {
    Refuse(status::kWrongLayout,
           "bbs.msg holds 3.xx headers (MSGREC) and user.fil 3.xx user records (USERREC): both have been "
           "converted already" + undo_advice() + ". Nothing was changed.");
  }
  if (messages_done && !users.refuse) {
    read(user_file, user_layouts, kUsers, &user_readings);
    RefuseUnlessStillOld(fs, kMessages, layouts::kMSGREC, kUsers, users_path, user_readings, layouts::kUSERREC280,
                         layouts::kUSERREC);
    console.WriteError(std::string(kConv3Tool.program) +
                       ": bbs.msg holds 3.xx headers (MSGREC) already, left by a run that stopped between its two "
                       "replacements: only user.fil is converted.\n");
    return Passes{false, true};
  }
  if (users_done && !messages.refuse) {
    read(message_file, message_layouts, kMessages, &message_readings);
    RefuseUnlessStillOld(fs, kUsers, layouts::kUSERREC, kMessages, messages_path, message_readings,
                         layouts::kMSGREC280, layouts::kMSGREC);
    console.WriteError(std::string(kConv3Tool.program) +
                       ": user.fil holds 3.xx user records (USERREC) already, left by a run that stopped between "
                       "its two replacements: only bbs.msg is converted.\n");
    return Passes{true, false};
  }
  // Anything else refused is refused with its own words.
  const std::string undo = messages.refuse || users.refuse ? undo_advice() : std::string();
  RefuseWrongLayout(kMessages, layouts::kMSGREC280, messages,
                    {{&layouts::kMSGREC, "it has been converted already" + undo}}, kConv3Tool.program);
  RefuseWrongLayout(kUsers, layouts::kUSERREC280, users,
                    {{&layouts::kUSERREC, "it has been converted already" + undo},
                     {&layouts::kUSER_REC, "it has been converted already, and widened by userzip" + undo}},
                    kConv3Tool.program);
  return Passes{};
}

}  // namespace

const ToolInfo kConv3Tool = {
    "conv3",
    "Usage: conv3 [--force] [--no-backup]\n"
    "Run once in the BBS directory. Converts bbs.msg and user.fil from the\n"
    "v2.80 layouts to the v3.xx layouts, after asking for confirmation.\n"
    "It first checks both files and refuses (status 65) a file that clearly holds\n"
    "another layout, such as one converted already. When an earlier run was cut off\n"
    "between its two replacements, it converts only the file still in the old layout.\n"
    "It also refuses while a forward queue still holds 2.50 entries: run fwdconv first.\n"
    "--force converts both files without those checks.\n"
    "The old files are kept as bbs.msg.v280 and user.fil.v280 (then .v280.2 and so on);\n"
    "renaming them back undoes the run. --no-backup keeps none.\n"
    "Status: 0 done or declined, 64 wrong arguments, 65 wrong layout, 75 directory or\n"
    "file in use, 76 bbs.msg converted and user.fil changed meanwhile (run conv3 again),\n"
    "77 not the files' owner (run it as the owner),\n"
    "255 interrupted (both files whole), else the run-time error's number.\n",
    true,
};

int RunConv3(Platform& platform, const Params& params) {
  Console& console = *platform.console;
  FileSystem& fs = *platform.fs;
  RunReport report(kConv3Tool.program);
  report.SetStopState("bbs.msg and user.fil are unchanged");
  report.WatchStops(platform.interrupts);
  return RunProgram(console, &fs, report, [&] {
    ToolOptions options;
    if (const auto end = ParseToolOptions(console, params, kConv3Tool, &options)) return *end;
    const auto run_lock = TakeRunLock(fs, kLockDirectory, &console, kConv3Tool.program);
    // A sysop's link at either name stays: the file it leads to is converted.
    const FollowedName messages_followed = FollowLink(fs, kMessages, kMessageScratch, kWatchMessages);
    const FollowedName users_followed = FollowLink(fs, kUsers, kUserScratch, kWatchUsers);
    const std::string& messages_path = messages_followed.path;
    const std::string& users_path = users_followed.path;
    const std::string& message_scratch_path = messages_followed.scratch;
    const std::string& user_scratch_path = users_followed.scratch;
    Check(console.ClearScreen(), kWarning);
    // The warning goes out whole, pushed out once before the question: a
    // console that fails still ends the run before any file is touched.
    for (std::string_view line : kWarningLines) {
      Check(console.Write(line), kWarning);
      Check(console.Write("\r\n"), kWarning);
    }
    Check(console.Flush(), kWarning);
    char key = 0;
    if (!console.ReadKey(&key) || UpperAscii(key) != 'Y') return 0;

    RecordFile messages(MSGREC280::kSize);
    RecordFile users(USERREC280::kSize);
    RecordFile message_scratch(MSGREC::kSize);
    RecordFile user_scratch(USERREC::kSize);
    report.SetState("bbs.msg and user.fil are unchanged");
    OpenOld(fs, console, messages, messages_path, "BBS.MSG file not found.", kOpenMessages);
    OpenOld(fs, console, users, users_path, "USER.FIL file not found.", kOpenUsers);
    const Passes passes = options.force ? Passes{}
                                        : JudgeInputs(fs, console, *messages.file(), *users.file(), messages_path,
                                                      users_path);
    WatchedFile old_messages, old_users;
    if (passes.messages) WatchOldFile(fs, messages, messages_path, {}, &old_messages, kWatchMessages);
    if (passes.users) WatchOldFile(fs, users, users_path, {}, &old_users, kWatchUsers);
    report.SetState("bbs.msg and user.fil are unchanged");

    // A failed run leaves what was converted so far in the scratch files: a
    // record file writes out its buffer when it is dropped.
    ClaimScratch(fs, {message_scratch_path, user_scratch_path}, kConv3Tool.program, kCreateMessageScratch);
    if (passes.messages) {
      report.AddScratch(std::string(message_scratch_path));
      Check(message_scratch.Create(fs, message_scratch_path, OpenMode::kCreatePrivate), kCreateMessageScratch,
            message_scratch_path);
    }
    if (passes.users) {
      report.AddScratch(std::string(user_scratch_path));
      Check(user_scratch.Create(fs, user_scratch_path, OpenMode::kCreatePrivate), kCreateUserScratch, user_scratch_path);
    }
    // Before anything is converted: the new files can take the old ones' owners.
    if (passes.messages)
      PrepareScratch(fs, message_scratch, message_scratch_path, old_messages, messages.file(),
                     {message_scratch_path, user_scratch_path}, kConv3Tool.program, kCreateMessageScratch);
    if (passes.users)
      PrepareScratch(fs, user_scratch, user_scratch_path, old_users, users.file(), {message_scratch_path, user_scratch_path},
                     kConv3Tool.program, kCreateUserScratch);
    {
      ProgressLine progress(console, platform.clock);
      std::uint64_t total = 0;
      if (passes.messages) {
        Check(messages.Count(&total), kMessageEndTest, messages_path);
        progress.StartFile(messages_path, total, "headers");
        ConvertRecordsOn(platform.cpus, messages, message_scratch,
                       {kMessageEndTest, kReadMessage, kWriteMessage, messages_path, message_scratch_path},
                       [](const std::uint8_t* old, std::uint8_t* image) { CONVMSG280Blocks(old, image); }, &progress);
      }
      if (passes.users) {
        Check(users.Count(&total), kUserEndTest, users_path);
        progress.StartFile(users_path, total, "users");
        ConvertRecordsOn(platform.cpus, users, user_scratch, {kUserEndTest, kReadUser, kWriteUser, users_path, user_scratch_path},
                       [](const std::uint8_t* old, std::uint8_t* image) { CONVUSER280Blocks(old, image); }, &progress);
      }
    }

    // A forced run keeps each file under a name that says what it held.
    std::string message_kind(backup_kinds::kConv3), user_kind(backup_kinds::kConv3);
    if (options.force && !options.no_backup) {
      if (int e = HeldBackupKind(fs, kMessages, layouts::kMSGREC280, backup_kinds::kConv3, &message_kind))
        RaiseRuntimeError(e, kCheckLayout, kMessages);
      if (int e = HeldBackupKind(fs, kUsers, layouts::kUSERREC280, backup_kinds::kConv3, &user_kind))
        RaiseRuntimeError(e, kCheckLayout, kUsers);
    }

    // Neither old file goes before both new ones are complete on disk, with
    // the old ones' modes and owners; each is then put in place in one step,
    // under the spelling the old file had, and both are replaced or neither.
    const Replacement message_replacement{&message_scratch, message_scratch_path, &old_messages, &messages,
                                          {kSyncMessageScratch, kCloseMessageScratch, kReplaceMessages},
                                          "bbs.msg is converted; user.fil is unchanged, its converted records are "
                                          "in backup.fil (run conv3 again to finish)",
                                          message_kind,
                                          [](const std::uint8_t* old, std::uint8_t* image) { CONVMSG280(old, image); }};
    const Replacement user_replacement{&user_scratch, user_scratch_path, &old_users, &users,
                                       {kSyncUserScratch, kCloseUserScratch, kReplaceUsers}, "both files are converted",
                                       user_kind,
                                       [](const std::uint8_t* old, std::uint8_t* image) { CONVUSER280(old, image); }};
    constexpr std::string_view kSealed =
        "bbs.msg and user.fil are unchanged; the converted files are backup.bak and backup.fil";
    if (passes.messages && passes.users) {
      CommitReplacements(platform, report, kConv3Tool.program, {message_replacement, user_replacement},
                         std::string(kSealed), !options.no_backup);
    } else if (passes.messages) {
      CommitReplacements(platform, report, kConv3Tool.program, {message_replacement}, std::string(kSealed), !options.no_backup);
    } else {
      CommitReplacements(platform, report, kConv3Tool.program, {user_replacement}, std::string(kSealed), !options.no_backup);
    }

    WriteLineNow(console, "\aConversion finished.", kDone);
    return 0;
  });
}

}  // namespace bbs
