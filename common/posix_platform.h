// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The real platform: POSIX files, the terminal or standard input/output, the
// system clock and signals.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/buffered_console.h"
#include "common/dir_merge.h"  // SearchLimits: the search spills to $TMPDIR, else /tmp
#include "common/platform.h"

namespace bbs {

// The file system through POSIX calls. A name's last component is matched
// against its directory's entries without regard to case (platform.h). A
// regular file that grants write access to nobody is read-only, as DOS's
// attribute is: opening it for writing, emptying, deleting or replacing it
// gives 5, even to root. Replace renames over the old file, then syncs the
// directory. Failures are errno's, as DOS numbers (DosErrorFromErrno).
class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem() = default;
  explicit PosixFileSystem(SearchLimits limits) : limits_(std::move(limits)) {}
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;
  int Open(std::string_view path, OpenMode mode, std::unique_ptr<File>* file) override;
  int Delete(std::string_view path) override;
  using FileSystem::Rename;
  using FileSystem::Replace;
  int Rename(std::string_view from, std::string_view to, const FileInfo* unchanged) override;
  int Replace(std::string_view from, std::string_view to, const FileInfo* unchanged) override;
  int Link(std::string_view existing, std::string_view name) override;
  // Merged in fixed memory (dir_merge.h); the scratch file is unlinked as soon
  // as it is made, in $TMPDIR (else /tmp), unless the limits name a directory.
  int Search(std::string_view pattern, std::uint8_t attributes, std::unique_ptr<DirSearch>* search) override;
  // The kinds from the listing's own entry types: only a link, or an entry of
  // a file system that gives no type, is looked at.
  int FindNames(std::string_view pattern, std::uint8_t attributes, DirListing* listing) override;
  // Each held name of the mask is looked at for its kind.
  int FindHeldNames(std::string_view pattern, std::uint8_t attributes, DirListing* listing) override;
  int Info(std::string_view path, FileInfo* info) override;
  int Taken(std::string_view path, bool* taken) override;
  int FollowLinks(std::string_view path, std::string* target) override;
  int SyncDirectory(std::string_view directory) override;
  // flock on the directory itself: no file is made for it.
  int LockDirectory(std::string_view directory, std::unique_ptr<DirectoryLock>* lock) override;

 private:
  // Every matching entry of the search, as Find takes them, to `take`; it
  // returns false to stop the search (which then gives 0).
  int ForEachMatch(std::string_view pattern, std::uint8_t attributes,
                   const std::function<bool(std::string_view, std::uint64_t, bool)>& take);
  // Both of them: `sizes` asks for each entry's size (a look at each);
  // `take` gets name, size, directory and whether a link stands there.
  template <typename Take>
  int ListMatches(std::string_view pattern, std::uint8_t attributes, bool sizes, const Take& take);

  // The path with its last component replaced by the directory's entry of
  // that name: the exact spelling if it exists, else the first case-blind
  // match in byte order, else the name as given (for creation). *found tells
  // whether the entry exists, and *st then holds its lstat. `existing`: the
  // caller needs the name to exist (it is not about to make it).
  std::string Resolve(std::string_view path, struct stat* st, bool* found, bool existing);
  // This file system's own changes to the names of a directory.
  void Added(std::string_view path);
  void Removed(std::string_view path);

  // The names of the directory last looked through for another spelling: it
  // is listed once, and then kept up to date with the changes made through
  // this file system, so that a run lists its directory once however many
  // names it makes there. (The run lock keeps the suite's other tools out
  // meanwhile.) Indexed by the upper-cased name, so that a lookup costs the
  // same in a directory of any size. A directory of more names than
  // kMostNames is not held: it is listed for each name, and memory stays bounded.
  static constexpr std::size_t kMostNames = 65536;
  class Names {
   public:
    bool listed() const { return listed_; }
    std::string_view directory() const { return directory_; }
    // Starts an empty listing of `directory`, not yet whole.
    void Start(std::string_view directory);
    // False (and the listing dropped) once there are too many to hold.
    // `regular`: the listing's entry said a regular file (no link).
    bool Add(std::string_view name, bool regular = false);
    void Remove(std::string_view name);
    // The listing is whole: it answers from now on.
    void Finish() { listed_ = true; }
    void Forget() { *this = Names(); }
    // The first case-blind match in byte order, or "" when there is none;
    // valid until the next change.
    std::string_view Best(std::string_view name) const;
    // Whether that exact spelling is there; as a regular file when listed.
    bool Has(std::string_view name) const { return Exact(name) != nullptr; }
    bool Regular(std::string_view name) const {
      const Spelling* spelling = Exact(name);
      return spelling != nullptr && spelling->regular;
    }
    template <typename Take>
    void ForEach(const Take& take) const {
      for (const auto& [upper, spellings] : spellings_)
        for (const Spelling& spelling : spellings) take(std::string_view(spelling.name));
    }

