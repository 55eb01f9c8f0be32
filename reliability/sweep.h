// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// In-process fault sweeps: a program is run on a fixture once to count its
// file operations, then once for every operation failed with every error it
// can meet, or with the power cut just before it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/mem_file_system.h"
#include "common/platform.h"
#include "reliability/invariant.h"

namespace bbs::reliability {

// The errors an operation of a kind can meet: a full disk on a write, a sync
// or a close; access denied (or too many open files) on an open or a create;
// access denied on a rename, delete or replace; an I/O error on a read or a
// size; a directory that cannot be read or is not there on a search.
std::vector<int> ErrorsFor(FsOpKind kind);

// What a run with a failed operation must end with, where the program tests
// that failure itself and so does not end with the error's number.
struct Outcome {
  std::vector<int> statuses;
  std::string console_text;  // must be in the console output
  enum State { kAny, kBefore, kDone } state = kAny;
  std::vector<DataFile> files;  // in place of the scenario's, when the failure changes what is written
};

struct Scenario {
  std::string program;
  std::string fixture;
  std::function<void(MemFileSystem&)> setup;
  std::string input;  // the console's keys and lines
  std::function<int(Platform&)> run;
  int status = 0;  // of the run without a fault
  std::vector<DataFile> files;
  // A complete run's result survives a power cut right after it (the file
  // replaced and its directory synced), not only the invariant.
  bool durable_when_done = false;
  // The program writes a data file in place, unsynced until its end (a
  // reply, a new message base), and promises only whole prefixes of it; the
  // power cuts then lose its unsynced data whole, never in pieces.
  bool writes_in_place = false;
  // Where the program answers a failure of operation k of the fault-free run
  // (its log given) on its own; nothing for the run-time error report.
  std::function<std::optional<Outcome>(const std::vector<FsOp>& log, std::size_t k, int code)> own;
};

struct Tally {
  std::uint64_t operations = 0;  // of the fault-free run
  std::uint64_t runs = 0;        // fault points tried, or crashes simulated
  std::uint64_t violations = 0;
  std::vector<std::string> examples;  // the first few, for a failing test's message

  void Add(const std::string& where, const std::vector<std::string>& found);
};

struct RunResult {
  int status = 0;
  std::string output;
};

// One run of the scenario's program on `fs`, which the caller has set up.
RunResult RunScenario(const Scenario& scenario, MemFileSystem& fs);

// The fault-free run: its status, the state it leaves (CheckState done) and
// the operation log.
Tally CheckCompleteRun(const Scenario& scenario, std::vector<FsOp>* log);
Tally FaultSweep(const Scenario& scenario);
// The power-cut outcomes tried where `pending` directory changes are not yet
// durable: every subset of them up to kEverySubsetUpTo changes, else none,
// all, each alone and all but each; with every kind of data loss for none
// and all, and with none or all unsynced data for the rest (for all, with
// `whole_data`).
inline constexpr std::size_t kEverySubsetUpTo = 5;
std::vector<CrashPlan> CrashPlansFor(std::size_t pending, bool whole_data);
// A power cut before each operation and after the last, with each outcome of
// CrashPlansFor.
Tally PowerCutSweep(const Scenario& scenario);

// One line for the test log: program, fixture, figures.
std::string Summary(const Scenario& scenario, const std::string& kind, const Tally& tally);

}  // namespace bbs::reliability
