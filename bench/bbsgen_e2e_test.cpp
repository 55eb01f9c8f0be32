// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The generator's promises, which the benchmark's figures rest on: sizes and
// layouts, strictly ascending numbers, forward entries that name present and
// missing messages, areas of exactly the asked size, the same bytes every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "common/text.h"
#include "datafiles/fwdrec.h"
#include "datafiles/msgrec.h"
#include "datafiles/userrec.h"

namespace bbs {
namespace {

namespace fs = std::filesystem;
using testing::RunProcess;
using testing::TempDir;

// Runs the built generator as a separate process in a temporary directory and checks the files it
// leaves in out. The tests read records back with the same record types that the generator encodes
// with, then compare sizes, field lengths and counts. Proportions are random but fixed by the
// seed, so they are checked against wide bounds, while totals must match exactly. A failed
// assertion in this helper returns from the helper only, and the calling test goes on.
void Generate(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"--dir", "out"});
  const auto r = RunProcess(BBSGEN_BIN, args, dir.path());
  ASSERT_EQ(r.status, 0) << r.errors;
}

// The pointer is valid only while the string lives unchanged, and the offset isn't checked, so the
// tests compare sizes before stepping through records.
const std::uint8_t* Bytes(const std::string& s, std::size_t offset = 0) {
  return reinterpret_cast<const std::uint8_t*>(s.data()) + offset;
}

TEST(BbsgenTest, HeadersAscendInBothLayoutsWithFieldsInsideTheirCapacities) {
  TempDir dir;
  Generate(dir, {"msg=3000"});
  const std::string m3 = dir.Read("out/bbs.msg");
  ASSERT_EQ(m3.size(), 3000 * MSGREC::kSize);
  int short_dates = 0;
  std::int32_t previous = 0;
  for (std::size_t i = 0; i < 3000; ++i) {
    MSGREC h;
    h.Decode(Bytes(m3, i * MSGREC::kSize));
    // Starting from 0, this also requires the first number to be positive.
    ASSERT_GT(h.MSGNUM, previous) << "header " << i;
    previous = h.MSGNUM;
    ASSERT_LE(h.MSGBBS.length, 25);
    ASSERT_LE(h.MSGTAG.length, 12);
    ASSERT_LE(h.MSGTITLE.length, 80);
    ASSERT_EQ(h.MSGTYPE.length, 1);
    // Full dates have eight characters. A third of the dates, about 1000, take the short form, and
    // roughly a sixth of those have a two-digit day and month and thus five characters, so about
    // 830 are counted.
    if (h.MSGDATE.length < 5) ++short_dates;
  }
  // msgdate has work to do, but not on every header.
  EXPECT_GT(short_dates, 500);
  EXPECT_LT(short_dates, 1500);
  // Gaps, as killed messages leave them, but not many.
  EXPECT_GT(previous, 3000);
  // The last position, 2999, lies in group 119, so its number is 3000 + 238, give or take 2.
  EXPECT_LT(previous, 3400);

  TempDir old;
  Generate(old, {"msg280=3000"});
  const std::string m280 = old.Read("out/bbs.msg");
  ASSERT_EQ(m280.size(), 3000 * MSGREC280::kSize);
  for (std::size_t i = 0; i < 3000; ++i) {
    MSGREC280 h;
    h.Decode(Bytes(m280, i * MSGREC280::kSize));
    ASSERT_EQ(h.MSGNUM, GetI32(Bytes(m3, i * MSGREC::kSize))) << "both layouts share the numbering";
    // The older layout holds a bare call here, not a hierarchical route.
    ASSERT_LE(h.MSGBBS.length, 6);
    ASSERT_LE(h.MSGTAG.length, 12);
  }
}

TEST(BbsgenTest, UsersInAllThreeLayoutsWithDistinctCallsigns) {
  TempDir dir;
  const struct {
    const char* kind;
    std::size_t size;
  } layouts[] = {{"user280=4000", USERREC280::kSize}, {"user=4000", USERREC::kSize}, {"userzip=4000", USER_REC::kSize}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.kind);
    fs::remove_all(dir / "out");
    Generate(dir, {layout.kind});
    const std::string users = dir.Read("out/user.fil");
    ASSERT_EQ(users.size(), 4000 * layout.size);
    std::set<std::string> calls;
    for (std::size_t i = 0; i < 4000; ++i) {
      const std::uint8_t* p = Bytes(users, i * layout.size);
      // The callsign is the first field in all three layouts, so one decoder serves them all.
      STR6 call;
      call.Decode(p);
      ASSERT_GE(call.length, 5);
      ASSERT_LE(call.length, 6);
      calls.emplace(call.value());
      if (layout.size == USER_REC::kSize) {
        USER_REC u;
        u.Decode(p);
        ASSERT_LE(u.MYBBS.length, 25);
        ASSERT_LE(u.ZIP.length, 12);
        ASSERT_GE(u.ZIP.length, 1);
      }
    }
    // A set drops repeats, so the full size proves that every call is different.
    EXPECT_EQ(calls.size(), 4000u);
  }
}

