#include "common/tool.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace bbs {

namespace {

void RemoveScratch(FileSystem& fs, std::string_view scratch) {
  if (!scratch.empty()) fs.Delete(scratch);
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

std::unique_ptr<DirectoryLock> TakeRunLock(FileSystem& fs, Location where) {
  std::unique_ptr<DirectoryLock> lock;
  const int e = fs.LockDirectory("", &lock);
  if (e == err::kLockViolation) {
    Refuse(status::kInUse,
           "this directory is in use by another run of the BBS tools; nothing was changed. "
           "Run again when that one has ended.");
  }
  Check(e, where, ".");
  return lock;
}

namespace {

template <typename OpenFile>
void Watch(FileSystem& fs, OpenFile& file, std::string_view name, std::string_view scratch, WatchedFile* watched,
           Location where) {
  watched->name = name;
  const int locked = file.LockExclusive();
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
    if (fs.Delete(name) == 0) removed.append(removed.empty() ? "" : " and ").append(name);
  }
  std::string line = watched.name;
  line.append(removed_by_other ? " was removed by another program while " : " was changed by another program while ");
  line.append(program).append(" ran; it is left as it is now");
  if (!removed.empty()) line.append(", and ").append(removed).append(removed.find(" and ") == std::string::npos ? " was" : " were").append(" removed");
  line.append(". Stop the BBS and run again.");
  Refuse(status::kInUse, line);
}

}  // namespace

void EnsureUnchanged(FileSystem& fs, const WatchedFile& watched, const std::vector<std::string_view>& scratch,
                     std::string_view program, Location where) {
  FileInfo now;
  const int e = fs.Info(watched.name, &now);
  if (e == 0 && now.SameFileUnchanged(watched.info)) return;
  if (e != 0 && e != err::kFileNotFound) Check(e, where, watched.name);
  RefuseChanged(fs, watched, e != 0, scratch, program);
}

void ReplaceWatched(FileSystem& fs, std::string_view scratch, const WatchedFile& old, RecordFile& held,
                    const std::vector<std::string_view>& remove, std::string_view program, Location where) {
  // It was only read: whatever its close says, nothing is lost.
  if (!fs.ReplacesOpenFiles()) (void)held.Close();
  const int e = fs.Replace(scratch, old.name, &old.info);
  if (e == err::kSharingViolation) RefuseChanged(fs, old, false, remove, program);
  Check(e, where, old.name);
}

void RenameWatched(FileSystem& fs, const WatchedFile& old, std::string_view new_name,
                   const std::vector<std::string_view>& remove, std::string_view program, Location where) {
  const int e = fs.Rename(old.name, new_name, &old.info);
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
    FileInfo info;
    const int e = fs.Info(*backup, &info);
    if (e == err::kFileNotFound) return 0;
    if (e != 0) return e;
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
  const auto fail = [&](int e, std::string_view file) {
    to->Close();
    fs.Delete(backup);
    RaiseRuntimeError(e, where, file);
  };
  std::vector<std::uint8_t> buffer(1 << 16);
  for (std::uint64_t offset = 0;;) {
    std::size_t got = 0;
    if (int e = from->ReadAt(offset, buffer.data(), buffer.size(), &got)) fail(e, name);
    if (got == 0) break;
    if (int e = to->WriteAt(offset, buffer.data(), got)) fail(e, backup);
    offset += got;
  }
  if (int e = to->AdoptPermissions(model)) fail(e, backup);
  if (int e = to->Sync()) fail(e, backup);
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

void SealScratch(RecordFile& scratch, std::string_view scratch_name, const WatchedFile& old,
                 const CommitSteps& steps) {
  Check(scratch.AdoptPermissions(old.info), steps.sync, scratch_name);
  Check(scratch.Sync(), steps.sync, scratch_name);
  Check(scratch.Close(), steps.close, scratch_name);
}

void CommitReplacements(Platform& platform, RunReport& report, std::string_view program,
                        std::initializer_list<Replacement> replacements, std::string sealed_state,
                        bool keep_backups) {
  for (const Replacement& r : replacements) SealScratch(*r.scratch, r.scratch_name, *r.old, r.steps);
  report.SetState(std::move(sealed_state));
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
  std::vector<std::string_view> pending;
  for (const Replacement& r : replacements) pending.push_back(r.scratch_name);
  // A replacement checks its own old file; the others are checked first.
  if (replacements.size() > 1) {
    for (const Replacement& r : replacements) EnsureUnchanged(fs, *r.old, pending, program, r.steps.replace);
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
  for (const Replacement& r : replacements) {
    std::vector<std::string_view> remove(pending.begin() + static_cast<std::ptrdiff_t>(done), pending.end());
    ReplaceWatched(fs, r.scratch_name, *r.old, *r.held, remove, program, r.steps.replace);
    report.Finished(r.scratch_name);
    report.SetState(std::string(r.state_after));
    ++done;
  }
  for (const Replacement& r : replacements) (void)r.held->Close();
  if (keep_backups) (void)platform.console->WriteError(BackupLine(program, names, backups));
  // A stop that waited takes effect now, and says what was replaced.
  std::string replaced;
  for (const Replacement& r : replacements) replaced.append(replaced.empty() ? "" : " and ").append(r.old->name);
  replaced.append(replacements.size() == 1 ? " was replaced by its converted file" : " were replaced by their converted files");
  if (keep_backups) {
    std::string kept;
    for (const std::string& b : backups) kept.append(kept.empty() ? "" : " and ").append(b);
    replaced.append(", the old ").append(replacements.size() == 1 ? "one is" : "ones are").append(" kept as ").append(kept);
  }
  report.SetStopState(replaced);
  if (platform.interrupts) platform.interrupts->Release();
}

void WriteLineNow(Console& console, std::string_view text, Location where) {
  Check(console.Write(text), where);
  Check(console.Write("\r\n"), where);
  Check(console.Flush(), where);
}

}  // namespace bbs
