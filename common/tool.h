// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The frame that the maintenance tools share: their command line, the run
// lock of the working directory, and the watch over each file they replace.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/platform.h"
#include "common/record_file.h"
#include "common/text.h"

namespace bbs {

struct ToolInfo {
  std::string_view program;  // "msgdate"
  std::string_view usage;    // the usage text, lines ended by "\n"
  bool takes_force = false;  // --force turns the layout guard off, --no-backup the backups
};

struct ToolOptions {
  bool force = false;
  bool no_backup = false;  // the old files are not kept
};

// A sole --help or -h prints the usage, a sole --version the version, both
// on standard output, and give the status 0 to end with; --force and
// --no-backup (where the tool takes them), each at most once and in any
// order, are noted. Anything else prints the usage on standard error and
// gives 64. Nothing to end with means: run.
std::optional<int> ParseToolOptions(Console& console, const Params& params, const ToolInfo& tool,
                                    ToolOptions* options);

// The working directory's run lock, taken before anything else and held to
// the end: while another run of the suite's tools holds it, the run is
// refused with 75 and touches nothing. Where the file system offers no
// locks, the result is null, a line on standard error (through `console`)
// says so, and the run's replacements make sure that each puts the run's own
// file in place.
std::unique_ptr<DirectoryLock> TakeRunLock(FileSystem& fs, Location where, Console* console = nullptr,
                                           std::string_view program = {});

// Before the run makes its scratch files: without a run lock (see
// TakeRunLock), one that is there already may be another run's at work, which
// this run must not remove; then the run is refused with 75, nothing
// changed. With the lock it is a left-over, made anew as usual.
void ClaimScratch(FileSystem& fs, std::initializer_list<std::string_view> scratch, std::string_view program,
                  Location where);
void ClaimScratch(FileSystem& fs, const std::vector<std::string_view>& scratch, std::string_view program,
                  Location where);

// A file that the run replaces, as it was when the run opened it. It is
// locked against other programs that lock (a BBS host that does is left
// alone), and its identity noted, so that whatever another program did to it
// meanwhile is noticed before the new file takes its place.
struct WatchedFile {
  std::string name;
  FileInfo info;
};

// Locks the old file, open in `file`, and notes what it is. When another
// program holds a lock on it, the run is refused with 75: the scratch file,
// when the run made one already, goes first.
void WatchOldFile(FileSystem& fs, RecordFile& file, std::string_view name, std::string_view scratch,
                  WatchedFile* watched, Location where);
// The same for a file that the run holds open only for the lock.
void WatchOldFile(FileSystem& fs, File& file, std::string_view name, std::string_view scratch, WatchedFile* watched,
                  Location where);

// Just before the replacement: when the file at the old name is no longer the
// one the run read (another program wrote to it or replaced it), the scratch
// files go, the old file stays as it is now, and the run is refused with 75.
// With `held` (the run's open old file), also when the system's watch saw
// another program write to it since it was locked.
void EnsureUnchanged(FileSystem& fs, const WatchedFile& watched, const std::vector<std::string_view>& scratch,
                     std::string_view program, Location where, File* held = nullptr);

// The replacement itself: `scratch` takes the old file's name, or (Rename) the
// old file takes `new_name`, in one step, unless the old file is no longer the
// one the run read; then as EnsureUnchanged. `held` is the run's open old
// file: where the system cannot replace an open file (Windows), it is closed
// just before; elsewhere it stays open, and so locked, for the caller to close
// once the new file has its name.
void ReplaceWatched(FileSystem& fs, std::string_view scratch, const WatchedFile& old, RecordFile& held,
                    const std::vector<std::string_view>& remove, std::string_view program, Location where);
// `looked`: the caller looked at the watches just now and looks again after
// the rename (see File::WrittenAsLastSeen).
void RenameWatched(FileSystem& fs, const WatchedFile& old, std::string_view new_name,
                   const std::vector<std::string_view>& remove, std::string_view program, Location where,
                   File* held = nullptr, bool looked = false);

// Backups. Before a converter puts its new file in the old one's place, the
// old file gets a second name, "<name>.<kind>", where the kind says which
// layout it holds ("bbs.msg.v280"); a hard link, or a copy where the file
// system has none. One rename back undoes the run. A name taken by an earlier
// backup is never overwritten: the next is "<name>.<kind>.2", then ".3".
std::string BackupName(std::string_view name, std::string_view kind, int number = 1);
// The first backup name of that kind that is free.
int FreeBackupName(FileSystem& fs, std::string_view name, std::string_view kind, std::string* backup);
// The backups of `name` of that kind that exist, oldest (lowest number) first.
int FindBackups(FileSystem& fs, std::string_view name, std::string_view kind, std::vector<std::string>* backups);
// Keeps the old file `name` as `backup`: a hard link, else a copy with the
// old file's mode that is synced before this returns. The caller syncs the
// directory before the old name changes. A failed copy is removed.
void KeepBackup(FileSystem& fs, std::string_view name, std::string_view backup, const FileInfo& model,
                Location where);
// The one line on standard error that names a run's backups: "conv3: the old
// files are kept as bbs.msg.v280 and user.fil.v280; to undo this run, rename
// them back to bbs.msg and user.fil".
std::string BackupLine(std::string_view program, const std::vector<std::string>& names,
                       const std::vector<std::string>& backups);

// Where each step of a converter's commit reports its failure, so that every
// tool keeps its own locations.
struct CommitSteps {
  Location sync;     // the old file's attributes taken, and the scratch file synced
  Location close;    // the scratch file closed
  Location replace;  // the scratch file put in the old file's place
};

// As soon as a scratch file exists, before anything is converted: it takes
// the old file's owner and group, and the extended attributes (access lists
// included) of `held`, the open old file (when given). Where the system does
// not permit that (a sysop who is not the files' owner), `remove` goes and
// the run is refused with 77 and a line that says how to run it as the
// owner; nothing was changed.
void PrepareScratch(FileSystem& fs, RecordFile& scratch, std::string_view scratch_name, const WatchedFile& old,
                    File* held, const std::vector<std::string_view>& remove, std::string_view program, Location where);

// A complete scratch file made ready to take the old file's place: it takes
// the mode, owner, group and attributes that the old file has now (read
// through `held`, else as the run found it), and is synced and closed.
// Refused as PrepareScratch where it cannot take them.
void SealScratch(RecordFile& scratch, std::string_view scratch_name, const WatchedFile& old, File* held,
                 FileSystem& fs, const std::vector<std::string_view>& remove, std::string_view program,
                 const CommitSteps& steps);

// A converter's rule for one record: the old layout's image in, the new
// layout's image out, every byte of it set.
using RecordConversion = std::function<void(const std::uint8_t* old, std::uint8_t* image)>;

// One file of a converter's commit: its complete scratch file, the old file
// as the run watched it and holds it open, and the words on the data files
// once this one is replaced.
struct Replacement {
  RecordFile* scratch;
  std::string_view scratch_name;
  const WatchedFile* old;
  RecordFile* held;
  CommitSteps steps;
  std::string_view state_after;
  std::string_view backup_kind;  // the old file is kept as "<name>.<kind>"
  // The rule the run converted `held` by, for whole records that another
  // program appends to the old file just as it is replaced (see
  // CommitReplacements); without one, such a write is kept as any other.
  RecordConversion convert = {};
};

// The converters' commit. Every scratch file is sealed first; then, with
// stops held until every file is replaced, each old file is kept under its backup
// name (unless `keep_backups` is false; the directory is synced, so that the
// backups are durable before any old name changes), and replaced in turn;
// one line on standard error names the backups. Where
// there are several, each old file is checked unchanged before the first is
// replaced, so that a refusal still changes nothing. The held old files stay
// open, and so locked, until every new file has its name: a host that waited
// for a lock finds the new file. They were only read, so whatever their
// closes say, the run has succeeded.
// After each replacement the run looks once more through the old file it
// holds. A write that another program made to it just before the rename is
// carried over where it is an append of whole records behind what the run
// read, and the rest as the run read it: those records are converted by the
// replacement's rule, written behind the new file's and synced, the backup
// holds them too, and a line on standard error says so. Any other write is
// kept under a second name, and the run is refused with 75.
void CommitReplacements(Platform& platform, RunReport& report, std::string_view program,
                        std::initializer_list<Replacement> replacements, std::string_view sealed_state,
                        bool keep_backups = true);

// A data file's name as the run works on it: where a sysop's symbolic link
// stands at `name`, the file it leads to, and beside that the scratch file,
// so that the link stays and its file is replaced; else `name` and `scratch`.
struct FollowedName {
  std::string path;
  std::string scratch;
};
FollowedName FollowLink(FileSystem& fs, std::string_view name, std::string_view scratch, Location where);

// A console line that the program tests: written and pushed out at once, so
// that a console that fails ends the run before any further file operation.
void WriteLineNow(Console& console, std::string_view text, Location where);

}  // namespace bbs
