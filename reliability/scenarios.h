// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The fixtures of the fault sweeps and power cuts, one set per program that
// writes files, each with what the program must leave behind, worked out from
// records that the fixture builds itself.
#pragma once

#include <vector>

#include "reliability/sweep.h"

namespace bbs::reliability {

std::vector<Scenario> DirinfoScenarios();
std::vector<Scenario> MsgdateScenarios();
std::vector<Scenario> NewmaildirScenarios();
std::vector<Scenario> FwdconvScenarios();
std::vector<Scenario> Conv3Scenarios();
std::vector<Scenario> UserzipScenarios();

// The reply's cell for an entry, worked out from the listing rules.
std::string ExpectedCell(std::string_view name, std::uint64_t size);

}  // namespace bbs::reliability
