// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/tool.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bbs {

namespace {

void RemoveScratch(FileSystem& fs, std::string_view scratch) {
  if (!scratch.empty()) fs.Delete(scratch);
}

// Names joined by " and ", as the lines about several files give them.
void AppendAnd(std::string* list, std::string_view name) {
  list->append(list->empty() ? "" : " and ").append(name);
}

}  // namespace

std::optional<int> ParseToolOptions(Console& console, const Params& params, const ToolInfo& tool,
                                    ToolOptions* options) {
  *options = ToolOptions{};
  if (params.count() == 0) return std::nullopt;
  const std::string_view arg = params[1];
  if (params.count() == 1) {
    if (arg == "--help" || arg == "-h") {
      console.Write(std::string(tool.usage));
      return console.Flush();
    }
    if (arg == "--version") {
      console.Write(std::string(tool.program) + " " + BBS_VERSION + "\n");
      return console.Flush();
    }
  }
  std::string_view unknown;
  bool repeated = params.count() > 2;
  for (std::size_t i = 1; i <= params.count() && !repeated && unknown.empty(); ++i) {
    const std::string_view a = params[i];
    bool* flag = nullptr;
    if (a == "--force" && tool.takes_force) flag = &options->force;
    if (a == "--no-backup" && tool.takes_force) flag = &options->no_backup;
    if (flag == nullptr) {
      unknown = a;
    } else if (*flag) {
      repeated = true;
    } else {
      *flag = true;
    }
  }
  if (unknown.empty() && !repeated) return std::nullopt;
  *options = ToolOptions{};
  std::string line = std::string(tool.program) + ": ";
  if (!unknown.empty()) {
    line.append("unknown argument \"").append(unknown).append("\"; it changes nothing, and nothing was done\n");
  } else {
    line.append("too many arguments; nothing was done\n");
  }
  console.WriteError(line + std::string(tool.usage));
  return status::kUsage;
}

namespace {

// Whether this run holds no run lock, the file system offering none: then
// another run may meet it, and each replacement makes sure of its own file.
bool run_unlocked = false;

}  // namespace

std::unique_ptr<DirectoryLock> TakeRunLock(FileSystem& fs, Location where, Console* console,
                                           std::string_view program) {
  std::unique_ptr<DirectoryLock> lock;
  const int e = fs.LockDirectory("", &lock);
  if (e == err::kLockViolation) {
    Refuse(status::kInUse,
           "this directory is in use by another run of the BBS tools; nothing was changed. "
           "Run again when that one has ended.");
  }
  Check(e, where, ".");
  run_unlocked = lock == nullptr;
  if (run_unlocked && console != nullptr) {
    (void)console->WriteError(std::string(program) +
                              ": the file system here offers no locks, so another run of the BBS tools, or a BBS "
                              "that locks its files, would go unseen; each file is checked again just before it "
                              "is replaced.\n");
  }
  return lock;
}

void ClaimScratch(FileSystem& fs, std::initializer_list<std::string_view> scratch, std::string_view program,
                  Location where) {
  ClaimScratch(fs, std::vector<std::string_view>(scratch), program, where);
}

void ClaimScratch(FileSystem& fs, const std::vector<std::string_view>& scratch, std::string_view program,
                  Location where) {
  if (!run_unlocked) return;
  for (std::string_view name : scratch) {
    FileInfo info;
    const int e = fs.Info(name, &info);
    if (e == err::kFileNotFound) continue;
    Check(e, where, name);
    Refuse(status::kInUse, std::string(name) + " is there already: another run of the BBS tools may be at work here, "
                           "or an earlier run left it, which " + std::string(program) +
                           " cannot tell, as this file system offers no locks; nothing was changed. If no other run "
                           "is at work, remove " + std::string(name) + " and run again.");
  }
}

namespace {

template <typename OpenFile>
void Watch(FileSystem& fs, OpenFile& file, std::string_view name, std::string_view scratch, WatchedFile* watched,
           Location where) {
  watched->name = name;
  int locked = file.LockExclusive();
  // No lock here (the run lock's note says so); the file is checked again
  // before it is replaced all the same.
  if (locked == err::kNotSupported) locked = 0;
  if (locked == err::kLockViolation) {
    file.Close();
    RemoveScratch(fs, scratch);
    Refuse(status::kInUse, std::string(name) +
                               " is locked by another program (the BBS?); nothing was changed. "
                               "Stop that program and run again.");
  }
  Check(locked, where, name);
  Check(file.Info(&watched->info), where, name);
}

}  // namespace

