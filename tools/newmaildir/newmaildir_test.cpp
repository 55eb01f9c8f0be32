// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "tools/newmaildir/newmaildir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/mem_file_system.h"
#include "tools/newmaildir/newmaildir_fixtures.h"

namespace bbs {
namespace {

using namespace testing;

// Every file operation but the two the tool tests itself ends the run with a report.
TEST(NewmaildirFaults, UntestedFailuresEndWithTheRuntimeErrorReport) {
  // A run without faults records the file operations. Each later run repeats the same answers on a
  // fresh file system, so index k hits the same operation as in this log.
  MemFileSystem counting;
  counting.AddDirectory("mail");
  ScriptedConsole counting_console("1000\nmail/\n");
  // The tool needs no date, so the clock may be null.
  Platform counting_platform{&counting, &counting_console, nullptr};
  ASSERT_EQ(RunNewmaildir(counting_platform, Params()), 0);
  const std::vector<FsOp> ops = counting.log();

  for (std::uint64_t k = 0; k < ops.size(); ++k) {
    SCOPED_TRACE(std::string(FsOpName(ops[k].kind)) + " " + ops[k].path);
    MemFileSystem fs;
    fs.AddDirectory("mail");
    // The injected code decides both the expected status and the number in the report: disk write
    // errors show as 101, access denied as 005.
    const int code = ops[k].kind == FsOpKind::kWrite || ops[k].kind == FsOpKind::kSync ? err::kDiskWrite
                     : ops[k].kind == FsOpKind::kLock                                    ? err::kLockViolation
                                                                                          : err::kAccessDenied;
    fs.FailOperation(k, code);
    ScriptedConsole console("1000\nmail/\n");
    Platform platform{&fs, &console, nullptr};
    const int status = RunNewmaildir(platform, Params());
    const std::string& out = console.output();
    // The lock is taken before the screen is cleared, so nothing has reached the output yet and
    // the message goes to the error stream.
    if (ops[k].kind == FsOpKind::kLock) {  // another run has the directory
      EXPECT_EQ(status, status::kInUse);
      EXPECT_EQ(out, "");
      EXPECT_NE(console.errors().find("in use"), std::string::npos) << console.errors();
    } else if (k == 1) {  // creating the marker file
      EXPECT_EQ(status, 0);
      EXPECT_EQ(out, std::string(ScriptedConsole::kClearScreen) + Dialogue("1000", "mail/", "Directory not found."));
    } else if (ops[k].kind == FsOpKind::kOpen) {  // looking for an existing header file
      EXPECT_EQ(status, 0);
      EXPECT_EQ(out, std::string(ScriptedConsole::kClearScreen) + Dialogue("1000", "mail/", "OK"));
    } else {
      EXPECT_EQ(status, code);
      EXPECT_NE(out.find(code == err::kDiskWrite ? "Runtime error 101 at " : "Runtime error 005 at "), std::string::npos) << out;
      // "OK" is the last line of a complete run, so it must not follow a reported error.
      EXPECT_EQ(out.find("OK"), std::string::npos) << out;
    }
  }
}

}  // namespace
}  // namespace bbs
