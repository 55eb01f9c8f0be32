// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// FINDMSG over generated message header files, held to the plain steps
// (findmsg_steps.h), and the order in which the converter makes a queue
// durable, in process on the in-memory file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/mem_file_system.h"
#include "datafiles/fwdrec.h"
#include "datafiles/msgrec.h"
#include "tools/fwdconv/findmsg_steps.h"
#include "tools/fwdconv/forward_search.h"
#include "tools/fwdconv/fwdconv.h"

namespace bbs {
namespace {

struct FoundMsg {
  std::int32_t position = 0;
  STR6 FWDTO;  // the found header's addressee, by the rule of ForwardAddressee
};

// One number looked up as the converter looks up each entry (FindMsgs, a
// batch of one): the "Converting msg#" line when found, and the header's
// position and addressee. A failing read raises its run-time error.
bool FINDMSG(MessageHeaderFile& msg, Console& console, std::int32_t wanted, FoundMsg* found) {
  constexpr Location kLookup = At(1, 1);  // the tests look at the error's number alone
  MsgLookup lookup;
  lookup.wanted = wanted;
  Check(FindMsgs(msg, &lookup, 1), kLookup, "bbs.msg");
  if (!lookup.found) return false;
  WriteConverting(console, lookup.number);
  found->position = lookup.position;
  Check(msg.ForwardAddressee(lookup.position, lookup.addressee, &found->FWDTO), kLookup, "bbs.msg");
  return true;
}

std::string Header(std::int32_t number, std::string_view type = "P", std::string_view to = "DL1ABC") {
  MSGREC280 header;
  header.MSGNUM = number;
  header.MSGTYPE.Assign(type);
  header.MSGTO.Assign(to);
  MSGREC280::Image image{};
  header.Encode(image.data());
  return std::string(image.begin(), image.end());
}

// Headers numbered 10, 20, ..., 10 n, and `tail` bytes of a header cut short.
std::string HeaderFile(int n, std::size_t tail = 0) {
  std::string file;
  for (int i = 1; i <= n; ++i) file += Header(10 * i);
  file += std::string(tail, '\x55');
  return file;
}

struct Lookup {
  bool found = false;
  FoundMsg msg;
  std::vector<std::int32_t> probes;
};

class FindMsgTest : public ::testing::Test {
 protected:
  void OpenWith(const std::string& contents) {
    fs_.AddFile("bbs.msg", contents);
    ASSERT_EQ(msg_.Open(fs_, "bbs.msg"), 0);
    msg_.set_probe_log(&probes_);
  }
  Lookup Find(std::int32_t wanted) {
    probes_.clear();
    Lookup result;
    result.found = FINDMSG(msg_, console_, wanted, &result.msg);
    result.probes = probes_;
    return result;
  }