void WatchOldFile(FileSystem& fs, RecordFile& file, std::string_view name, std::string_view scratch,
                  WatchedFile* watched, Location where) {
  Watch(fs, file, name, scratch, watched, where);
}

void WatchOldFile(FileSystem& fs, File& file, std::string_view name, std::string_view scratch, WatchedFile* watched,
                  Location where) {
  Watch(fs, file, name, scratch, watched, where);
}

namespace {

[[noreturn]] void RefuseChanged(FileSystem& fs, const WatchedFile& watched, bool removed_by_other,
                                const std::vector<std::string_view>& scratch, std::string_view program) {
  std::string removed;
  for (std::string_view name : scratch) {
    if (fs.Delete(name) == 0) AppendAnd(&removed, name);
  }
  std::string line = watched.name;
  line.append(removed_by_other ? " was removed by another program while " : " was changed by another program while ");
  line.append(program).append(" ran; it is left as it is now");
  if (!removed.empty()) line.append(", and ").append(removed).append(removed.find(" and ") == std::string::npos ? " was" : " were").append(" removed");
  line.append(". Stop the BBS and run again.");
  Refuse(status::kInUse, line);
}

}  // namespace

namespace {

// What the file at the old name must still be. Where the system watches the
// old file for writes, a new modification time alone (a touch) is no change:
// the watch answers for the contents. The replacement looks at the old name
// itself, once.
FileInfo Expected(const WatchedFile& watched, File* held) {
  FileInfo expected = watched.info;
  expected.any_modified_time = held != nullptr && held->WatchesWrites();
  return expected;
}

}  // namespace

void EnsureUnchanged(FileSystem& fs, const WatchedFile& watched, const std::vector<std::string_view>& scratch,
                     std::string_view program, Location where, File* held) {
  if (held != nullptr && held->WrittenSinceLocked()) RefuseChanged(fs, watched, false, scratch, program);
  FileInfo now;
  const int e = fs.Info(watched.name, &now);
  if (e == 0 && now.SameFileUnchanged(Expected(watched, held))) return;
  if (e != 0 && e != err::kFileNotFound) Check(e, where, watched.name);
  RefuseChanged(fs, watched, e != 0, scratch, program);
}

namespace {

int TryReplace(FileSystem& fs, std::string_view scratch, const WatchedFile& old, RecordFile& held,
               const std::vector<std::string_view>& remove, std::string_view program) {
  if (held.file() != nullptr && held.file()->WrittenSinceLocked()) RefuseChanged(fs, old, false, remove, program);
  const FileInfo expected = Expected(old, held.file());
  // It was only read: whatever its close says, nothing is lost.
  if (!fs.ReplacesOpenFiles()) (void)held.Close();
  const int e = fs.Replace(scratch, old.name, &expected);
  if (e == err::kSharingViolation) RefuseChanged(fs, old, false, remove, program);
  return e;
}

// After a failed replacement: whether the new file took the old one's name
// all the same (only the directory's sync failed), so that its scratch name
// is gone.
bool NameTaken(FileSystem& fs, std::string_view scratch) {
  FileInfo info;
  return fs.Info(scratch, &info) == err::kFileNotFound;
}

}  // namespace

void ReplaceWatched(FileSystem& fs, std::string_view scratch, const WatchedFile& old, RecordFile& held,
                    const std::vector<std::string_view>& remove, std::string_view program, Location where) {
  Check(TryReplace(fs, scratch, old, held, remove, program), where, old.name);
}

void RenameWatched(FileSystem& fs, const WatchedFile& old, std::string_view new_name,
                   const std::vector<std::string_view>& remove, std::string_view program, Location where, File* held,
                   bool looked) {
  if (held != nullptr && (looked ? held->WrittenAsLastSeen() : held->WrittenSinceLocked()))
    RefuseChanged(fs, old, false, remove, program);
  const FileInfo expected = Expected(old, held);
  const int e = fs.Rename(old.name, new_name, &expected);
  if (e == err::kSharingViolation) RefuseChanged(fs, old, false, remove, program);
  Check(e, where, old.name);
}

