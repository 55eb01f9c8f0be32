// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// What every maintenance tool promises beside its conversion, tried in
// process on each of them: its command line, the run lock, another program's
// lock or writes on a data file, the mode and owner of a replaced file, a stop
// at any moment, and a console that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/mem_file_system.h"
#include "common/text.h"
#include "datafiles/test_images.h"
#include "tools/conv3/conv3.h"
#include "tools/fwdconv/fwdconv.h"
#include "tools/msgdate/msgdate.h"
#include "tools/newmaildir/newmaildir.h"
#include "tools/userzip/userzip.h"

namespace bbs {
namespace {

using testing::MsgFields;
using testing::UserFields;

MsgFields Header(int i) {
  MsgFields f;
  f.num = 100 + 3 * i;
  f.type = i % 3 ? "B" : "P";
  f.status = "N";
  f.to = i % 3 ? "ALL" : "DL" + std::to_string(i % 100);
  f.bbs = "DB0ABC";
  f.from = "DK9XYZ";
  f.time = "08:15";
  f.date = i % 2 ? "24.12" : "24.12.93";
  f.title = "Message number " + std::to_string(i);
  f.tag = "tag";
  return f;
}

UserFields User(int i) {
  UserFields f;
  f.call = "DL" + std::to_string(i);
  f.name = "User " + std::to_string(i);
  f.type = 'U';
  f.ucount = "1";
  f.mybbs = "DB0ABC";
  f.liststatus = i;
  f.time = "12:00";
  f.date = "01.02.93";
  f.kinds = {'A', 'B', 'C', 'D', 'E'};
  return f;
}

std::string Messages280(int from, int n) {
  std::string file;
  for (int i = from; i < from + n; ++i) file += testing::MsgImage280(Header(i));
  return file;
}
std::string Messages3(int from, int n) {
  std::string file;
  for (int i = from; i < from + n; ++i) file += testing::MsgImage3(Header(i));
  return file;
}
std::string Users280(int from, int n) {
  std::string file;
  for (int i = from; i < from + n; ++i) file += testing::UserImage280(User(i));
  return file;
}
std::string Users3(int from, int n) {
  std::string file;
  for (int i = from; i < from + n; ++i) file += testing::UserImage3(User(i));
  return file;
}
std::string Entry(int message) {
  std::string image(81, ' ');
  testing::PutField(image, 0, std::to_string(message) + "   DB0ABC");
  return image;
}
std::string Queue(int from, int n) {
  std::string file;
  for (int i = from; i < from + n; ++i) file += Entry(100 + 3 * i);
  return file;
}

// One tool as the tests drive it: its files, the keys it is given, and the
// data files that it replaces (with a record another program might add to
// each, and another whole file that might take its place).
struct Tool {
  std::string name;
  int (*run)(Platform&, const Params&);
  std::string keys;
  std::map<std::string, std::string> files;
  bool takes_force = true;
  struct Data {
    std::string name;
    std::string record;       // one more whole record of the input layout
    std::string replacement;  // another whole file of the input layout
  };
  std::vector<Data> data;
};

std::vector<Tool> Tools() {
  // Enough records for several buffers of the record files.
  return {
      {"msgdate", RunMsgdate, "", {{"bbs.msg", Messages3(0, 1900)}}, true,
       {{"bbs.msg", Messages3(1900, 1), Messages3(5000, 7)}}},
      {"userzip", RunUserzip, "", {{"user.fil", Users3(0, 3000)}}, true,
       {{"user.fil", Users3(3000, 1), Users3(5000, 9)}}},
      {"conv3",
       RunConv3,
       "y",
       {{"bbs.msg", Messages280(0, 1900)}, {"user.fil", Users280(0, 3000)}},
       true,
       {{"bbs.msg", Messages280(1900, 1), Messages280(5000, 7)},
        {"user.fil", Users280(3000, 1), Users280(5000, 9)}}},
      {"fwdconv",
       RunFwdconv,
       "y",
       {{"bbs.msg", Messages280(0, 400)}, {"ALPHA.FWD", Queue(0, 300)}, {"BETA.FWD", Queue(100, 200)}},
       true,
       {{"ALPHA.FWD", Entry(109), Queue(50, 3)}}},
      {"newmaildir", RunNewmaildir, "1000\nmail/\n", {}, false, {}},
  };
}

struct Outcome {
  int status = 0;
  std::string out, err;
};

Outcome RunTool(const Tool& tool, MemFileSystem& fs, const std::vector<std::string>& args = {},
            Interrupts* interrupts = nullptr, ScriptedConsole* console = nullptr) {
  ScriptedConsole own(tool.keys);
  ScriptedConsole& c = console ? *console : own;
  FixedClock clock(Date{2026, 12, 22});
  Platform platform{&fs, &c, &clock, interrupts};
  Outcome run;
  run.status = tool.run(platform, Params(args));
  run.out = c.output();
  run.err = c.errors();
  return run;
}

void Prepare(const Tool& tool, MemFileSystem& fs) {
  fs.AddDirectory("mail");
  for (const auto& [name, contents] : tool.files) fs.AddFile(name, contents);
}

// Every file by its name, in any case, with its contents.
std::map<std::string, std::string> Files(const MemFileSystem& fs) {
  std::map<std::string, std::string> files;
  for (const std::string& name : fs.List())
    if (!fs.IsDirectory(name)) files[UpperAscii(name)] = fs.Contents(name);
  return files;
}

// What a run makes of the tool's files with `name` holding `content` from the
// start: the result that a write made before the run must come to.
void ConvertWith(const Tool& tool, const std::string& name, const std::string& content,
                 const std::vector<std::string>& args, std::map<std::string, std::string>* files) {
  Tool earlier = tool;
  earlier.files[name] = content;
  MemFileSystem converted;
  Prepare(earlier, converted);
  ASSERT_EQ(RunTool(earlier, converted, args).status, 0);
  *files = Files(converted);
}

std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(ToolFrame, HelpVersionAndWrongArgumentsTouchNoFile) {
  struct Case {
    std::vector<std::string> args;
    int status;  // for a tool that takes --force; -1: it runs
    bool usage_out, usage_err;
  };
  const Case cases[] = {
      {{"--help"}, 0, true, false},      {{"-h"}, 0, true, false},         {{"--version"}, 0, false, false},
      {{"--force"}, -1, false, false},   {{"--hlep"}, 64, false, true},    {{"-x"}, 64, false, true},
      {{"help"}, 64, false, true},       {{"--help", "x"}, 64, false, true}, {{"--force", "--force"}, 64, false, true},
  };
  for (const Tool& tool : Tools()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(tool.name + " " + c.args[0] + (c.args.size() > 1 ? " ..." : ""));
      MemFileSystem fs;
      Prepare(tool, fs);
      const auto before = Files(fs);
      const Outcome run = RunTool(tool, fs, c.args);
      const bool refused_force = c.status == -1 && !tool.takes_force;
      const int status = refused_force ? 64 : c.status;
      const bool usage_err = c.usage_err || refused_force;
      if (status == -1) {
        EXPECT_EQ(run.status, 0) << run.err;
        continue;
      }
      EXPECT_EQ(run.status, status);
      EXPECT_TRUE(fs.log().empty()) << FsOpName(fs.log().front().kind);
      EXPECT_EQ(Files(fs), before);
      EXPECT_EQ(run.out.find("Usage: " + tool.name) == 0, c.usage_out) << run.out;
      if (c.args[0] == "--version") {
        EXPECT_EQ(run.out, tool.name + " " + BBS_VERSION + "\n");
      }
      if (usage_err) {
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(tool.name + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("Usage: " + tool.name), std::string::npos) << run.err;
      } else {
        EXPECT_EQ(run.err, "");
      }
    }
  }
}

TEST(ToolFrame, AnotherRunOrProgramHoldingTheFilesIsRefusedUntouched) {
  for (const Tool& tool : Tools()) {
    std::vector<std::string> held = {""};  // the directory
    for (const Tool::Data& d : tool.data) held.push_back(d.name);
    if (tool.name == "fwdconv") held.push_back("BETA.FWD");  // a queue after the first
    for (const std::string& name : held) {
      SCOPED_TRACE(tool.name + " with \"" + name + "\" locked");
      MemFileSystem fs;
      Prepare(tool, fs);
      fs.LockByOther(name);
      const auto before = Files(fs);
      const Outcome run = RunTool(tool, fs);
      EXPECT_EQ(run.status, status::kInUse);
      EXPECT_EQ(Files(fs), before);
      EXPECT_EQ(Lines(run.err), 1u) << run.err;
      EXPECT_EQ(run.err.rfind(tool.name + ": ", 0), 0u) << run.err;
      EXPECT_NE(run.err.find(name.empty() ? "in use" : name + " is locked"), std::string::npos) << run.err;
      if (name.empty()) {
        EXPECT_EQ(run.out, "");
      }
    }
  }
}

// A program that appends a record to a data file, or puts another file in
// its place, at any moment of a run: its data is never lost. Either it came
// before the run opened the file and is converted with the rest, or after the
// replacement and stands in the new file, or in between: then the run keeps
// the file as the writer left it, removes its scratch files and ends with 75
// (76 once an earlier file of the run is replaced).
TEST(ToolFrame, AnotherWriterAtAnyMomentKeepsItsData) {
  for (const Tool& tool : Tools()) {
    if (tool.data.empty()) continue;
    MemFileSystem clean;
    Prepare(tool, clean);
    ASSERT_EQ(RunTool(tool, clean).status, 0);
    const std::uint64_t ops = clean.op_count();
    for (const Tool::Data& data : tool.data) {
      for (const bool replace : {false, true}) {
        SCOPED_TRACE(tool.name + (replace ? " with " : " with a record added to ") + data.name +
                     (replace ? " replaced" : ""));
        // What a run makes of the file as the writer leaves it before the run.
        std::map<std::string, std::string> converted;
        ASSERT_NO_FATAL_FAILURE(ConvertWith(
            tool, data.name, replace ? data.replacement : tool.files.at(data.name) + data.record, {}, &converted));
        const std::string converted_early = converted.at(UpperAscii(data.name));
        const std::string converted_rest = Files(clean).at(UpperAscii(data.name));

        std::uint64_t refused = 0;
        for (std::uint64_t k = 0; k <= ops; ++k) {
          SCOPED_TRACE("at operation " + std::to_string(k));
          MemFileSystem fs;
          Prepare(tool, fs);
          std::string written;  // the writer's file as it left it
          fs.SetFaultHook([&](const FsOp& op) {
            if (op.index != k) return 0;
            for (const std::string& name : fs.List()) {
              if (!EqualsIgnoreCase(name, data.name)) continue;
              if (replace) {
                fs.AddFile(name, data.replacement);
              } else {
                fs.ModifyFile(name, fs.Contents(name) + data.record);
              }
              written = fs.Contents(name);
            }
            return 0;
          });
          const Outcome run = RunTool(tool, fs);
          const auto after = Files(fs);
          const std::string now = after.count(UpperAscii(data.name)) ? after.at(UpperAscii(data.name)) : "";
          if (run.status == status::kPartlyDone) {
            // Between two replacements: the first file is converted, this one
            // is as the writer left it, for the next run.
            EXPECT_EQ(now, written);
            EXPECT_NE(run.err.find(" again to convert " + data.name), std::string::npos) << run.err;
            continue;
          }
          if (run.status == status::kInUse) {
            ++refused;
            EXPECT_EQ(now, written);
            EXPECT_NE(run.err.find(" was changed by another program"), std::string::npos) << run.err;
            for (const auto& [name, contents] : after)
              EXPECT_TRUE(name.find(".BAK") == std::string::npos && name.find("BACKUP") == std::string::npos) << name;
          } else {
            ASSERT_EQ(run.status, 0) << run.out << run.err;
            if (written.empty()) continue;  // the writer found no file of that name at that moment
            EXPECT_TRUE(now == converted_early || now == written ||
                        (!replace && now == converted_rest + data.record))
                << now.size() << " bytes";
          }
        }
        // Only a writer between the run's reading and its replacement is refused.
        EXPECT_GT(refused, 0u);
      }
    }
  }
}

// A file system without locks (an NFS mount without its lock service): a
// second run of the same tool may start at any moment of the first. Neither
// may claim what is not so: a run that ends with 0 leaves every data file
// converted, each file is at every moment its whole old or whole new self,
// and each run says that it could not lock.
TEST(ToolFrame, TwoRunsWithoutLocksNeverClaimWhatIsNotSo) {
  for (const Tool& tool : Tools()) {
    if (tool.data.empty()) continue;
    MemFileSystem clean;
    Prepare(tool, clean);
    clean.RefuseLocks();
    ASSERT_EQ(RunTool(tool, clean).status, 0);
    const auto converted = Files(clean);
    const std::uint64_t ops = clean.op_count();
    std::map<int, int> statuses;
    for (std::uint64_t k = 0; k < ops; ++k) {
      SCOPED_TRACE(tool.name + ", the second run at operation " + std::to_string(k));
      MemFileSystem fs;
      Prepare(tool, fs);
      fs.RefuseLocks();
      Outcome second;
      bool met = false;
      fs.SetFaultHook([&](const FsOp& op) {
        if (op.index != k || met) return 0;
        met = true;
        second = RunTool(tool, fs);
        return 0;
      });
      const Outcome first = RunTool(tool, fs);
      ASSERT_TRUE(met) << first.status << first.out << first.err;
      const auto after = Files(fs);
      bool all_new = true;
      for (const Tool::Data& d : tool.data) {
        const std::string name = UpperAscii(d.name);
        const std::string now = after.count(name) ? after.at(name) : "";
        EXPECT_TRUE(now == tool.files.at(d.name) || now == converted.at(name)) << d.name << ": " << now.size() << " bytes";
        all_new = all_new && now == converted.at(name);
      }
      for (const Outcome* run : {&first, static_cast<const Outcome*>(&second)}) {
        ++statuses[run->status];
        // A file replaced by the other run between this one's guard and its
        // reading may end in a partial record (100): this run changed nothing.
        const bool read_other = run->status == 100 && run->err.find(" is unchanged") != std::string::npos;
        // fwdconv's last step renames whatever .NEW it finds, the other run's too.
        const bool renamed_by_other = tool.name == "fwdconv" && run->status == err::kFileNotFound &&
                                      run->err.find("every queue is converted") != std::string::npos;
        EXPECT_TRUE(run->status == 0 || run->status == status::kWrongLayout || run->status == status::kInUse ||
                    run->status == status::kPartlyDone || read_other || renamed_by_other)
            << (run == &first ? "first" : "second") << " run: " << run->status << " " << run->out << run->err;
        if (run->status == 0) {
          EXPECT_TRUE(all_new) << (run == &first ? "first" : "second") << " run: " << run->err;
        }
        EXPECT_NE(run->err.find("offers no locks"), std::string::npos) << run->err;
      }
    }
    std::string seen;
    for (const auto& [status, count] : statuses) seen += " " + std::to_string(status) + ":" + std::to_string(count);
    std::printf("%s, two runs at %llu moments: statuses%s\n", tool.name.c_str(),
                static_cast<unsigned long long>(ops), seen.c_str());
  }
}

TEST(ToolFrame, AReplacedFileKeepsItsModeOwnerAndGroup) {
  for (const Tool& tool : Tools()) {
    if (tool.data.empty()) continue;
    SCOPED_TRACE(tool.name);
    MemFileSystem fs;
    Prepare(tool, fs);
    // Every file it replaces (fwdconv only reads bbs.msg).
    const auto replaced = [&](const std::string& name) {
      return !fs.IsDirectory(name) && !(tool.name == "fwdconv" && UpperAscii(name) == "BBS.MSG");
    };
    for (const auto& [name, contents] : tool.files)
      if (replaced(name)) fs.SetPermissions(name, 0600, 1234, 5678);
    ASSERT_EQ(RunTool(tool, fs).status, 0);
    for (const std::string& name : fs.List()) {
      if (!replaced(name)) continue;
      if (UpperAscii(name).find(".OLD") != std::string::npos) continue;
      SCOPED_TRACE(name);
      const FileInfo info = fs.InfoOf(name);
      EXPECT_EQ(info.mode, 0600u);
      EXPECT_EQ(info.owner, 1234u);
      EXPECT_EQ(info.group, 5678u);
    }
  }
}

// Each replaced file is kept under its backup name, whole and durable before
// the first old name changes: a power cut just before the first replacement
// finds every backup. A file system without hard links gets copies.
TEST(ToolFrame, EveryBackupIsDurableBeforeTheFirstReplacementWithOrWithoutLinks) {
  for (const bool links : {true, false}) {
    for (const Tool& tool : Tools()) {
      if (tool.data.empty() || tool.name == "fwdconv") continue;  // fwdconv's backups are its renames
      SCOPED_TRACE(tool.name + (links ? " with links" : " without links"));
      MemFileSystem clean;
      Prepare(tool, clean);
      clean.RefuseLinks(!links);
      ASSERT_EQ(RunTool(tool, clean).status, 0);
      std::uint64_t first_replace = 0;
      while (clean.log()[first_replace].kind != FsOpKind::kReplace) ++first_replace;
      MemFileSystem fs;
      Prepare(tool, fs);
      fs.RefuseLinks(!links);
      fs.CrashBeforeOperation(first_replace);
      RunTool(tool, fs);
      for (const auto& [name, contents] : tool.files) {
        std::string backup;
        for (const std::string& entry : clean.List())
          if (entry.rfind(name + ".v", 0) == 0) backup = entry;
        ASSERT_FALSE(backup.empty()) << name;
        EXPECT_EQ(clean.Contents(backup), contents) << backup;
        EXPECT_EQ(fs.Contents(backup), contents) << backup << " was not durable before the replacement";
        EXPECT_EQ(fs.Contents(name), contents);
        // A link where the file system has them, else a copy made as a file of its own.
        const bool copied = std::any_of(clean.log().begin(), clean.log().end(), [&](const FsOp& op) {
          return op.kind == FsOpKind::kCreate && op.path == backup;
        });
        EXPECT_EQ(copied, !links) << backup;
      }
    }
  }
}

// Ctrl-C at any moment: 255, no scratch file left, and one line that says
// what the files are. Before the replacement every old file is whole (under
// its name, or for a forward queue under ".OLD" beside its named ".NEW");
// once the replacement has begun the stop waits, and the run then ends with
// the new files in place and a line that says they were replaced.
TEST(ToolFrame, AStopAtAnyMomentLeavesNoScratchAndSaysWhatTheFilesAre) {
  const std::vector<std::string> scratch_names = {"MSG.BAK", "USER.BAK", "BACKUP.BAK", "BACKUP.FIL"};
  for (const Tool& tool : Tools()) {
    if (tool.data.empty()) continue;
    SCOPED_TRACE(tool.name);
    MemFileSystem clean;
    Prepare(tool, clean);
    ASSERT_EQ(RunTool(tool, clean).status, 0);
    const auto done = Files(clean);
    std::uint64_t stopped = 0, after_replacement = 0;
    for (std::uint64_t k = 0; k < clean.op_count(); ++k) {
      SCOPED_TRACE("stop at operation " + std::to_string(k));
      MemFileSystem fs;
      Prepare(tool, fs);
      ScriptedInterrupts interrupts;
      fs.SetFaultHook([&](const FsOp& op) {
        if (op.index == k) interrupts.Stop();
        return 0;
      });
      const Outcome run = RunTool(tool, fs, {}, &interrupts);
      const auto after = Files(fs);
      if (run.status != err::kInterrupted) {
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(after, done);
        continue;
      }
      ++stopped;
      // The stop's own line, and before it only what the run wrote as it went.
      ASSERT_GE(run.err.size(), 2u);
      const std::string line = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
      EXPECT_EQ(line.rfind(tool.name + ": stopped; ", 0), 0u) << line;
      EXPECT_EQ(line.substr(line.size() - 2), ".\n") << line;
      for (const std::string& scratch : scratch_names) EXPECT_EQ(after.count(scratch), 0u) << scratch;
      if (line.find(" replaced by ") != std::string::npos) {
        ++after_replacement;
        EXPECT_EQ(after, done);
        continue;
      }
      for (const auto& [name, contents] : tool.files) {
        const std::string upper = UpperAscii(name);
        const std::string stem = upper.substr(0, upper.rfind('.'));
        const bool whole = (after.count(upper) && after.at(upper) == contents) ||
                           (after.count(stem + ".OLD") && after.at(stem + ".OLD") == contents);
        EXPECT_TRUE(whole) << name;
        // A converted queue left as ".NEW" is named in the line.
        if (after.count(stem + ".NEW")) {
          EXPECT_NE(line.find(name), std::string::npos) << line;
          EXPECT_NE(line.find("rename each .NEW to .fwd"), std::string::npos) << line;
        }
      }
      EXPECT_NE(line.find("unchanged"), std::string::npos) << line;
    }
    EXPECT_GT(stopped, 0u);
    if (tool.name != "fwdconv") {
      EXPECT_GT(after_replacement, 0u);
    }
  }
}

// A console that fails from its n-th write on ends the run at once: no key is
// read and no file is read, made, renamed or replaced after the failed write.
class WatchedConsole : public ScriptedConsole {
 public:
  WatchedConsole(std::string keys, const MemFileSystem& fs) : ScriptedConsole(std::move(keys)), fs_(fs) {}
  int Write(std::string_view text) override {
    const int e = ScriptedConsole::Write(text);
    if (e != 0 && !failed_) {
      failed_ = true;
      ops_at_failure_ = fs_.op_count();
      keys_at_failure_ = consumed();
    }
    return e;
  }
  bool failed_ = false;
  std::uint64_t ops_at_failure_ = 0;
  std::size_t keys_at_failure_ = 0;

