// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Every file operation of every program that writes files, failed with every
// error it can meet: the exit status names the error (or the program's own
// message answers it), and no data file is lost or half written.
#include <gtest/gtest.h>

#include <iostream>

#include "reliability/scenarios.h"

namespace bbs::reliability {
namespace {

void Sweep(const std::vector<Scenario>& scenarios) {
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.program + ", " + scenario.fixture);
    const Tally tally = FaultSweep(scenario);
    std::cout << Summary(scenario, "fault sweep", tally) << "\n";
    EXPECT_GT(tally.runs, 0u);
    EXPECT_EQ(tally.violations, 0u) << [&] {
      std::string text;
      for (const std::string& e : tally.examples) text += "\n  " + e;
      return text;
    }();
  }
}

TEST(FaultSweep, Dirinfo) { Sweep(DirinfoScenarios()); }
TEST(FaultSweep, Msgdate) { Sweep(MsgdateScenarios()); }
TEST(FaultSweep, Newmaildir) { Sweep(NewmaildirScenarios()); }
TEST(FaultSweep, Fwdconv) { Sweep(FwdconvScenarios()); }
TEST(FaultSweep, Conv3) { Sweep(Conv3Scenarios()); }
TEST(FaultSweep, Userzip) { Sweep(UserzipScenarios()); }

}  // namespace
}  // namespace bbs::reliability