std::string BackupName(std::string_view name, std::string_view kind, int number) {
  std::string backup = std::string(name) + "." + std::string(kind);
  if (number > 1) backup.append(".").append(std::to_string(number));
  return backup;
}

int FreeBackupName(FileSystem& fs, std::string_view name, std::string_view kind, std::string* backup) {
  for (int number = 1;; ++number) {
    *backup = BackupName(name, kind, number);
    bool taken = false;
    if (int e = fs.Taken(*backup, &taken)) return e;
    if (!taken) return 0;
  }
}

int FindBackups(FileSystem& fs, std::string_view name, std::string_view kind, std::vector<std::string>* backups) {
  backups->clear();
  DirListing listing;
  if (int e = fs.Find(BackupName(name, kind) + "*", 0, &listing)) return e;
  // Numbered ones in the order of their numbers, the first (unnumbered) one
  // first; the listing gives names without their directory.
  std::vector<std::pair<int, std::string>> found;
  const std::size_t slash = name.find_last_of("/\\");
  const std::string first = BackupName(slash == std::string_view::npos ? name : name.substr(slash + 1), kind);
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (listing.is_directory(i)) continue;
    const std::string entry(listing.name(i));
    if (EqualsIgnoreCase(entry, first)) {
      found.emplace_back(1, entry);
      continue;
    }
    if (entry.size() <= first.size() + 1 || !EqualsIgnoreCase(std::string_view(entry).substr(0, first.size()), first) ||
        entry[first.size()] != '.')
      continue;
    const std::string_view digits = std::string_view(entry).substr(first.size() + 1);
    if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string_view::npos || digits[0] == '0')
      continue;
    found.emplace_back(std::stoi(std::string(digits)), entry);
  }
  std::sort(found.begin(), found.end());
  for (auto& [number, entry] : found) backups->push_back(std::move(entry));
  return 0;
}

namespace {

// The whole of `from` into `to`, which takes `model`'s mode and is synced;
// *read_failed tells a failure of `from` from one of `to`.
int CopyWhole(File& from, File& to, const FileInfo& model, bool* read_failed) {
  *read_failed = false;
  std::vector<std::uint8_t> buffer(1 << 16);
  for (std::uint64_t offset = 0;;) {
    std::size_t got = 0;
    if (int e = from.ReadAt(offset, buffer.data(), buffer.size(), &got)) {
      *read_failed = true;
      return e;
    }
    if (got == 0) break;
    if (int e = to.WriteAt(offset, buffer.data(), got)) return e;
    offset += got;
  }
  if (int e = to.AdoptPermissions(model)) return e;
  return to.Sync();
}

}  // namespace

void KeepBackup(FileSystem& fs, std::string_view name, std::string_view backup, const FileInfo& model,
                Location where) {
  const int linked = fs.Link(name, backup);
  if (linked != err::kNotSupported) {
    Check(linked, where, backup);
    return;
  }
  // No hard links here (FAT): a copy, complete and synced before the old
  // name changes.
  std::unique_ptr<File> from, to;
  Check(fs.Open(name, OpenMode::kRead, &from), where, name);
  Check(fs.Open(backup, OpenMode::kCreatePrivate, &to), where, backup);
  bool read_failed = false;
  if (int e = CopyWhole(*from, *to, model, &read_failed)) {
    to->Close();
    fs.Delete(backup);
    RaiseRuntimeError(e, where, read_failed ? name : backup);
  }
  if (int e = to->Close()) {
    fs.Delete(backup);
    RaiseRuntimeError(e, where, backup);
  }
  (void)from->Close();
}

std::string BackupLine(std::string_view program, const std::vector<std::string>& names,
                       const std::vector<std::string>& backups) {
  const auto joined = [](const std::vector<std::string>& list) {
    std::string text;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) text.append(i + 1 == list.size() ? " and " : ", ");
      text.append(list[i]);
    }
    return text;
  };
  const bool one = names.size() == 1;
  std::string line(program);
  line.append(one ? ": the old " + names[0] + " is kept as " : ": the old files are kept as ");
  line.append(joined(backups)).append("; to undo this run, rename ").append(one ? "it" : "them");
  line.append(" back to ").append(joined(names)).append("\n");
  return line;
}