 private:
  const MemFileSystem& fs_;
};

TEST(ToolFrame, AFailingConsoleEndsTheRunBeforeItsNextFileStep) {
  for (const Tool& tool : Tools()) {
    SCOPED_TRACE(tool.name);
    // The number of console writes of a whole run: the first n that fails none.
    std::size_t writes = 0;
    for (;; ++writes) {
      MemFileSystem fs;
      Prepare(tool, fs);
      WatchedConsole console(tool.keys, fs);
      console.FailWritesFrom(writes, err::kDiskWrite);
      RunTool(tool, fs, {}, nullptr, &console);
      if (!console.failed_) break;
    }
    ASSERT_GT(writes, 0u);
    for (std::size_t n = 0; n < writes; ++n) {
      SCOPED_TRACE("writes fail from " + std::to_string(n));
      MemFileSystem fs;
      Prepare(tool, fs);
      const auto before = Files(fs);
      WatchedConsole console(tool.keys, fs);
      console.FailWritesFrom(n, err::kDiskWrite);
      const Outcome run = RunTool(tool, fs, {}, nullptr, &console);
      ASSERT_TRUE(console.failed_);
      EXPECT_EQ(run.status, err::kDiskWrite);
      EXPECT_EQ(console.consumed(), console.keys_at_failure_);
      bool replaced = false;
      for (std::size_t i = 0; i < fs.log().size(); ++i) {
        const FsOp& op = fs.log()[i];
        if (op.kind == FsOpKind::kReplace || op.kind == FsOpKind::kRename) replaced = true;
        if (i < console.ops_at_failure_) continue;
        // Only the scratch file that was being written may still be written out and removed.
        EXPECT_TRUE(op.kind != FsOpKind::kRead && op.kind != FsOpKind::kCreate && op.kind != FsOpKind::kOpen &&
                    op.kind != FsOpKind::kRename && op.kind != FsOpKind::kReplace)
            << FsOpName(op.kind) << " " << op.path;
      }
      if (!replaced) {
        for (const auto& [name, contents] : before) EXPECT_EQ(Files(fs)[name], contents) << name;
      }
    }
  }
}

// A directory sync that fails once a new file has taken the old one's name:
// the line says that the new file has it, and that the system did not
// confirm it is on the disk; never that the old file is unchanged.
TEST(ToolFrame, AFailedDirectorySyncAfterAReplacementSaysWhatIsTrue) {
  for (const Tool& tool : Tools()) {
    if (tool.data.empty()) continue;
    MemFileSystem clean;
    Prepare(tool, clean);
    ASSERT_EQ(RunTool(tool, clean).status, 0);
    std::size_t tried = 0;
    for (std::size_t k = 1; k < clean.log().size(); ++k) {
      const FsOp& op = clean.log()[k];
      const FsOpKind before = clean.log()[k - 1].kind;
      if (op.kind != FsOpKind::kSyncDirectory || (before != FsOpKind::kReplace && before != FsOpKind::kRename))
        continue;
      SCOPED_TRACE(tool.name + ", directory sync at operation " + std::to_string(k));
      ++tried;
      MemFileSystem fs;
      Prepare(tool, fs);
      fs.FailOperation(k, err::kDiskWrite);
      const Outcome run = RunTool(tool, fs);
      EXPECT_EQ(run.status, err::kDiskWrite);
      // The explanation is the last line (fwdconv writes a line a queue before it).
      ASSERT_GE(run.err.size(), 2u);
      const std::string line = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
      EXPECT_NE(line.find("the system did not confirm that this is on the disk"), std::string::npos) << run.err;
      EXPECT_EQ(line.find("unchanged;"), std::string::npos) << run.err;
    }
    // conv3 two, msgdate and userzip one, fwdconv one a queue and the last.
    EXPECT_GE(tried, tool.data.size()) << tool.name;
  }
}

// The files of every data file that a tool replaces (fwdconv only reads bbs.msg).
std::vector<std::string> ReplacedNames(const Tool& tool) {
  std::vector<std::string> names;
  for (const auto& [name, contents] : tool.files)
    if (!(tool.name == "fwdconv" && name == "bbs.msg")) names.push_back(name);
  return names;
}

// The new file of a replaced one: under its name, or for a queue under ".fwd".
std::string NewNameOf(const Tool& tool, const std::string& name) {
  return tool.name == "fwdconv" ? std::string(FileStem(name)) + ".fwd" : name;
}

// A sysop who is not the files' owner: the new file could not be given the
// owner and group, and the BBS account could no longer open it. The run finds
// that out before it converts anything and is refused with 77, nothing
// changed, with a line that says how to run it as the owner; --force does
// not change that.
TEST(ToolFrame, ANewFileThatCannotTakeTheOwnerIsRefusedUntouched) {
  for (const Tool& tool : Tools()) {
    if (tool.data.empty()) continue;
    for (const bool force : {false, true}) {
      SCOPED_TRACE(tool.name + (force ? " --force" : ""));
      MemFileSystem fs;
      Prepare(tool, fs);
      for (const std::string& name : ReplacedNames(tool)) fs.SetPermissions(name, 0660, 3000, 2000);
      fs.FixOwners();
      const auto before = Files(fs);
      const Outcome run = RunTool(tool, fs, force ? std::vector<std::string>{"--force"} : std::vector<std::string>{});
      EXPECT_EQ(run.status, status::kNotPermitted) << run.err;
      EXPECT_EQ(Files(fs), before);
      EXPECT_EQ(Lines(run.err), 1u) << run.err;
      EXPECT_NE(run.err.find("belongs to user 3000 and group 2000"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("nothing was changed"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("sudo -u '#3000' -g '#2000' " + tool.name), std::string::npos) << run.err;
    }
  }
}

// A chmod or chown of the old file during the run is kept: the new file takes
// the mode, owner and group that the old one has just before the replacement.
TEST(ToolFrame, AChmodOrChownDuringTheRunIsKept) {
  for (const Tool& tool : Tools()) {
    if (tool.data.empty()) continue;
    SCOPED_TRACE(tool.name);
    MemFileSystem clean;
    Prepare(tool, clean);
    ASSERT_EQ(RunTool(tool, clean).status, 0);
    // The last write of a new file before the first is sealed.
    const auto& log = clean.log();
    std::size_t sealed = 0;
    while (sealed < log.size() && log[sealed].kind != FsOpKind::kPermissions) ++sealed;
    ASSERT_LT(sealed, log.size());
    std::size_t moment = sealed;
    while (moment > 0 && log[moment].kind != FsOpKind::kWrite) --moment;
    MemFileSystem fs;
    Prepare(tool, fs);
    for (const std::string& name : ReplacedNames(tool)) fs.SetPermissions(name, 0600, 1234, 5678);
    fs.SetFaultHook([&](const FsOp& op) {
      if (op.index == moment)
        for (const std::string& name : ReplacedNames(tool)) fs.SetPermissions(name, 0640, 1234, 99);
      return 0;
    });
    ASSERT_EQ(RunTool(tool, fs).status, 0);
    const std::string first = NewNameOf(tool, ReplacedNames(tool).front());
    const FileInfo info = fs.InfoOf(first);
    EXPECT_EQ(info.mode, 0640u) << first;
    EXPECT_EQ(info.group, 99u) << first;
  }
}

// Extended attributes, POSIX access lists among them, go to the new file; one
// that cannot be set there refuses the run, nothing changed.
TEST(ToolFrame, ExtendedAttributesAreCarriedOverOrTheRunIsRefused) {
  for (const Tool& tool : Tools()) {
    if (tool.data.empty()) continue;
    for (const bool refused : {false, true}) {
      SCOPED_TRACE(tool.name + (refused ? ", an attribute refused" : ""));
      MemFileSystem fs;
      Prepare(tool, fs);
      const std::map<std::string, std::string> attributes = {{"system.posix_acl_access", "u:3001:rw"},
                                                             {"user.origin", "sysop"}};
      for (const std::string& name : ReplacedNames(tool))
        for (const auto& [key, value] : attributes) fs.SetAttribute(name, key, value);
      if (refused) fs.RefuseAttribute("user.origin");
      const auto before = Files(fs);
      const Outcome run = RunTool(tool, fs);
      if (refused) {
        EXPECT_EQ(run.status, status::kNotPermitted) << run.err;
        EXPECT_EQ(Files(fs), before);
        EXPECT_NE(run.err.find("extended attributes"), std::string::npos) << run.err;
        continue;
      }
      ASSERT_EQ(run.status, 0) << run.err;
      for (const std::string& name : ReplacedNames(tool)) EXPECT_EQ(fs.AttributesOf(NewNameOf(tool, name)), attributes) << name;
    }
  }
}

// The bytes that another program writes in place, same size, within one
// tick of a whole-second time stamp: the identity check cannot see it.
std::string Patched(std::string content) {
  content.replace(content.size() / 2, 4, "ZZZZ");
  return content;
}

// Such a write at any moment of a run is found: it came before the run read
// the file (and is converted), after the replacement (and is in the new file),
// or the run is refused with 75 and the file is as the writer left it.
TEST(ToolFrame, AnUnseenSameSizeWriteAtAnyMomentIsFoundOrRefused) {
  for (const Tool& tool : Tools()) {
    if (tool.data.empty()) continue;
    MemFileSystem clean;
    Prepare(tool, clean);
    ASSERT_EQ(RunTool(tool, clean).status, 0);
    const std::uint64_t ops = clean.op_count();
    for (const Tool::Data& data : tool.data) {
      SCOPED_TRACE(tool.name + ", " + data.name);
      std::map<std::string, std::string> converted;
      ASSERT_NO_FATAL_FAILURE(ConvertWith(tool, data.name, Patched(tool.files.at(data.name)), {}, &converted));
      const std::string converted_early = converted.at(UpperAscii(data.name));
      const std::string converted_rest = Files(clean).at(UpperAscii(data.name));
      std::uint64_t refused = 0, lost = 0;
      for (std::uint64_t k = 0; k <= ops; ++k) {
        SCOPED_TRACE("at operation " + std::to_string(k));
        MemFileSystem fs;
        Prepare(tool, fs);
        std::string written;
        fs.SetFaultHook([&](const FsOp& op) {
          if (op.index != k) return 0;
          for (const std::string& name : fs.List()) {
            if (!EqualsIgnoreCase(name, data.name)) continue;
            fs.WriteUnseen(name, Patched(fs.Contents(name)));
            written = fs.Contents(name);
          }
          return 0;
        });
        const Outcome run = RunTool(tool, fs);
        const auto after = Files(fs);
        const std::string now = after.count(UpperAscii(data.name)) ? after.at(UpperAscii(data.name)) : "";
        if (run.status == status::kInUse || run.status == status::kPartlyDone) {
          ++refused;
          EXPECT_NE(run.err.find("by another program"), std::string::npos) << run.err;
          continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        if (written.empty()) continue;
        const bool found = now == converted_early || now == Patched(converted_rest);
        lost += !found;
        EXPECT_TRUE(found) << now.size() << " bytes";
      }
      std::printf("unseen writer | %s | %s | moments %llu | refused %llu | lost %llu\n", tool.name.c_str(),
                  data.name.c_str(), static_cast<unsigned long long>(ops + 1), static_cast<unsigned long long>(refused),
                  static_cast<unsigned long long>(lost));
      EXPECT_GT(refused, 0u);
    }
  }
}

// A write that lands between the last look and the rename is in the old file
// only: the run looks once more through the old file it still holds. Whole
// records appended behind what it read are converted and carried over into
// the new file, which the run then ends with; any other write (a partial
// record, a change of what was read) leaves the old file's content kept
// under a second name and ends the run with 75, saying so.
TEST(ToolFrame, AWriteJustAsTheFileIsReplacedIsCarriedOverOrKept) {
  struct Case {
    const char* what;
    int records;        // whole records appended
    bool partial;       // half a record appended behind them
    bool in_place;      // the first bytes of the file changed
    bool links = true;  // false: the backup is a copy
    bool backup = true;
    bool again = false;  // one more record appended while the run looks
    bool fail = false;   // the write that carries the records over fails
  };
  const Case cases[] = {
      {"one record appended", 1, false, false},
      {"three records appended", 3, false, false},
      {"one record appended, then one more while the run looks", 1, false, false, true, true, true},
      {"one more while the run looks, no links", 1, false, false, false, true, true},
      {"one record appended, its carrying over fails", 1, false, false, true, true, false, true},
      {"one record appended, no links", 1, false, false, false},
      {"one record appended, --no-backup", 1, false, false, true, false},
      {"half a record appended", 0, true, false},
      {"a record and a half appended", 1, true, false},
      {"a write in place", 0, false, true},
      {"a write in place, no links", 0, false, true, false},
      {"a record appended and a write in place", 1, false, true},
  };
  for (const Tool& tool : Tools()) {
    if (tool.data.empty() || tool.name == "fwdconv") continue;
    for (std::size_t which = 0; which < tool.data.size(); ++which) {
      const Tool::Data& data = tool.data[which];
      const std::string original = tool.files.at(data.name);
      for (const Case& c : cases) {
        SCOPED_TRACE(tool.name + ", " + data.name + ": " + c.what);
        const std::vector<std::string> args = c.backup ? std::vector<std::string>{} : std::vector<std::string>{"--no-backup"};
        MemFileSystem clean;
        Prepare(tool, clean);
        clean.RefuseLinks(!c.links);
        ASSERT_EQ(RunTool(tool, clean, args).status, 0);
        // The directory sync of this file's replacement: the rename has been made.
        std::size_t moment = 0, replaces = 0;
        while (moment < clean.log().size() && replaces <= which)
          replaces += clean.log()[moment++].kind == FsOpKind::kReplace;
        ASSERT_LT(moment, clean.log().size());
        std::string appended;
        for (int i = 0; i < c.records; ++i) appended += data.record;
        if (c.partial) appended += data.record.substr(0, data.record.size() / 2);
        std::string written = original + appended + (c.again ? data.record : "");
        if (c.in_place) written.replace(0, 4, "ZZZZ");
        MemFileSystem fs;
        Prepare(tool, fs);
        fs.RefuseLinks(!c.links);
        std::unique_ptr<File> host;
        ASSERT_EQ(fs.Open(data.name, OpenMode::kReadWrite, &host), 0);
        ++moment;  // the host's open is an operation too
        bool writing = false, wrote = false, again = false, failed = false;
        fs.SetFaultHook([&](const FsOp& op) {
          if (c.fail && wrote && !failed && op.kind == FsOpKind::kWrite) {
            failed = true;
            return err::kDiskWrite;
          }
          if (c.again && writing && !again && op.kind == FsOpKind::kRead) {
            again = true;
            EXPECT_EQ(host->WriteAt(original.size() + appended.size(), data.record.data(), data.record.size()), 0);
          }
          if (op.index == moment && !writing) {
            writing = true;
            if (!appended.empty()) {
              EXPECT_EQ(host->WriteAt(original.size(), appended.data(), appended.size()), 0);
            }
            if (c.in_place) {
              EXPECT_EQ(host->WriteAt(0, "ZZZZ", 4), 0);
            }
            wrote = true;
          }
          return 0;
        });
        const Outcome run = RunTool(tool, fs, args);
        ASSERT_TRUE(writing);
        ASSERT_EQ(again, c.again);
        ASSERT_EQ(failed, c.fail);
        const auto after = Files(fs);
        if (c.records > 0 && !c.partial && !c.in_place && !c.fail) {
          // What a run makes of the file as the writer left it.
          std::map<std::string, std::string> converted;
          ASSERT_NO_FATAL_FAILURE(ConvertWith(tool, data.name, written, args, &converted));
          EXPECT_EQ(run.status, 0) << run.err;
          EXPECT_TRUE(after.at(UpperAscii(data.name)) == converted.at(UpperAscii(data.name)))
              << after.at(UpperAscii(data.name)).size() << " bytes";
          const int records = c.records + (c.again ? 1 : 0);
          const std::string said = std::to_string(records) + (records == 1 ? " record" : " records") +
                                   " appended to " + data.name;
          EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
          EXPECT_NE(run.err.find("carried over"), std::string::npos) << run.err;
          // The backup holds the old file as the writer left it.
          bool kept = !c.backup;
          for (const auto& [name, contents] : after) kept |= contents == written && name != UpperAscii(data.name);
          EXPECT_TRUE(kept) << "the old file with the append is kept";
          for (const auto& [name, contents] : after)
            EXPECT_TRUE(name.find(".BAK") == std::string::npos && name.find("BACKUP") == std::string::npos) << name;
          if (c.backup) {
            EXPECT_EQ(after.size(), converted.size());
          }
        } else {
          EXPECT_EQ(run.status, status::kInUse) << run.err;
          EXPECT_NE(run.err.find("just as " + tool.name + " replaced it"), std::string::npos) << run.err;
          bool kept = false;
          for (const auto& [name, contents] : after) kept |= contents == written;
          EXPECT_TRUE(kept) << "the old file with the write is kept";
          // The new file holds whole converted records, without the write.
          EXPECT_TRUE(after.at(UpperAscii(data.name)) == Files(clean).at(UpperAscii(data.name)));
          // The renames the line asks for give back the files as the writer left them.
          const std::string ask = ", rename ", until = ", and run " + tool.name + " again.";
          const std::size_t from = run.err.find(ask), to = run.err.find(until);
          ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to) << run.err;
          std::string renames = run.err.substr(from + ask.size(), to - from - ask.size()) + " and ";
          for (std::size_t at; (at = renames.find(" and ")) != std::string::npos; renames.erase(0, at + 5)) {
            const std::string one = renames.substr(0, at);
            const std::size_t back = one.find(" back to ");
            ASSERT_NE(back, std::string::npos) << one;
            ASSERT_EQ(fs.Replace(one.substr(0, back), one.substr(back + 9), nullptr), 0) << one;
          }
          const auto undone = Files(fs);
          for (const auto& [name, contents] : tool.files) {
            ASSERT_TRUE(undone.count(UpperAscii(name))) << name;
            EXPECT_TRUE(undone.at(UpperAscii(name)) == (name == data.name ? written : contents)) << name;
          }
        }
      }
    }
  }
}

// A record appended in the few steps between the run's open of the old file
// and its lock is not lost: it is converted with the rest, or the run is
// refused with the file as the writer left it.
TEST(ToolFrame, ARecordAppendedBeforeTheLockIsConvertedOrRefused) {
  for (const Tool& tool : Tools()) {
    if (tool.data.empty() || tool.name == "fwdconv") continue;
    MemFileSystem clean;
    Prepare(tool, clean);
    ASSERT_EQ(RunTool(tool, clean).status, 0);
    for (const Tool::Data& data : tool.data) {
      SCOPED_TRACE(tool.name + ", " + data.name);
      const std::string written = tool.files.at(data.name) + data.record;
      std::map<std::string, std::string> converted;
      ASSERT_NO_FATAL_FAILURE(ConvertWith(tool, data.name, written, {}, &converted));
      // Every operation from the old file's open to its lock.
      std::size_t opened = 0;
      while (opened < clean.log().size() &&
             !(clean.log()[opened].kind == FsOpKind::kOpen && EqualsIgnoreCase(clean.log()[opened].path, data.name)))
        ++opened;
      std::size_t locked = opened;
      while (locked < clean.log().size() && clean.log()[locked].kind != FsOpKind::kLock) ++locked;
      ASSERT_LT(locked, clean.log().size());
      for (std::size_t k = opened + 1; k <= locked; ++k) {
        SCOPED_TRACE("at operation " + std::to_string(k));
        MemFileSystem fs;
        Prepare(tool, fs);
        fs.SetFaultHook([&](const FsOp& op) {
          if (op.index == k) fs.ModifyFile(data.name, written);
          return 0;
        });
        const Outcome run = RunTool(tool, fs);
        const std::string now = Files(fs).at(UpperAscii(data.name));
        if (run.status == 0) {
          EXPECT_TRUE(now == converted.at(UpperAscii(data.name))) << now.size() << " bytes";
        } else {
          EXPECT_EQ(run.status, status::kInUse) << run.err;
          EXPECT_TRUE(now == written) << now.size() << " bytes";
        }
      }
    }
  }
}

// A touch of the old file during the run (a new modification time, the
// contents as they were) is no change where the file is watched for writes:
// the run goes on, and ends with the converted file.
TEST(ToolFrame, ATouchDuringTheRunIsNoChange) {
  for (const Tool& tool : Tools()) {
    if (tool.data.empty()) continue;
    SCOPED_TRACE(tool.name);
    MemFileSystem clean;
    Prepare(tool, clean);
    ASSERT_EQ(RunTool(tool, clean).status, 0);
    const auto done = Files(clean);
    const auto& log = clean.log();
    std::size_t moment = 0;
    while (moment < log.size() && log[moment].kind != FsOpKind::kPermissions) ++moment;
    ASSERT_LT(moment, log.size());
    MemFileSystem fs;
    Prepare(tool, fs);
    fs.SetFaultHook([&](const FsOp& op) {
      if (op.index == moment)
        for (const std::string& name : ReplacedNames(tool)) fs.Touch(name);
      return 0;
    });
    const Outcome run = RunTool(tool, fs);
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string& name : ReplacedNames(tool))
      EXPECT_EQ(Files(fs)[UpperAscii(NewNameOf(tool, name))], done.at(UpperAscii(NewNameOf(tool, name)))) << name;
  }
}

}  // namespace
}  // namespace bbs
