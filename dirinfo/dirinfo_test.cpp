// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "dirinfo/dirinfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/mem_file_system.h"
#include "common/text_file.h"
#include "dirinfo/dirinfo_fixtures.h"

namespace bbs {
namespace {

using namespace testing;

// Runs RunDirinfo against an in-memory file system and a scripted console, then compares the exit
// status, the console text, the reply and the log of file operations with what is expected. The
// request goes into bbs/DIRQRY.IN before the run and the reply is read from bbs/DIRQRY.OUT after
// it. Both fakes outlive Run, so a test can set faults on them first and inspect them afterwards.
// The failure tests count or refuse single operations to fix at which step a run ends and what it
// leaves behind.
struct InProcess {
  MemFileSystem fs;
  ScriptedConsole console;
  int Run(const std::vector<std::string>& args) {
    Platform platform;
    platform.fs = &fs;
    platform.console = &console;
    return RunDirinfo(platform, Params(args));
  }
};

struct RequestCase {
  std::string line1;
  std::string line2;
  std::string own_call;
  std::string h1;
};

TEST(DirinfoRequest, CallsignAndBbsRules) {
  // The prefix has 7 characters and 43 follow, exactly the 50 that are kept; the last case adds
  // "TAIL" to show that the rest is cut.
  const std::string own50 = "dl0abc-" + std::string(43, 'x');
  const RequestCase cases[] = {
      {"SP X < dl1abc", "@db0xyz", "n0call", "SP DL1ABC @ DB0XYZ < N0CALL"},
      {"SP X <   DL1ABC-15 rest", "", "N0CALL", "SP DL1ABC @ N0CALL < N0CALL"},  // blanks skipped, cut to 6
      {"dl2xyz de bbs", "", "N0CALL", "SP DL2XYZ @ N0CALL < N0CALL"},           // no "<": the first word
      {"   abc def", "", "N0CALL", "SP ABC @ N0CALL < N0CALL"},
      {"a<b<c d", "", "N0CALL", "SP B<C @ N0CALL < N0CALL"},
      {"x <", "", "N0CALL", "SP  @ N0CALL < N0CALL"},
      {"x <    ", "", "N0CALL", "SP  @ N0CALL < N0CALL"},
      {"<\nab cd", "", "N0CALL", "SP AB @ N0CALL < N0CALL"},
      {"<ab\ncd", "", "N0CALL", "SP AB @ N0CALL < N0CALL"},
      {"< ab", "@ db0x", "N0CALL", "SP AB @  DB0X < N0CALL"},      // the blank after "@" is kept
      {"< ab", "@db0xyz.#bay.deu.eu", "N0CALL", "SP AB @ DB0XYZ < N0CALL"},
      {"< ab", "via @db0xyz", "dl0abc-1", "SP AB @ DL0ABC < DL0ABC-1"},  // "@" further on: the own call
      {"< ab", "@", "N0CALL", "SP AB @  < N0CALL"},
      {"< ab", "\n@db0\nxyz", "N0CALL", "SP AB @ DB0XYZ < N0CALL"},
      {"< ab", "", own50 + "TAIL", "SP AB @ DL0ABC < " + UpperAscii(own50)},  // the own call keeps 50
  };
  for (const auto& c : cases) {
    InProcess run;
    run.fs.AddFile("bbs/DIRQRY.IN", c.line1 + "\r\n" + c.line2 + "\r\n");
    EXPECT_EQ(run.Run({c.own_call, "bbs/"}), 0);
    const std::string reply = run.fs.Contents("bbs/DIRQRY.OUT");
    // PrintToString escapes control characters, so a failing case with a line feed in it stays
    // readable.
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), c.h1) << ::testing::PrintToString(c.line1 + "|" + c.line2);
    EXPECT_NE(reply.find("Ascii and Bin files of " + UpperAscii(c.own_call.substr(0, 50)) + " BBS..\r\n"),
              std::string::npos);
  }
}

// The request has neither a line end nor a second line, and the header must still come out whole.
TEST(DirinfoRequest, ASingleLineRequestGivesAnEmptyThirdLine) {
  InProcess run;
  run.fs.AddFile("bbs/DIRQRY.IN", "SP X < dl1abc");
  ASSERT_EQ(run.Run({"N0CALL", "bbs/"}), 0);
  EXPECT_EQ(run.fs.Contents("bbs/DIRQRY.OUT").substr(0, Header().size()), Header());
}

