// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// DOS error numbers and the run-time error report.
//
// A failure that a program does not test itself ends it at once: Check()
// throws a RuntimeFault, and RunProgram() turns it into the report
// "Runtime error 002 at 0001:0004." and the exit status 2, with one line on
// standard error that names the file and the reason in words.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bbs {

namespace err {
inline constexpr int kOk = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kSharingViolation = 32;
inline constexpr int kNotSupported = 50;  // the file system cannot do it (a hard link on FAT)
inline constexpr int kLockViolation = 33;
inline constexpr int kDiskRead = 100;
inline constexpr int kDiskWrite = 101;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kInvalidNumericFormat = 106;
inline constexpr int kNotReady = 152;    // 150 + critical error 2, drive not ready
inline constexpr int kWriteFault = 160;  // 150 + critical error 10, write fault
inline constexpr int kHeapOverflow = 203;
inline constexpr int kInterrupted = 255;
}  // namespace err

// Exit statuses of the suite's own refusals, which come before any file is
// changed (those of the BSD sysexits.h).
namespace status {
inline constexpr int kUsage = 64;        // a wrong argument
inline constexpr int kWrongLayout = 65;  // a data file that is not what the program converts
inline constexpr int kInUse = 75;        // another run, or another program, has the files
// Of a run's replacements the first are made and another program changed a
// later file meanwhile: that one is left for the next run.
inline constexpr int kPartlyDone = 76;
// The new file could not be given the old one's owner, group or extended
// attributes (the sysop is not the files' owner): refused, nothing changed.
inline constexpr int kNotPermitted = 77;
}  // namespace status

// Where a failure happened, printed as SSSS:OOOO. Programs number their own
// steps: the high half names the module, the low half the step.
using Location = std::uint32_t;

// Every program names its places so: constexpr Location kStep = At(kModule, 3);
constexpr Location At(std::uint16_t module, std::uint16_t step) { return Location{module} << 16 | step; }

struct RuntimeFault {
  int code;
  Location where;
  std::string file;    // what the failed operation worked on; "" when no file
  std::string reason;  // the system's own words for the failure, when it gave some
};

// A program ending itself with a status (its own message already written).
struct ProgramEnd {
  int status;
};

// A program refusing to go on before it changed anything: one line on
// standard error, after the program's name, and the status.
struct ProgramRefusal {
  int status;
  std::string line;
};

// The words for a DOS error number ("Access denied").
std::string_view DosErrorText(int code);

// The platform notes the system's words for each failure it reports as a DOS
// number (strerror on POSIX), so that the explanation can give them; a fault
// of the same number takes them.
void NoteFailure(int code, std::string_view words);
void ForgetFailure();
// The words noted last on this thread for `code`, or "" (for a thread that
// hands its failure to another).
std::string NotedWords(int code);

[[noreturn]] void RaiseRuntimeError(int code, Location where, std::string_view file = {});
[[noreturn]] inline void EndProgram(int status) { throw ProgramEnd{status}; }
[[noreturn]] inline void Refuse(int status, std::string line) { throw ProgramRefusal{status, std::move(line)}; }

inline void Check(int code, Location where) {
  if (code != err::kOk) RaiseRuntimeError(code, where);
}
inline void Check(int code, Location where, std::string_view file) {
  if (code != err::kOk) RaiseRuntimeError(code, where, file);
}

// "Runtime error NNN at SSSS:OOOO." followed by CR LF.
std::string FormatRuntimeError(int code, Location where);

class Console;
class FileSystem;
class Interrupts;

// What a failed run tells beside its report, and what it cleans up.
class RunReport {
 public:
  explicit RunReport(std::string_view program);

  // Words on what the data files are now, for the explanation of a failure
  // ("bbs.msg is unchanged"). Kept in one buffer that is reused.
  void SetState(std::string_view words) { state_.assign(words); }
  // A scratch file being written: a failed write (101) and a stop remove it,
  // so that a full disk is not left fuller. Until Finished(), when it is no
  // scratch any more. Named before it is created, so that a stop never misses it.
  void AddScratch(std::string name);
  void Finished(std::string_view name);
  // The same, and at once what a stop leaves now (SetStopState): one change
  // of what a stop does.
  void Finished(std::string_view name, std::string_view stop_words);
  // What a stop (Ctrl-C, SIGTERM) leaves, once the scratch files are
  // removed: "bbs.msg is unchanged". The stop's line is "<program>: stopped;
  // <words>" and the scratch files it removed (StopLine).
  void SetStopState(std::string_view words);
  // The stops that this report keeps informed of the words and the scratch files.
  void WatchStops(Interrupts* interrupts);
  // "<program>: stopped; <words>", built once for each change of the words.
  const std::string& stop_head() const { return stop_head_; }

  const std::string& program() const { return program_; }
  const std::string& state() const { return state_; }
  const std::vector<std::string>& scratch() const { return scratch_; }

 private:
  void Publish() const;

  std::string program_;
  std::string state_;
  std::string stop_head_;
  std::vector<std::string> scratch_;
  Interrupts* interrupts_ = nullptr;
};

// The explanation of a fault on standard error: "msgdate: msg.bak: No space
// left on device (bbs.msg is unchanged)", without its line end.
std::string ExplainFault(const RunReport& report, const RuntimeFault& fault, std::string_view cleanup = {});

// Runs a program body and returns its exit status: the body's own status, a
// ProgramEnd's or a ProgramRefusal's, or a RuntimeFault's number after its
// report went to the console and its explanation to standard error. Console
// output is flushed before it returns. `fs` (may be null) removes the
// report's scratch files after a failed write.
int RunProgram(Console& console, FileSystem* fs, RunReport& report, const std::function<int()>& body);
// The same for a program that has no files to explain or clean up.
int RunProgram(Console& console, const std::function<int()>& body);

}  // namespace bbs
