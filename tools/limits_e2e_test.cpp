// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The real programs at the edges of a POSIX system: a file size limit, a
// descriptor limit, closed standard descriptors and odd files at data files'
// names. Each ends with its report or a refusal, and no record is lost.
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace bbs {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempDir;

// Every regular file of a directory, by name, with its bytes.
std::map<std::string, std::string> Snapshot(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.Names())
    if (std::filesystem::is_regular_file(dir / name)) files[name] = dir.Read(name);
  return files;
}

void Generate(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--dir", "."};
  all.insert(all.end(), args.begin(), args.end());
  const ProcessResult made = RunProcess(BBSGEN_BIN, all, dir.path());
  ASSERT_EQ(made.status, 0) << made.errors;
}

// Runs a program through the shell, with `setup` (shell commands) first.
ProcessResult RunShell(const std::string& setup, const std::string& program, const TempDir& dir,
                       std::string_view input = "") {
  return RunProcess("/bin/sh", {"-c", setup + "; exec \"$0\"", program}, dir.path(), input);
}

struct Converter {
  const char* program;
  std::vector<std::string> kinds;
  const char* answer;
  std::vector<std::string> scratch;
};

const std::vector<Converter>& Converters() {
  static const std::vector<Converter> converters = {
      {MSGDATE_BIN, {"msg=2000"}, "", {"msg.bak"}},
      {USERZIP_BIN, {"user=2000"}, "", {"user.bak"}},
      {CONV3_BIN, {"msg280=2000", "user280=2000"}, "Y", {"backup.bak", "backup.fil"}},
      {FWDCONV_BIN, {"msg280=300", "fwd=3000", "--queues", "2"}, "Y", {}},
  };
  return converters;
}

// A file size limit (ulimit -f) below what a new file needs: the write that
// meets it fails as a full disk does, 101 with its report, the scratch file
// is removed and every data file stands as it was.
TEST(SystemLimits, AFileSizeLimitEndsWith101AndRemovesTheScratch) {
  for (const Converter& c : Converters()) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    Generate(dir, c.kinds);
    const auto before = Snapshot(dir);
    // 16 blocks of 512 bytes: 8 KiB, less than every new file here.
    const ProcessResult run = RunShell("ulimit -f 16", c.program, dir, c.answer);
    EXPECT_EQ(run.status, 101) << run.output << run.errors;
    EXPECT_NE(run.output.find("Runtime error 101 at "), std::string::npos) << run.output;
    for (const std::string& name : c.scratch) EXPECT_FALSE(dir.Exists(name)) << name;
    for (const auto& [name, content] : before) {
      const bool queue = name.size() > 4 && name.substr(name.size() - 4) == ".FWD";
      // fwdconv's converted queues sit under .OLD, a queue cut short under its own name.
      if (!queue) {
        EXPECT_TRUE(dir.Read(name) == content) << name;
      } else {
        const std::string old_name = name.substr(0, name.size() - 4) + ".OLD";
        EXPECT_TRUE(dir.Read(name) == content || dir.Read(old_name) == content) << name;
      }
    }
    for (const std::string& name : dir.Names())
      EXPECT_TRUE(before.count(name) || name.find(".OLD") != std::string::npos || name.find(".NEW") != std::string::npos)
          << name;
  }
}

// Thousands of queues under the usual limit of 1,024 descriptors: each one is
// converted, and the run needs no descriptor a queue.
TEST(SystemLimits, FwdconvConverts5000QueuesUnder1024Descriptors) {
  TempDir dir;
  Generate(dir, {"msg280=300", "fwd=10000", "--queues", "5000"});
  std::size_t queues = 0;
  for (const std::string& name : dir.Names())
    if (name.ends_with(".FWD") && name != "DEST.FWD" && name != "BBS.FWD") ++queues;
  ASSERT_EQ(queues, 5000u);
  const ProcessResult run = RunShell("ulimit -n 1024", FWDCONV_BIN, dir, "Y");
  ASSERT_EQ(run.status, 0) << run.errors;
  std::size_t converted = 0, kept = 0, left = 0;
  for (const std::string& name : dir.Names()) {
    converted += name.ends_with(".fwd");
    kept += name.ends_with(".OLD");
    left += name.ends_with(".NEW") || (name.ends_with(".FWD") && name != "DEST.FWD" && name != "BBS.FWD");
  }
  std::printf("fwdconv under ulimit -n 1024 | queues %zu | converted %zu | .OLD %zu | left %zu\n", queues, converted,
              kept, left);
  EXPECT_EQ(converted, 5000u);
  EXPECT_EQ(kept, 5000u);
  EXPECT_EQ(left, 0u);
}

