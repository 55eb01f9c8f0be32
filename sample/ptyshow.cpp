// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// ptyshow: runs a program against a pseudo-terminal and shows, in hex, every
// byte that the program sends to it, then the line setting it left there.
// Each argument "@PTY@" is replaced by the terminal's device path.
//
//   ptyshow PROGRAM ARGS...
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

int Baud(speed_t speed) {
  switch (speed) {
    case B110: return 110;
    case B150: return 150;
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    default: return -1;
  }
}

// Reads what has arrived until `quiet_ms` pass without a byte.
void Collect(int master, int quiet_ms, std::string* bytes) {
  for (;;) {
    pollfd p{master, POLLIN, 0};
    const int r = ::poll(&p, 1, quiet_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || !(p.revents & POLLIN)) return;
    char buf[256];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) return;
    bytes->append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ptyshow PROGRAM ARGS...  (\"@PTY@\" stands for the terminal)\n");
    return 2;
  }
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
    std::perror("ptyshow: no pseudo-terminal");
    return 1;
  }
  // Held open, so that the line setting outlives the program and can be shown.
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    std::perror("ptyshow: cannot open the terminal");
    return 1;
  }
  std::printf("pseudo-terminal %s\n", name);
  std::fflush(stdout);

  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::string& a : args)
    if (a == "@PTY@") a = name;
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("ptyshow: fork");
    return 1;
  }
  if (pid == 0) {
    std::vector<char*> av;
    for (std::string& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    ::execv(av[0], av.data());
    std::perror("ptyshow: exec");
    ::_exit(127);
  }

  std::string bytes;
  int status = 0;
  for (;;) {
    Collect(master, 50, &bytes);
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
  }
  Collect(master, 200, &bytes);

  std::printf("\n%zu bytes on the line:", bytes.size());
  for (unsigned char b : bytes) std::printf(" %02X", b);
  std::printf("\n");
  termios tio{};
  if (::tcgetattr(slave, &tio) == 0) {
    const int bits = (tio.c_cflag & CSIZE) == CS5 ? 5 : (tio.c_cflag & CSIZE) == CS6 ? 6 : (tio.c_cflag & CSIZE) == CS7 ? 7 : 8;
    const char* parity = !(tio.c_cflag & PARENB) ? "no parity" : (tio.c_cflag & PARODD) ? "odd parity" : "even parity";
    std::printf("line setting left on it: %d baud, %d data bits, %s, %d stop bit%s\n", Baud(cfgetospeed(&tio)), bits,
                parity, (tio.c_cflag & CSTOPB) ? 2 : 1, (tio.c_cflag & CSTOPB) ? "s" : "");
  }
  ::close(slave);
  ::close(master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
