// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The real ftqsy against the real rig-control daemon, Hamlib's rigctld
// (Debian package libhamlib-utils): its dummy rig, and its FT-757 GX model on
// a pseudo-terminal. Each test starts its own daemon on 127.0.0.1 and a free
// port, and stops it by its pid.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "ftqsy/rig/test_sockets.h"
#include "ftqsy/serial/test_pty.h"

namespace {

using bbs::testing::ProcessResult;
using bbs::testing::RunProcess;
using bbs::testing::TempDir;
using bbs::testing::TestPty;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr std::string_view kBannerStart = "FT-757 GX qsy routine.";

// rigctld on the PATH, or "".
std::string FindRigctld() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t from = 0; from <= dirs.size();) {
    std::size_t to = dirs.find(':', from);
    if (to == std::string::npos) to = dirs.size();
    const std::string candidate = dirs.substr(from, to - from) + "/rigctld";
    if (to > from && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    from = to + 1;
  }
  return "";
}

// One rigctld, listening on 127.0.0.1 only, in a directory of its own.
class Rigctld {
 public:
  explicit Rigctld(std::string program) : program_(std::move(program)) {}
  ~Rigctld() { Stop(); }
  Rigctld(const Rigctld&) = delete;
  Rigctld& operator=(const Rigctld&) = delete;

  // Starts it with `args` and waits until it takes connections. Another
  // program may take the free port first: then it tries the next one.
  bool Start(const std::vector<std::string>& args) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = bbs::testing::FreePort();
      std::vector<std::string> argv = {program_};
      argv.insert(argv.end(), args.begin(), args.end());
      for (const char* a : {"-T", "127.0.0.1", "-t"}) argv.push_back(a);
      argv.push_back(std::to_string(port_));
      if (!Spawn(argv)) return false;
      const auto deadline = steady_clock::now() + std::chrono::seconds(10);
      while (steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        if (const int fd = bbs::testing::ConnectToLoopback(port_, milliseconds(100)); fd >= 0) {
          ::close(fd);
          return true;
        }
        std::this_thread::sleep_for(milliseconds(20));
      }
      Stop();
    }
    return false;
  }

  void Stop() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = steady_clock::now() + std::chrono::seconds(3);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (steady_clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
    pid_ = -1;
  }

  std::uint16_t port() const { return port_; }
  std::string address() const { return "tcp:127.0.0.1:" + std::to_string(port_); }
  std::string log() const { return dir_.Read("rigctld.log"); }

  // Asks the daemon one command and gives the line it answers.
  std::string Ask(std::string_view command) const {
    const int fd = bbs::testing::ConnectToLoopback(port_, std::chrono::seconds(2));
    if (fd < 0) return "(no connection)";
    const std::string answer = bbs::testing::AskLine(fd, command, std::chrono::seconds(5));
    ::close(fd);
    return answer;
  }

 private:
  bool Spawn(const std::vector<std::string>& argv) {
    const std::string log = (dir_ / "rigctld.log").string();
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      // Whatever the daemon writes stays in its own directory.
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      const int in = ::open("/dev/null", O_RDONLY);
      if (out < 0 || in < 0 || ::chdir(dir_.path().c_str()) != 0) ::_exit(127);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      std::vector<char*> av;
      for (const std::string& a : argv) av.push_back(const_cast<char*>(a.c_str()));
      av.push_back(nullptr);
      ::execv(av[0], av.data());
      ::_exit(127);
    }
    return true;
  }

  std::string program_;
  TempDir dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

#define REQUIRE_RIGCTLD(path)                                                                              \
  const std::string path = FindRigctld();                                                                  \
  if (path.empty())                                                                                        \
    GTEST_SKIP() << "rigctld is not installed (Debian package libhamlib-utils): the tests against the real " \
                    "rig-control daemon are skipped"

ProcessResult RunFtqsyBinary(const std::vector<std::string>& args) {
  TempDir dir;
  ProcessResult r = RunProcess(FTQSY_BIN, args, dir.path());
  EXPECT_TRUE(dir.Names().empty());
  return r;
}

void ExpectBannerAlone(const ProcessResult& r) {
  EXPECT_EQ(r.output.substr(0, kBannerStart.size()), kBannerStart) << r.output;
  EXPECT_EQ(r.output.find("\r\n"), r.output.size() - 2) << r.output;
}

// The dummy rig keeps what it is told; "f" reads it back. In VFO mode (-o)
// the program names the current VFO, and so does the read-back.
TEST(RigctldEndToEnd, DummyRigTakesTheFrequency) {
  REQUIRE_RIGCTLD(rigctld);
  for (const bool vfo_mode : {false, true}) {
    SCOPED_TRACE(vfo_mode ? "VFO mode" : "plain mode");
    Rigctld daemon(rigctld);
    std::vector<std::string> args = {"-m", "1"};
    if (vfo_mode) args.push_back("-o");
    ASSERT_TRUE(daemon.Start(args)) << daemon.log();
    const struct {
      const char* frequency;
      const char* hz;
    } cases[] = {{"01425000", "14250000"}, {"00703000", "7030000"}, {"43999999", "439999990"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.frequency);
      const ProcessResult r = RunFtqsyBinary({daemon.address(), "0", c.frequency, "0"});
      EXPECT_EQ(r.status, 0) << r.output << r.errors << daemon.log();
      ExpectBannerAlone(r);
      EXPECT_EQ(r.errors, "");
      EXPECT_EQ(daemon.Ask(vfo_mode ? "f currVFO\n" : "f\n"), c.hz);
    }
  }
}

TEST(RigctldEndToEnd, DelayFollowsTheDaemonsReport) {
  REQUIRE_RIGCTLD(rigctld);
  Rigctld daemon(rigctld);
  ASSERT_TRUE(daemon.Start({"-m", "1"})) << daemon.log();
  const auto start = steady_clock::now();
  const ProcessResult r = RunFtqsyBinary({daemon.address(), "9600", "01425000", "1"});
  const auto took = steady_clock::now() - start;
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(daemon.Ask("f\n"), "14250000");
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_LT(took, std::chrono::seconds(4));
}

// The daemon's FT-757 GX model turns "F <hz>" into the very block that
// ftqsy's own serial path sends for those digits.
TEST(RigctldEndToEnd, Ft757OnAPseudoTerminalGetsTheSerialPathsBlock) {
  REQUIRE_RIGCTLD(rigctld);
  TestPty rig_line;
  Rigctld daemon(rigctld);
  ASSERT_TRUE(daemon.Start({"-m", "1006", "-r", rig_line.path()})) << daemon.log();
  rig_line.Received();  // what the daemon sends the rig when it opens it
  for (const char* frequency : {"01425000", "00703000", "99999999"}) {
    SCOPED_TRACE(frequency);
    const ProcessResult through_daemon = RunFtqsyBinary({daemon.address(), "0", frequency, "0"});
    EXPECT_EQ(through_daemon.status, 0) << through_daemon.output << through_daemon.errors << daemon.log();
    const std::string daemon_bytes = rig_line.Received();

    TestPty direct_line;
    const ProcessResult direct = RunFtqsyBinary({direct_line.path(), "4800", frequency, "0"});
    EXPECT_EQ(direct.status, 0) << direct.output << direct.errors;
    const std::string direct_bytes = direct_line.Received();

    EXPECT_EQ(direct_bytes.size(), 5u);
    EXPECT_EQ(daemon_bytes, direct_bytes);
    if (std::string_view(frequency) == "01425000") {
      EXPECT_EQ(daemon_bytes, std::string("\x00\x50\x42\x01\x0A", 5));
    }
  }
}

}  // namespace