  MemFileSystem fs_;
  ScriptedConsole console_;
  MessageHeaderFile msg_;
  std::vector<std::int32_t> probes_;
};

TEST_F(FindMsgTest, EveryHeaderIsFoundAndAbsentNumbersAreNotWithinTheProbeBound) {
  for (const std::size_t tail : {std::size_t{0}, std::size_t{77}}) {
    for (int n = 1; n <= 64; ++n) {
      SCOPED_TRACE("n=" + std::to_string(n) + " tail=" + std::to_string(tail));
      MemFileSystem fs;
      fs.AddFile("bbs.msg", HeaderFile(n, tail));
      MessageHeaderFile msg;
      ASSERT_EQ(msg.Open(fs, "bbs.msg"), 0);
      ScriptedConsole console;
      const std::uint64_t bound = std::bit_width(static_cast<unsigned>(n)) - 1 + 3;  // floor(log2 n) + 3
      const auto lookup = [&](std::int32_t wanted, FoundMsg* found) {
        const std::uint64_t before = msg.probes();
        const bool hit = FINDMSG(msg, console, wanted, found);
        EXPECT_LE(msg.probes() - before, bound) << "wanted " << wanted;
        return hit;
      };
      for (int i = 0; i < n; ++i) {
        FoundMsg found;
        ASSERT_TRUE(lookup(10 * (i + 1), &found)) << "position " << i;
        EXPECT_EQ(found.position, i);
        EXPECT_EQ(found.FWDTO.value(), "DL1ABC");
      }
      std::vector<std::int32_t> absent{5, 10 * n + 5, 0, -1, INT32_MIN, INT32_MAX};
      for (int i = 1; i < n; ++i) absent.push_back(10 * i + 5);
      for (const std::int32_t wanted : absent) {
        FoundMsg found;
        EXPECT_FALSE(lookup(wanted, &found)) << "wanted " << wanted;
      }
      // One "Converting msg#" line for each found header, with its number.
      std::string expected;
      for (int i = 1; i <= n; ++i) expected += "Converting msg#" + std::to_string(10 * i) + "\r\n";
      EXPECT_EQ(console.output(), expected);
    }
  }
}

// The probe sequences of the bisection as reading each header would give them:
// a repeated last probe, the stop at the last header, and what a partial tail
// changes about that; in a file of two headers the first one is compared too.
TEST(FindMsgProbes, SequencesFollowTheEndTestOfTheFile) {
  struct Case {
    int headers;
    std::size_t tail;
    std::int32_t wanted;
    bool found;
    std::vector<std::int32_t> probes;
  };
  const Case cases[] = {
      {8, 0, 1, false, {4, 2, 1, 0, 0}},   // below every number: down to 0, read twice
      {8, 0, 999, false, {4, 6, 7}},       // above every number: stops at the last header
      {8, 77, 999, false, {4, 6, 7, 7}},   // with a tail the end is one header further
      {8, 0, 75, false, {4, 6, 7}},        // between 70 and 80: the last header ends it
      {8, 0, 35, false, {4, 2, 3, 2, 2}},  // between 30 and 40: back to 2, read twice
      {8, 0, 10, true, {4, 2, 1, 0}},
      {1, 0, 10, true, {0}},
      {1, 0, 11, false, {0}},
      {2, 0, 20, true, {1}},
      {2, 0, 10, true, {1, 0}},            // the first of two headers is found
      {2, 0, 5, false, {1, 0}},
      {2, 0, 25, false, {1, 0}},           // above both: the first is compared too
      {2, 77, 10, true, {1, 0}},           // with a tail the bisection itself gets there
      {2, 77, 5, false, {1, 0, 0}},
      {3, 0, 10, true, {1, 0}},
      {3, 0, 30, true, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("headers=" + std::to_string(c.headers) + " tail=" + std::to_string(c.tail) +
                 " wanted=" + std::to_string(c.wanted));
    MemFileSystem fs;
    fs.AddFile("bbs.msg", HeaderFile(c.headers, c.tail));
    MessageHeaderFile msg;
    ASSERT_EQ(msg.Open(fs, "bbs.msg"), 0);
    std::vector<std::int32_t> probes;
    msg.set_probe_log(&probes);
    ScriptedConsole console;
    FoundMsg found;
    EXPECT_EQ(FINDMSG(msg, console, c.wanted, &found), c.found);
    EXPECT_EQ(probes, c.probes);
  }
}

// Two headers out of order: each is found, the first one by the comparison
// that follows a miss at the second, also with a header cut short behind them.
TEST(FindMsgProbes, BothOfTwoHeadersAreFoundInEitherOrder) {
  struct Case {
    std::int32_t first, second, wanted;
    bool found;
    std::int32_t position;
  };
  const Case cases[] = {
      {100, 200, 100, true, 0}, {100, 200, 200, true, 1}, {200, 100, 200, true, 0},
      {200, 100, 100, true, 1}, {200, 100, 150, false, 0}, {200, 100, 300, false, 0},
  };
  for (const std::size_t tail : {std::size_t{0}, std::size_t{77}})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "," + std::to_string(c.second) + " wanted " + std::to_string(c.wanted) +
                 " tail " + std::to_string(tail));
    MemFileSystem fs;
    fs.AddFile("bbs.msg", Header(c.first) + Header(c.second) + std::string(tail, '\x55'));
    MessageHeaderFile msg;
    ASSERT_EQ(msg.Open(fs, "bbs.msg"), 0);
    ScriptedConsole console;
    FoundMsg found;
    ASSERT_EQ(FINDMSG(msg, console, c.wanted, &found), c.found);
    if (c.found) {
      EXPECT_EQ(found.position, c.position);
    }
  }
}

// The steps read literally, one header read from the file per probe.
StepsAnswer ByTheSteps(FileSystem& fs, std::int32_t wanted) {
  RecordFile headers(MSGREC280::kSize, MSGREC280::kSize);
  EXPECT_EQ(headers.Open(fs, "bbs.msg"), 0);
  StepsAnswer answer;
  EXPECT_EQ(FindMsgBySteps(headers, wanted, &answer), 0);
  return answer;
}

// Files in any order, with repeated numbers and partial tails: every lookup
// probes exactly where the steps do and gives the same answer, whether the
// probes are logged or not.
TEST(FindMsgProbes, AnyFileIsSearchedExactlyAsTheStepsSearchIt) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 400; ++round) {
    const int n = 1 + static_cast<int>(random() % (round < 200 ? 20 : 700));
    const bool tail = random() % 3 == 0;
    const bool sorted = random() % 2 == 0;
    std::vector<std::int32_t> numbers(static_cast<std::size_t>(n));
    for (auto& number : numbers) number = static_cast<std::int32_t>(random() % (2 * n + 2)) - 2;
    if (sorted) std::sort(numbers.begin(), numbers.end());
    std::string file;
    for (const std::int32_t number : numbers) file += Header(number);
    if (tail) file += std::string(40, '\x55');
    MemFileSystem fs;
    fs.AddFile("bbs.msg", file);
    MessageHeaderFile logged, plain;
    ASSERT_EQ(logged.Open(fs, "bbs.msg"), 0);
    ASSERT_EQ(plain.Open(fs, "bbs.msg"), 0);
    std::vector<std::int32_t> probes;
    logged.set_probe_log(&probes);
    ScriptedConsole console;
    for (std::int32_t wanted = -3; wanted <= 2 * n + 1; ++wanted) {
      SCOPED_TRACE("n=" + std::to_string(n) + " tail=" + std::to_string(tail) + " wanted=" + std::to_string(wanted));
      const StepsAnswer expected = ByTheSteps(fs, wanted);
      probes.clear();
      FoundMsg found;
      ASSERT_EQ(FINDMSG(logged, console, wanted, &found), expected.found);
      if (expected.found) {
        EXPECT_EQ(found.position, expected.position);
      }
      ASSERT_EQ(probes, expected.probes);
      const std::uint64_t before = plain.probes();
      FoundMsg plain_found;
      ASSERT_EQ(FINDMSG(plain, console, wanted, &plain_found), expected.found);
      if (expected.found) {
        EXPECT_EQ(plain_found.position, expected.position);
      }
      EXPECT_EQ(plain.probes() - before, expected.probes.size());
    }
  }
}

