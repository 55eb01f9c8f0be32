// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The sweeps must catch the faults they exist for: small converters that each
// get the file replacement wrong in one known way are swept like the programs,
// and every one of them must show violations (the correct one none).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/errors.h"
#include "common/text.h"
#include "reliability/sweep.h"

namespace bbs::reliability {
namespace {

enum class Flaw { kNone, kNoSyncBeforeReplace, kDeleteThenRename, kIgnoresWriteErrors, kRewritesInPlace };

// Converts "data.fil" to upper case through "data.tmp", in chunks of 4 bytes.
int Convert(Platform& p, Flaw flaw) {
  return RunProgram(*p.console, [&] {
    FileSystem& fs = *p.fs;
    std::unique_ptr<File> in, out;
    Check(fs.Open("data.fil", OpenMode::kReadWrite, &in), 1);
    std::uint64_t size = 0;
    Check(in->Size(&size), 2);
    std::string data(size, '\0');
    std::size_t got = 0;
    Check(in->ReadAt(0, data.data(), data.size(), &got), 3);
    const std::string upper = UpperAscii(data);
    if (flaw == Flaw::kRewritesInPlace) {
      Check(in->Close(), 4);
      Check(fs.Open("data.fil", OpenMode::kCreate, &out), 5);
    } else {
      Check(in->Close(), 4);
      Check(fs.Open("data.tmp", OpenMode::kCreate, &out), 5);
    }
    for (std::size_t at = 0; at < upper.size(); at += 4) {
      const int e = out->WriteAt(at, upper.data() + at, std::min<std::size_t>(4, upper.size() - at));
      if (flaw != Flaw::kIgnoresWriteErrors) Check(e, 6);
    }
    if (flaw != Flaw::kNoSyncBeforeReplace) Check(out->Sync(), 7);
    Check(out->Close(), 8);
    if (flaw == Flaw::kRewritesInPlace) return 0;
    if (flaw == Flaw::kDeleteThenRename) {
      Check(fs.Delete("data.fil"), 9);
      Check(fs.Rename("data.tmp", "data.fil"), 10);
    } else {
      Check(fs.Replace("data.tmp", "data.fil"), 9);
    }
    return 0;
  });
}

Scenario Flawed(Flaw flaw) {
  const std::string old_content = "several records of the old file";
  Scenario sc;
  sc.program = "converter";
  sc.fixture = "one data file";
  sc.setup = [old_content](MemFileSystem& fs) { fs.AddFile("data.fil", old_content); };
  sc.run = [flaw](Platform& p) { return Convert(p, flaw); };
  sc.files = {Replaced("data.fil", old_content, UpperAscii(old_content), {"data.tmp"})};
  sc.durable_when_done = true;
  return sc;
}

TEST(SweepHarness, TheCorrectConverterPasses) {
  EXPECT_EQ(FaultSweep(Flawed(Flaw::kNone)).violations, 0u);
  EXPECT_EQ(PowerCutSweep(Flawed(Flaw::kNone)).violations, 0u);
}

TEST(SweepHarness, EachFlawIsCaught) {
  struct Case {
    const char* name;
    Flaw flaw;
    bool by_faults;  // caught by the fault sweep
    bool by_power;   // caught by the power cuts
  };
  for (const Case& c : {Case{"no sync before the replacement", Flaw::kNoSyncBeforeReplace, false, true},
                        Case{"delete, then rename", Flaw::kDeleteThenRename, true, true},
                        Case{"write errors ignored", Flaw::kIgnoresWriteErrors, true, false},
                        Case{"rewritten in place", Flaw::kRewritesInPlace, true, true}}) {
    SCOPED_TRACE(c.name);
    const Tally faults = FaultSweep(Flawed(c.flaw));
    const Tally power = PowerCutSweep(Flawed(c.flaw));
    EXPECT_EQ(faults.violations > 0, c.by_faults);
    EXPECT_EQ(power.violations > 0, c.by_power);
  }
}

}  // namespace
}  // namespace bbs::reliability
