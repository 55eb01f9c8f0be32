// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// A pseudo-terminal for tests of the serial line: the slave side stands in
// for the serial device, the master side is the far end of the cable.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>

namespace bbs::testing {

class TestPty {
 public:
  TestPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("no pty");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("no pty name");
    path_ = name;
    // Held open so that the device and its setting outlive the program under test.
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) throw std::runtime_error("cannot open " + path_);
  }
  ~TestPty() {
    ::close(slave_);
    ::close(master_);
  }
  TestPty(const TestPty&) = delete;
  TestPty& operator=(const TestPty&) = delete;

  const std::string& path() const { return path_; }
  int slave() const { return slave_; }

  // What has arrived at the far end: reads until `quiet` passes without a byte.
  std::string Received(std::chrono::milliseconds quiet = std::chrono::milliseconds(200)) const {
    std::string bytes;
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(quiet.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0 || !(p.revents & POLLIN)) return bytes;
      char buf[256];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return bytes;
      bytes.append(buf, static_cast<std::size_t>(n));
    }
  }

  struct termios Setting() const {
    struct termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) throw std::runtime_error("tcgetattr");
    return tio;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

}  // namespace bbs::testing
