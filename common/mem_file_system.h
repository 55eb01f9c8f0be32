// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Test doubles of the platform: an in-memory file system that can fail any
// chosen operation and can lose what was not made durable, a scripted console
// and a fixed clock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/platform.h"

namespace bbs {

enum class FsOpKind {
  kOpen,     // OpenMode::kRead or kReadWrite
  kCreate,   // OpenMode::kCreate
  kRead,
  kWrite,
  kSize,
  kSync,
  kClose,
  kDelete,
  kRename,
  kReplace,
  kFind,
  kInfo,           // FileSystem::Info or File::Info
  kSyncDirectory,
  kLock,           // LockDirectory or File::LockExclusive
  kPermissions,    // File::AdoptPermissions
  kOwner,          // File::TakeOwner or AdoptAttributes: refused (5) for a user who may not
  kLink,
};

const char* FsOpName(FsOpKind kind);
// The DOS error that a failed operation of this kind most often gives on a
// real system: what a fault test injects when it tries one error a kind.
int TypicalError(FsOpKind kind);

struct FsOp {
  FsOpKind kind;
  std::string path;     // as the caller named it (for file operations, the name it was opened by)
  std::uint64_t index;  // 0-based count of operations before this one
};

// Paths are relative to the file system's root, which stands for the current
// directory; "/" separates components and a leading "./" or "/" is ignored.
// Names resolve as the POSIX file system does (case-blind last component).
//
// Durability model (for crash tests), as weak as POSIX allows:
// - data written since a file's last Sync() survives a Crash() in any subset
//   of 4 KiB pieces, and a grown size may survive without its data, which
//   then reads as zeros; a Sync() makes the data, size and mode durable, but
//   not the file's name;
// - every create, delete and rename is a directory change that becomes
//   durable when its directory is synced (SyncDirectory, or the Replace that
//   syncs it); until then any subset of the pending changes survives, in no
//   order;
// - emptying an existing file by creating it anew reaches the disk at once
//   (as a journalled truncate does, while the data written after it waits
//   for a sync).
// A CrashPlan picks one of these outcomes.
struct CrashPlan {
  // By pending directory change, oldest first: whether it survives. Changes
  // past the end are lost.
  std::vector<bool> changes;
  // What survives of the data written since each file's last sync.
  enum class Data {
    kNone,        // every file as at its last sync
    kAll,         // every write, the mode and owner too
    kSizeOnly,    // the new size, the new bytes reading as zeros
    kEvenPieces,  // the new size, and pieces 0, 2, 4, ... of the new data
    kOddPieces,   // the new size, and pieces 1, 3, 5, ...
  } data = Data::kNone;

  static CrashPlan KeepAll(std::size_t pending, Data data = Data::kNone) {
    return CrashPlan{std::vector<bool>(pending, true), data};
  }
};

// The pieces in which unsynced data survives a crash.
inline constexpr std::size_t kCrashPiece = 4096;

class MemFileSystem : public FileSystem {
 public:
  MemFileSystem();
  ~MemFileSystem() override;

  int Open(std::string_view path, OpenMode mode, std::unique_ptr<File>* file) override;
  int Delete(std::string_view path) override;
  using FileSystem::Rename;
  using FileSystem::Replace;
  int Rename(std::string_view from, std::string_view to, const FileInfo* unchanged) override;
  int Replace(std::string_view from, std::string_view to, const FileInfo* unchanged) override;
  // A second name for the same node; 50 once links are refused.
  int Link(std::string_view existing, std::string_view name) override;
  // A file system without hard links (FAT), where a backup must be a copy.
  void RefuseLinks(bool refuse = true) { links_refused_ = refuse; }
  // A file system without locks (an NFS mount without its lock service):
  // LockDirectory gives no lock and 0, File::LockExclusive 50, and nothing is
  // locked; another program's lock goes unseen.
  void RefuseLocks(bool refuse = true) { locks_refused_ = refuse; }
  // The whole listing is made at once (one operation), then delivered entry by entry.
  int Search(std::string_view pattern, std::uint8_t attributes, std::unique_ptr<DirSearch>* search) override;
  int Info(std::string_view path, FileInfo* info) override;
  int SyncDirectory(std::string_view directory) override;
  int LockDirectory(std::string_view directory, std::unique_ptr<DirectoryLock>* lock) override;

  // Fault injection: called before every operation; a non-zero result fails
  // the operation with that error number, and it has no effect.
  void SetFaultHook(std::function<int(const FsOp&)> hook) { hook_ = std::move(hook); }
  // Fails operation number `index` (0-based) with `code`.
  void FailOperation(std::uint64_t index, int code);
  std::uint64_t op_count() const { return ops_; }
  // Every operation so far, for tests that want to know what a program did.
  const std::vector<FsOp>& log() const { return log_; }

  // Setting up and inspecting; these are not operations and are never failed.
  void AddFile(std::string_view path, std::string_view contents, bool durable = true);
  void AddDirectory(std::string_view path);
  void SetReadOnly(std::string_view path, bool read_only);
  // Another program at work: the file's contents change in place (a new
  // modification time, the same file), or its directory or a file is locked.
  void ModifyFile(std::string_view path, std::string_view contents);
  // A same-size write in place that keeps the modification time, as on a
  // file system of whole-second time stamps: only a watch sees it.
  void WriteUnseen(std::string_view path, std::string_view contents);
  // A new modification time alone, as touch gives it.
  void Touch(std::string_view path);
  void LockByOther(std::string_view path, bool locked = true);
  // Mode, owner and group, as FileSystem::Info gives them.
  void SetPermissions(std::string_view path, std::uint32_t mode, std::uint32_t owner, std::uint32_t group);
  // A user who is neither the files' owner nor privileged: no file can be
  // given another owner or group (File::TakeOwner refuses, AdoptPermissions
  // keeps them).
  void FixOwners(bool fixed = true) { owners_fixed_ = fixed; }
  // Extended attributes; a refused name cannot be set on any file.
  void SetAttribute(std::string_view path, std::string_view name, std::string_view value);
  std::map<std::string, std::string> AttributesOf(std::string_view path) const;  // exact spelling
  void RefuseAttribute(std::string_view name) { refused_attributes_.insert(std::string(name)); }
  FileInfo InfoOf(std::string_view path) const;  // exact spelling
  bool Exists(std::string_view path) const;  // exact spelling
  bool IsDirectory(std::string_view path) const;
  std::string Contents(std::string_view path) const;  // exact spelling; "" when absent
  // The entries directly inside a directory ("" is the root), sorted, exact spelling.
  std::vector<std::string> List(std::string_view directory = "") const;

