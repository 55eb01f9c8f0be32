// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include <winsock2.h>
#include <ws2tcpip.h>

#include "ftqsy/rig/win_rig_control.h"

#include <memory>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/win_platform.h"
#include "ftqsy/device_errors.h"
#include "ftqsy/pause.h"
#include "ftqsy/rig/rig_dialogue.h"
#include "ftqsy/system_devices.h"

namespace bbs {

namespace {

using Clock = DaemonLink::Clock;
using std::chrono::milliseconds;

// Milliseconds left for select(); 0 once the deadline has passed.
long Left(Clock::time_point deadline) {
  // Rounded up, so that 0.4 ms left still waits 1 ms; rounded down, select() would get 0 and
  // report a timeout before the deadline.
  const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<long>(left.count()) : 0;
}

// The system's words for a Winsock error.
std::string Words(int error) {
  wchar_t* text = nullptr;
  // The system allocates the text itself, hence the LocalFree() below. IGNORE_INSERTS is needed
  // because no arguments are passed for a message that has placeholders.
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = n > 0 && text ? Utf8Name(std::wstring_view(text, n)) : "";
  if (text) ::LocalFree(text);
  // System messages end in a full stop and a line break; without them the words fit into a longer
  // message, so "refused.\r\n" becomes "refused".
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.' || words.back() == ' '))
    words.pop_back();
  return words.empty() ? "Winsock error " + std::to_string(error) : words;
}

// Winsock for the life of one request.
class Winsock {
 public:
  Winsock() {
    WSADATA data;
    // WSAStartup() returns its error directly; WSAGetLastError() cannot be asked before Winsock
    // has started.
    error_ = ::WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Winsock() {
    // Only a successful WSAStartup() may be paired with a WSACleanup().
    if (error_ == 0) ::WSACleanup();
  }
  // A copy would call WSACleanup() a second time for one startup.
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;
  int error() const { return error_; }

 private:
  int error_;
};

// One TCP connection to the daemon, non-blocking, closed when it goes.
class Connection : public DaemonLink {
 public:
  Connection() = default;
  ~Connection() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  RigOutcome Open(const RigAddress& address, milliseconds limit) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    // The lookup blocks, and the deadline is set only after it, so `limit` covers the connection
    // attempts but not the time spent finding the host.
    const int found = ::getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &list);
    if (found != 0) return Fail(err::kNotReady, "cannot find the host: " + Words(found));
    const Clock::time_point deadline = Clock::now() + limit;
    int error = WSAETIMEDOUT;
    // A name may stand for several addresses (localhost: ::1 and 127.0.0.1); the first that takes the call wins.
    for (const addrinfo* a = list; a != nullptr && socket_ == INVALID_SOCKET; a = a->ai_next) {
      error = Connect(*a, deadline);
      // All addresses share one deadline, so once it has run out there is no time left to try the
      // next one.
      if (error == WSAETIMEDOUT) break;
    }
    ::freeaddrinfo(list);
    if (socket_ != INVALID_SOCKET) return {};
    if (error == WSAETIMEDOUT) return Fail(err::kNotReady, "no connection within " + Span(limit));
    return Fail(err::kNotReady, "cannot connect: " + Words(error));
  }

