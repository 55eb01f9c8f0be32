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
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "reliability/invariant.h"
#include "reliability/reference.h"

namespace bbs::reliability {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kScale = 4;  // the instrumented programs are slower; smaller files keep the time
#else
constexpr int kScale = 1;
#endif
constexpr int kKills = 24;

struct Job {
  std::string program;
  std::string binary;
  std::string input;                                       // standard input
  std::vector<std::pair<std::string, std::string>> files;  // name and old content
  std::vector<DataFile> data;
};

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  ASSERT_TRUE(out.good()) << path;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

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

void Prepare(const Job& job, const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [name, content] : job.files) WriteFile(dir / name, content);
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
    whole = std::min(whole, Seconds(start));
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

std::string Headers280(Random& random, int count) {
  std::string file;
  file.reserve(static_cast<std::size_t>(count) * kMsg280Size);
  for (int i = 0; i < count; ++i) file += HeaderImage280(MakeHeader(random, 1000 + 2 * i), random);
  return file;
}

TEST(Kill, Msgdate) {
  Random random(1);
  std::string headers;
  const int count = 200000 / kScale;
  headers.reserve(static_cast<std::size_t>(count) * kMsgSize);
  for (int i = 0; i < count; ++i) headers += HeaderImage(MakeHeader(random, 1000 + i), random);
  const std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  const std::string suffix = YearSuffixOf(local.tm_year + 1900);
  Job job{"msgdate", MSGDATE_BIN, "", {{"BBS.MSG", headers}}, {}};
  job.data = {Replaced("BBS.MSG", headers, ExpectedMsgdateFile(headers, suffix), {"msg.bak"})};
  KillRepeatedly(job);
}

TEST(Kill, Userzip) {
  Random random(2);
  std::string users;
  const int count = 350000 / kScale;
  users.reserve(static_cast<std::size_t>(count) * kUserSize);
  for (int i = 0; i < count; ++i) users += UserImage(MakeUser(random), random);
  Job job{"userzip", USERZIP_BIN, "", {{"user.fil", users}}, {}};
  job.data = {Replaced("user.fil", users, ExpectedUserzipFile(users), {"user.bak"})};
  KillRepeatedly(job);
}

TEST(Kill, Conv3) {
  Random random(3);
  const std::string headers = Headers280(random, 150000 / kScale);
  std::string users;
  for (int i = 0; i < 200000 / kScale; ++i) users += UserImage280(MakeUser(random), random);
  Job job{"conv3", CONV3_BIN, "Y", {{"BBS.MSG", headers}, {"USER.FIL", users}}, {}};
  job.data = {Replaced("BBS.MSG", headers, ExpectedConv3MsgFile(headers), {"backup.bak"}),
              Replaced("USER.FIL", users, ExpectedConv3UserFile(users), {"backup.fil"})};
  KillRepeatedly(job);
}

TEST(Kill, Fwdconv) {
  Random random(4);
  const int count = 150000 / kScale;
  const std::string headers = Headers280(random, count);
  Job job{"fwdconv", FWDCONV_BIN, "Y", {{"bbs.msg", headers}}, {}};
  job.data.push_back(Untouched("bbs.msg", headers));
  // Four queues naming messages all over the file, most of them present.
  for (const char* stem : {"DB0AAA", "DB0BBB", "DB0CCC", "DB0DDD"}) {
    std::string queue;
    for (int i = 0; i < 40000 / kScale; ++i) {
      const std::int32_t number = 1000 + static_cast<std::int32_t>(random() % (2 * count + 100));
      queue += ForwardEntry250(std::to_string(number) + " SP DL1ABC @ DB0XYZ", random);
    }
    const std::string name = std::string(stem) + ".FWD";
    job.files.push_back({name, queue});
    const std::string converted = ExpectedQueue(queue, headers);
    DataFile file;
    file.label = name;
    file.places = {{name, {DigestOf(queue), DigestOf(converted)}, "", 0},
                   {std::string(stem) + ".OLD", {DigestOf(queue)}, "", 0}};
    file.before = {{name, DigestOf(queue)}, {std::string(stem) + ".OLD", ""}};
    file.done = {{std::string(stem) + ".fwd", DigestOf(converted)}, {std::string(stem) + ".OLD", DigestOf(queue)},
                 {std::string(stem) + ".NEW", ""}};
    job.data.push_back(file);
  }
  job.files.push_back({"DEST.FWD", ForwardEntry250("1000", random)});
  job.data.push_back(Untouched("DEST.FWD", job.files.back().second));
  KillRepeatedly(job);
}

}  // namespace
}  // namespace bbs::reliability
