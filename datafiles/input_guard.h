// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The layout guard of the converters: before a converter creates anything, it
// makes sure that each file it reads holds the layout it converts from, and
// refuses (65) a file that clearly holds another one, such as a file that was
// converted already or one that a later tool must read first. The judgement
// is JudgeInput's (layout_guess.h), the one bbsinspect shows.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/platform.h"
#include "datafiles/layout_guess.h"
#include "datafiles/layouts.h"

namespace bbs {

// What the converters' backups ("<name>.<kind>", common/tool.h) hold, by the
// kind in their names: the layout each tool converts from.
namespace backup_kinds {
inline constexpr std::string_view kConv3 = "v280";             // bbs.msg.v280, user.fil.v280
inline constexpr std::string_view kMsgdate = "v3-short-dates";  // bbs.msg.v3-short-dates
inline constexpr std::string_view kUserzip = "v3";              // user.fil.v3
// What a forced run keeps where the file held another layout than the one it
// converts from: the name says what it held (bbs.msg.v3, 3.xx headers).
inline constexpr std::string_view kMessages3 = "v3";       // bbs.msg.v3: 3.xx headers
inline constexpr std::string_view kUsersWithZip = "zip";   // user.fil.zip: user records with ZIP
}  // namespace backup_kinds

// The kind of backup that says truly what `name` holds, for a run that
// converts it as `input` with --force: `kind`, unless the guard finds that
// the file clearly holds another layout; then that layout's ("v280", "v3",
// "zip"; for another kind of file, or any other layout, the record type's
// name in lower case, "userrec280"). An error of the
// judgement's reading is returned.
int HeldBackupKind(FileSystem& fs, std::string_view name, const Layout& input, std::string_view kind,
                   std::string* held);

// For a refusal of files that an earlier run of `program` converted: the
// newest backup of each of `names` of that run's kind that is there, and the
// rename that brings it back, "conv3 kept the old files as bbs.msg.v280 and
// user.fil.v280: rename them back to bbs.msg and user.fil to undo that run";
// "" when none is there.
std::string RenameBackAdvice(FileSystem& fs, std::string_view program, std::initializer_list<std::string_view> names,
                             std::string_view kind);

// "3.xx headers (MSGREC)".
std::string LayoutWords(const Layout& layout);

// What the sysop is told to do about a file that is refused.
struct GuardAdvice {
  const Layout* layout;       // a layout the file may be found to hold
  std::string_view advice;    // "it has been converted already"
};

// Refuses with 65 the file that `judgement` finds wrong, with one line that
// names it, what it holds and what to do.
void RefuseWrongLayout(std::string_view name, const Layout& input, const InputJudgement& judgement,
                       std::initializer_list<GuardAdvice> advice, std::string_view program);

// Judges the file and refuses it with 65, and one line that names the file, what it holds and what
// to do, when the file clearly does not hold `input`: "bbs.msg holds 3.xx
// headers (MSGREC): it has been converted already. Nothing was changed."
// A file it cannot open or read ends the run with that error at `where`,
// the converter's own opening of the file, as the converter would have.
void GuardInput(FileSystem& fs, std::string_view name, const Layout& input, std::initializer_list<GuardAdvice> advice,
                std::string_view program, Location where);
// The same for a file the run holds open already (it stays open).
void GuardInput(File& file, std::string_view name, const Layout& input, std::initializer_list<GuardAdvice> advice,
                std::string_view program, Location where);

// The forward queues of the current directory, sorted by name: every regular
// "*.fwd" but "DEST.FWD" and "BBS.FWD", which are none. `linked`, where
// given, tells for each whether a symbolic link stands at its name.
int FindForwardQueues(FileSystem& fs, std::vector<std::string>* queues, std::vector<bool>* linked = nullptr);

// The queues among them that still hold 2.50 entries (by JudgeInput; empty
// ones hold none): what fwdconv must look up in the 2.80 "bbs.msg".
int FindUnconvertedQueues(FileSystem& fs, std::vector<std::string>* queues);

}  // namespace bbs