namespace {

[[noreturn]] void RefuseOwner(FileSystem& fs, RecordFile& scratch, const WatchedFile& old, const FileInfo& info,
                              bool attributes, const std::vector<std::string_view>& remove,
                              std::string_view program) {
  (void)scratch.Close();
  for (std::string_view name : remove) fs.Delete(name);
  const std::string owner = std::to_string(info.owner), group = std::to_string(info.group);
  std::string line = old.name;
  if (attributes) {
    line.append(" has extended attributes (access lists) that the new file cannot be given");
  } else {
    line.append(" belongs to user ").append(owner).append(" and group ").append(group).append(
        ", which the new file cannot be given");
  }
  line.append("; nothing was changed. Run ")
      .append(program)
      .append(" as the files' owner: sudo -u '#")
      .append(owner)
      .append("' -g '#")
      .append(group)
      .append("' ")
      .append(program);
  Refuse(status::kNotPermitted, line);
}

// The owner, group and extended attributes of `info` and `held` go to the
// scratch file, or the run is refused with `remove` gone.
void GiveOwnership(FileSystem& fs, RecordFile& scratch, std::string_view scratch_name, const WatchedFile& old,
                   const FileInfo& info, File* held, const std::vector<std::string_view>& remove,
                   std::string_view program, Location where) {
  int e = scratch.TakeOwner(info);
  if (e == err::kAccessDenied) RefuseOwner(fs, scratch, old, info, false, remove, program);
  Check(e, where, scratch_name);
  if (held == nullptr) return;
  e = scratch.AdoptAttributes(*held);
  if (e == err::kAccessDenied) RefuseOwner(fs, scratch, old, info, true, remove, program);
  Check(e, where, scratch_name);
}

}  // namespace

void PrepareScratch(FileSystem& fs, RecordFile& scratch, std::string_view scratch_name, const WatchedFile& old,
                    File* held, const std::vector<std::string_view>& remove, std::string_view program, Location where) {
  GiveOwnership(fs, scratch, scratch_name, old, old.info, held, remove, program, where);
}

void SealScratch(RecordFile& scratch, std::string_view scratch_name, const WatchedFile& old, File* held,
                 FileSystem& fs, const std::vector<std::string_view>& remove, std::string_view program,
                 const CommitSteps& steps) {
  // The old file as it is now: a chmod, chown or access list given to it
  // during the run is kept, not undone.
  FileInfo now = old.info;
  if (held != nullptr) Check(held->Info(&now), steps.sync, old.name);
  GiveOwnership(fs, scratch, scratch_name, old, now, held, remove, program, steps.sync);
  Check(scratch.AdoptPermissions(now), steps.sync, scratch_name);
  Check(scratch.Sync(), steps.sync, scratch_name);
  Check(scratch.Close(), steps.close, scratch_name);
}

namespace {

// Whether `to` holds, from its start, exactly the conversion of the first
// `records` records of `from` as they are now: then what the run read of the
// old file is unchanged, as far as its conversion can tell (what a
// conversion drops, it drops from both).
int SameConversion(File& from, File& to, std::size_t from_size, std::size_t to_size, std::uint64_t records,
                   const RecordConversion& convert, bool* same) {
  *same = false;
  const std::size_t run = std::max<std::size_t>(1, (std::size_t{1} << 20) / std::max(from_size, to_size));
  std::vector<std::uint8_t> old_image(run * from_size), converted(run * to_size), held(run * to_size);
  for (std::uint64_t done = 0; done < records;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(run, records - done));
    std::size_t got = 0;
    if (int e = from.ReadAt(done * from_size, old_image.data(), n * from_size, &got)) return e;
    if (got != n * from_size) return 0;
    if (int e = to.ReadAt(done * to_size, held.data(), n * to_size, &got)) return e;
    if (got != n * to_size) return 0;
    for (std::size_t i = 0; i < n; ++i) convert(old_image.data() + i * from_size, converted.data() + i * to_size);
    if (std::memcmp(converted.data(), held.data(), n * to_size) != 0) return 0;
    done += n;
  }
  *same = true;
  return 0;
}

