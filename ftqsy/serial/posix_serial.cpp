// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "ftqsy/serial/posix_serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/errors.h"
#include "common/posix_platform.h"
#include "ftqsy/device_errors.h"
#include "ftqsy/system_devices.h"

namespace bbs {

namespace {

speed_t SpeedOf(std::uint8_t parameter) {
  static constexpr speed_t kSpeeds[8] = {B110, B150, B300, B600, B1200, B2400, B4800, B9600};
  return kSpeeds[parameter >> 5];
}

int OpenError(int error) {
  switch (error) {
    case EIO:  // a port with no UART behind it
    case ENXIO:
    case ENODEV:
      return err::kNotReady;
    case EBUSY:  // held in exclusive mode by another program
      return err::kAccessDenied;
    default:
      return DosErrorFromErrno(error);
  }
}

// Any path names a device; ports 0 to 3 are /dev/ttyS0 to /dev/ttyS3.
bool NamesDevice(std::string_view port) { return !port.empty() && port[0] == '/'; }

constexpr PortNaming kPortNaming = {
    NamesDevice,
    "/dev/...",
    "  PORT       0 to 3 for /dev/ttyS0 to /dev/ttyS3, or the path of a serial\n"
    "             device such as /dev/ttyUSB0: an FT-757 GX on that line;\n",
    "a device path beginning with \"/\"",
    "/dev/ttyUSB0",
};

}  // namespace

std::unique_ptr<SerialLine> NewSystemSerialLine() { return std::make_unique<PosixSerialLine>(); }

const PortNaming& SystemPortNaming() { return kPortNaming; }

void ApplyParameterByte(std::uint8_t parameter, struct termios* tio) {
  ::cfmakeraw(tio);
  tio->c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY | INPCK));
  tio->c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | PARODD | CSTOPB));
#ifdef CRTSCTS
  tio->c_cflag &= static_cast<tcflag_t>(~CRTSCTS);
#endif
  static constexpr tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
  tio->c_cflag |= CLOCAL | CREAD | kSizes[parameter & 3];
  if (parameter & 0x04) tio->c_cflag |= CSTOPB;
  switch ((parameter >> 3) & 3) {
    case 1:
      tio->c_cflag |= PARENB | PARODD;
      break;
    case 3:
      tio->c_cflag |= PARENB;
      break;
    default:  // 00 and 10: no parity
      break;
  }
  ::cfsetispeed(tio, SpeedOf(parameter));
  ::cfsetospeed(tio, SpeedOf(parameter));
}

PosixSerialLine::PosixSerialLine(std::chrono::milliseconds stall_limit) : DeviceSerialLine(stall_limit) {}

PosixSerialLine::~PosixSerialLine() { Close(); }

void PosixSerialLine::Close() {
  if (fd_ < 0) return;
  // What a failed run left queued is dropped, so that closing cannot hang on
  // a stalled line. Only then: on a pseudo-terminal this also drops what the
  // far end has not read yet.
  if (!drained()) ::tcflush(fd_, TCOFLUSH);
  ::close(fd_);
  fd_ = -1;
}

int PosixSerialLine::InitializePort(std::int16_t port, std::uint8_t parameter) {
  std::string path = device_;
  if (path.empty()) {
    if (port < 0 || port > 3) return err::kFileNotFound;
    path = "/dev/ttyS" + std::to_string(port);
  }
  Close();
  // Non-blocking, so that neither a missing carrier nor a full line can hang the program.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return OpenError(errno);
  struct termios tio;
  if (::tcgetattr(fd, &tio) != 0) {
    const int error = errno;
    ::close(fd);
    return error == ENOTTY ? device_err::kUnknownCommand : DosErrorFromErrno(error);
  }
  ApplyParameterByte(parameter, &tio);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    const int error = errno;
    ::close(fd);
    return error == ENOTTY || error == EINVAL ? device_err::kUnknownCommand : DosErrorFromErrno(error, true);
  }
  fd_ = fd;
  Opened();
  return 0;
}

int PosixSerialLine::QueuedBytes(long long* queued) {
  int count = 0;
  if (::ioctl(fd_, TIOCOUTQ, &count) != 0) return device_err::kReadFault;
  *queued = count;
  return 0;
}

int PosixSerialLine::SendByte(std::uint8_t value) {
  using SteadyClock = std::chrono::steady_clock;
  const SteadyClock::time_point deadline = SteadyClock::now() + stall_limit();
  for (;;) {
    const ssize_t w = ::write(fd_, &value, 1);
    if (w == 1) break;
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return err::kWriteFault;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return err::kWriteFault;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return err::kWriteFault;
  }
  return 0;
}

int PosixSerialLine::FlushLastCharacter() {
  while (::tcdrain(fd_) != 0) {
    if (errno != EINTR) return err::kWriteFault;
  }
  return 0;
}

}  // namespace bbs
