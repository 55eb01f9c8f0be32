// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The one interface between the programs and the operating system.
//
// Program logic takes a Platform and nothing else; main() wires the system's
// implementation (system_platform.h), tests wire the doubles (mem_file_system.h).
// Every failure is reported as a DOS error number, the numbers that the
// run-time error report prints (errors.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors.h"

namespace bbs {

// What the system knows of a file besides its bytes: which file it is, so that
// a run can tell whether another program wrote or replaced it meanwhile, and
// whom it belongs to, so that a replacement can keep that.
struct FileInfo {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // last modification, nanoseconds since the epoch
  std::uint32_t mode = 0;        // permission bits
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  // A file that the system watches for writes: a new modification time
  // alone (a touch) is no change, as the watch answers for the contents.
  bool any_modified_time = false;

  // The same file with the same contents, as far as the system can tell.
  bool SameFileUnchanged(const FileInfo& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           (modified_ns == other.modified_ns || any_modified_time || other.any_modified_time);
  }
};

// An open file. Offsets are absolute; buffering lives above this interface
// (record_file.h, text_file.h), so each call here is one system call.
class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at offset; *got receives the count, short at the end.
  virtual int ReadAt(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) = 0;
  // Writes all n bytes at offset; anything less is an error.
  virtual int WriteAt(std::uint64_t offset, const void* buf, std::size_t n) = 0;
  virtual int Size(std::uint64_t* size) = 0;
  // Makes everything written so far durable.
  virtual int Sync() = 0;
  virtual int Close() = 0;
  virtual int Info(FileInfo* info) = 0;
  // Gives this file the permission bits, owner and group of `model`; the owner
  // and group only where the system permits it (they need privilege).
  virtual int AdoptPermissions(const FileInfo& model) = 0;
  // Gives this file the owner and group of `model` now, and fails with
  // kAccessDenied where the system does not permit it (a user who is neither
  // the owner nor privileged), so that a run can find that out before it
  // converts anything. Where files have no owners, 0.
  virtual int TakeOwner(const FileInfo& model) {
    (void)model;
    return 0;
  }
  // Carries every extended attribute of `from` (POSIX access lists
  // included) over to this file, and drops any other it has; kAccessDenied
  // when one cannot be set. Where the system has none, 0.
  virtual int AdoptAttributes(File& from) {
    (void)from;
    return 0;
  }
  // An exclusive lock on the whole file against other programs that lock it,
  // held until the file is closed; kLockViolation at once when one holds it,
  // kNotSupported where the file system offers no lock (the watch for writes
  // below starts all the same).
  virtual int LockExclusive() = 0;
  // From the lock on, the system watches the file for another program's
  // writes (inotify on Linux), which the identity check of size and
  // modification time can miss (a same-size write within the time stamp's
  // grain). Whether one came since; false where the system cannot watch.
  virtual bool WrittenSinceLocked() { return false; }
  // The same, where one look of the system answers for every watch of the
  // run (inotify), as of the last look made for any file, without one of its
  // own: for a check that a look after the step it guards makes again.
  virtual bool WrittenAsLastSeen() { return WrittenSinceLocked(); }
  // Whether that watch is kept: then a new modification time alone (a touch)
  // is no change of the contents.
  virtual bool WatchesWrites() const { return false; }
  // How many writes the watch has seen since the lock. It grows with every
  // write that comes after a look (writes between two looks may count as one),
  // so that a run can tell whether another came while it read the file.
  virtual std::uint64_t WritesSeen() { return WrittenSinceLocked() ? 1 : 0; }
  // Cuts the file back to `size` bytes (a write of the run's own that failed
  // part way); kNotSupported where the system offers no such step.
  virtual int Truncate(std::uint64_t size) {
    (void)size;
    return err::kNotSupported;
  }
};

// Held while it lives; see FileSystem::LockDirectory.
class DirectoryLock {
 public:
  virtual ~DirectoryLock() = default;
};

enum class OpenMode {
  kRead,       // existing file, reading only (text files)
  kReadWrite,  // existing file, reading and writing (record files); a read-only file gives 5
  kCreate,     // create, or empty an existing entry of that name in any case; reading and writing
  // A scratch file: an existing entry of that name in any case (a file, a
  // link) is removed first, then a new file is made that no other name
  // shares, never through a link; reading and writing. A read-only entry gives 5.
  kCreateFresh,
  // As kCreateFresh, but only the owner may read or write the new file: a
  // scratch copy of personal data stays private until it takes the old
  // file's mode (File::AdoptPermissions). Windows has no mode bits: there it
  // is kCreateFresh, the file taking its directory's access list.
  kCreatePrivate,
  // An existing regular file, reading only, never through a link and never
  // waiting (a FIFO or a device gives 5): for files that others leave.
  kReadRegular,
};

// DOS attribute bits of the directory search.
enum Attribute : std::uint8_t {
  kAttrReadOnly = 1,
  kAttrHidden = 2,
  kAttrSystem = 4,
  kAttrVolume = 8,
  kAttrDirectory = 16,
  kAttrArchive = 32,
  kAttrAll = 63,
};

