// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "reliability/sweep.h"

#include <algorithm>
#include <cstdio>

#include "common/errors.h"

namespace bbs::reliability {

// Replays a scenario's program against an in-memory file system, once without a fault to record
// its operation log, then again with a fault or a power cut placed by index into that log. Both
// sweeps start from CheckCompleteRun, build a fresh file system for a run and judge what is left
// with CheckInvariant and, where a definite state is due, CheckState. The index is meaningful only
// because setup, input and clock are the same in each run, so the operations before the fault
// repeat. ErrorsFor sets how many fault runs an operation gets: two for an open, none for a kind
// outside its switch. Violations from all runs gather in one Tally.
std::vector<int> ErrorsFor(FsOpKind kind) {
  switch (kind) {
    case FsOpKind::kOpen:
    case FsOpKind::kCreate: return {err::kAccessDenied, err::kTooManyOpenFiles};
    case FsOpKind::kRead:
    case FsOpKind::kSize:
    case FsOpKind::kInfo: return {err::kDiskRead};
    case FsOpKind::kWrite:
    case FsOpKind::kSync:
    case FsOpKind::kClose:
    case FsOpKind::kSyncDirectory: return {err::kDiskWrite};
    case FsOpKind::kDelete:
    case FsOpKind::kRename:
    case FsOpKind::kReplace:
    case FsOpKind::kPermissions:
    case FsOpKind::kOwner: return {err::kAccessDenied};
    case FsOpKind::kLink: return {err::kAccessDenied};
    case FsOpKind::kLock: return {err::kLockViolation};
    case FsOpKind::kFind: return {err::kPathNotFound, err::kAccessDenied};
  }
  return {};
}

// The count covers all violations, while the texts stop at 12, so a sweep with thousands of
// failures still gives a readable message and a true total.
void Tally::Add(const std::string& where, const std::vector<std::string>& found) {
  violations += found.size();
  for (const std::string& text : found)
    if (examples.size() < 12) examples.push_back(where + ": " + text);
}

// Console and clock live only for this call, and the platform holds pointers to them, so the
// output is copied into the result before they go. The fixed date keeps anything the program
// derives from the clock equal between runs.
RunResult RunScenario(const Scenario& scenario, MemFileSystem& fs) {
  ScriptedConsole console(scenario.input);
  FixedClock clock(Date{2026, 12, 22});
  Platform platform;
  platform.fs = &fs;
  platform.console = &console;
  platform.clock = &clock;
  RunResult result;
  result.status = scenario.run(platform);
  result.output = console.output();
  return result;
}

namespace {

std::string OpText(const FsOp& op) { return std::string(FsOpName(op.kind)) + " \"" + op.path + "\""; }

// An index equal to the log's size is valid here: PowerCutSweep uses it for the cut after the last
// operation.
std::string Where(const std::vector<FsOp>& log, std::size_t k, const std::string& how) {
  return "op " + std::to_string(k) + " (" + (k < log.size() ? OpText(log[k]) : std::string("after the last")) + ") " +
         how;
}

// The report's own number must be the status: "Runtime error NNN at ".
bool ReportsStatus(const std::string& output, int status) {
  // The number is padded to three digits, so status 5 must appear as "Runtime error 005 at ".
  char text[32];
  std::snprintf(text, sizeof text, "Runtime error %03d at ", status % 1000);
  return output.find(text) != std::string::npos;
}

}  // namespace

Tally CheckCompleteRun(const Scenario& scenario, std::vector<FsOp>* log) {
  Tally tally;
  MemFileSystem fs;
  scenario.setup(fs);
  const RunResult run = RunScenario(scenario, fs);
  tally.runs = 1;
  tally.operations = fs.log().size();
  if (run.status != scenario.status)
    tally.Add("fault-free run", {"status " + std::to_string(run.status) + ", not " + std::to_string(scenario.status) +
                                 "; console: " + run.output});
  const DirView view = ViewOf(fs);
  tally.Add("fault-free run", CheckInvariant(view, scenario.files));
  // A scenario whose normal end is an error has no finished state to compare, so only the
  // invariant binds it.
  if (scenario.status == 0) tally.Add("fault-free run", CheckState(view, scenario.files, true));
  if (log) *log = fs.log();
  return tally;
}

Tally FaultSweep(const Scenario& scenario) {
  std::vector<FsOp> log;
  Tally tally = CheckCompleteRun(scenario, &log);
  // The fault-free run is not counted as a fault point, but its violations stay in the tally.
  tally.runs = 0;
  for (std::size_t k = 0; k < log.size(); ++k) {
    for (const int code : ErrorsFor(log[k].kind)) {
      ++tally.runs;
      MemFileSystem fs;
      scenario.setup(fs);
      fs.FailOperation(k, code);
      const RunResult run = RunScenario(scenario, fs);
      const std::string where = Where(log, k, "failed with " + std::to_string(code));

      std::optional<Outcome> own = scenario.own ? scenario.own(log, k, code) : std::nullopt;
      Outcome expected;
      // The scenario's own answer comes first, even for a lock or owner failure; fwdconv relies on
      // this once it has renamed a file.
      if (own) {
        expected = *own;
      } else if (code == err::kLockViolation) {
        // Another program holds the directory or a file: refused, nothing changed.
        expected.statuses = {status::kInUse};
        expected.state = Outcome::kBefore;
      } else if (log[k].kind == FsOpKind::kOwner) {
        // The new file cannot take the old one's owner: refused, nothing changed.
        expected.statuses = {status::kNotPermitted};
        expected.state = Outcome::kBefore;
      } else {
        expected.statuses = {code};
        // A run may still arrive at the scenario's usual error: with a normal status of 100 and an
        // injected code 5, both 5 and 100 pass.
        if (scenario.status != 0) expected.statuses.push_back(scenario.status);
      }
      const std::vector<DataFile>& files = expected.files.empty() ? scenario.files : expected.files;

      std::vector<std::string> found;
      if (std::find(expected.statuses.begin(), expected.statuses.end(), run.status) == expected.statuses.end()) {
        found.push_back("status " + std::to_string(run.status) + "; console: " + run.output);
      } else if (!expected.console_text.empty()) {
        // An expected console text replaces the check for a run-time error report, so such an
        // outcome may end with status 0.
        if (run.output.find(expected.console_text) == std::string::npos)
          found.push_back("no \"" + expected.console_text + "\" on the console: " + run.output);
      } else if (run.status != 0 && run.status != status::kInUse && run.status != status::kNotPermitted &&
                 !ReportsStatus(run.output, run.status)) {
        found.push_back("status " + std::to_string(run.status) + " without its report: " + run.output);
      }
      const DirView view = ViewOf(fs);
      for (const std::string& v : CheckInvariant(view, files)) found.push_back(v);
      // A run that ends as if all went well must have done the whole job.
      Outcome::State state = expected.state;
      // Only the default expectation is tightened here; a kAny that came from the scenario's own
      // answer stays open, leaving the invariant as the sole check.
      if (state == Outcome::kAny && run.status == 0 && scenario.status == 0 && !own) state = Outcome::kDone;
      if (state != Outcome::kAny)
        for (const std::string& v : CheckState(view, files, state == Outcome::kDone)) found.push_back(v);
      tally.Add(where, found);
    }
  }
  return tally;
}

std::vector<CrashPlan> CrashPlansFor(std::size_t pending, bool whole_data) {
  using Data = CrashPlan::Data;
  std::vector<std::vector<bool>> subsets;
  if (pending <= kEverySubsetUpTo) {
    // Bit i of the counter says whether change i survives. With nothing pending the loop still
    // runs once and yields one empty subset, so the data outcomes are tried there too.
    for (std::uint32_t bits = 0; bits < (1u << pending); ++bits) {
      std::vector<bool> kept(pending);
      for (std::size_t i = 0; i < pending; ++i) kept[i] = (bits >> i & 1) != 0;
      subsets.push_back(std::move(kept));
    }
  } else {
    // None, all, each one alone and all but each one.
    subsets.push_back(std::vector<bool>(pending, false));
    subsets.push_back(std::vector<bool>(pending, true));
    for (std::size_t i = 0; i < pending; ++i) {
      std::vector<bool> alone(pending, false), all_but(pending, true);
      alone[i] = true;
      all_but[i] = false;
      subsets.push_back(std::move(alone));
      subsets.push_back(std::move(all_but));
    }
  }
  std::vector<CrashPlan> plans;
  for (const std::vector<bool>& kept : subsets) {
    // An empty subset counts as both none and all, and so as an edge.
    const bool none = std::find(kept.begin(), kept.end(), true) == kept.end();
    const bool all = std::find(kept.begin(), kept.end(), false) == kept.end();
    const bool edge = none || all;
    for (const Data data : {Data::kNone, Data::kAll, Data::kSizeOnly, Data::kEvenPieces, Data::kOddPieces}) {
      // The partial data outcomes with the extreme directory outcomes only.
      if ((!edge || whole_data) && data != Data::kNone && data != Data::kAll) continue;
      // For 2 pending changes, the two edge subsets get 5 plans each and the other two get 2 each,
      // 14 in all; with whole_data it is 4 times 2, or 8.
      plans.push_back(CrashPlan{kept, data});
    }
  }
  return plans;
}

namespace {

std::string PlanText(const CrashPlan& plan) {
  // Indexed by the value of CrashPlan::Data, so the texts must keep the order of its enumerators.
  static const char* const kData[] = {"no unsynced data", "all unsynced data", "new sizes only",
                                      "even pieces", "odd pieces"};
  std::string kept;
  for (std::size_t i = 0; i < plan.changes.size(); ++i) kept.push_back(plan.changes[i] ? '1' : '0');
  return "directory changes kept [" + kept + "], " + kData[static_cast<int>(plan.data)];
}

}  // namespace

Tally PowerCutSweep(const Scenario& scenario) {
  std::vector<FsOp> log;
  Tally tally = CheckCompleteRun(scenario, &log);
  tally.runs = 0;
  // Runs one step past the log, to cover a cut after the program has finished.
  for (std::size_t k = 0; k <= log.size(); ++k) {
    // A first cut learns how many directory changes are pending there.
    std::size_t pending = 0;
    {
      MemFileSystem fs;
      scenario.setup(fs);
      fs.CrashBeforeOperation(k);
      RunScenario(scenario, fs);
      // At the index past the end no crash happens during the run, so the count comes from the
      // changes still pending afterwards. It sets the length of each plan's list of kept changes.
      pending = fs.crashed() ? fs.pending_at_crash() : fs.pending_directory_changes();
    }
    for (const CrashPlan& plan : CrashPlansFor(pending, scenario.writes_in_place)) {
      ++tally.runs;
      MemFileSystem fs;
      scenario.setup(fs);
      fs.CrashBeforeOperation(k, plan);
      RunScenario(scenario, fs);
      // The cut after the last operation is never reached inside the run and has to be made by
      // hand.
      if (!fs.crashed()) fs.Crash(plan);
      const std::string where = Where(log, k, "power cut, " + PlanText(plan));
      const DirView view = ViewOf(fs);
      tally.Add(where, CheckInvariant(view, scenario.files));
      // Earlier cuts may leave old or new content; only after a successful, complete run that
      // promises durability must the finished state survive.
      if (k == log.size() && scenario.durable_when_done && scenario.status == 0)
        tally.Add(where, CheckState(view, scenario.files, true));
    }
  }
  return tally;
}

std::string Summary(const Scenario& scenario, const std::string& kind, const Tally& tally) {
  return kind + " | " + scenario.program + " | " + scenario.fixture + " | operations " +
         std::to_string(tally.operations) + " | runs " + std::to_string(tally.runs) + " | violations " +
         std::to_string(tally.violations);
}

}  // namespace bbs::reliability
