// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// What the tests on real processes share: a converter's job (its program,
// its files and what each may become), a directory prepared for it, and the
// moments at which a test acts on a run (a time, a file event, its end).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/test_support.h"
#include "reliability/invariant.h"

namespace bbs::reliability {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kRealScale = 4;  // instrumented programs are slower; smaller files keep the time
#else
inline constexpr int kRealScale = 1;
#endif

struct Job {
  std::string program;
  std::string binary;
  std::string input;                                       // standard input ("Y" for the questions)
  std::vector<std::pair<std::string, std::string>> files;  // name and old content
  std::vector<DataFile> data;
  // The scratch file that is closed last before the replacement, and the
  // names that the replacements give, in order (file events to act on).
  std::string last_scratch;
  std::vector<std::string> replaced;
};

// Jobs on generated files of realistic records; `scale` divides the counts.
Job MsgdateJob(int headers, unsigned seed);
Job UserzipJob(int users, unsigned seed);
Job Conv3Job(int headers, int users, unsigned seed);
// `queues` queues of `entries` entries each, beside a "DEST.FWD".
Job FwdconvJob(int headers, int queues, int entries, unsigned seed);

// The directory emptied and given the job's old files; with `durable`, each
// synced, and the directory too.
void Prepare(const Job& job, const std::filesystem::path& dir, bool durable = false);
// The names a complete run leaves (those the job's `done` states name).
std::vector<std::string> DoneNames(const Job& job);
// The regular files of a directory, sorted.
std::vector<std::string> NamesIn(const std::filesystem::path& dir);

void WriteWhole(const std::filesystem::path& path, std::string_view content, bool sync = false);
double SecondsSince(std::chrono::steady_clock::time_point since);
// Waits without sleeping, for delays of microseconds.
void SpinFor(double seconds);

// The events of one directory that a test can act on: a file closed after
// writing, or a name given by a rename.
class DirectoryEvents {
 public:
  enum Kind : std::uint32_t { kClosedAfterWrite = 1, kRenamedTo = 2 };
  explicit DirectoryEvents(const std::filesystem::path& dir);
  ~DirectoryEvents();
  DirectoryEvents(const DirectoryEvents&) = delete;
  DirectoryEvents& operator=(const DirectoryEvents&) = delete;

  // Waits for an event of `kind` on `name` (any case), while `child` runs and
  // for at most `seconds`; false when it did not come.
  bool WaitFor(Kind kind, std::string_view name, testing::Child& child, double seconds);

 private:
  bool Seen(Kind kind, std::string_view name);
  int fd_ = -1;
};

// A moment of a run: a share of its usual time after the start, or some time
// after a file event, or after its end.
struct Moment {
  enum Kind { kAfterStart, kAfterEvent, kAfterEnd } kind = kAfterStart;
  double share = 0;  // kAfterStart: of the whole run's time
  DirectoryEvents::Kind event = DirectoryEvents::kRenamedTo;
  std::string name;  // kAfterEvent
  double delay = 0;  // seconds after the event or the end
  std::string Text() const;
};

// Waits until the moment has come for `child`, started at `start`; false when
// the run ended before it (for a moment that is not kAfterEnd).
bool WaitForMoment(const Moment& moment, testing::Child& child, DirectoryEvents& events,
                   std::chrono::steady_clock::time_point start, double whole);

// The moments of a replacing converter: spread over the conversion, around
// the closing of the last scratch file, around each rename, and after the end.
std::vector<Moment> MomentsOf(const Job& job, int over_the_run, const std::vector<double>& after_event,
                              const std::vector<double>& after_end);

}  // namespace bbs::reliability
