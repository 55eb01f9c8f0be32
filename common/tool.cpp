#include "common/tool.h"

#include <cstddef>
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
    if (arg == "--force" && tool.takes_force) {
      options->force = true;
      return std::nullopt;
    }
  }
  std::string line = std::string(tool.program) + ": ";
  if (params.count() == 1) {
    line.append("unknown argument \"").append(arg).append("\"; it changes nothing, and nothing was done\n");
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

void SealScratch(RecordFile& scratch, std::string_view scratch_name, const WatchedFile& old,
                 const CommitSteps& steps) {
  Check(scratch.AdoptPermissions(old.info), steps.sync, scratch_name);
  Check(scratch.Sync(), steps.sync, scratch_name);
  Check(scratch.Close(), steps.close, scratch_name);
}

void CommitReplacements(Platform& platform, RunReport& report, std::string_view program,
                        std::initializer_list<Replacement> replacements, std::string sealed_state) {
  for (const Replacement& r : replacements) SealScratch(*r.scratch, r.scratch_name, *r.old, r.steps);
  report.SetState(std::move(sealed_state));
  // From here on a stop waits: the run either keeps the old files or ends
  // with the new ones in place and its own status.
  if (platform.interrupts) platform.interrupts->Hold();
  FileSystem& fs = *platform.fs;
  std::vector<std::string_view> pending;
  for (const Replacement& r : replacements) pending.push_back(r.scratch_name);
  // A replacement checks its own old file; the others are checked first.
  if (replacements.size() > 1) {
    for (const Replacement& r : replacements) EnsureUnchanged(fs, *r.old, pending, program, r.steps.replace);
  }
  std::size_t done = 0;
  for (const Replacement& r : replacements) {
    const std::vector<std::string_view> remove(pending.begin() + static_cast<std::ptrdiff_t>(done), pending.end());
    ReplaceWatched(fs, r.scratch_name, *r.old, *r.held, remove, program, r.steps.replace);
    report.Finished(r.scratch_name);
    report.SetState(std::string(r.state_after));
    ++done;
  }
  for (const Replacement& r : replacements) (void)r.held->Close();
}

void WriteLineNow(Console& console, std::string_view text, Location where) {
  Check(console.Write(text), where);
  Check(console.Write("\r\n"), where);
  Check(console.Flush(), where);
}

}  // namespace bbs
