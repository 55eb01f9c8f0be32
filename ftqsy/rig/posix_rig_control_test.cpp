// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The rig-control client against a fake daemon in this process: a loopback
// listener that plays one scripted conversation per test case.
#include "ftqsy/rig/posix_rig_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ftqsy/rig/test_sockets.h"

namespace bbs {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::TestListener;

// The cases expect the text "300 ms". A limit of whole seconds would be worded differently, 1000
// ms as "1 s", and they would fail.
constexpr milliseconds kAnswerLimit{300};
constexpr RigLimits kLimits{milliseconds(300), kAnswerLimit};

// The client's end of the conversation, as the fake daemon sees it.
class Peer {
 public:
  // Takes over fd and closes it at the end of the script. The lines go to the caller's vector,
  // which has to outlive the peer.
  Peer(int fd, std::vector<std::string>* received) : fd_(fd), received_(received) {}
  ~Peer() { ::close(fd_); }

  // The next line from the client; "" once it has closed (or after 5 s).
  std::string ReadLine() {
    // One deadline for the whole line, however many reads it takes, so that a client that sends
    // nothing cannot hang the test.
    const auto deadline = steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      // The buffer is searched before the socket is read, because one recv() may have brought more
      // than one line. What follows the "\n" stays for the next call.
      if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        // Recorded without its "\n", and only when complete: a line cut off by the close never
        // appears among the received lines.
        received_->push_back(line);
        return line;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, testing::MillisecondsUntil(deadline)) <= 0) return "";
      char chunk[256];
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }
  void Send(std::string_view text) { ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
  // Sends the pieces one by one, so that the client has to read more than once.
  void SendInPieces(std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces) {
      Send(piece);
      // The pause gives the client time to read each piece before the next one arrives; sent back
      // to back, they could reach it in a single recv().
      std::this_thread::sleep_for(milliseconds(30));
    }
  }
  // Holds the connection open until the client closes it.
  void WaitForClose() { ReadLine(); }

 private:
  int fd_;
  std::vector<std::string>* received_;
  std::string buffer_;
};

using Script = std::function<void(Peer&)>;

// Accepts one connection and plays the script on it.
class FakeDaemon {
 public:
  // The listener is set up before the thread starts, so address() is valid and a client can
  // connect as soon as the constructor is done. If listening failed, no thread runs, and the test
  // has to check ok() first.
  explicit FakeDaemon(Script script, int family = AF_INET) : listener_(family) {
    if (!listener_.ok()) return;
    thread_ = std::thread([this, script = std::move(script)] {
      // The limit keeps Join() from blocking for good when the client never connects.
      const int fd = listener_.Accept(std::chrono::seconds(10));
      if (fd < 0) return;
      // The peer goes at the end of this function, which closes the connection. Scripts that
      // simply return use that to play a daemon that hangs up.
      Peer peer(fd, &received_);
      script(peer);
    });
  }
  // A std::thread that is still joinable when destroyed ends the program, and this one also uses
  // the members below.
  ~FakeDaemon() { Join(); }

  bool ok() const { return listener_.ok(); }
  RigAddress address() const { return RigAddress{listener_.host(), listener_.port()}; }
  // The lines the client sent, once the conversation is over.
  const std::vector<std::string>& Received() {
    // The daemon's thread writes received_, so it has to be finished before the vector is read.
    // Call this after SetFrequency has returned: the client's connection is closed by then, which
    // ends a script that waits for it.
    Join();
    return received_;
  }

 private:
  void Join() {
    // Received() and the destructor both come here; the check makes the second call do nothing.
    if (thread_.joinable()) thread_.join();
  }

  TestListener listener_;
  std::vector<std::string> received_;
  std::thread thread_;
};

using Lines = std::vector<std::string>;

