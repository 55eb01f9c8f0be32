// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/errors.h"

#include <algorithm>
#include <cstdio>

#include "common/platform.h"

namespace bbs {

namespace {

// Turns a failure into what the user sees: a run-time error report, one line of explanation and an
// exit status. NoteFailure() keeps the system's words in g_noted, one per thread;
// RaiseRuntimeError() copies them into the fault it throws, and RunProgram() catches that fault
// and lets ExplainFault() build the line for standard error. RunReport holds the scratch names and
// stop words meanwhile, and passes changes of them to the Interrupts object given to WatchStops().
struct NotedFailure {
  int code = 0;
  std::string words;
};
thread_local NotedFailure g_noted;

}  // namespace

std::string_view DosErrorText(int code) {
  switch (code) {
    case err::kFileNotFound: return "File not found";
    case err::kPathNotFound: return "Path not found";
    case err::kTooManyOpenFiles: return "Too many open files";
    case err::kAccessDenied: return "Access denied";
    case err::kSharingViolation: return "Sharing violation";
    case err::kLockViolation: return "Locked by another program";
    case err::kNotSupported: return "Not supported by the file system";
    case err::kDiskRead: return "Disk read error";
    case err::kDiskWrite: return "Disk write error";
    case err::kFileNotOpen: return "File not open";
    case err::kInvalidNumericFormat: return "Invalid numeric format";
    case err::kNotReady: return "Drive not ready";
    case err::kWriteFault: return "Device write fault";
    case err::kHeapOverflow: return "Not enough memory";
    case err::kInterrupted: return "Interrupted";
    default: return "Error";
  }
}

void NoteFailure(int code, std::string_view words) {
  g_noted.code = code;
  g_noted.words.assign(words);
}

// Words noted for another number describe another failure, so they are withheld.
std::string NotedWords(int code) { return g_noted.code == code ? g_noted.words : std::string(); }

void ForgetFailure() {
  g_noted.code = 0;
  g_noted.words.clear();
}

void RaiseRuntimeError(int code, Location where, std::string_view file) {
  RuntimeFault fault{code, where, std::string(file), {}};
  // A leftover note with a different number is not used. The note is dropped before the throw, so
  // that a later fault with this number cannot inherit the words.
  if (g_noted.code == code) fault.reason = g_noted.words;
  ForgetFailure();
  throw fault;
}

std::string FormatRuntimeError(int code, Location where) {
  char text[64];
  // The remainder keeps the number at three digits. Location 0x00020003 splits into 0002:0003.
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", code % 1000,
                static_cast<unsigned>(where >> 16), static_cast<unsigned>(where & 0xFFFF));
  return text;
}

namespace {

constexpr std::string_view kStopped = ": stopped";

}  // namespace

RunReport::RunReport(std::string_view program) : program_(program) { SetStopState({}); }

void RunReport::AddScratch(std::string name) {
  scratch_.push_back(std::move(name));
  Publish();
}

void RunReport::Finished(std::string_view name) {
  // A name that is no scratch (any more) changes nothing a stop does.
  if (std::erase_if(scratch_, [&](const std::string& s) { return s == name; }) > 0) Publish();
}

void RunReport::Finished(std::string_view name, std::string_view stop_words) {
  // Not published here: SetStopState() publishes the shorter list and the new words together, so
  // no stop sees one without the other.
  std::erase_if(scratch_, [&](const std::string& s) { return s == name; });
  SetStopState(stop_words);
}

void RunReport::SetStopState(std::string_view words) {
  stop_head_.assign(program_).append(kStopped);
  if (!words.empty()) stop_head_.append("; ").append(words);
  Publish();
}

void RunReport::WatchStops(Interrupts* interrupts) {
  interrupts_ = interrupts;
  Publish();
}

void RunReport::Publish() const {
  if (interrupts_) interrupts_->SetStopNote(stop_head_, scratch_);
}

std::string ExplainFault(const RunReport& report, const RuntimeFault& fault, std::string_view cleanup) {
  std::string line = report.program() + ": ";
  if (!fault.file.empty()) line.append(fault.file).append(": ");
  line.append(fault.reason.empty() ? DosErrorText(fault.code) : std::string_view(fault.reason));
  std::string after = report.state();
  // State "bbs.msg is unchanged" and cleanup "msg.tmp removed" end the line with " (bbs.msg is
  // unchanged; msg.tmp removed)"; with both empty there are no parentheses.
  if (!cleanup.empty()) after.append(after.empty() ? "" : "; ").append(cleanup);
  if (!after.empty()) line.append(" (").append(after).append(")");
  return line;
}

int RunProgram(Console& console, FileSystem* fs, RunReport& report, const std::function<int()>& body) {
  int status = 0;
  try {
    status = body();
  } catch (const ProgramEnd& end) {
    status = end.status;
    if (status == err::kInterrupted && fs != nullptr) {
      // A stop that ended the run as an exception (the test double): what a
      // system's stop handler does.
      std::vector<std::string> removed;
      // Only names that were really deleted are reported; a scratch file that was named but not
      // yet created fails here and is passed over.
      for (const std::string& name : report.scratch())
        if (fs->Delete(name) == 0) removed.push_back(name);
      console.Flush();
      console.WriteError(StopLine(report.stop_head(), removed));
    }
  } catch (const ProgramRefusal& refusal) {
    // Buffered output goes out first, so that the refusal follows what the program had already
    // printed.
    console.Flush();
    console.WriteError(report.program() + ": " + refusal.line + "\n");
    status = refusal.status;
  } catch (const RuntimeFault& fault) {
    console.Write(FormatRuntimeError(fault.code, fault.where));
    console.Flush();
    std::string cleanup;
    // Only a failed write removes the scratch files; after other faults they stay.
    if (fault.code == err::kDiskWrite && fs != nullptr) {
      // The body's files are closed by now; what it was writing goes.
      for (const std::string& name : report.scratch()) {
        if (fs->Delete(name) == 0) cleanup.append(cleanup.empty() ? "" : ", ").append(name);
      }
      if (!cleanup.empty()) cleanup.append(" removed");
    }
    console.WriteError(ExplainFault(report, fault, cleanup) + "\n");
    status = fault.code;
  }
  ForgetFailure();
  // A failed flush becomes the status only where the run had none of its own, so it never hides an
  // earlier failure.
  if (const int flushed = console.Flush(); flushed != 0 && status == 0) status = flushed;
  return status;
}

int RunProgram(Console& console, const std::function<int()>& body) {
  int status = 0;
  try {
    status = body();
  } catch (const ProgramEnd& end) {
    status = end.status;
  } catch (const ProgramRefusal& refusal) {
    console.Flush();
    console.WriteError(refusal.line + "\n");
    status = refusal.status;
  } catch (const RuntimeFault& fault) {
    // Without a RunReport there is no explanation on standard error, only the report on the
    // console.
    console.Write(FormatRuntimeError(fault.code, fault.where));
    status = fault.code;
  }
  ForgetFailure();
  if (const int flushed = console.Flush(); flushed != 0 && status == 0) status = flushed;
  return status;
}

}  // namespace bbs