// A directory listing that fails on its way (strace makes getdents64 fail):
// a run-time error with its report, never a listing cut short taken for the
// whole. Needs strace and the right to trace, else it skips.
TEST(SystemLimits, AFailedListingIsARunTimeError) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  {
    TempDir probe;
    if (RunProcess("/usr/bin/strace", {"-o", "/dev/null", "/bin/true"}, probe.path()).status != 0)
      GTEST_SKIP() << "strace may not trace here";
  }
  struct Case {
    const char* program;
    std::vector<std::string> kinds;
    std::vector<std::string> args;
    const char* answer;
    const char* never;  // what a listing taken for the whole would print
  };
  const std::vector<Case> cases = {
      {FWDCONV_BIN, {"msg280=300", "fwd=400", "--queues", "3"}, {}, "Y", "Conversion finished"},
      {DIRINFO_BIN, {"area=40", "--areas", "2", "--subdirs", "3"}, {"DB0ABC", "./", "ascii/", "bin/"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    Generate(dir, c.kinds);
    // LeakSanitizer cannot work under a tracer: a sanitized build runs without it.
    std::vector<std::string> args = {"-f", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0",
                                     "-e", "inject=getdents64:error=EIO", c.program};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult run = RunProcess("/usr/bin/strace", args, dir.path(), c.answer);
    EXPECT_EQ(run.status, 100) << run.output << run.errors;
    const std::string report = run.output + dir.Read("DIRQRY.OUT");
    EXPECT_NE(report.find("Runtime error 100 at "), std::string::npos) << run.output;
    if (*c.never) {
      EXPECT_EQ(run.output.find(c.never), std::string::npos) << run.output;
    }
  }
}

// A file system without locks (strace makes flock() fail with ENOLCK, as
// on an NFS mount without its lock service): each converter says that it
// could not lock and converts; with a scratch file there already, which may
// be another run's at work, it is refused (75), that file and the data files
// untouched. Needs strace and the right to trace, else it skips.
TEST(SystemLimits, WithoutLocksARunSaysSoAndLeavesAnotherRunsScratchAlone) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  {
    TempDir probe;
    if (RunProcess("/usr/bin/strace", {"-o", "/dev/null", "/bin/true"}, probe.path()).status != 0)
      GTEST_SKIP() << "strace may not trace here";
  }
  for (const Converter& c : Converters()) {
    for (const bool left : {false, true}) {
      if (left && c.scratch.empty()) continue;  // fwdconv's scratch files are named by its queues
      SCOPED_TRACE(std::string(c.program) + (left ? ", a scratch file there" : ""));
      TempDir dir;
      Generate(dir, c.kinds);
      if (left) dir.Write(c.scratch.back(), "another run's");
      const auto before = Snapshot(dir);
      const std::vector<std::string> args = {"-f", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0",
                                             "-e", "inject=flock:error=ENOLCK", c.program};
      const ProcessResult run = RunProcess("/usr/bin/strace", args, dir.path(), c.answer);
      EXPECT_NE(run.errors.find("the file system here offers no locks"), std::string::npos) << run.errors;
      if (left) {
        EXPECT_EQ(run.status, 75) << run.errors;
        EXPECT_EQ(Snapshot(dir), before);
        EXPECT_NE(run.errors.find(c.scratch.back() + " is there already"), std::string::npos) << run.errors;
      } else {
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_NE(Snapshot(dir), before);
      }
    }
  }
}