// Records [first, first + count) of `from`, converted, written at record
// `first` of `to`, and (raw) behind the backup copy `copy`; a write that fails
// part way is cut back, so that each file holds whole records only.
int CarryRecords(File& from, File& to, File* copy, std::size_t from_size, std::size_t to_size, std::uint64_t first,
                 std::uint64_t count, const RecordConversion& convert) {
  const std::size_t run = std::max<std::size_t>(1, (std::size_t{1} << 20) / std::max(from_size, to_size));
  std::vector<std::uint8_t> old_image(run * from_size), converted(run * to_size);
  for (std::uint64_t done = 0; done < count;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(run, count - done));
    const std::uint64_t at = first + done;
    std::size_t got = 0;
    if (int e = from.ReadAt(at * from_size, old_image.data(), n * from_size, &got)) return e;
    if (got != n * from_size) return err::kDiskRead;  // it got shorter meanwhile
    for (std::size_t i = 0; i < n; ++i) convert(old_image.data() + i * from_size, converted.data() + i * to_size);
    if (int e = to.WriteAt(at * to_size, converted.data(), n * to_size)) {
      (void)to.Truncate(at * to_size);
      return e;
    }
    if (copy != nullptr) {
      if (int e = copy->WriteAt(at * from_size, old_image.data(), n * from_size)) {
        (void)copy->Truncate(at * from_size);
        (void)to.Truncate(at * to_size);
        return e;
      }
    }
    done += n;
  }
  return 0;
}

// A write to the old file just as it was replaced, where it is whole records
// appended behind what the run read (which is as the run read it): those
// records go, converted, behind the new file's, which is synced, and behind
// the backup when that is a copy. Gives how many, or nothing where the write
// was another (the caller keeps the old file then); a write that comes while
// this looks is looked at in turn.
std::optional<std::uint64_t> CarryAppended(FileSystem& fs, const Replacement& r, std::string_view copy_name) {
  if (!r.convert) return std::nullopt;
  File& old = *r.held->file();
  const std::size_t from_size = r.held->record_size(), to_size = r.scratch->record_size();
  const std::uint64_t converted = r.held->byte_position() / from_size;  // what the pass converted
  // The new file by its name: the scratch file was closed before the
  // rename. It must be another file than the old one, holding what the run
  // wrote (checked below).
  std::unique_ptr<File> fresh, copy;
  FileInfo old_info, fresh_info;
  if (fs.Open(r.old->name, OpenMode::kReadWrite, &fresh) != 0) return std::nullopt;
  if (old.Info(&old_info) != 0 || fresh->Info(&fresh_info) != 0) return std::nullopt;
  if (old_info.inode == fresh_info.inode && old_info.device == fresh_info.device) return std::nullopt;
  if (!copy_name.empty() && fs.Open(copy_name, OpenMode::kReadWrite, &copy) != 0) return std::nullopt;
  std::uint64_t carried = converted;  // records of the old file that the new one holds
  for (int look = 0; look < 4; ++look) {
    const std::uint64_t seen = old.WritesSeen();
    std::uint64_t size = 0, fresh_size = 0, copy_size = 0;
    if (old.Size(&size) != 0 || fresh->Size(&fresh_size) != 0) return std::nullopt;
    if (copy && copy->Size(&copy_size) != 0) return std::nullopt;
    // Whole records behind; the new file (and the copy) as the run left them.
    if (size < carried * from_size || (size - carried * from_size) % from_size != 0) return std::nullopt;
    if (fresh_size != carried * to_size || (copy && copy_size != carried * from_size)) return std::nullopt;
    bool same = false;
    if (SameConversion(old, *fresh, from_size, to_size, carried, r.convert, &same) != 0 || !same) return std::nullopt;
    const std::uint64_t more = size / from_size - carried;
    if (CarryRecords(old, *fresh, copy.get(), from_size, to_size, carried, more, r.convert) != 0) return std::nullopt;
    carried += more;
    if (fresh->Sync() != 0 || (copy && copy->Sync() != 0)) return std::nullopt;
    if (old.WritesSeen() == seen) {
      (void)fresh->Close();
      if (copy) (void)copy->Close();
      return carried - converted;
    }
  }
  return std::nullopt;
}