// Where the numbers ascend strictly, the forward search gives the steps'
// answers, for every wanted number of every file of up to 70 headers, with
// and without a partial tail, whatever the last hit was; where they do not,
// it is FindMsgs itself.
TEST(FindMsgProbes, TheForwardSearchAnswersAsTheStepsWhereNumbersAscend) {
  std::mt19937 random(20261226);
  for (int n = 1; n <= 70; ++n) {
    for (const bool tail : {false, true}) {
      std::vector<std::int32_t> numbers;
      std::int32_t next = static_cast<std::int32_t>(random() % 5) - 2;
      for (int i = 0; i < n; ++i, next += 1 + static_cast<std::int32_t>(random() % 3)) numbers.push_back(next);
      std::string file;
      for (const std::int32_t number : numbers) file += Header(number, number % 3 == 0 ? "B" : "P", "DK" + std::to_string(number % 10) + "XY");
      if (tail) file += std::string(40, '\x55');
      MemFileSystem fs;
      fs.AddFile("bbs.msg", file);
      MessageHeaderFile msg;
      ASSERT_EQ(msg.Open(fs, "bbs.msg"), 0);
      std::int64_t records = 0;
      ASSERT_EQ(msg.Count(&records), 0);
      ASSERT_TRUE(msg.ascending());
      ForwardHint hint;
      // Every number from below the first to above the last, in a shuffled
      // order, so that the search starts from hits before and after it.
      std::vector<std::int32_t> wanted;
      for (std::int32_t w = numbers.front() - 3; w <= numbers.back() + 3; ++w) wanted.push_back(w);
      std::shuffle(wanted.begin(), wanted.end(), random);
      for (const std::int32_t w : wanted) {
        SCOPED_TRACE("n=" + std::to_string(n) + " tail=" + std::to_string(tail) + " wanted=" + std::to_string(w));
        const StepsAnswer expected = ByTheSteps(fs, w);
        MsgLookup plain, forward;
        plain.wanted = forward.wanted = w;
        ASSERT_EQ(FindMsgs(msg, &plain, 1), 0);
        ASSERT_EQ(FindMsgsForward(msg, &forward, 1, &hint), 0);
        ASSERT_EQ(forward.found, expected.found);
        if (!expected.found) continue;
        EXPECT_EQ(forward.position, expected.position);
        EXPECT_EQ(forward.number, plain.number);
        EXPECT_EQ(forward.addressee, plain.addressee);
      }
    }
  }
  // Numbers that do not ascend: the plain search, probes and all.
  MemFileSystem fs;
  fs.AddFile("bbs.msg", Header(30) + Header(10) + Header(20));
  MessageHeaderFile msg;
  ASSERT_EQ(msg.Open(fs, "bbs.msg"), 0);
  std::vector<std::int32_t> probes;
  msg.set_probe_log(&probes);
  MsgLookup lookup;
  lookup.wanted = 10;
  ForwardHint hint;
  ASSERT_EQ(FindMsgsForward(msg, &lookup, 1, &hint), 0);
  EXPECT_FALSE(msg.ascending());
  EXPECT_EQ(probes, ByTheSteps(fs, 10).probes);
  EXPECT_EQ(lookup.found, ByTheSteps(fs, 10).found);
}