  RigOutcome Send(std::string_view line, Clock::time_point deadline, milliseconds limit) override {
    while (!line.empty()) {
      // The socket is non-blocking and may take only part of the line; the loop sends the rest.
      const int sent = ::send(socket_, line.data(), static_cast<int>(line.size()), 0);
      if (sent > 0) {
        line.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      const int error = ::WSAGetLastError();
      if (error != WSAEWOULDBLOCK) return Fail(err::kWriteFault, "cannot send to the daemon: " + Words(error));
      if (Wait(true, deadline) == 0) return Fail(err::kWriteFault, "the daemon took no request within " + Span(limit));
    }
    return {};
  }

  RigOutcome Receive(Clock::time_point deadline, milliseconds limit, std::string* received) override {
    for (;;) {
      char chunk[512];
      const int got = ::recv(socket_, chunk, sizeof chunk, 0);
      // 0 means that the daemon has closed the connection: nothing is appended and the call still
      // succeeds, so the caller has to notice that `*received` did not grow.
      if (got >= 0) {
        received->append(chunk, static_cast<std::size_t>(got));
        return {};
      }
      const int error = ::WSAGetLastError();
      if (error != WSAEWOULDBLOCK) return Fail(device_err::kReadFault, "the connection failed: " + Words(error));
      // Silence gives the same code as a request that was not taken; only a broken connection is a
      // read fault.
      if (Wait(false, deadline) == 0) return Fail(err::kWriteFault, "no answer from the daemon within " + Span(limit));
    }
  }

 private:
  static RigOutcome Fail(int error, std::string reason) { return RigOutcome{error, 0, std::move(reason)}; }

  // 0 when connected (socket_ is then the connection), else the Winsock error of the attempt.
  int Connect(const addrinfo& a, Clock::time_point deadline) {
    const SOCKET s = ::WSASocketW(a.ai_family, a.ai_socktype, a.ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return ::WSAGetLastError();
    // Set before connect(), which then returns at once with WSAEWOULDBLOCK and leaves the waiting
    // to select() and the deadline.
    u_long non_blocking = 1;
    int error = 0;
    if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
      error = ::WSAGetLastError();
    } else if (::connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) != 0) {
      error = ::WSAGetLastError();
      if (error == WSAEWOULDBLOCK) {
        // A refused or failed connection shows in the exception set.
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        const long ms = Left(deadline);
        // select() takes seconds and microseconds: 2500 ms become 2 s and 500000 us.
        timeval wait{ms / 1000, (ms % 1000) * 1000};
        const int ready = ::select(0, nullptr, &writable, &failed, &wait);
        if (ready == 0) {
          error = WSAETIMEDOUT;
        } else if (ready < 0) {
          error = ::WSAGetLastError();
        } else {
          int so_error = 0;
          int size = sizeof so_error;
          // select() only tells that the attempt has ended; SO_ERROR tells how, with 0 for
          // success.
          error = ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &size) != 0
                      ? ::WSAGetLastError()
                      : so_error;
          // A socket in the exception set has failed even if SO_ERROR gives no reason, so it must
          // not pass as connected.
          if (error == 0 && FD_ISSET(s, &failed)) error = WSAECONNREFUSED;
        }
      }
    }
    if (error != 0) {
      ::closesocket(s);
      return error;
    }
    // Set only on success: Open() takes a valid socket_ as the sign to stop trying addresses, and
    // from here the destructor closes it.
    socket_ = s;
    return 0;
  }

  // select() until the connection is ready to write (or to read) or the
  // deadline has passed; 0 then. An error shows in the next send() or recv().
  int Wait(bool write, Clock::time_point deadline) {
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket_, &ready);
    FD_SET(socket_, &failed);
    // With the deadline passed this is 0, and select() still looks once, so a socket that is ready
    // by then counts.
    const long ms = Left(deadline);
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    const int n = write ? ::select(0, nullptr, &ready, &failed, &wait) : ::select(0, &ready, nullptr, &failed, &wait);
    // A failed select() counts as ready, so that the caller tries again and reports the error of
    // its own call instead of a timeout.
    return n < 0 ? 1 : n;
  }

  SOCKET socket_ = INVALID_SOCKET;
};

}  // namespace

RigOutcome WinRigControl::SetFrequency(const RigAddress& address, std::uint32_t hz) {
  // Declared before the connection, so it is destroyed after it: the socket is closed while
  // Winsock is still running.
  Winsock winsock;
  if (winsock.error() != 0)
    return RigOutcome{err::kNotReady, 0, "no network: " + Words(winsock.error())};
  Connection daemon;
  // A non-zero error ends the request before anything is sent to the daemon.
  if (RigOutcome o = daemon.Open(address, limits_.connect); o.error) return o;
  return SetFrequencyOver(daemon, limits_, hz);
}

void WinRigControl::Pause(std::chrono::nanoseconds duration) { SleepFor(duration); }

std::unique_ptr<RigControl> NewSystemRigControl() { return std::make_unique<WinRigControl>(); }

}  // namespace bbs
