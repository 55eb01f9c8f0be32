// The real platform: POSIX files, the terminal or standard input/output, the
// system clock and signals.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "common/platform.h"

namespace bbs {

// How a directory search spills to scratch space: runs of at most
// `run_entries` entries are sorted in memory and written to an unlinked
// scratch file in `scratch_dir` (empty: $TMPDIR, else /tmp), then merged
// `fan_in` runs at a time. Without scratch space a search stays in memory.
struct SearchLimits {
  std::size_t run_entries = 256;
  std::size_t fan_in = 8;
  std::string scratch_dir;
};

class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem() = default;
  explicit PosixFileSystem(SearchLimits limits) : limits_(std::move(limits)) {}
  int Open(std::string_view path, OpenMode mode, std::unique_ptr<File>* file) override;
  int Delete(std::string_view path) override;
  int Rename(std::string_view from, std::string_view to) override;
  int Replace(std::string_view from, std::string_view to) override;
  int Find(std::string_view pattern, std::uint8_t attributes, DirListing* listing) override;
  int Search(std::string_view pattern, std::uint8_t attributes, std::unique_ptr<DirSearch>* search) override;

 private:
  // Every matching entry of the search, as Find takes them, to `take`; it
  // returns false to stop the search (which then gives 0).
  int ForEachMatch(std::string_view pattern, std::uint8_t attributes,
                   const std::function<bool(std::string_view, std::uint64_t, bool)>& take);

  SearchLimits limits_;
};

// Output to standard output (buffered, flushed before every read and at the
// end); keys and lines from the terminal, or from standard input when it is
// not one, in which case a typed line is echoed as the screen would show it.
class PosixConsole : public Console {
 public:
  PosixConsole();
  ~PosixConsole() override;
  int Write(std::string_view text) override;
  int WriteError(std::string_view text) override;
  int ClearScreen() override;
  bool ReadKey(char* key) override;
  bool ReadLine(std::string* line) override;
  int Flush() override;

 private:
  bool ReadByte(char* c);
  std::string out_;
  int pending_ = 0;
  char in_[4096];
  std::size_t in_begin_ = 0;
  std::size_t in_end_ = 0;
  bool stdin_tty_;
  bool stdout_tty_;
};

class PosixClock : public Clock {
 public:
  Date Today() override;
};

// DOS error number for a failed system call. `writing` picks 101 over 100 for
// the errors that mean the bytes did not get there.
int DosErrorFromErrno(int error, bool writing = false);

// SIGINT and SIGTERM end the program with status 255 (the terminal's mode restored).
void InstallInterruptHandlers();

// Builds the POSIX platform (files, console, clock; no serial line), installs
// the handlers, runs the program's logic and gives the exit status for main().
int RunOnPosix(const std::function<int(Platform&)>& logic);

}  // namespace bbs