// The entries of a directory search, sorted by name (byte order). Names live
// in one arena so that many entries stay small.
class DirListing {
 public:
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  std::string_view name(std::size_t i) const {
    return std::string_view(names_).substr(items_[i].offset, items_[i].length);
  }
  std::uint64_t file_size(std::size_t i) const { return items_[i].size; }
  bool is_directory(std::size_t i) const { return items_[i].directory; }
  // A symbolic link at the name (its kind and size are those of what it
  // leads to); only FileSystem::FindNames tells.
  bool is_link(std::size_t i) const { return items_[i].link; }

  void Clear();
  void Add(std::string_view name, std::uint64_t size, bool directory, bool link = false);
  void SortByName();

 private:
  struct Item {
    std::uint32_t offset;
    std::uint32_t length;
    std::uint64_t size;
    bool directory;
    bool link;
  };
  std::string names_;
  std::vector<Item> items_;
};

// A directory search in progress: its entries one at a time, sorted by name.
class DirSearch {
 public:
  virtual ~DirSearch() = default;
  // The next entry; false once there is none left, or when the search fails
  // on its way (error() then tells why).
  virtual bool Next(std::string* name, std::uint64_t* size, bool* directory) = 0;
  virtual int error() const { return 0; }
};

// A search over a listing already made.
class ListingSearch : public DirSearch {
 public:
  explicit ListingSearch(DirListing listing) : listing_(std::move(listing)) {}
  bool Next(std::string* name, std::uint64_t* size, bool* directory) override;

 private:
  DirListing listing_;
  std::size_t next_ = 0;
};

// Files by name. Names resolve as on DOS: the last component of a path matches
// an entry of its directory without regard to ASCII case (an exact-case entry wins).
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int Open(std::string_view path, OpenMode mode, std::unique_ptr<File>* file) = 0;
  virtual int Delete(std::string_view path) = 0;
  // Fails with 5 when `to` names an existing entry in any case.
  // With `unchanged`, only while `from` is still that file, as it was: when
  // another program wrote to it or replaced it, nothing is renamed and the
  // result is kSharingViolation.
  virtual int Rename(std::string_view from, std::string_view to, const FileInfo* unchanged) = 0;
  int Rename(std::string_view from, std::string_view to) { return Rename(from, to, nullptr); }
  // Gives the complete, synced file `from` the name `to` in one atomic step,
  // over an existing `to` whose spelling it keeps, and makes that durable.
  // There is no moment at which neither the old nor the new `to` exists.
  // With `unchanged`, only while the file at `to` is still that file, as it
  // was (else kSharingViolation, and nothing changes).
  virtual int Replace(std::string_view from, std::string_view to, const FileInfo* unchanged) = 0;
  int Replace(std::string_view from, std::string_view to) { return Replace(from, to, nullptr); }
  // Gives the existing file `existing` the second name `name` (a hard link):
  // both names then stand for one file, and one rename undoes a replacement.
  // Fails with 5 when `name` names an existing entry in any case, and with 50
  // (kNotSupported) where the file system has no hard links, as FAT has none.
  virtual int Link(std::string_view existing, std::string_view name) = 0;
  // Whether Replace may give `to` to the new file while the old one is still
  // open. Windows refuses to replace an open file (any handle, in any
  // process), so a run there closes its old file just before the replacement.
  virtual bool ReplacesOpenFiles() const { return true; }
  // Where it does not: whether the system saw a write to the file that was
  // `file` (its device and inode), from the lock of the file on, up to now,
  // the run's handle of it closed meanwhile; the look after a replacement.
  // False where it did not, or cannot watch.
  virtual bool WrittenSinceLocked(const FileInfo& file) {
    (void)file;
    return false;
  }
  // Directory search, entry by entry and sorted by name, for directories of
  // any size: its memory does not grow with the directory where the system
  // has scratch space. `pattern` is a directory prefix and a DOS mask, such
  // as "files/*.*" or "*.fwd". Regular files always match; directories (size
  // 0) only when `attributes` has kAttrDirectory. Names beginning with "."
  // are never delivered. A directory that cannot be read gives its error number.
  virtual int Search(std::string_view pattern, std::uint8_t attributes, std::unique_ptr<DirSearch>* search) = 0;
  // The same search gathered into a listing, for the few names of a mask.
  int Find(std::string_view pattern, std::uint8_t attributes, DirListing* listing);
  // The same names and kinds, each marked where a symbolic link stands at it
  // (where FollowLinks follows links), and without sizes (0): where the
  // listing itself tells an entry's kind, no entry needs a look of its own.
  virtual int FindNames(std::string_view pattern, std::uint8_t attributes, DirListing* listing) {
    return Find(pattern, attributes, listing);
  }
  // As FindNames, from the names of the directory as this run listed and
  // changed it where the system keeps them (see Taken), else from a listing:
  // a name that another program made since may be missing, so only for a
  // look that a later step makes again (a rename that never replaces).
  virtual int FindHeldNames(std::string_view pattern, std::uint8_t attributes, DirListing* listing) {
    return FindNames(pattern, attributes, listing);
  }
  // What the entry of that name is now (following a link, as Open does).
  virtual int Info(std::string_view path, FileInfo* info) = 0;
  // Whether an entry of that name is there in any case, for a run that
  // chooses a free name. Where the system keeps the names of a directory as
  // this run listed and changed it, a name in neither counts as free: a
  // creation or link there still fails, never overwrites, if the exact name
  // appeared since.
  virtual int Taken(std::string_view path, bool* taken);
  // Where a symbolic link at `path` leads, through every link on the way
  // (the path of the file it names); `path` itself where it is no link, and
  // where the system has none.
  virtual int FollowLinks(std::string_view path, std::string* target) {
    target->assign(path);
    return 0;
  }
  // Makes the creates, renames and deletes in a directory ("" is the current
  // one) durable.
  virtual int SyncDirectory(std::string_view directory) = 0;
  // An exclusive lock that the suite's programs take on their working
  // directory for a whole run, so that no two of them work on its files at
  // once; kLockViolation at once when another run holds it. Where the system
  // cannot lock a directory, *lock stays null and the result is 0.
  virtual int LockDirectory(std::string_view directory, std::unique_ptr<DirectoryLock>* lock) = 0;
};