// Once more after the replacement, through the old file the run still holds
// (or its watch, where the run had to close it): a write that landed between
// the last look and the rename is in the old file only. Whole records
// appended are carried over where the run still holds the old file (the line
// that says so is added to *carried); any other write leaves its content kept
// under the scratch name, which is free now, or in the backup that is a
// second name of it, and the run is refused with 75, saying so.
void LookAgain(FileSystem& fs, const Replacement& r, std::string_view backup,
               const std::vector<std::string_view>& remove, std::string_view program, std::string_view undo_earlier,
               std::string* carried) {
  File* held = r.held->file();
  // Closed before the replacement where the system replaces no open file
  // (Windows): the file system's watch of it answers then.
  if (held != nullptr ? !held->WrittenSinceLocked() : !fs.WrittenSinceLocked(r.old->info)) return;
  FileInfo now = r.old->info, kept_info;
  if (held != nullptr) (void)held->Info(&now);
  // A backup that is a second name of the old file holds the write already.
  const bool linked = !backup.empty() && fs.Info(backup, &kept_info) == 0 && kept_info.inode == now.inode &&
                      kept_info.device == now.device;
  if (const auto records =
          held != nullptr ? CarryAppended(fs, r, linked ? std::string_view() : backup) : std::nullopt) {
    // A write that changed nothing the run converted leaves nothing to carry.
    if (*records == 0) return;
    carried->append(program).append(": ").append(std::to_string(*records));
    carried->append(*records == 1 ? " record" : " records").append(" appended to ").append(r.old->name);
    carried->append(" by another program during the run ").append(*records == 1 ? "was" : "were");
    carried->append(" carried over into the converted file\n");
    return;
  }
  for (std::string_view name : remove)
    if (name != backup) fs.Delete(name);
  std::string kept(backup);
  int e = 0;
  if (!linked) {
    kept = std::string(r.scratch_name);
    std::unique_ptr<File> copy;
    // Without a second name, a file this run no longer holds is gone.
    e = held == nullptr ? err::kFileNotFound : fs.Open(r.scratch_name, OpenMode::kCreatePrivate, &copy);
    bool read_failed = false;
    if (e == 0) e = CopyWhole(*held, *copy, now, &read_failed);
    if (copy && copy->Close() != 0 && e == 0) e = err::kDiskWrite;
    if (e == 0) e = fs.SyncDirectory("");
  }
  std::string line = r.old->name + " was written to by another program just as " + std::string(program) +
                     " replaced it: " + r.old->name + " holds the converted file without that write";
  if (e == 0) {
    line.append(", and the old file with it is kept as ").append(kept);
  } else {
    line.append(", and the old file with it could not be kept (").append(DosErrorText(e)).append(")");
  }
  // The kept file is the old one with the write: put back (with the earlier
  // replacements of this run), the next run converts it whole.
  if (e == 0) {
    line.append(". Stop the BBS, rename ").append(kept).append(" back to ").append(r.old->name);
    if (!undo_earlier.empty()) line.append(" and ").append(undo_earlier);
    line.append(", and run ").append(program).append(" again.");
  } else {
    line.append(". Stop the BBS and carry the write over by hand.");
  }
  Refuse(status::kInUse, line);
}

constexpr std::string_view kStopTheBbs = "Stop the BBS and run again.";
constexpr std::string_view kNoOtherRun = "Run again when no other run is at work here.";

// The scratch name still leads to the file this run made: without a run
// lock, another run of the tools may have removed it and made its own, which
// this run must not put in place. Else `remove` goes (but the scratch name,
// which is the other's now), and the run is refused with 75.
void EnsureOwnScratch(FileSystem& fs, const Replacement& r, const FileInfo& made,
                      const std::vector<std::string_view>& remove, std::string_view program) {
  FileInfo now;
  const int e = fs.Info(r.scratch_name, &now);
  if (e == 0 && now.device == made.device && now.inode == made.inode) return;
  if (e != 0 && e != err::kFileNotFound) Check(e, r.steps.replace, r.scratch_name);
  std::string removed;
  for (std::string_view name : remove)
    if (name != r.scratch_name && fs.Delete(name) == 0) AppendAnd(&removed, name);
  std::string line(r.scratch_name);
  line.append(", the new ").append(r.old->name).append(e == 0 ? ", was replaced" : ", was removed");
  line.append(" by another program while ").append(program).append(" ran (another run of the BBS tools: this file "
              "system offers no locks); ").append(r.old->name).append(" is left as it is now");
  if (!removed.empty()) line.append(", and ").append(removed).append(removed.find(" and ") == std::string::npos ? " was" : " were").append(" removed");
  line.append(". ").append(kNoOtherRun);
  Refuse(status::kInUse, line);
}