TEST(BbsgenTest, ForwardEntriesNameMostlyPresentAndSomeMissingMessages) {
  TempDir dir;
  // 3001 doesn't divide by 4, so the total also checks that the remainder is handed out.
  Generate(dir, {"msg280=20000", "fwd=3001", "--queues", "4"});
  const std::string headers = dir.Read("out/bbs.msg");
  std::set<std::int32_t> numbers;
  for (std::size_t i = 0; i * MSGREC280::kSize < headers.size(); ++i)
    numbers.insert(MSGREC280::NumberOf(Bytes(headers, i * MSGREC280::kSize)));

  std::size_t entries = 0, present = 0, queues = 0;
  for (const std::string& name : dir.Names("out")) {
    if (name == "bbs.msg") continue;
    if (name == "DEST.FWD" || name == "BBS.FWD") {
      EXPECT_FALSE(dir.Read("out/" + name).empty());
      continue;
    }
    ASSERT_TRUE(name.ends_with(".FWD")) << name;
    ++queues;
    const std::string queue = dir.Read("out/" + name);
    ASSERT_EQ(queue.size() % FWDREC250::kSize, 0u);
    for (std::size_t i = 0; i * FWDREC250::kSize < queue.size(); ++i) {
      FWDREC250 entry;
      entry.Decode(Bytes(queue, i * FWDREC250::kSize));
      // Read as the converter reads it: six characters, blanks dropped.
      std::string text(entry.FWDLINE.value().substr(0, 6));
      std::erase(text, ' ');
      ++entries;
      if (numbers.count(ParseNumber(text).value)) ++present;
    }
  }
  EXPECT_EQ(queues, 4u);
  EXPECT_EQ(entries, 3001u);
  // About 85 percent, some 2550 of 3001, should be present; the bounds are 2250 and 2850. Numbers
  // meant to be missing are tested against the numbering before use, so they don't add to the
  // count.
  EXPECT_GT(present, entries * 3 / 4);
  EXPECT_LT(present, entries * 19 / 20);
}

// Counts the top directory and one level below it. A directory on the second level counts as one
// entry and isn't entered. The subdirectory count is added to, not reset, so one variable can sum
// several areas.
std::size_t Listed(const fs::path& area, std::size_t* subdirs) {
  std::size_t n = 0;
  for (const auto& top : fs::directory_iterator(area)) {
    ++n;
    if (top.is_directory()) {
      ++*subdirs;
      for (const auto& entry : fs::directory_iterator(top.path())) {
        ++n;
        if (entry.is_regular_file()) {
          EXPECT_GT(entry.file_size(), 0u) << entry.path();
        }
      }
    } else {
      EXPECT_GT(top.file_size(), 0u) << "an empty file would be listed as a directory";
    }
  }
  return n;
}

TEST(BbsgenTest, AreasHoldExactlyTheAskedNumberOfListedEntries) {
  TempDir dir;
  Generate(dir, {"area=1001", "--subdirs", "7"});
  std::size_t subdirs = 0;
  EXPECT_EQ(Listed(dir / "out/ascii", &subdirs) + Listed(dir / "out/bin", &subdirs), 1001u);
  // Seven in each of the two areas.
  EXPECT_EQ(subdirs, 14u);
  EXPECT_TRUE(dir.Read("out/DIRQRY.IN").starts_with("SP "));

  TempDir flat;
  Generate(flat, {"area=500", "--areas", "1", "--subdirs", "0"});
  // Reset by hand because Listed only adds.
  subdirs = 0;
  EXPECT_EQ(Listed(flat / "out/ascii", &subdirs), 500u);
  EXPECT_EQ(subdirs, 0u);
  EXPECT_FALSE(flat.Exists("out/bin"));
}

TEST(BbsgenTest, SameArgumentsGiveTheSameBytesAndTheSeedChangesThem) {
  TempDir a, b, c;
  const std::vector<std::string> args = {"msg280=500", "user280=500", "fwd=300"};
  Generate(a, args);
  Generate(b, args);
  std::vector<std::string> seeded = args;
  seeded.insert(seeded.end(), {"--seed", "7"});
  Generate(c, seeded);
  // Names are compared first, since the loop below walks the names of one run and would miss extra
  // files in the other.
  ASSERT_EQ(a.Names("out"), b.Names("out"));
  for (const std::string& name : a.Names("out")) EXPECT_EQ(a.Read("out/" + name), b.Read("out/" + name)) << name;
  EXPECT_NE(a.Read("out/bbs.msg"), c.Read("out/bbs.msg"));
  EXPECT_NE(a.Read("out/user.fil"), c.Read("out/user.fil"));
}

TEST(BbsgenTest, RefusesKindsThatWouldOverwriteEachOther) {
  TempDir dir;
  EXPECT_NE(RunProcess(BBSGEN_BIN, {"--dir", "out", "msg=1", "msg280=1"}, dir.path()).status, 0);
  EXPECT_NE(RunProcess(BBSGEN_BIN, {"--dir", "out", "user=1", "userzip=1"}, dir.path()).status, 0);
  // Neither --headers nor a header kind is given, so there is no numbering range to name messages
  // from.
  EXPECT_NE(RunProcess(BBSGEN_BIN, {"--dir", "out", "fwd=10"}, dir.path()).status, 0) << "no header count";
}

}  // namespace
}  // namespace bbs
