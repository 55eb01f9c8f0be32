#include "ftqsy/serial/posix_serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "common/errors.h"
#include "common/posix_platform.h"
#include "ftqsy/device_errors.h"
#include "ftqsy/pause.h"

namespace bbs {

namespace {

constexpr std::uint8_t kLineIdle = kTransmitterEmpty | kTransmitterIdle;
// An address with no register behind it reads as a floating bus.
constexpr std::uint8_t kNoRegister = 0xFF;

// How long one look at a busy line waits, so that polling does not spin.
constexpr std::chrono::milliseconds kPollInterval{1};

speed_t SpeedOf(std::uint8_t parameter) {
  static constexpr speed_t kSpeeds[8] = {B110, B150, B300, B600, B1200, B2400, B4800, B9600};
  return kSpeeds[parameter >> 5];
}

int OpenError(int error) {
  switch (error) {
    case EIO:  // a port with no UART behind it
    case ENXIO:
    case ENODEV:
      return device_err::kNotReady;
    case EBUSY:  // held in exclusive mode by another program
      return err::kAccessDenied;
    default:
      return DosErrorFromErrno(error);
  }
}

}  // namespace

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

PosixSerialLine::PosixSerialLine(std::chrono::milliseconds stall_limit) : stall_limit_(stall_limit) {}

PosixSerialLine::~PosixSerialLine() { Close(); }

void PosixSerialLine::Close() {
  if (fd_ < 0) return;
  // What a failed run left queued is dropped, so that closing cannot hang on
  // a stalled line. Only then: on a pseudo-terminal this also drops what the
  // far end has not read yet.
  if (!drained_) ::tcflush(fd_, TCOFLUSH);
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
  drained_ = true;
  last_queued_ = -1;
  last_progress_ = Clock::now();
  return 0;
}

// The kernel's driver finds its ports without the BIOS's table.
int PosixSerialLine::WriteBiosWord(std::uint16_t, std::uint16_t) { return 0; }

int PosixSerialLine::QueuedBytes(int* queued) {
  if (::ioctl(fd_, TIOCOUTQ, queued) != 0) return device_err::kReadFault;
  return 0;
}

int PosixSerialLine::CheckProgress(int queued) {
  const Clock::time_point now = Clock::now();
  if (last_queued_ < 0 || queued < last_queued_) {
    last_queued_ = queued;
    last_progress_ = now;
    return 0;
  }
  return now - last_progress_ >= stall_limit_ ? err::kWriteFault : 0;
}

int PosixSerialLine::ReadIoPort(std::uint16_t address, std::uint8_t* value) {
  if (fd_ < 0) return err::kFileNotOpen;
  if ((address & 7) != kLineStatusRegister) {
    *value = kNoRegister;
    return 0;
  }
  int queued = 0;
  if (const int e = QueuedBytes(&queued)) return e;
  if (queued == 0) {
    *value = kLineIdle;
    return 0;
  }
  if (const int e = CheckProgress(queued)) return e;
  SleepFor(kPollInterval);
  *value = 0;
  return 0;
}

int PosixSerialLine::WriteIoPort(std::uint16_t address, std::uint8_t value) {
  if (fd_ < 0) return err::kFileNotOpen;
  if ((address & 7) != kTransmitRegister) return 0;
  const Clock::time_point deadline = Clock::now() + stall_limit_;
  for (;;) {
    const ssize_t w = ::write(fd_, &value, 1);
    if (w == 1) break;
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return err::kWriteFault;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return err::kWriteFault;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return err::kWriteFault;
  }
  last_queued_ = -1;
  last_progress_ = Clock::now();
  drained_ = false;
  return 0;
}

int PosixSerialLine::Drain() {
  if (fd_ < 0) return 0;
  for (;;) {
    int queued = 0;
    if (const int e = QueuedBytes(&queued)) return e;
    if (queued == 0) break;
    if (const int e = CheckProgress(queued)) return e;
    SleepFor(kPollInterval);
  }
  // The queue is empty; this waits for the last character to leave the UART.
  while (::tcdrain(fd_) != 0) {
    if (errno != EINTR) return err::kWriteFault;
  }
  drained_ = true;
  return 0;
}

void PosixSerialLine::Pause(std::chrono::nanoseconds duration) { SleepFor(duration); }

}  // namespace bbs