// The whole conversation, for each way the daemon can answer.
TEST(PosixRigControl, ConversationWithTheDaemon) {
  const struct {
    const char* name;
    Script script;
    int error;
    int daemon_code;
    Lines received;
    const char* reason;  // a part of it
    bool waits;          // for the answer limit
  } cases[] = {
      {"plain mode",
       [](Peer& p) {
         p.ReadLine();
         p.Send("0\n");
         p.ReadLine();
         p.Send("RPRT 0\n");
       },
       0, 0, {"\\chk_vfo", "F 14250000"}, "", false},
      {"VFO mode",
       [](Peer& p) {
         p.ReadLine();
         // A "1" reports VFO mode, so the command that follows has to name its VFO.
         p.Send("1\n");
         p.ReadLine();
         p.Send("RPRT 0\n");
       },
       0, 0, {"\\chk_vfo", "F currVFO 14250000"}, "", false},
      {"lines ended CR LF",
       [](Peer& p) {
         p.ReadLine();
         // The client splits at "\n" and drops the "\r" before it. Left in, "1\r" would not equal
         // "1".
         p.Send("1\r\n");
         p.ReadLine();
         p.Send("RPRT 0\r\n");
       },
       0, 0, {"\\chk_vfo", "F currVFO 14250000"}, "", false},
      {"a daemon that does not know \\chk_vfo",
       [](Peer& p) {
         p.ReadLine();
         // A well-formed report in place of 0 or 1 counts as no VFO mode, whatever its code, so
         // the conversation goes on with the plain command.
         p.Send("RPRT -11\n");
         p.ReadLine();
         p.Send("RPRT 0\n");
       },
       0, 0, {"\\chk_vfo", "F 14250000"}, "", false},
      {"RPRT -1",
       [](Peer& p) {
         p.ReadLine();
         p.Send("0\n");
         p.ReadLine();
         // The only kind of failure that fills daemon_code: the protocol was kept, but the
         // frequency was refused.
         p.Send("RPRT -1\n");
       },
       162, -1, {"\\chk_vfo", "F 14250000"}, "RPRT -1", false},
      {"answers split over several reads",
       [](Peer& p) {
         p.ReadLine();
         p.SendInPieces({"1", "\n"});
         p.ReadLine();
         // No piece but the last has a line end, so the client must collect "RPRT -11" before it
         // parses anything. The sign and both digits arrive apart from the start of the word.
         p.SendInPieces({"RP", "RT -", "11", "\n"});
       },
       162, -11, {"\\chk_vfo", "F currVFO 14250000"}, "RPRT -11", false},
      {"silence after \\chk_vfo",
       [](Peer& p) {
         p.ReadLine();
         // Keeps the connection open. Returning here would close it, and the client would report
         // 161 instead of running into its limit.
         p.WaitForClose();
       },
       160, 0, {"\\chk_vfo"}, "no answer from the daemon within 300 ms", true},
      {"silence after F",
       [](Peer& p) {
         p.ReadLine();
         p.Send("0\n");
         p.ReadLine();
         // The first answer came in time, so this is the second limit running out, the one started
         // for the F command.
         p.WaitForClose();
       },
       160, 0, {"\\chk_vfo", "F 14250000"}, "no answer from the daemon within 300 ms", true},
      {"closed without an answer", [](Peer& p) { p.ReadLine(); }, 161, 0, {"\\chk_vfo"},
       "the daemon closed the connection without an answer", false},
      {"closed in mid-answer",
       [](Peer& p) {
         p.ReadLine();
         p.Send("0\n");
         p.ReadLine();
         // Three bytes without a line end, then the close: the reason quotes what was left in the
         // buffer.
         p.Send("RPR");
       },
       161, 0, {"\\chk_vfo", "F 14250000"}, "the daemon closed the connection in mid-answer \"RPR\"", false},
      {"not the protocol",
       [](Peer& p) {
         p.ReadLine();
         // A complete line that is neither 0, 1 nor a report. The client stops there, so no F
         // command is among the received lines.
         p.Send("HTTP/1.0 400 Bad Request\r\n");
         p.WaitForClose();
       },
       161, 0, {"\\chk_vfo"}, "the answer to \\chk_vfo is not the rig-control protocol: \"HTTP/1.0 400", false},
      {"no report after F",
       [](Peer& p) {
         p.ReadLine();
         p.Send("0\n");
         p.ReadLine();
         // The prefix is right but no number follows, so this is a protocol error and not a
         // refusal with a code.
         p.Send("RPRT zero\n");
         p.WaitForClose();
       },
       161, 0, {"\\chk_vfo", "F 14250000"}, "the answer to F is not the rig-control protocol: \"RPRT zero\"", false},
      {"a line without end",
       [](Peer& p) {
         p.ReadLine();
         // Has to be longer than kMaxRigLine. Otherwise the client would wait for the line end and
         // report 160 for the time limit.
         p.Send(std::string(300, 'x'));
         p.WaitForClose();
       },
       161, 0, {"\\chk_vfo"}, "is not the rig-control protocol: \"xxxxx", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDaemon daemon(c.script);
    // Stops the whole test, not just this case, since no case can run without a listener.
    ASSERT_TRUE(daemon.ok());
    PosixRigControl rig(kLimits);
    const auto start = steady_clock::now();
    const RigOutcome outcome = rig.SetFrequency(daemon.address(), 14250000);
    const auto took = steady_clock::now() - start;
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.daemon_code, c.daemon_code);
    // An empty c.reason is found in any string, so the successful cases check nothing here.
    EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
    EXPECT_EQ(daemon.Received(), c.received);
    // The margin of 1500 ms allows for a slow machine; with the 300 ms limit, the bound is 1800
    // ms.
    EXPECT_LT(took, kAnswerLimit + milliseconds(1500));
    if (c.waits) {
      EXPECT_GE(took, kAnswerLimit);
    }
  }
}