class Console {
 public:
  virtual ~Console() = default;
  // Console output; lines end CR LF by the caller's choice of text. Output is
  // buffered: it reaches the system at Flush(), before every read, and
  // whenever a few kilobytes have gathered. A failure stays pending, and every
  // later call returns it.
  virtual int Write(std::string_view text) = 0;
  virtual int ClearScreen() = 0;
  // One key without echo; false at the end of input.
  virtual bool ReadKey(char* key) = 0;
  // One line with echo, its line end removed; false at the end of input.
  virtual bool ReadLine(std::string* line) = 0;
  // Pushes buffered output out; its error number.
  virtual int Flush() = 0;
  // Standard error, for the one-line explanations and the progress line that
  // go beside the console texts: written at once, after pending console
  // output, without a line end of its own.
  virtual int WriteError(std::string_view text) = 0;
  // Whether standard error is a terminal, the only place where progress shows.
  virtual bool ErrorIsTerminal() = 0;
  // The width in columns of the terminal that standard output is; 0 when it
  // is none, or the system does not tell.
  virtual int OutputColumns() { return 0; }
  // UTF-8 text as standard output shows it: unchanged, except on a Windows
  // console, which shows its own code page (437 while a program runs).
  virtual std::string Displayable(std::string_view utf8) { return std::string(utf8); }
};

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date Today() = 0;
  // A steady count of nanoseconds, for pacing (not a time of day).
  virtual std::uint64_t SteadyNanoseconds() = 0;
};

// A stop (Ctrl-C, Ctrl-\, a hangup, SIGTERM) ends a program at once with
// status 255, its terminal settings restored, except while stops
// are held: from just before a file is replaced until the run is past it, a
// stop waits, so that 255 always means the old files are whole.
class Interrupts {
 public:
  virtual ~Interrupts() = default;
  virtual void Hold() = 0;
  // A stop that came while held takes effect now.
  virtual void Release() = 0;
  // What a stop does before it ends the run: it removes the scratch files
  // and writes one line on standard error, `head` followed by the ones it
  // removed (StopLine). The program keeps this current as its run goes on;
  // a double whose stop ends the run as an exception leaves it to the
  // program's frame (RunProgram). A stop removes up to kStopScratch of them.
  static constexpr std::size_t kStopScratch = 72;
  virtual void SetStopNote(std::string_view head, const std::vector<std::string>& scratch) {
    (void)head;
    (void)scratch;
  }
};

// "msgdate: stopped; bbs.msg is unchanged; msg.bak was removed.\n": the
// line of a stop, from its head and the scratch files it removed.
std::string StopLine(std::string_view head, const std::vector<std::string>& removed);

// Holds the interrupts for a scope. A program that must not be stopped once
// its replacement has begun calls Hold() alone, which lasts to its end.
class HeldInterrupts {
 public:
  explicit HeldInterrupts(Interrupts* interrupts) : interrupts_(interrupts) {
    if (interrupts_) interrupts_->Hold();
  }
  // A release may end the run (a stop came meanwhile), as the signal would.
  ~HeldInterrupts() noexcept(false) {
    if (interrupts_) interrupts_->Release();
  }
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;

 private:
  Interrupts* interrupts_;
};

// What a program may ask of the system. Members a program does not use may be null.
struct Platform {
  FileSystem* fs = nullptr;
  Console* console = nullptr;
  Clock* clock = nullptr;
  Interrupts* interrupts = nullptr;
  // The CPUs the run may use: with two or more, a pass over a large file
  // reads ahead in a thread of its own (common/read_ahead.h).
  unsigned cpus = 1;
};

}  // namespace bbs
