// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// A sysop's whole upgrade with the real programs on station-like files from
// bbsgen: the tools in their order, each run undone by the renames its backup
// line names, and a wrong order mended by the backups.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#endif

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "common/text.h"

namespace bbs {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempDir;

// Every file by its upper-cased name (names are matched without regard to
// case), with its bytes.
std::map<std::string, std::string> Snapshot(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.Names()) files[UpperAscii(name)] = dir.Read(name);
  return files;
}

void Generate(const TempDir& dir) {
  const ProcessResult made =
      RunProcess(BBSGEN_BIN, {"--dir", ".", "msg280=3000", "user280=400", "fwd=3000", "--queues", "4"}, dir.path());
  ASSERT_EQ(made.status, 0) << made.errors;
}

struct Step {
  const char* program;
  const char* answer;
};
const Step kOrder[] = {{FWDCONV_BIN, "Y"}, {CONV3_BIN, "Y"}, {MSGDATE_BIN, ""}, {USERZIP_BIN, ""}};

// The undo that a run's backup line names: "...; to undo this run, rename
// them back to A and B" after "kept as X and Y". Each backup is moved over
// the file it came from (mv, which replaces).
void Undo(const TempDir& dir, const std::string& errors) {
  const std::regex line(": the old (?:files are|.+ is) kept as (.+); to undo this run, rename (?:it|them) back to (.+)");
  std::smatch m;
  std::string last;
  for (std::size_t at = 0; at < errors.size();) {
    const std::size_t end = errors.find('\n', at);
    const std::string one = errors.substr(at, end - at);
    if (std::regex_search(one, m, line)) last = one;
    at = end == std::string::npos ? errors.size() : end + 1;
  }
  ASSERT_TRUE(std::regex_search(last, m, line)) << errors;
  const auto split = [](std::string list) {
    std::vector<std::string> names;
    for (std::string sep : {std::string(" and "), std::string(", ")}) {
      for (std::size_t p; (p = list.find(sep)) != std::string::npos;) list.replace(p, sep.size(), "\n");
    }
    for (std::size_t at = 0; at <= list.size();) {
      const std::size_t end = std::min(list.find('\n', at), list.size());
      names.push_back(list.substr(at, end - at));
      at = end + 1;
    }
    return names;
  };
  const std::vector<std::string> backups = split(m[1]), names = split(m[2]);
  ASSERT_EQ(backups.size(), names.size()) << last;
  // Exactly the renames the line names, as a sysop's mv makes them: a name
  // that differs from the converted file's only in case would leave both.
  const std::size_t files = dir.Names().size();
  for (std::size_t i = 0; i < names.size(); ++i) std::filesystem::rename(dir / backups[i], dir / names[i]);
  EXPECT_EQ(dir.Names().size(), files - names.size()) << "a rename back left the converted file beside it: " << last;
}

TEST(Upgrade, EachToolInOrderCanBeUndoneAndDoneAgainToTheSameBytes) {
  TempDir dir;
  Generate(dir);
  for (const Step& step : kOrder) {
    SCOPED_TRACE(step.program);
    const auto before = Snapshot(dir);
    const ProcessResult first = RunProcess(step.program, {}, dir.path(), step.answer);
    ASSERT_EQ(first.status, 0) << first.output << first.errors;
    const auto converted = Snapshot(dir);
    EXPECT_NE(converted, before);
    Undo(dir, first.errors);
    EXPECT_EQ(Snapshot(dir), before) << "the undo did not give back the exact old files";
    const ProcessResult again = RunProcess(step.program, {}, dir.path(), step.answer);
    ASSERT_EQ(again.status, 0) << again.output << again.errors;
    // The undone queues carry the converted files' spelling ("A.fwd" for "A.FWD").
    EXPECT_EQ(UpperAscii(again.errors), UpperAscii(first.errors));
    EXPECT_EQ(Snapshot(dir), converted) << "the second conversion differs from the first";
  }
}