// A tree whose Ascii top listing fills more than two write buffers.
void BigTree(MemFileSystem& fs) {
  fs.AddFile("bbs/DIRQRY.IN", "SP X < dl1abc\r\n");
  // Each cell takes 22 characters with its blanks, so 2000 files give 44000 bytes before the line
  // ends.
  for (int i = 0; i < 2000; ++i) fs.AddFile("bbs/files/F" + std::to_string(10000 + i) + ".TXT", "12345");
  fs.AddFile("bbs/files/sub/A.TXT", "1");
  fs.AddFile("bbs/bin/dos/A.ZIP", "1");
}

// The conditions before ++*seen keep other operations and paths out of the count. Writes after the
// nth are counted too, so *seen also shows whether any were tried.
int FailingWrite(const FsOp& op, int nth, int* seen) {
  return op.kind == FsOpKind::kWrite && op.path == "bbs/DIRQRY.OUT" && ++*seen == nth ? err::kDiskWrite : 0;
}

TEST(DirinfoFailures, AFailedListingWriteIsReportedByTheNextTestedStep) {
  InProcess good;
  BigTree(good.fs);
  ASSERT_EQ(good.Run({"N0CALL", "bbs/", "files/", "bin/"}), 0);
  // The undisturbed run supplies the text that the failing run must match up to its first buffer.
  const std::string full = good.fs.Contents("bbs/DIRQRY.OUT");
  ASSERT_GT(full.size(), 2 * TextWriter::kBufferBytes);

  InProcess run;
  BigTree(run.fs);
  int seen = 0;
  run.fs.SetFaultHook([&](const FsOp& op) { return FailingWrite(op, 2, &seen); });
  EXPECT_EQ(run.Run({"N0CALL", "bbs/", "files/", "bin/"}), 101);
  // The empty line before the first subdirectory heading reports it; nothing after the failure was written.
  EXPECT_EQ(run.console.output(), "Runtime error 101 at 0001:0012.\r\n");
  EXPECT_EQ(run.fs.Contents("bbs/DIRQRY.OUT"), full.substr(0, TextWriter::kBufferBytes));
  // Had a third write been tried after the failed one, the count would be higher.
  EXPECT_EQ(seen, 2);
  EXPECT_FALSE(run.fs.Exists("bbs/DIRQRY.IN"));
}

TEST(DirinfoFailures, TestedStepsReportTheirOwnFailures) {
  struct Case {
    const char* what;
    std::function<int(const FsOp&)> hook;
    std::size_t console_fails_from;  // writes that succeed first
    int status;
    std::string output;
  };
  const std::size_t never = static_cast<std::size_t>(-1);
  // The first hook refuses every write, yet the dot is shown first: this short reply stays in the
  // buffer until the close. When the console fails, the error message cannot appear either, so no
  // output is expected.
  const Case cases[] = {
      {"the last buffer, at the close", [](const FsOp& op) { return op.kind == FsOpKind::kWrite ? 101 : 0; }, never,
       101, ".Runtime error 101 at 0001:0041.\r\n"},
      {"creating the reply", [](const FsOp& op) { return op.kind == FsOpKind::kCreate ? 5 : 0; }, never, 5,
       "Runtime error 005 at 0001:0004.\r\n"},
      {"reading the request", [](const FsOp& op) { return op.kind == FsOpKind::kRead ? 100 : 0; }, never, 100,
       "Runtime error 100 at 0001:0001.\r\n"},
      {"a console dot", nullptr, 0, 160, ""},
  };
  for (const auto& c : cases) {
    InProcess run;
    run.fs.AddFile("bbs/DIRQRY.IN", "SP X < dl1abc\r\n");
    run.fs.AddFile("bbs/bin/dos/A.ZIP", "1");
    if (c.hook) run.fs.SetFaultHook(c.hook);
    if (c.console_fails_from != never) run.console.FailWritesFrom(c.console_fails_from, 160);
    EXPECT_EQ(run.Run({"N0CALL", "bbs/", "", "bin/"}), c.status) << c.what;
    EXPECT_EQ(run.console.output(), c.output) << c.what;
    // The request is deleted once it is read, whatever follows.
    EXPECT_EQ(run.fs.Exists("bbs/DIRQRY.IN"), c.status == 100) << c.what;
    // The run ends at the failing dot: the subdirectory behind it is never searched.
    bool searched = false;
    for (const FsOp& op : run.fs.log()) searched |= op.kind == FsOpKind::kFind && op.path == "bbs/bin/dos/*.*";
    // Only status 101 is left, the failure that does not show before the close.
    EXPECT_EQ(searched, c.status != 160 && c.status != 5 && c.status != 100) << c.what;
    if (c.status == 160) {
      const std::string reply = run.fs.Contents("bbs/DIRQRY.OUT");
      EXPECT_TRUE(reply.ends_with("dos..............DIR  \r\n\r\n")) << "ends before the heading";
    }
  }
}

}  // namespace
}  // namespace bbs