// A whole queue converted: its lookups go in batches, yet every entry gets
// what a lookup of its own gives, in order, with one console line for each
// found; a partial last entry stops the run with 100 after all whole ones.
TEST(ConvertFwd, EveryEntryIsConvertedAsItsOwnLookupWouldConvertIt) {
  std::mt19937 random(1222);
  const char* const kTypes[] = {"P", " ", "B", "", "T", "PP"};
  const char* const kTos[] = {"DL1ABC", "ALL", "", "dk0xyz", "W1AW  ", "G4"};
  for (int round = 0; round < 120; ++round) {
    const int n = 1 + static_cast<int>(random() % 90);
    const bool sorted = random() % 4 != 0;
    const bool header_tail = random() % 4 == 0;
    std::vector<std::int32_t> numbers(static_cast<std::size_t>(n));
    for (auto& number : numbers) number = static_cast<std::int32_t>(random() % (3 * n)) + 1;
    if (sorted) std::sort(numbers.begin(), numbers.end());
    std::string headers;
    std::vector<STR6> addressees;
    for (const std::int32_t number : numbers) {
      const char* type = kTypes[random() % std::size(kTypes)];
      const char* to = kTos[random() % std::size(kTos)];
      headers += Header(number, type, to);
      addressees.push_back(ForwardAddressee(STR1(type), STR6(to)));
    }
    if (header_tail) headers += std::string(30, '\x11');
    const int entries = static_cast<int>(random() % 70);
    const bool queue_tail = random() % 5 == 0;
    std::string queue;
    std::vector<std::int32_t> wanted;
    for (int e = 0; e < entries; ++e) {
      const std::int32_t w = static_cast<std::int32_t>(random() % (3 * n + 3));
      wanted.push_back(w);
      // Six characters, aligned either way, then text that is no part of the number.
      std::string line = std::to_string(w);
      const std::string pad(6 - line.size(), ' ');
      line = (random() % 2 ? pad + line : line + pad) + "DB0ROUTE";
      FWDREC250 entry;
      entry.FWDLINE.Assign(line);
      FWDREC250::Image image{};
      entry.Encode(image.data());
      queue.append(image.begin(), image.end());
    }
    if (queue_tail) queue += std::string(40, '9');
    SCOPED_TRACE("round " + std::to_string(round));

    MemFileSystem fs;
    fs.AddFile("bbs.msg", headers);
    fs.AddFile("Q.FWD", queue);
    std::string expected_file, expected_lines;
    for (const std::int32_t w : wanted) {
      const StepsAnswer answer = ByTheSteps(fs, w);
      if (!answer.found) continue;
      expected_lines += "Converting msg#" + std::to_string(w) + "\r\n";
      FWDREC entry;
      entry.FWDINDEX = answer.position;
      entry.FWDTO = addressees[static_cast<std::size_t>(answer.position)];
      FWDREC::Image image{};
      entry.Encode(image.data());
      expected_file.append(image.begin(), image.end());
    }

    MessageHeaderFile msg;
    ASSERT_EQ(msg.Open(fs, "bbs.msg"), 0);
    ScriptedConsole console;
    int failure = 0;
    {
      RecordFile old_file(FWDREC250::kSize);
      RecordFile new_file(FWDREC::kSize);
      ASSERT_EQ(old_file.Open(fs, "Q.FWD"), 0);
      ASSERT_EQ(new_file.Create(fs, "Q.NEW"), 0);
      try {
        CONVERTFWD(old_file, new_file, msg, console);
      } catch (const RuntimeFault& fault) {
        failure = fault.code;
      }
    }
    EXPECT_EQ(failure, queue_tail ? err::kDiskRead : 0);
    EXPECT_EQ(fs.Contents("Q.NEW"), expected_file);
    EXPECT_EQ(console.output(), expected_lines);
  }
}