// The first step that "bbsinspect ." names, or "" when it says nothing is left.
std::string NextStep(const TempDir& dir) {
  const ProcessResult run = RunProcess(BBSINSPECT_BIN, {"."}, dir.path());
  EXPECT_EQ(run.status, 0) << run.errors;
  const std::size_t at = run.output.find("  1. ");
  if (at == std::string::npos) {
    EXPECT_NE(run.output.find("Nothing is left to do"), std::string::npos) << run.output;
    return "";
  }
  return run.output.substr(at + 5, run.output.find(':', at) - at - 5);
}

TEST(Upgrade, BbsinspectNamesTheNextStepAtEachStage) {
  TempDir dir;
  Generate(dir);
  const char* const next[] = {"fwdconv", "conv3", "msgdate", "userzip", ""};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(NextStep(dir), next[i]);
    if (i < 4) {
      ASSERT_EQ(RunProcess(kOrder[i].program, {}, dir.path(), kOrder[i].answer).status, 0);
    }
  }
  // A forced wrong order: the way back is named.
  TempDir wrong;
  Generate(wrong);
  ASSERT_EQ(RunProcess(CONV3_BIN, {"--force"}, wrong.path(), "Y").status, 0);
  ProcessResult report = RunProcess(BBSINSPECT_BIN, {"."}, wrong.path());
  // Long lines go on, indented, on the next: the text as one line.
  report.output = std::regex_replace(report.output, std::regex("\n +"), " ");
  EXPECT_NE(report.output.find("Blocked: the forward queues hold 2.50 entries, but bbs.msg holds 3.xx headers "
                               "already; fwdconv needs the 2.80 bbs.msg: rename bbs.msg.v280"),
            std::string::npos)
      << report.output;
  EXPECT_NE(report.output.find("backups: bbs.msg.v280"), std::string::npos) << report.output;
  // The way back is the next step: no later step is offered before it.
  EXPECT_EQ(report.output.find("Steps still to run"), std::string::npos) << report.output;
  EXPECT_NE(report.output.find("rename bbs.msg.v280 and user.fil.v280 back to bbs.msg and user.fil, then run "
                               "fwdconv, then conv3 again.\n"),
            std::string::npos)
      << report.output;
}