   private:
    struct Spelling {
      std::string name;
      bool regular;  // the listing said a regular file, and nothing made it since
    };
    const Spelling* Exact(std::string_view name) const;

    bool listed_ = false;
    std::string directory_;  // as Resolve splits it: "" or ending in "/"
    std::size_t count_ = 0;
    std::unordered_map<std::string, std::vector<Spelling>> spellings_;  // by the upper-cased name
  };
  // `path`'s last component where the names held are those of its directory,
  // else "".
  std::string_view HeldName(std::string_view path) const;
  // Whether the names held are those of `path`'s directory and show no
  // spelling of its name, or that exact one: then a call that refuses a taken
  // name anyway (an exclusive create, a no-replace rename) needs no look first.
  bool ListedFree(std::string_view path) const;
  bool ListedExact(std::string_view path) const;
  // Whether they show that exact name as a regular file: an open of it needs
  // no look first, as the look at the open file finds what it is now.
  bool ListedRegular(std::string_view path) const;
  Names names_;
  SearchLimits limits_;
  // Syncs the directory of `path`. The current directory is held open from
  // its first sync on, so that each later one is one call instead of three.
  int SyncDirectoryOf(const std::string& path);
  // Also the first run lock's descriptor (one open for both).
  std::shared_ptr<const int> here_;
};

// Output to standard output (buffered, flushed before every read, at the end
// and every few kilobytes); keys and lines from the terminal, or from standard
// input when it is not one, in which case a typed line is echoed as the screen
// would show it. Standard error is written at once.
class PosixConsole : public BufferedConsole {
 public:
  PosixConsole();
  ~PosixConsole() override;
  int ClearScreen() override;
  bool ReadKey(char* key) override;
  int WriteError(std::string_view text) override;
  bool ErrorIsTerminal() override;
  int OutputColumns() override;  // TIOCGWINSZ

 protected:
  int WriteOut(std::string_view data) override;
  bool ReadIn(char* into, std::size_t most, std::size_t* got) override;
  // Asked only of a run that reads its input: most runs never do.
  bool InputIsTerminal() const override;
  bool OutputIsTerminal() const override { return stdout_tty_; }

 private:
  mutable int stdin_tty_ = -1;  // not asked yet
  bool stdout_tty_;
  bool stderr_tty_;
};

class PosixClock : public Clock {
 public:
  Date Today() override;
  std::uint64_t SteadyNanoseconds() override;
};

// SIGINT, SIGQUIT, SIGHUP and SIGTERM blocked while held; one that came meanwhile is delivered
// at the release (and ends the program with 255), or never, when the program
// ends still holding them.
class PosixInterrupts : public Interrupts {
 public:
  void Hold() override;
  void Release() override;
  // Kept in fixed storage for the handler, which may not allocate; paths
  // and a head too long for it are cut.
  void SetStopNote(std::string_view head, const std::vector<std::string>& scratch) override;

 private:
  int held_ = 0;
};

// DOS error number for a failed system call. `writing` picks 101 over 100 for
// the errors that mean the bytes did not get there.
int DosErrorFromErrno(int error, bool writing = false);

// SIGINT, SIGQUIT, SIGHUP and SIGTERM end the program with status 255 (the
// terminal's mode restored).
void InstallInterruptHandlers();

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed.
void OpenMissingStandardDescriptors();

}  // namespace bbs