  // Directory changes (create, delete, rename) not yet made durable, oldest first.
  std::size_t pending_directory_changes() const { return pending_.size(); }

  // A power cut: of what was not yet durable, only what `plan` keeps
  // survives (by default nothing). Open files are forgotten: their handles
  // fail from then on.
  void Crash(const CrashPlan& plan = {});

  // A power cut just before operation `index` (0-based) runs: Crash(plan)
  // then, and that operation and every later one fail with err::kNotReady
  // (152, drive not ready) and have no effect, so whatever the program does afterwards changes nothing.
  // An index the program never reaches leaves the run alone.
  void CrashBeforeOperation(std::uint64_t index, CrashPlan plan = {});
  bool crashed() const { return crashed_; }
  // pending_directory_changes() as it was when the power went.
  std::size_t pending_at_crash() const { return pending_at_crash_; }

 private:
  struct Node;
  class MemFile;
  class MemLock;
  friend class MemFile;
  friend class MemLock;
  std::shared_ptr<Node> NewNode();

  int Before(FsOpKind kind, std::string_view path);
  int ListMatches(std::string_view pattern, std::uint8_t attributes, DirListing* listing);
  std::string Resolve(std::string_view path) const;
  void MakeDurable(const std::string& directory);
  // One directory change: names that now stand for a node, or for nothing.
  struct Change {
    std::vector<std::pair<std::string, std::shared_ptr<Node>>> parts;
  };
  void Record(Change change) { pending_.push_back(std::move(change)); }

  std::map<std::string, std::shared_ptr<Node>> entries_;  // live namespace
  std::map<std::string, std::shared_ptr<Node>> durable_;  // namespace after a crash
  std::function<int(const FsOp&)> hook_;
  std::uint64_t ops_ = 0;
  std::vector<FsOp> log_;
  std::vector<Change> pending_;                           // directory changes not yet durable
  std::uint64_t generation_ = 0;  // bumped by Crash(), so stale handles fail
  std::uint64_t next_inode_ = 1;
  std::uint64_t clock_ = 1;       // modification times: one tick per change
  bool crashed_ = false;
  bool owners_fixed_ = false;
  std::set<std::string> refused_attributes_;
  bool links_refused_ = false;
  bool locks_refused_ = false;
  std::size_t pending_at_crash_ = 0;
};

// Console double: keys and lines come from a script; output, with every clear
// of the screen written as kClearScreen, is collected in order. Typed lines are
// echoed as a piped run echoes them (the line and CR LF).
class ScriptedConsole : public Console {
 public:
  static constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";

  explicit ScriptedConsole(std::string input = "") : input_(std::move(input)) {}
  int Write(std::string_view text) override;
  int ClearScreen() override;
  bool ReadKey(char* key) override;
  bool ReadLine(std::string* line) override;
  int Flush() override { return 0; }
  int WriteError(std::string_view text) override {
    errors_.append(text);
    return 0;
  }
  bool ErrorIsTerminal() override { return error_terminal_; }
  int OutputColumns() override { return output_columns_; }

  const std::string& output() const { return output_; }
  // What went to standard error.
  const std::string& errors() const { return errors_; }
  void set_error_terminal(bool terminal) { error_terminal_ = terminal; }
  // Standard output as a terminal this wide; 0, the start, for none.
  void set_output_columns(int columns) { output_columns_ = columns; }
  // Keys and lines read so far.
  std::size_t consumed() const { return next_; }
  // From the n-th Write on (0-based), writes fail with `code` and show nothing.
  void FailWritesFrom(std::size_t n, int code) {
    fail_from_ = n;
    fail_code_ = code;
  }

 private:
  std::string input_;
  std::size_t next_ = 0;
  std::string output_;
  std::string errors_;
  bool error_terminal_ = false;
  int output_columns_ = 0;
  std::size_t writes_ = 0;
  std::size_t fail_from_ = static_cast<std::size_t>(-1);
  int fail_code_ = 0;
};

// The date stands still; the steady count moves on by `step` at every look.
class FixedClock : public Clock {
 public:
  explicit FixedClock(Date date, std::uint64_t step_ns = 1000000) : date_(date), step_(step_ns) {}
  Date Today() override { return date_; }
  std::uint64_t SteadyNanoseconds() override { return now_ += step_; }

 private:
  Date date_;
  std::uint64_t step_;
  std::uint64_t now_ = 0;
};

// Interrupts double: Stop() is a Ctrl-C. It ends the run at once (status 255,
// thrown as a ProgramEnd) unless held, when it waits for the release.
class ScriptedInterrupts : public Interrupts {
 public:
  void Hold() override { ++held_; }
  void Release() override;
  void Stop();
  bool held() const { return held_ > 0; }
  bool stop_waiting() const { return waiting_; }

 private:
  int held_ = 0;
  bool waiting_ = false;
};

}  // namespace bbs