// fwdconv counts every entry of a queue as converted or dropped.
TEST(Upgrade, FwdconvCountsEveryEntryOfEachQueue) {
  TempDir dir;
  Generate(dir);
  std::map<std::string, std::size_t> entries;
  for (const std::string& name : dir.Names()) {
    const std::string upper = UpperAscii(name);
    if (upper.size() > 4 && upper.substr(upper.size() - 4) == ".FWD" && upper != "DEST.FWD" && upper != "BBS.FWD")
      entries[name] = dir.Read(name).size() / 81;
  }
  ASSERT_EQ(entries.size(), 4u);
  const ProcessResult run = RunProcess(FWDCONV_BIN, {}, dir.path(), "Y");
  ASSERT_EQ(run.status, 0) << run.errors;
  std::size_t dropped_in_all = 0;
  for (const auto& [name, count] : entries) {
    const std::regex line("fwdconv: " + name + ": ([0-9]+) entr(?:y|ies) converted, ([0-9]+) dropped" +
                          "(?: \\(bbs\\.msg holds no such message\\))?; the old queue is kept as " +
                          name.substr(0, name.size() - 4) + "\\.OLD\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.errors, m, line)) << name << "\n" << run.errors;
    const std::size_t converted = std::stoul(m[1]), dropped = std::stoul(m[2]);
    EXPECT_EQ(converted + dropped, count) << name;
    EXPECT_EQ(dir.Read(name.substr(0, name.size() - 4) + ".fwd").size(), converted * 11) << name;
    dropped_in_all += dropped;
  }
  EXPECT_GT(dropped_in_all, 0u);  // bbsgen names some messages that are not there
}

// conv3 run first, against its refusal, is mended by the rename that
// fwdconv's refusal names; the end is that of the right order.
TEST(Upgrade, AForcedWrongOrderIsMendedByTheRenamesTheRefusalNames) {
  TempDir right, wrong;
  Generate(right);
  Generate(wrong);
  for (const Step& step : kOrder) ASSERT_EQ(RunProcess(step.program, {}, right.path(), step.answer).status, 0);

  ASSERT_EQ(RunProcess(CONV3_BIN, {"--force"}, wrong.path(), "Y").status, 0);
  const ProcessResult refused = RunProcess(FWDCONV_BIN, {}, wrong.path(), "Y");
  EXPECT_EQ(refused.status, 65);
  EXPECT_NE(refused.errors.find("conv3 kept the 2.80 files as bbs.msg.v280 and user.fil.v280: rename them back to "
                                "bbs.msg and user.fil, run fwdconv, then conv3 again"),
            std::string::npos)
      << refused.errors;
  EXPECT_EQ(refused.errors.find("--force"), std::string::npos) << refused.errors;
  for (const char* name : {"bbs.msg", "user.fil"}) {
    std::filesystem::remove(wrong / name);
    std::filesystem::rename(wrong / (std::string(name) + ".v280"), wrong / name);
  }
  for (const Step& step : kOrder) ASSERT_EQ(RunProcess(step.program, {}, wrong.path(), step.answer).status, 0);
  EXPECT_EQ(Snapshot(wrong), Snapshot(right));
}

TEST(Upgrade, ASecondBackupNeverOverwritesTheFirstAndNoBackupLeavesNone) {
  TempDir dir;
  Generate(dir);
  ASSERT_EQ(RunProcess(FWDCONV_BIN, {}, dir.path(), "Y").status, 0);
  ASSERT_EQ(RunProcess(CONV3_BIN, {}, dir.path(), "Y").status, 0);
  const std::string headers = dir.Read("bbs.msg");
  ASSERT_EQ(RunProcess(MSGDATE_BIN, {}, dir.path()).status, 0);
  const std::string dated = dir.Read("bbs.msg");
  const ProcessResult second = RunProcess(MSGDATE_BIN, {"--force"}, dir.path());
  ASSERT_EQ(second.status, 0);
  EXPECT_NE(second.errors.find("kept as bbs.msg.v3-short-dates.2;"), std::string::npos) << second.errors;
  EXPECT_EQ(dir.Read("bbs.msg.v3-short-dates"), headers);
  EXPECT_EQ(dir.Read("bbs.msg.v3-short-dates.2"), dated);

  TempDir bare;
  Generate(bare);
  for (const Step& step : kOrder) {
    const ProcessResult run = RunProcess(step.program, {"--no-backup"}, bare.path(), step.answer);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors.find("to undo this run"), std::string::npos) << run.errors;
  }
  for (const std::string& name : bare.Names()) {
    const std::string upper = UpperAscii(name);
    EXPECT_TRUE(upper.find(".V") == std::string::npos && upper.find(".OLD") == std::string::npos) << name;
  }
}

// A station whose files a forced run of any converter reads as whole records
// (2808 headers and 7008 users fit 156 and 162, 73, 96 and 109 bytes).
void GenerateForForcing(const TempDir& dir) {
  const ProcessResult made =
      RunProcess(BBSGEN_BIN, {"--dir", ".", "msg280=2808", "user280=7008", "fwd=1000", "--queues", "2"}, dir.path());
  ASSERT_EQ(made.status, 0) << made.errors;
}