constexpr std::string_view kUnconfirmed = ", but the system did not confirm that this is on the disk";

}  // namespace

void CommitReplacements(Platform& platform, RunReport& report, std::string_view program,
                        std::initializer_list<Replacement> replacements, std::string_view sealed_state,
                        bool keep_backups) {
  // What a refusal removes: the scratch files not yet in place, and later the backups.
  std::vector<std::string_view> pending;
  for (const Replacement& r : replacements) pending.push_back(r.scratch_name);
  // Without a run lock another run may have taken a scratch name meanwhile:
  // each scratch file's identity, to be found at its name before it is put in place.
  std::vector<FileInfo> made(replacements.size());
  if (run_unlocked) {
    std::size_t i = 0;
    for (const Replacement& r : replacements) {
      File* scratch = r.scratch->file();
      if (scratch != nullptr) Check(scratch->Info(&made[i]), r.steps.sync, r.scratch_name);
      ++i;
    }
  }
  for (const Replacement& r : replacements)
    SealScratch(*r.scratch, r.scratch_name, *r.old, r.held->file(), *platform.fs, pending, program, r.steps);
  report.SetState(sealed_state);
  std::vector<std::string> names, backups;
  if (keep_backups) {
    for (const Replacement& r : replacements) {
      names.push_back(r.old->name);
      backups.emplace_back();
      Check(FreeBackupName(*platform.fs, r.old->name, r.backup_kind, &backups.back()), r.steps.replace,
            r.old->name);
    }
  }
  // From here on a stop waits until every file is replaced: the run either
  // keeps the old files or ends with the new ones in place.
  if (platform.interrupts) platform.interrupts->Hold();
  FileSystem& fs = *platform.fs;
  // A replacement checks its own old file; the others are checked first.
  if (replacements.size() > 1) {
    for (const Replacement& r : replacements)
      EnsureUnchanged(fs, *r.old, pending, program, r.steps.replace, r.held->file());
  }
  // Every backup is made, and durable, before the first old name changes.
  std::size_t index = 0;
  for (const Replacement& r : replacements) {
    if (!keep_backups) break;
    KeepBackup(fs, r.old->name, backups[index], r.old->info, r.steps.replace);
    pending.push_back(backups[index++]);
  }
  if (keep_backups) Check(fs.SyncDirectory(""), replacements.begin()->steps.replace, ".");
  // A refusal from here on removes the scratch files not yet in place and
  // the backups, which are only second names of the old files as they stand.
  std::size_t done = 0;
  std::string converted;  // the old names already replaced
  std::string carried;    // the lines on records carried over
  const std::size_t count = replacements.size();
  // What a refusal removes once `first` files are replaced: the scratch files
  // not yet in place, and (with `backups`) the second names of the old files
  // still in place. The backup of a replaced file is its only old copy.
  const auto left_from = [&](std::size_t first, bool with_backups) {
    std::vector<std::string_view> left(pending.begin() + static_cast<std::ptrdiff_t>(first),
                                       pending.begin() + static_cast<std::ptrdiff_t>(count));
    if (keep_backups && with_backups)
      for (std::size_t i = first; i < count; ++i) left.push_back(backups[i]);
    return left;
  };
  for (const Replacement& r : replacements) {
    // Once a file is replaced, the backups of the rest stay too: each is the
    // file still to be converted, under the name that tells the next run so.
    const std::vector<std::string_view> remove = left_from(done, done == 0);
    int e = 0;
    try {
      if (run_unlocked) EnsureOwnScratch(fs, r, made[done], remove, program);
      e = TryReplace(fs, r.scratch_name, *r.old, *r.held, remove, program);
    } catch (ProgramRefusal& refusal) {
      // A change that came after the check of every file, once an earlier
      // one is replaced: that one stays converted, and the next run finishes.
      if (done == 0) throw;
      refusal.status = status::kPartlyDone;
      std::string line = converted + (converted.find(" and ") == std::string::npos ? " is" : " are") + " converted; ";
      std::string rest = refusal.line;
      std::string_view who = "Stop the BBS and run ";
      if (const std::size_t at = rest.rfind(kStopTheBbs); at != std::string::npos) rest.erase(at);
      if (const std::size_t at = rest.rfind(kNoOtherRun); at != std::string::npos) {
        rest.erase(at);
        who = "When no other run is at work here, run ";
      }
      std::string kept;
      if (keep_backups) {
        for (std::size_t i = 0; i < done; ++i) AppendAnd(&kept, backups[i]);
        // A backup that is no longer a second name of its file (the other
        // program put a new one there) is only a stale copy.
        std::size_t i = 0;
        for (const Replacement& later : replacements) {
          if (i >= done) {
            FileInfo now, backup;
            if (fs.Info(later.old->name, &now) != 0 || fs.Info(backups[i], &backup) != 0 ||
                now.device != backup.device || now.inode != backup.inode)
              fs.Delete(backups[i]);
          }
          ++i;
        }
      }
      if (!kept.empty()) {
        if (!rest.empty() && rest.back() == ' ') rest.pop_back();
        if (!rest.empty() && rest.back() == '.') rest.pop_back();
        rest.append("; the old ").append(converted).append(kept.find(" and ") == std::string::npos ? " is" : " are");
        rest.append(" kept as ").append(kept).append(". ");
      }
      refusal.line = line + rest + std::string(who) + std::string(program) + " again to convert " + r.old->name + ".";
      throw;
    }
    const bool taken = e == 0 || NameTaken(fs, r.scratch_name);
    if (taken) {
      report.Finished(r.scratch_name);
      report.SetState(std::string(r.state_after).append(e == 0 ? "" : kUnconfirmed));
    }
    Check(e, r.steps.replace, r.old->name);
    const std::vector<std::string_view> after = left_from(done + 1, true);
    // The files this run replaced already go back with this one.
    std::string undo_earlier;
    for (std::size_t i = 0; keep_backups && i < done; ++i)
      AppendAnd(&undo_earlier, backups[i] + " back to " + (replacements.begin() + i)->old->name);
    LookAgain(fs, r, keep_backups ? std::string_view(backups[done]) : std::string_view(), after, program,
              undo_earlier, &carried);
    AppendAnd(&converted, r.old->name);
    ++done;
  }
  for (const Replacement& r : replacements) (void)r.held->Close();
  if (keep_backups) (void)platform.console->WriteError(BackupLine(program, names, backups));
  if (!carried.empty()) (void)platform.console->WriteError(carried);
  // A stop that waited takes effect now, and says what was replaced.
  std::string replaced;
  for (const Replacement& r : replacements) AppendAnd(&replaced, r.old->name);
  replaced.append(replacements.size() == 1 ? " was replaced by its converted file" : " were replaced by their converted files");
  if (keep_backups) {
    std::string kept;
    for (const std::string& b : backups) AppendAnd(&kept, b);
    replaced.append(", the old ").append(replacements.size() == 1 ? "one is" : "ones are").append(" kept as ").append(kept);
  }
  report.SetStopState(replaced);
  if (platform.interrupts) platform.interrupts->Release();
}

FollowedName FollowLink(FileSystem& fs, std::string_view name, std::string_view scratch, Location where) {
  FollowedName followed;
  Check(fs.FollowLinks(name, &followed.path), where, name);
  if (followed.path == name) {
    followed.scratch = scratch;
  } else {
    const std::size_t slash = followed.path.rfind('/');
    followed.scratch = followed.path.substr(0, slash == std::string::npos ? 0 : slash + 1) + std::string(scratch);
  }
  return followed;
}

void WriteLineNow(Console& console, std::string_view text, Location where) {
  Check(console.Write(text), where);
  Check(console.Write("\r\n"), where);
  Check(console.Flush(), where);
}

}  // namespace bbs