// A probe where no whole header is fails as the read there would.
TEST(FindMsgProbes, AFileWithoutAWholeHeaderFailsWithError100) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{100}}) {
    MemFileSystem fs;
    fs.AddFile("bbs.msg", std::string(size, '\x07'));
    MessageHeaderFile msg;
    ASSERT_EQ(msg.Open(fs, "bbs.msg"), 0);
    ScriptedConsole console;
    FoundMsg found;
    try {
      FINDMSG(msg, console, 0, &found);
      ADD_FAILURE() << "size " << size << ": no fault";
    } catch (const RuntimeFault& fault) {
      EXPECT_EQ(fault.code, err::kDiskRead) << "size " << size;
    }
    EXPECT_EQ(console.output(), "");
  }
}

TEST(FindMsgProbes, AMissingFileFailsWithError2AtOpening) {
  MemFileSystem fs;
  MessageHeaderFile msg;
  EXPECT_EQ(msg.Open(fs, "bbs.msg"), err::kFileNotFound);
}

// After the headers were read once, a probe costs no file read, and neither
// does a found header whose addressee packed (DL1ABC does).
TEST_F(FindMsgTest, ProbesMakeNoFileReads) {
  constexpr int kHeaders = 3000;  // more than one buffer of the sequential pass
  OpenWith(HeaderFile(kHeaders));
  const auto reads = [&] {
    return std::count_if(fs_.log().begin(), fs_.log().end(), [](const FsOp& op) { return op.kind == FsOpKind::kRead; });
  };
  ASSERT_FALSE(Find(1).found);  // loads the numbers
  const auto after_load = reads();
  EXPECT_GE(after_load, 2);
  for (int i = 0; i <= kHeaders; ++i) ASSERT_FALSE(Find(10 * i + 5).found);
  EXPECT_EQ(reads(), after_load);
  int found = 0;
  for (int i = 1; i <= kHeaders; i += 97, ++found) {
    const Lookup lookup = Find(10 * i);
    ASSERT_TRUE(lookup.found);
    EXPECT_EQ(lookup.msg.position, i - 1);
  }
  EXPECT_GT(found, 0);
  EXPECT_EQ(reads(), after_load);
}

