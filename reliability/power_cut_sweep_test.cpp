// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The power goes before each file operation of every program that writes
// files, and after its last; of the directory changes not yet durable, each
// oldest part in turn survives. What is left must hold every data file whole.
#include <gtest/gtest.h>

#include <iostream>

#include "reliability/scenarios.h"

namespace bbs::reliability {
namespace {

void Cut(const std::vector<Scenario>& scenarios) {
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.program + ", " + scenario.fixture);
    const Tally tally = PowerCutSweep(scenario);
    std::cout << Summary(scenario, "power cut", tally) << "\n";
    EXPECT_GT(tally.runs, tally.operations);
    EXPECT_EQ(tally.violations, 0u) << [&] {
      std::string text;
      for (const std::string& e : tally.examples) text += "\n  " + e;
      return text;
    }();
  }
}

TEST(PowerCut, Dirinfo) { Cut(DirinfoScenarios()); }
TEST(PowerCut, Msgdate) { Cut(MsgdateScenarios()); }
TEST(PowerCut, Newmaildir) { Cut(NewmaildirScenarios()); }
TEST(PowerCut, Fwdconv) { Cut(FwdconvScenarios()); }
TEST(PowerCut, Conv3) { Cut(Conv3Scenarios()); }
TEST(PowerCut, Userzip) { Cut(UserzipScenarios()); }

}  // namespace
}  // namespace bbs::reliability