// Two real runs of conv3 meeting without a run lock: the second, started
// while the first converts, is refused (75), by the first's lock on bbs.msg or
// at its scratch file, which it leaves alone, and the first ends converted.
// Needs strace, else it skips.
TEST(SystemLimits, TwoRunsMeetingWithoutLocksAreToldApart) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  {
    TempDir probe;
    if (RunProcess("/usr/bin/strace", {"-o", "/dev/null", "/bin/true"}, probe.path()).status != 0)
      GTEST_SKIP() << "strace may not trace here";
  }
  TempDir dir;
  Generate(dir, {"msg280=1500000", "user280=1500000"});
  const std::vector<std::string> args = {"-f", "-o", "/dev/null", "--seccomp-bpf", "-E", "ASAN_OPTIONS=detect_leaks=0",
                                         "-e", "trace=flock", "-e", "inject=flock:error=ENOLCK", CONV3_BIN};
  testing::Child first("/usr/bin/strace", args, dir.path(), testing::WithInput("Y"));
  // The second run starts once the first has made its scratch files.
  for (int i = 0; i < 20000 && !std::filesystem::exists(dir / "backup.fil"); ++i) ::usleep(100);
  if (first.Ended()) GTEST_SKIP() << "the first run ended before the second could start";
  const ProcessResult second = RunProcess("/usr/bin/strace", args, dir.path(), "Y");
  const bool overlapped = !first.Ended();
  const ProcessResult one = first.Result();
  EXPECT_EQ(one.status, 0) << one.errors;
  EXPECT_NE(one.errors.find("offers no locks"), std::string::npos) << one.errors;
  if (!overlapped && second.status == 65) GTEST_SKIP() << "the second run came after the first had ended";
  EXPECT_EQ(second.status, 75) << second.errors;
  // Where the system still gives fcntl() locks (only flock() fails here), the
  // first run's lock on bbs.msg refuses the second before its scratch files.
  EXPECT_TRUE(second.errors.find(" is there already") != std::string::npos ||
              second.errors.find("bbs.msg is locked by another program") != std::string::npos)
      << second.errors;
  const std::vector<std::string> names = {"bbs.msg", "bbs.msg.v280", "user.fil", "user.fil.v280"};
  EXPECT_EQ(dir.Names(), names);
}

// Started with a standard descriptor closed, a program opens /dev/null there
// first: no file it opens later takes descriptor 0, 1 or 2, so no console
// text lands in a data file or the reply.
TEST(SystemLimits, AClosedStandardDescriptorIsNeverADataFile) {
  struct Case {
    const char* program;
    std::vector<std::string> kinds;
    std::vector<std::string> args;
    const char* answer;
    std::vector<std::string> results;  // the files whose bytes must be as a normal run leaves them
  };
  const std::vector<Case> cases = {
      {DIRINFO_BIN, {"area=40", "--areas", "2", "--subdirs", "3"}, {"DB0ABC", "./", "ascii/", "bin/"}, "",
       {"DIRQRY.OUT"}},
      {MSGDATE_BIN, {"msg=300"}, {}, "", {"bbs.msg"}},
      {USERZIP_BIN, {"user=300"}, {}, "", {"user.fil"}},
  };
  for (const Case& c : cases) {
    for (const char* closed : {"<&-", ">&-", "2>&-", "<&- >&- 2>&-"}) {
      SCOPED_TRACE(std::string(c.program) + " " + closed);
      TempDir normal, odd;
      Generate(normal, c.kinds);
      Generate(odd, c.kinds);
      std::string command = "exec \"$0\"";
      for (std::size_t i = 0; i < c.args.size(); ++i) command += " \"$" + std::to_string(i + 1) + "\"";
      std::vector<std::string> args = {"-c", command, c.program};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const ProcessResult expected = RunProcess("/bin/sh", args, normal.path(), c.answer);
      ASSERT_EQ(expected.status, 0) << expected.errors;
      args[1] = command + " " + closed;
      const ProcessResult run = RunProcess("/bin/sh", args, odd.path(), c.answer);
      EXPECT_EQ(run.status, 0) << run.errors;
      for (const std::string& name : c.results) EXPECT_TRUE(odd.Read(name) == normal.Read(name)) << name;
    }
  }
}