TEST_F(FindMsgTest, AFoundHeaderGivesTheAddresseeOfItsEntry) {
  // Packed addressees, and ones that do not pack (lower case, "-", six blanks
  // and a letter) and are read from the file again: each must come out exact.
  struct Case {
    std::int32_t number;
    std::string_view type, to, addressee;
  } const cases[] = {
      {3, "B", "ALL", " "},           {7, " ", "OE1XYZ", "OE1XYZ"}, {9, "", "DK0MMM", " "},
      {11, "P", "", ""},              {13, "P", "A B", "A B"},      {15, "P", "dl1abc", "dl1abc"},
      {17, " ", "DB0-1", "DB0-1"},    {19, "P", "      ", "      "}, {21, "p", "X", " "},
  };
  std::string file;
  for (const Case& c : cases) file += Header(c.number, c.type, c.to);
  OpenWith(file);
  std::string lines;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].number);
    const Lookup lookup = Find(cases[i].number);
    ASSERT_TRUE(lookup.found);
    EXPECT_EQ(lookup.msg.position, static_cast<std::int32_t>(i));
    EXPECT_EQ(lookup.msg.FWDTO.value(), cases[i].addressee);
    lines += "Converting msg#" + std::to_string(cases[i].number) + "\r\n";
  }
  EXPECT_EQ(console_.output(), lines);
}

std::string OldEntry(std::string_view line) {
  std::string image(81, '\0');
  image[0] = static_cast<char>(line.size());
  image.replace(1, line.size(), line);
  return image;
}

// The new queue is synced before the old one is renamed away, and before it
// takes the queue's name itself: whatever a crash keeps of the renames, the
// queue is complete under one of its names.
TEST(FwdconvDurability, EachNewQueueIsSyncedBeforeAnyRenameOfItsQueue) {
  MemFileSystem fs;
  ScriptedConsole console("Y");
  fs.AddFile("bbs.msg", HeaderFile(5));
  fs.AddFile("ALPHA.FWD", OldEntry("10") + OldEntry("30"));
  fs.AddFile("BETA.FWD", OldEntry("20"));
  Platform platform{&fs, &console, nullptr};
  ASSERT_EQ(RunFwdconv(platform, Params()), 0) << console.output();
  for (const std::string stem : {"ALPHA", "BETA"}) {
    SCOPED_TRACE(stem);
    const auto& log = fs.log();
    const auto at = [&](FsOpKind kind, const std::string& path) {
      const auto it = std::find_if(log.begin(), log.end(),
                                   [&](const FsOp& op) { return op.kind == kind && op.path == path; });
      EXPECT_NE(it, log.end()) << FsOpName(kind) << " " << path;
      return it - log.begin();
    };
    const auto sync = at(FsOpKind::kSync, stem + ".NEW");
    EXPECT_LT(sync, at(FsOpKind::kRename, stem + ".FWD"));
    EXPECT_LT(sync, at(FsOpKind::kRename, stem + ".NEW"));
    EXPECT_EQ(fs.Contents(stem + ".OLD").size(), stem == "ALPHA" ? 162u : 81u);
    EXPECT_EQ(fs.Contents(stem + ".fwd").size(), stem == "ALPHA" ? 22u : 11u);
  }
}

