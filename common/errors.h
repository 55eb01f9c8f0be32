// DOS error numbers and the run-time error report.
//
// A failure that a program does not test itself ends it at once: Check()
// throws a RuntimeFault, and RunProgram() turns it into the report
// "Runtime error 002 at 0001:0004." and the exit status 2.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace bbs {

namespace err {
inline constexpr int kOk = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kDiskRead = 100;
inline constexpr int kDiskWrite = 101;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kInvalidNumericFormat = 106;
inline constexpr int kWriteFault = 160;  // 150 + critical error 10, write fault
inline constexpr int kHeapOverflow = 203;
inline constexpr int kInterrupted = 255;
}  // namespace err

// Where a failure happened, printed as SSSS:OOOO. Programs number their own
// steps: the high half names the module, the low half the step.
using Location = std::uint32_t;

struct RuntimeFault {
  int code;
  Location where;
};

// A program ending itself with a status (its own message already written).
struct ProgramEnd {
  int status;
};

[[noreturn]] inline void RaiseRuntimeError(int code, Location where) { throw RuntimeFault{code, where}; }
[[noreturn]] inline void EndProgram(int status) { throw ProgramEnd{status}; }

inline void Check(int code, Location where) {
  if (code != err::kOk) RaiseRuntimeError(code, where);
}

// "Runtime error NNN at SSSS:OOOO." followed by CR LF.
std::string FormatRuntimeError(int code, Location where);

class Console;

// Runs a program body and returns its exit status: the body's own status, a
// ProgramEnd's, or a RuntimeFault's number after its report went to the console.
// Console output is flushed before it returns.
int RunProgram(Console& console, const std::function<int()>& body);

}  // namespace bbs