// A FIFO at a data file's name: no program waits on it for ever (holding the
// run lock), and none takes it for an empty file. The run ends at once with
// a non-zero status (conv3: its own "file not found." line), the FIFO is left
// as it is, and no data file changes.
TEST(SystemLimits, AFifoAtADataFilesNameIsRefusedAtOnce) {
  struct Case {
    const char* program;
    std::vector<std::string> kinds;
    const char* fifo;
    std::vector<std::string> args;
    const char* answer;
  };
  const std::vector<Case> cases = {
      {MSGDATE_BIN, {}, "bbs.msg", {}, ""},
      {MSGDATE_BIN, {}, "bbs.msg", {"--force"}, ""},
      {USERZIP_BIN, {}, "user.fil", {}, ""},
      {USERZIP_BIN, {}, "user.fil", {"--force"}, ""},
      {CONV3_BIN, {"msg280=50"}, "user.fil", {}, "Y"},
      {CONV3_BIN, {"msg280=50"}, "user.fil", {"--force"}, "Y"},
      {CONV3_BIN, {"user280=50"}, "bbs.msg", {"--force"}, "Y"},
      {FWDCONV_BIN, {"fwd=40", "--queues", "2", "--headers", "50"}, "bbs.msg", {"--force"}, "Y"},
      {BBSINSPECT_BIN, {}, "bbs.msg", {"bbs.msg"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " with a FIFO at " + c.fifo + (c.args.empty() ? "" : " " + c.args[0]));
    TempDir dir;
    if (!c.kinds.empty()) Generate(dir, c.kinds);
    ASSERT_EQ(::mkfifo((dir / c.fifo).c_str(), 0644), 0);
    const auto before = Snapshot(dir);
    testing::Child run(c.program, c.args, dir.path(), testing::WithInput(c.answer));
    const bool ended = run.WaitFor(10);
    EXPECT_TRUE(ended) << "still waiting on the FIFO";
    if (!ended) run.Signal(SIGKILL);
    const ProcessResult result = run.Result();
    EXPECT_TRUE(result.status != 0 || result.output.find(" file not found.") != std::string::npos)
        << result.output << result.errors;
    EXPECT_EQ(result.output.find("Conversion finished"), std::string::npos) << result.output;
    struct stat st {};
    ASSERT_EQ(::lstat((dir / c.fifo).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    for (const auto& [name, content] : before) {
      if (name != c.fifo) {
        EXPECT_TRUE(dir.Read(name) == content) << name;
      }
    }
  }
}

// Every extended attribute of a file, POSIX access lists included.
std::map<std::string, std::string> AttributesOf(const std::filesystem::path& path) {
  std::map<std::string, std::string> attributes;
  std::string names(4096, '\0');
  const ssize_t n = ::listxattr(path.c_str(), names.data(), names.size());
  for (std::size_t at = 0; n > 0 && at < static_cast<std::size_t>(n);) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    std::string value(4096, '\0');
    const ssize_t got = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (got >= 0) attributes[name] = value.substr(0, static_cast<std::size_t>(got));
  }
  return attributes;
}

// The converters' old files, by the name of their new file.
std::vector<std::pair<std::string, std::string>> ReplacedFiles(const Converter& c) {
  if (std::string(c.program) == FWDCONV_BIN) return {};
  if (std::string(c.program) == CONV3_BIN) return {{"bbs.msg", "bbs.msg"}, {"user.fil", "user.fil"}};
  if (std::string(c.program) == MSGDATE_BIN) return {{"bbs.msg", "bbs.msg"}};
  return {{"user.fil", "user.fil"}};
}

std::vector<std::pair<std::string, std::string>> ReplacedFiles(const Converter& c, const TempDir& dir) {
  std::vector<std::pair<std::string, std::string>> files = ReplacedFiles(c);
  if (files.empty()) {
    for (const std::string& name : dir.Names())
      if (name.ends_with(".FWD") && name != "DEST.FWD" && name != "BBS.FWD")
        files.push_back({name, name.substr(0, name.size() - 4) + ".fwd"});
  }
  return files;
}

// A BBS account's files (owner 3000, group 2000, mode 0660) with an access
// list for one more user and an attribute of the sysop's: the new files keep
// owner, group, mode, list and attribute. Needs root (to give the files away)
// and a file system with access lists, else it skips.
TEST(SystemLimits, OwnerGroupAccessListsAndAttributesAreKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  for (const Converter& c : Converters()) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    Generate(dir, c.kinds);
    std::map<std::string, std::map<std::string, std::string>> before;
    for (const auto& [old_name, new_name] : ReplacedFiles(c, dir)) {
      const std::filesystem::path path = dir / old_name;
      ASSERT_EQ(::chown(path.c_str(), 3000, 2000), 0);
      ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
      const ProcessResult acl = RunProcess("/usr/bin/setfacl", {"-m", "u:3001:r", path.string()}, dir.path());
      if (acl.status != 0) GTEST_SKIP() << "no access lists here: " << acl.errors;
      ASSERT_EQ(::setxattr(path.c_str(), "user.origin", "sysop", 5, 0), 0);
      before[new_name] = AttributesOf(path);
      ASSERT_TRUE(before[new_name].count("system.posix_acl_access"));
    }
    const ProcessResult run = RunProcess(c.program, {}, dir.path(), c.answer);
    ASSERT_EQ(run.status, 0) << run.errors;
    for (const auto& [name, attributes] : before) {
      SCOPED_TRACE(name);
      struct stat st {};
      ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 3000u);
      EXPECT_EQ(st.st_gid, 2000u);
      EXPECT_EQ(st.st_mode & 07777, 0660u);
      EXPECT_EQ(AttributesOf(dir / name), attributes);
    }
  }
}