// The queues go in rounds: one directory sync makes all of a round's new
// queues' names durable before the first of them is renamed, and a failure
// before the round's renames leaves every queue of it unchanged, without the
// complete new queues of the ones before it.
TEST(FwdconvDurability, ARoundOfQueuesTakesOneDirectorySyncAndAFailureBeforeItsRenamesLeavesItUnchanged) {
  const auto prepare = [](MemFileSystem& fs) {
    fs.AddFile("bbs.msg", HeaderFile(5));
    fs.AddFile("ALPHA.FWD", OldEntry("10") + OldEntry("30"));
    fs.AddFile("BETA.FWD", OldEntry("20"));
    fs.AddFile("GAMMA.FWD", OldEntry("40"));
  };
  MemFileSystem clean;
  prepare(clean);
  ScriptedConsole console("Y");
  Platform platform{&clean, &console, nullptr};
  ASSERT_EQ(RunFwdconv(platform, Params()), 0) << console.output();
  const auto& log = clean.log();
  const auto first_rename = std::find_if(log.begin(), log.end(), [](const FsOp& op) {
    return op.kind == FsOpKind::kRename && op.path == "ALPHA.FWD";
  });
  ASSERT_NE(first_rename, log.end());
  // Every new queue is synced, and then the directory once, before the first rename.
  const auto syncs = std::count_if(log.begin(), log.end(), [](const FsOp& op) { return op.kind == FsOpKind::kSyncDirectory; });
  EXPECT_EQ(syncs, 2);
  auto last_new_sync = log.begin();
  for (const std::string stem : {"ALPHA", "BETA", "GAMMA"}) {
    const auto sync = std::find_if(log.begin(), first_rename, [&](const FsOp& op) {
      return op.kind == FsOpKind::kSync && op.path == stem + ".NEW";
    });
    EXPECT_NE(sync, first_rename) << stem;
    last_new_sync = std::max(last_new_sync, sync);
  }
  EXPECT_NE(std::find_if(last_new_sync, first_rename, [](const FsOp& op) { return op.kind == FsOpKind::kSyncDirectory; }),
            first_rename);
  // The last queue's new file cannot be made: the two before it are complete,
  // and go with the run.
  const auto gamma = std::find_if(log.begin(), log.end(), [](const FsOp& op) {
    return op.kind == FsOpKind::kCreate && op.path == "GAMMA.NEW";
  });
  ASSERT_NE(gamma, log.end());
  MemFileSystem fs;
  prepare(fs);
  fs.FailOperation(static_cast<std::size_t>(gamma - log.begin()), err::kAccessDenied);
  ScriptedConsole failing("Y");
  Platform on_failing{&fs, &failing, nullptr};
  EXPECT_EQ(RunFwdconv(on_failing, Params()), err::kAccessDenied);
  EXPECT_EQ(fs.List(), (std::vector<std::string>{"ALPHA.FWD", "BETA.FWD", "GAMMA.FWD", "bbs.msg"}));
  EXPECT_NE(failing.errors().find("GAMMA.NEW"), std::string::npos) << failing.errors();
  EXPECT_NE(failing.errors().find("bbs.msg and the other queues are unchanged"), std::string::npos) << failing.errors();
}

// A console that fails as the run begins its first queue: the trial file,
// which becomes that queue's new file, goes with the run, as if it were made
// only then; nothing was changed, and nothing is said to be removed.
TEST(FwdconvDurability, AConsoleThatFailsAtTheFirstQueueLeavesNoNewFile) {
  bool met = false;
  for (std::size_t n = 0; n < 8 && !met; ++n) {
    MemFileSystem fs;
    fs.AddFile("bbs.msg", HeaderFile(5));
    fs.AddFile("ALPHA.FWD", OldEntry("10"));
    fs.AddFile("BETA.FWD", OldEntry("20"));
    ScriptedConsole console("Y");
    console.FailWritesFrom(n, err::kDiskWrite);
    Platform platform{&fs, &console, nullptr};
    const int status = RunFwdconv(platform, Params());
    // The write that fails is the first after the question's: "Processing ALPHA.FWD".
    if (console.output().find("(Y/N)\r\n") == std::string::npos) continue;
    met = true;
    EXPECT_NE(status, 0);
    EXPECT_EQ(console.output().find("Processing"), std::string::npos) << console.output();
    EXPECT_EQ(fs.List(), (std::vector<std::string>{"ALPHA.FWD", "BETA.FWD", "bbs.msg"}));
    EXPECT_EQ(console.errors().find("removed"), std::string::npos) << console.errors();
  }
  EXPECT_TRUE(met);
}