TEST(PosixRigControl, NoDaemonOnThePortIsNotReady) {
  PosixRigControl rig(kLimits);
  // Nothing should be listening on this port, so the connection is refused at once instead of
  // running into the limit.
  const RigOutcome outcome = rig.SetFrequency(RigAddress{"127.0.0.1", testing::FreePort()}, 14250000);
  EXPECT_EQ(outcome.error, 152);
  EXPECT_EQ(outcome.reason, "cannot connect: Connection refused");
}

// A listener whose queue is full lets the connection hang: the client gives
// up after its connect limit.
TEST(PosixRigControl, ConnectionThatIsNotTakenUpEndsAfterTheConnectLimit) {
  TestListener listener(AF_INET, 0);
  ASSERT_TRUE(listener.ok());
  std::vector<int> queued;
  bool full = false;
  // Fills the queue by connecting without ever accepting. The first attempt that fails within 200
  // ms is taken as the sign that it is full; at most 8 are made.
  for (int i = 0; i < 8 && !full; ++i) {
    const int fd = testing::ConnectToLoopback(listener.port(), milliseconds(200));
    full = fd < 0;
    if (fd >= 0) queued.push_back(fd);
  }
  if (!full) GTEST_SKIP() << "this system takes up every connection to a full listen queue";

  PosixRigControl rig(kLimits);
  const auto start = steady_clock::now();
  const RigOutcome outcome = rig.SetFrequency(RigAddress{"127.0.0.1", listener.port()}, 14250000);
  const auto took = steady_clock::now() - start;
  // The queued connections had to stay open during the call, or they might have made room for the
  // client.
  for (const int fd : queued) ::close(fd);
  EXPECT_EQ(outcome.error, 152);
  EXPECT_EQ(outcome.reason, "no connection within 300 ms");
  EXPECT_GE(took, milliseconds(300));
  EXPECT_LT(took, milliseconds(2000));
}

// The shortest successful conversation, for the tests that are about the address and not the
// protocol.
void PlainDaemon(Peer& p) {
  p.ReadLine();
  p.Send("0\n");
  p.ReadLine();
  p.Send("RPRT 0\n");
}

TEST(PosixRigControl, DaemonByIpv6Address) {
  FakeDaemon daemon(PlainDaemon, AF_INET6);
  if (!daemon.ok()) GTEST_SKIP() << "no IPv6 loopback address on this system";
  PosixRigControl rig(kLimits);
  const RigOutcome outcome = rig.SetFrequency(daemon.address(), 7030000);
  EXPECT_EQ(outcome.error, 0) << outcome.reason;
  EXPECT_EQ(daemon.Received(), (Lines{"\\chk_vfo", "F 7030000"}));
}

// "localhost" may stand for ::1 before 127.0.0.1: the next address is tried.
TEST(PosixRigControl, DaemonByName) {
  FakeDaemon daemon(PlainDaemon);
  ASSERT_TRUE(daemon.ok());
  PosixRigControl rig(kLimits);
  const RigOutcome outcome = rig.SetFrequency(RigAddress{"localhost", daemon.address().port}, 7030000);
  EXPECT_EQ(outcome.error, 0) << outcome.reason;
  EXPECT_EQ(daemon.Received(), (Lines{"\\chk_vfo", "F 7030000"}));
}

}  // namespace
}  // namespace bbs
