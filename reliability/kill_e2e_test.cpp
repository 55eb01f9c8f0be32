// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The real converters on files of tens of megabytes, killed with SIGKILL at
// moments spread over their run: whatever moment the kill lands on, every data
// file stands whole, old or new, as its content digest shows.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "reliability/invariant.h"
#include "reliability/real_runs.h"

namespace bbs::reliability {
namespace {

namespace fs = std::filesystem;

constexpr int kKills = 24;

// Starts the program in `dir` with `input` on its standard input and its
// output thrown away.
pid_t Start(const Job& job, const fs::path& dir) {
  int in[2];
  if (::pipe(in) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execl(job.binary.c_str(), job.binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  if (!job.input.empty()) {
    const ssize_t w = ::write(in[1], job.input.data(), job.input.size());
    (void)w;
  }
  ::close(in[1]);
  return pid;
}

struct Landing {
  bool killed = false;  // the signal ended it (not its own exit)
  int status = 0;
};

// Runs the job, killing it `delay` seconds after the start (never when negative).
Landing RunOnce(const Job& job, const fs::path& dir, double delay) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = Start(job, dir);
  if (delay >= 0) {
    std::this_thread::sleep_until(start + std::chrono::duration<double>(delay));
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Landing landing;
  landing.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  landing.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return landing;
}

void KillRepeatedly(const Job& job) {
  testing::TempDir top;
  const fs::path dir = top / "bbs";

  // Two whole runs: they must convert, and the quicker one sets the time scale.
  double whole = 1e9;
  for (int i = 0; i < 2; ++i) {
    Prepare(job, dir);
    const auto start = std::chrono::steady_clock::now();
    const Landing run = RunOnce(job, dir, -1);
    whole = std::min(whole, SecondsSince(start));
    ASSERT_EQ(run.status, 0) << job.program;
    const std::vector<std::string> state = CheckState(ViewOf(dir, job.data), job.data, true);
    ASSERT_TRUE(state.empty()) << job.program << ": " << state.front();
  }

  int killed = 0, old_state = 0, new_state = 0, between = 0, violations = 0;
  std::vector<std::string> examples;
  for (int i = 0; i < kKills; ++i) {
    Prepare(job, dir);
    // Spread over the run and a little beyond its end, where the last steps are.
    const double delay = whole * (0.02 + 1.13 * (i + 0.5) / kKills);
    const Landing landing = RunOnce(job, dir, delay);
    killed += landing.killed;
    const DirView view = ViewOf(dir, job.data);
    const std::vector<std::string> found = CheckInvariant(view, job.data);
    violations += static_cast<int>(found.size());
    for (const std::string& f : found)
      if (examples.size() < 8) examples.push_back("kill at " + std::to_string(delay) + " s: " + f);
    if (CheckState(view, job.data, false).empty()) {
      ++old_state;
    } else if (CheckState(view, job.data, true).empty()) {
      ++new_state;
    } else {
      ++between;
    }
  }
  std::cout << "kill | " << job.program << " | run " << whole << " s | kills " << kKills << " | landed in the run "
            << killed << " | left old " << old_state << ", between " << between << ", new " << new_state
            << " | violations " << violations << "\n";
  EXPECT_EQ(violations, 0) << [&] {
    std::string text;
    for (const std::string& e : examples) text += "\n  " + e;
    return text;
  }();
  // Many kills must land while the program works, or this proves little; on
  // a busy machine the run's speed varies, so not most.
  EXPECT_GE(killed, kKills / 4) << "the run is too short to be killed in it";
}

// The same jobs as the other real-process tests, at sizes of tens of megabytes.
TEST(Kill, Msgdate) { KillRepeatedly(MsgdateJob(200000 / kRealScale, 1)); }
TEST(Kill, Userzip) { KillRepeatedly(UserzipJob(350000 / kRealScale, 2)); }
TEST(Kill, Conv3) { KillRepeatedly(Conv3Job(150000 / kRealScale, 200000 / kRealScale, 3)); }
// Four queues naming messages all over the file, most of them present.
TEST(Kill, Fwdconv) { KillRepeatedly(FwdconvJob(150000 / kRealScale, 4, 40000 / kRealScale, 4)); }

}  // namespace
}  // namespace bbs::reliability