// A sysop who is neither root nor the files' owner: the run is refused with
// 77 before anything is converted, and says how to run it as the owner.
// Needs root (to be another user) and setpriv, else it skips.
TEST(SystemLimits, ASysopWhoIsNotTheOwnerIsRefusedUntouched) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
  for (const Converter& c : Converters()) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    Generate(dir, c.kinds);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    for (const std::string& name : dir.Names()) {
      ASSERT_EQ(::chown((dir / name).c_str(), 3000, 2000), 0);
      ASSERT_EQ(::chmod((dir / name).c_str(), 0666), 0);
    }
    const auto before = Snapshot(dir);
    const ProcessResult run = RunProcess(
        "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", c.program}, dir.path(), c.answer);
    EXPECT_EQ(run.status, 77) << run.output << run.errors;
    EXPECT_NE(run.errors.find("sudo -u '#3000' -g '#2000'"), std::string::npos) << run.errors;
    EXPECT_TRUE(Snapshot(dir) == before);
  }
}

// A sysop's link "bbs.msg -> ../other/bbs.msg": the link stays, the file it
// leads to is converted, and no scratch or backup file is left in either
// directory (as sed -i --follow-symlinks does).
TEST(SystemLimits, ALinkAtADataFilesNameStaysAndItsFileIsConverted) {
  struct Case {
    const char* program;
    std::vector<std::string> kinds;
    std::vector<std::string> linked;  // the names that are links into ../other
    const char* answer;
    // Files of the plain run that stand elsewhere where the link is followed:
    // a linked queue's converted file takes the name the link leads to.
    std::map<std::string, std::string> moved = {};
  };
  const std::vector<Case> cases = {
      {MSGDATE_BIN, {"msg=300"}, {"bbs.msg"}, ""},
      {USERZIP_BIN, {"user=300"}, {"user.fil"}, ""},
      {CONV3_BIN, {"msg280=300", "user280=300"}, {"bbs.msg", "user.fil"}, "Y"},
      {CONV3_BIN, {"msg280=300", "user280=300"}, {"user.fil"}, "Y"},
      {FWDCONV_BIN,
       {"msg280=300", "fwd=300", "--queues", "2"},
       {"SM6PSP.FWD"},
       "Y",
       {{"SM6PSP.fwd", "other/SM6PSP.FWD"}, {"SM6PSP.OLD", "other/SM6PSP.OLD"}}},
      {FWDCONV_BIN,
       {"msg280=300", "fwd=300", "--queues", "2"},
       {"SM6PSP.FWD", "DB0GUX.FWD"},
       "Y",
       {{"SM6PSP.fwd", "other/SM6PSP.FWD"},
        {"SM6PSP.OLD", "other/SM6PSP.OLD"},
        {"DB0GUX.fwd", "other/DB0GUX.FWD"},
        {"DB0GUX.OLD", "other/DB0GUX.OLD"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " with " + c.linked.back() + " a link");
    TempDir plain, top;
    Generate(plain, c.kinds);
    const auto original = Snapshot(plain);
    ASSERT_EQ(RunProcess(c.program, {}, plain.path(), c.answer).status, 0);
    const auto converted = Snapshot(plain);
    std::filesystem::create_directories(top / "bbs");
    std::filesystem::create_directories(top / "other");
    for (const auto& [name, content] : original) {
      const bool linked = std::find(c.linked.begin(), c.linked.end(), name) != c.linked.end();
      top.Write((linked ? "other/" : "bbs/") + name, content);
      if (linked) std::filesystem::create_symlink("../other/" + name, top / "bbs" / name);
    }
    const ProcessResult run = RunProcess(c.program, {}, top / "bbs", c.answer);
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    for (const std::string& name : c.linked) {
      EXPECT_TRUE(std::filesystem::is_symlink(top / "bbs" / name)) << name;
      EXPECT_EQ(std::filesystem::read_symlink(top / "bbs" / name), "../other/" + name);
    }
    for (const auto& [name, content] : converted) {
      SCOPED_TRACE(name);
      // The backup of a linked file is made beside the file the link leads to.
      const auto of = [&name](const std::string& l) { return name == l || name.rfind(l + ".", 0) == 0; };
      const bool linked = std::any_of(c.linked.begin(), c.linked.end(), of);
      const auto moved = c.moved.find(name);
      const std::string at = moved != c.moved.end() ? moved->second : (linked ? "other/" : "bbs/") + name;
      EXPECT_TRUE(top.Read(at) == content) << at;
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top.path())) files += !entry.is_directory();
    EXPECT_EQ(files, converted.size() + c.linked.size());  // the files and the links, nothing beside them
  }
}

}  // namespace
}  // namespace bbs
