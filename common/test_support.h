// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Helpers for end-to-end tests that run the real programs.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bbs::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes a file (parents created) and gives its path.
  std::filesystem::path Write(std::string_view name, std::string_view contents) const;
  // The file's bytes; "" when it does not exist.
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // The names in the directory (or a subdirectory), sorted.
  std::vector<std::string> Names(std::string_view subdirectory = "") const;

 private:
  std::filesystem::path path_;
};

struct ProcessResult {
  int status = -1;     // exit status; on POSIX 128 + n when ended by signal n
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs `program` with `args` in `directory`, `input` on its standard input
// (closed when empty), and waits for it.
ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& directory, std::string_view input = "");

#ifdef _WIN32
// Runs `program` with `tail` as the rest of its command line, exactly as
// written (no quoting added), as a BBS or a batch file starts it.
ProcessResult RunProcessLine(const std::filesystem::path& program, std::string_view tail,
                             const std::filesystem::path& directory, std::string_view input = "");
#endif

#ifndef _WIN32
// Programs left running, for the POSIX tests that signal them or cut the
// power under them; the Windows build has none of those tests.

// Where a started program's standard output goes.
enum class ChildOutput {
  kCaptured,    // kept, for Child::Result()
  kClosedPipe,  // a pipe whose reading end is closed: every write fails (EPIPE)
  kPath,        // the file or device ChildOptions::output_path names, such as "/dev/full"
};

struct ChildOptions {
  std::string input;             // written to standard input at the start
  bool keep_input_open = false;  // more follows through Feed(); else input ends after `input`
  ChildOutput output = ChildOutput::kCaptured;
  std::string output_path;
};

// Options with only the input given, and the output captured.
inline ChildOptions WithInput(std::string input) {
  ChildOptions options;
  options.input = std::move(input);
  return options;
}

// A program started in `directory` and left running, for tests that act on it
// while it runs (a second run, a signal, a writer, a power cut). Its output
// and errors go to unnamed files, so a chatty program never blocks on a full
// pipe. A child still running when the object goes is killed and reaped.
class Child {
 public:
  Child(const std::filesystem::path& program, const std::vector<std::string>& args,
        const std::filesystem::path& directory, const ChildOptions& options = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void Feed(std::string_view text);
  void CloseInput();
  void Signal(int signal);
  // Whether it has ended by now (it is reaped then); never waits.
  bool Ended();
  // Waits up to `seconds` for the end; false when it still runs.
  bool WaitFor(double seconds);
  // Waits for the end: the status (128 + n after signal n), output and errors.
  ProcessResult Result();
  // What it left unread of its standard input, once it has ended.
  std::string UnreadInput();

 private:
  void Reaped(int wait_status);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int input_ = -1;       // writing end of standard input
  int input_read_ = -1;  // a copy of its reading end, to see what was left unread
  int output_ = -1, errors_ = -1;
  bool ended_ = false;
  int status_ = -1;
};
#endif  // !_WIN32

}  // namespace bbs::testing
