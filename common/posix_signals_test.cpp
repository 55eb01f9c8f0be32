// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The stops a POSIX program meets: Ctrl-C, Ctrl-\, a dropped session and a
// kill all end it with 255, wait while held, and leave the terminal as it was.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/posix_platform.h"
#include "common/test_support.h"

namespace bbs {
namespace {

constexpr int kStops[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

TEST(CommonPosixSignals, EveryStopEndsWith255AndWaitsWhileHeld) {
  for (const int stop : kStops) {
    SCOPED_TRACE(strsignal(stop));
    EXPECT_EXIT(
        {
          InstallInterruptHandlers();
          ::raise(stop);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(
        {
          InstallInterruptHandlers();
          PosixInterrupts interrupts;
          interrupts.Hold();
          ::raise(stop);
          std::fputs("still running while held\n", stderr);
          interrupts.Release();
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(255), "still running while held");
  }
}

// A stop removes every scratch file of its note, as many as a run holds at
// once (fwdconv: a round of new queue files), and names each one.
TEST(CommonPosixSignals, AStopRemovesEveryScratchFileOfItsNote) {
  testing::TempDir dir;
  std::vector<std::string> scratch;
  std::string named;
  for (std::size_t i = 0; i < Interrupts::kStopScratch; ++i) {
    scratch.push_back((dir / ("Q" + std::to_string(i) + ".NEW")).string());
    dir.Write("Q" + std::to_string(i) + ".NEW", "x");
    named += (i == 0 ? "; " : " and ") + scratch.back();
  }
  EXPECT_EXIT(
      {
        InstallInterruptHandlers();
        PosixInterrupts interrupts;
        interrupts.SetStopNote("fwdconv: stopped", scratch);
        ::raise(SIGINT);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(255), "fwdconv: stopped" + named + " were removed[.]");
  EXPECT_TRUE(dir.Names().empty()) << dir.Names().size() << " left";
}

// A stop while a key is awaited (echo off) gives the terminal its settings back.
TEST(CommonPosixSignals, AStopAtAQuestionRestoresTheTerminal) {
  for (const int stop : kStops) {
    SCOPED_TRACE(strsignal(stop));
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    struct termios before {};
    ASSERT_EQ(::tcgetattr(terminal, &before), 0);
    ASSERT_NE(before.c_lflag & ECHO, 0u);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(terminal, STDIN_FILENO);
      InstallInterruptHandlers();
      PosixConsole console;
      char key = 0;
      console.ReadKey(&key);
      std::_Exit(0);
    }
    // Until the key is awaited, with echo off.
    struct termios now {};
    for (int i = 0; i < 2000; ++i) {
      ASSERT_EQ(::tcgetattr(terminal, &now), 0);
      if ((now.c_lflag & ECHO) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(now.c_lflag & ECHO, 0u);
    ::kill(child, stop);
    int wait_status = 0;
    ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
    EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 255) << wait_status;
    ASSERT_EQ(::tcgetattr(terminal, &now), 0);
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    ::close(terminal);
    ::close(master);
  }
}

}  // namespace
}  // namespace bbs
