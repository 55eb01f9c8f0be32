// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "ftqsy/rig/posix_rig_control.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "ftqsy/device_errors.h"
#include "ftqsy/pause.h"
#include "ftqsy/rig/rig_dialogue.h"
#include "ftqsy/system_devices.h"

namespace bbs {

namespace {

using Clock = DaemonLink::Clock;
using std::chrono::milliseconds;

// Milliseconds left for poll(); 0 once the deadline has passed.
int Left(Clock::time_point deadline) {
  // Rounded up, so that 0.4 ms left becomes 1 and poll() does not give up just before the
  // deadline.
  const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// One TCP connection to the daemon, closed when it goes.
class Connection : public DaemonLink {
 public:
  Connection() = default;
  ~Connection() {
    // fd_ stays -1 until an attempt succeeds; Connect closes the sockets of failed ones itself.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Tries the host's addresses in turn until Connect sets fd_. It has to succeed before Send or
  // Receive, which use fd_ without checking it.
  RigOutcome Open(const RigAddress& address, milliseconds limit) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is passed as digits, so no service name has to be looked up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int found = ::getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &list);
    if (found != 0) {
      const char* why = found == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(found);
      return Fail(err::kNotReady, std::string("cannot find the host: ") + why);
    }
    // One deadline for all the addresses together. It starts after the name lookup, whose time
    // does not count against the limit.
    const Clock::time_point deadline = Clock::now() + limit;
    int error = ETIMEDOUT;
    // A name may stand for several addresses (localhost: ::1 and 127.0.0.1); the first that takes the call wins.
    for (const addrinfo* a = list; a != nullptr && fd_ < 0; a = a->ai_next) {
      error = Connect(*a, deadline);
      // Once the shared deadline has passed, further addresses would have no time left. Other
      // errors, such as a refusal, go on to the next address.
      if (error == ETIMEDOUT) break;
    }
    ::freeaddrinfo(list);
    if (fd_ >= 0) return {};
    if (error == ETIMEDOUT) return Fail(err::kNotReady, "no connection within " + Span(limit));
    return Fail(err::kNotReady, std::string("cannot connect: ") + std::strerror(error));
  }

  RigOutcome Send(std::string_view line, Clock::time_point deadline, milliseconds limit) override {
    while (!line.empty()) {
      // send() may take only a part, and the loop then goes on with the rest. MSG_NOSIGNAL makes a
      // closed connection an error here instead of a SIGPIPE that would end the process.
      const ssize_t sent = ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        line.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        return Fail(err::kWriteFault, std::string("cannot send to the daemon: ") + std::strerror(errno));
      if (Wait(POLLOUT, deadline) == 0)
        return Fail(err::kWriteFault, "the daemon took no request within " + Span(limit));
    }
    return {};
  }

  // Appends what has arrived, up to 512 bytes, be it part of a line or several. Success with
  // nothing appended means that the daemon closed the connection; ReadLine relies on this.
  RigOutcome Receive(Clock::time_point deadline, milliseconds limit, std::string* received) override {
    for (;;) {
      char chunk[512];
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got >= 0) {
        received->append(chunk, static_cast<std::size_t>(got));
        return {};
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        return Fail(device_err::kReadFault, std::string("the connection failed: ") + std::strerror(errno));
      // The deadline counts only when there is nothing to read, so an answer that has already
      // arrived is still taken.
      if (Wait(POLLIN, deadline) == 0) return Fail(err::kWriteFault, "no answer from the daemon within " + Span(limit));
    }
  }

 private:
  static RigOutcome Fail(int error, std::string reason) { return RigOutcome{error, 0, std::move(reason)}; }

  // 0 when connected (fd_ is then the connection), else the errno of the attempt.
  int Connect(const addrinfo& a, Clock::time_point deadline) {
    // The socket stays non-blocking for its whole life: connect(), send() and recv() return at
    // once, and poll() does the waiting, bounded by the deadline.
    const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
    if (fd < 0) return errno;
    int error = 0;
    if (::connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
      error = errno;
      // In both cases the attempt goes on in the background, and poll() reports its end as
      // POLLOUT.
      if (error == EINPROGRESS || error == EINTR) {
        pollfd p{fd, POLLOUT, 0};
        int ready;
        while ((ready = ::poll(&p, 1, Left(deadline))) < 0 && errno == EINTR) {
        }
        // Ready for writing means only that the attempt has ended. SO_ERROR tells how, and
        // overwrites error with 0 on success.
        socklen_t size = sizeof error;
        if (ready == 0)
          error = ETIMEDOUT;
        else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
          error = errno;
      }
    }
    if (error != 0) {
      ::close(fd);
      // error was saved before close(), which may change errno.
      return error;
    }
    fd_ = fd;
    return 0;
  }

  // poll() until the connection is ready for `events` or the deadline has
  // passed; 0 then.
  int Wait(short events, Clock::time_point deadline) {
    for (;;) {
      pollfd p{fd_, events, 0};
      // The time left is worked out anew each round, so signals do not lengthen the wait.
      const int ready = ::poll(&p, 1, Left(deadline));
      if (ready < 0 && errno == EINTR) continue;
      // An error or a hang-up shows in the next send() or recv().
      return ready < 0 ? 1 : ready;
    }
  }

  int fd_ = -1;
};

}  // namespace

RigOutcome PosixRigControl::SetFrequency(const RigAddress& address, std::uint32_t hz) {
  Connection daemon;
  // The connection lasts for this one request; the destructor closes it on either return.
  if (RigOutcome o = daemon.Open(address, limits_.connect); o.error) return o;
  return SetFrequencyOver(daemon, limits_, hz);
}

void PosixRigControl::Pause(std::chrono::nanoseconds duration) { SleepFor(duration); }

std::unique_ptr<RigControl> NewSystemRigControl() { return std::make_unique<PosixRigControl>(); }

}  // namespace bbs