// A sysop's symbolic link at a queue's name, as the system reports it: the
// file it leads to lies in another directory.
class LinkingFileSystem : public MemFileSystem {
 public:
  int FollowLinks(std::string_view path, std::string* target) override {
    const auto link = links_.find(std::string(path));
    target->assign(link == links_.end() ? std::string(path) : link->second);
    return 0;
  }
  // The listing marks the links, as the system's does.
  int FindNames(std::string_view pattern, std::uint8_t attributes, DirListing* listing) override {
    DirListing found;
    if (int e = MemFileSystem::FindNames(pattern, attributes, &found)) return e;
    listing->Clear();
    for (std::size_t i = 0; i < found.size(); ++i)
      listing->Add(found.name(i), found.file_size(i), found.is_directory(i),
                   links_.count(std::string(found.name(i))) > 0);
    return 0;
  }
  std::map<std::string, std::string> links_;
};

// The queue behind a link is converted where it lies: its ".NEW", its ".OLD"
// and its converted file (under the name the link leads to) beside it, each
// durable before the next step, and the link itself stays as it was.
TEST(FwdconvLinks, AQueueBehindALinkIsConvertedBesideTheFileItLeadsTo) {
  LinkingFileSystem fs;
  ScriptedConsole console("Y");
  fs.AddFile("bbs.msg", HeaderFile(5));
  fs.AddDirectory("other");
  const std::string target = OldEntry("10") + OldEntry("30");
  const std::string link = OldEntry("20");  // what the link's own entry would give, were it read
  fs.AddFile("other/ALPHA.FWD", target);
  fs.AddFile("ALPHA.FWD", link);
  fs.AddFile("BETA.FWD", OldEntry("20"));
  fs.links_["ALPHA.FWD"] = "other/ALPHA.FWD";
  Platform platform{&fs, &console, nullptr};
  ASSERT_EQ(RunFwdconv(platform, Params()), 0) << console.output();
  EXPECT_EQ(fs.Contents("ALPHA.FWD"), link);
  EXPECT_EQ(fs.Contents("other/ALPHA.OLD"), target);
  EXPECT_EQ(fs.Contents("other/ALPHA.FWD").size(), 22u);
  EXPECT_EQ(fs.List("other"), (std::vector<std::string>{"ALPHA.FWD", "ALPHA.OLD"}));
  EXPECT_EQ(fs.List(), (std::vector<std::string>{"ALPHA.FWD", "BETA.OLD", "BETA.fwd", "bbs.msg", "other"}));
  EXPECT_NE(console.output().find("Converting msg#10\r\nConverting msg#30\r\n"), std::string::npos);
  const auto& log = fs.log();
  const auto at = [&](FsOpKind kind, const std::string& path) {
    const auto it =
        std::find_if(log.begin(), log.end(), [&](const FsOp& op) { return op.kind == kind && op.path == path; });
    EXPECT_NE(it, log.end()) << FsOpName(kind) << " " << path;
    return it - log.begin();
  };
  const auto renamed = at(FsOpKind::kRename, "other/ALPHA.FWD");
  EXPECT_LT(at(FsOpKind::kSync, "other/ALPHA.NEW"), renamed);
  EXPECT_LT(at(FsOpKind::kRename, "other/ALPHA.FWD"), at(FsOpKind::kRename, "other/ALPHA.NEW"));
  // Every name in the other directory is durable before the run ends.
  const auto last_sync = std::find_if(log.rbegin(), log.rend(), [](const FsOp& op) {
    return op.kind == FsOpKind::kSyncDirectory && op.path.rfind("other", 0) == 0;
  });
  ASSERT_NE(last_sync, log.rend());
  EXPECT_GT(log.rend() - last_sync - 1, at(FsOpKind::kRename, "other/ALPHA.NEW"));
}

}  // namespace
}  // namespace bbs