// --force at a refusal: the old file is kept under a name that says what it
// held, never under the name of the layout the run took it for, and the
// earlier runs' backups are left as they are.
TEST(Upgrade, AForcedRunKeepsEachFileUnderANameThatSaysWhatItHeld) {
  struct Case {
    std::vector<Step> before;
    Step forced;
    std::map<std::string, std::string> kept;  // file -> its backup
  };
  const std::vector<Case> cases = {
      {{kOrder[0], kOrder[1]}, kOrder[1], {{"bbs.msg", "bbs.msg.v3"}, {"user.fil", "user.fil.v3"}}},
      {{kOrder[0], kOrder[1], kOrder[3]}, kOrder[1], {{"bbs.msg", "bbs.msg.v3"}, {"user.fil", "user.fil.zip"}}},
      {{}, kOrder[3], {{"user.fil", "user.fil.v280"}}},
      {{kOrder[0]}, kOrder[2], {{"bbs.msg", "bbs.msg.v280"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.forced.program) + " after " + std::to_string(c.before.size()) + " steps");
    TempDir dir;
    GenerateForForcing(dir);
    for (const Step& step : c.before) ASSERT_EQ(RunProcess(step.program, {}, dir.path(), step.answer).status, 0);
    const auto before = Snapshot(dir);
    ASSERT_EQ(RunProcess(c.forced.program, {}, dir.path(), c.forced.answer).status, 65);
    const ProcessResult forced = RunProcess(c.forced.program, {"--force"}, dir.path(), c.forced.answer);
    ASSERT_EQ(forced.status, 0) << forced.errors;
    auto expected = before;
    for (const auto& [name, backup] : c.kept) {
      EXPECT_TRUE(dir.Exists(backup)) << forced.errors;
      expected[UpperAscii(backup)] = before.at(UpperAscii(name));
      expected[UpperAscii(name)] = dir.Read(name);
    }
    EXPECT_EQ(Snapshot(dir), expected) << "an earlier backup changed, or a backup is not the old file";
    Undo(dir, forced.errors);
    EXPECT_EQ(Snapshot(dir), before);
  }
}

// A tool refused because it has run already names its own backups and the
// rename that brings them back; the rename does, and the tool runs again.
TEST(Upgrade, ARefusalOfConvertedFilesNamesTheBackupsThatBringThemBack) {
  struct Case {
    std::vector<Step> before;
    Step again;
    std::string advice;
  };
  const std::vector<Case> cases = {
      {{kOrder[0]}, kOrder[0],
       "fwdconv kept the old queues as DB0GUX.OLD and DB0YRL.OLD and ON8JKT.OLD and SM6PSP.OLD: rename them back "
       "to DB0GUX.fwd and DB0YRL.fwd and ON8JKT.fwd and SM6PSP.fwd to undo that run"},
      {{kOrder[0], kOrder[1]}, kOrder[1],
       "conv3 kept the old files as bbs.msg.v280 and user.fil.v280: rename them back to bbs.msg and user.fil to undo "
       "that run"},
      {{kOrder[0], kOrder[1], kOrder[3]}, kOrder[1],
       "conv3 kept the old files as bbs.msg.v280 and user.fil.v280: rename them back to bbs.msg and user.fil to undo "
       "that run"},
      {{kOrder[0], kOrder[1], kOrder[3]}, kOrder[3],
       "userzip kept the old user.fil as user.fil.v3: rename it back to user.fil to undo that run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.again.program) + " after " + std::to_string(c.before.size()) + " steps");
    TempDir dir;
    Generate(dir);
    for (const Step& step : c.before) ASSERT_EQ(RunProcess(step.program, {}, dir.path(), step.answer).status, 0);
    const ProcessResult refused = RunProcess(c.again.program, {}, dir.path(), c.again.answer);
    EXPECT_EQ(refused.status, 65);
    EXPECT_NE(refused.errors.find(c.advice + ". Nothing was changed.\n"), std::string::npos) << refused.errors;
    EXPECT_EQ(refused.errors.find("--force"), std::string::npos) << refused.errors;
    // The renames it names, as mv makes them.
    const std::regex rename("kept the old (?:files|queue|[^ ]+) as (.+): rename (?:it|them) back to (.+) to undo");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(refused.errors, m, rename));
    std::string kept = m[1], back = m[2];
    for (std::size_t at; (at = kept.find(" and ")) != std::string::npos;) {
      const std::size_t to = back.find(" and ");
      std::filesystem::rename(dir / kept.substr(0, at), dir / back.substr(0, to));
      kept.erase(0, at + 5);
      back.erase(0, to + 5);
    }
    std::filesystem::rename(dir / kept, dir / back);
    const ProcessResult redone = RunProcess(c.again.program, {}, dir.path(), c.again.answer);
    EXPECT_EQ(redone.status, 0) << redone.errors;
  }
}

#ifndef _WIN32
// Ctrl-C (SIGINT) and SIGTERM on large runs, at the start, while the scratch
// files are written, and after the end: 255 with one exact line, and no
// scratch file left; or the run had ended by itself.
TEST(Upgrade, AStopAtSeveralMomentsLeavesNoScratchAndOneExactLine) {
  struct Case {
    const char* program;
    std::vector<std::string> kinds;
    const char* answer;
    std::vector<std::string> scratch;
    std::string unchanged_line, removed_line;
    std::string between_line;  // the first scratch file made, the second not yet
  };
  const std::vector<Case> cases = {
      {CONV3_BIN, {"msg280=250000", "user280=150000"}, "Y", {"backup.bak", "backup.fil"},
       "conv3: stopped; bbs.msg and user.fil are unchanged.\n",
       "conv3: stopped; bbs.msg and user.fil are unchanged; backup.bak and backup.fil were removed.\n",
       "conv3: stopped; bbs.msg and user.fil are unchanged; backup.bak was removed.\n"},
      {MSGDATE_BIN, {"msg=300000"}, "", {"msg.bak"}, "msgdate: stopped; bbs.msg is unchanged.\n",
       "msgdate: stopped; bbs.msg is unchanged; msg.bak was removed.\n", ""},
  };
  for (const Case& c : cases) {
    TempDir gen;
    {
      std::vector<std::string> args = {"--dir", "."};
      args.insert(args.end(), c.kinds.begin(), c.kinds.end());
      ASSERT_EQ(RunProcess(BBSGEN_BIN, args, gen.path()).status, 0);
    }
    const auto original = Snapshot(gen);
    int removed_seen = 0;
    for (const int signal : {SIGINT, SIGTERM}) {
      // -1: at the question, before the key; else that long after the scratch file appears.
      for (const int wait_ms : {-1, 0, 5, 20}) {
        if (wait_ms < 0 && *c.answer == 0) continue;
        SCOPED_TRACE(std::string(c.program) + " signal " + std::to_string(signal) + " after " +
                     std::to_string(wait_ms) + " ms");
        TempDir dir;
        for (const auto& name : gen.Names()) std::filesystem::copy_file(gen / name, dir / name);
        testing::ChildOptions options = testing::WithInput(wait_ms < 0 ? "" : c.answer);
        options.keep_input_open = wait_ms < 0;
        testing::Child run(c.program, {}, dir.path(), options);
        if (wait_ms < 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        } else {
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (!dir.Exists(c.scratch[0]) && !run.Ended() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        }
        if (!run.Ended()) run.Signal(signal);
        const ProcessResult result = run.Result();
        for (const std::string& scratch : c.scratch) EXPECT_FALSE(dir.Exists(scratch)) << scratch;
        if (result.status == 0) continue;  // it had ended already
        ASSERT_EQ(result.status, 255) << result.errors;
        const std::string line = result.errors.substr(result.errors.rfind('\n', result.errors.size() - 2) + 1);
        if (line.find(" replaced by ") != std::string::npos) continue;  // held over the replacement
        if (wait_ms < 0) {
          EXPECT_EQ(line, c.unchanged_line);
        }
        EXPECT_TRUE(line == c.unchanged_line || line == c.removed_line || line == c.between_line) << line;
        removed_seen += line == c.removed_line;
        EXPECT_EQ(Snapshot(dir), original);
      }
    }
    EXPECT_GT(removed_seen, 0) << c.program << ": no stop landed while the scratch files were written";
  }
}
#endif

}  // namespace
}  // namespace bbs
