#include "ftqsy/serial/win_serial.h"

#include "common/errors.h"
#include "common/win_platform.h"
#include "ftqsy/device_errors.h"
#include "ftqsy/pause.h"

namespace bbs {

namespace {

constexpr std::uint8_t kLineIdle = kTransmitterEmpty | kTransmitterIdle;
// An address with no register behind it reads as a floating bus.
constexpr std::uint8_t kNoRegister = 0xFF;

// How long one look at a busy line waits, so that polling does not spin.
constexpr std::chrono::milliseconds kPollInterval{1};

constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

int OpenError(DWORD error) {
  switch (error) {
    case ERROR_NOT_READY:  // a port with no UART behind it
    case ERROR_DEV_NOT_EXIST:
      return device_err::kNotReady;
    case ERROR_SHARING_VIOLATION:  // held by another program
      return err::kAccessDenied;
    default:
      return DosErrorFromWin32(error);
  }
}

}  // namespace

void ApplyParameterByte(std::uint8_t parameter, DCB* dcb) {
  static constexpr DWORD kRates[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};
  dcb->DCBlength = sizeof(DCB);
  dcb->BaudRate = kRates[parameter >> 5];
  dcb->ByteSize = static_cast<BYTE>(5 + (parameter & 3));
  // Two stop bits of a 5-bit character are one and a half on the UART.
  dcb->StopBits = (parameter & 0x04) ? (dcb->ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS) : ONESTOPBIT;
  switch ((parameter >> 3) & 3) {
    case 1:
      dcb->Parity = ODDPARITY;
      break;
    case 3:
      dcb->Parity = EVENPARITY;
      break;
    default:  // 00 and 10: no parity
      dcb->Parity = NOPARITY;
      break;
  }
  dcb->fBinary = TRUE;
  dcb->fParity = dcb->Parity != NOPARITY;
  dcb->fOutxCtsFlow = FALSE;
  dcb->fOutxDsrFlow = FALSE;
  dcb->fDtrControl = DTR_CONTROL_ENABLE;
  dcb->fDsrSensitivity = FALSE;
  dcb->fOutX = FALSE;
  dcb->fInX = FALSE;
  dcb->fErrorChar = FALSE;
  dcb->fNull = FALSE;
  dcb->fRtsControl = RTS_CONTROL_ENABLE;
  dcb->fAbortOnError = FALSE;
}

WinSerialLine::WinSerialLine(std::chrono::milliseconds stall_limit) : stall_limit_(stall_limit) {}

WinSerialLine::~WinSerialLine() { Close(); }

void WinSerialLine::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return;
  // What a failed run left queued is dropped, so that closing cannot hang on
  // a stalled line.
  if (!drained_) ::PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
  ::CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

void WinSerialLine::UseDevice(std::string_view name) {
  device_ = WideName(name);
  if (device_.substr(0, kDevicePrefix.size()) != kDevicePrefix) device_.insert(0, kDevicePrefix);
}

int WinSerialLine::InitializePort(std::int16_t port, std::uint8_t parameter) {
  std::wstring path = device_;
  if (path.empty()) {
    if (port < 0 || port > 3) return err::kFileNotFound;
    path = std::wstring(kDevicePrefix) + L"COM" + std::to_wstring(port + 1);
  }
  Close();
  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return OpenError(::GetLastError());
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(handle, &dcb)) {
    ::CloseHandle(handle);
    return device_err::kUnknownCommand;
  }
  ApplyParameterByte(parameter, &dcb);
  // A write that the line does not take within the stall limit comes back short.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(stall_limit_.count());
  if (!::SetCommState(handle, &dcb) || !::SetCommTimeouts(handle, &timeouts)) {
    ::CloseHandle(handle);
    return device_err::kUnknownCommand;
  }
  handle_ = handle;
  drained_ = true;
  last_queued_ = -1;
  last_progress_ = Clock::now();
  return 0;
}

// The system's driver finds its ports without the BIOS's table.
int WinSerialLine::WriteBiosWord(std::uint16_t, std::uint16_t) { return 0; }

int WinSerialLine::QueuedBytes(DWORD* queued) {
  DWORD errors = 0;
  COMSTAT status{};
  if (!::ClearCommError(handle_, &errors, &status)) return device_err::kReadFault;
  *queued = status.cbOutQue;
  return 0;
}

int WinSerialLine::CheckProgress(DWORD queued) {
  const Clock::time_point now = Clock::now();
  if (last_queued_ < 0 || static_cast<long long>(queued) < last_queued_) {
    last_queued_ = queued;
    last_progress_ = now;
    return 0;
  }
  return now - last_progress_ >= stall_limit_ ? err::kWriteFault : 0;
}

int WinSerialLine::ReadIoPort(std::uint16_t address, std::uint8_t* value) {
  if (handle_ == INVALID_HANDLE_VALUE) return err::kFileNotOpen;
  if ((address & 7) != kLineStatusRegister) {
    *value = kNoRegister;
    return 0;
  }
  DWORD queued = 0;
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

int WinSerialLine::WriteIoPort(std::uint16_t address, std::uint8_t value) {
  if (handle_ == INVALID_HANDLE_VALUE) return err::kFileNotOpen;
  if ((address & 7) != kTransmitRegister) return 0;
  DWORD written = 0;
  // Short after the write timeout: the line took no byte for the stall limit.
  if (!::WriteFile(handle_, &value, 1, &written, nullptr) || written != 1) return err::kWriteFault;
  last_queued_ = -1;
  last_progress_ = Clock::now();
  drained_ = false;
  return 0;
}

int WinSerialLine::Drain() {
  if (handle_ == INVALID_HANDLE_VALUE) return 0;
  for (;;) {
    DWORD queued = 0;
    if (const int e = QueuedBytes(&queued)) return e;
    if (queued == 0) break;
    if (const int e = CheckProgress(queued)) return e;
    SleepFor(kPollInterval);
  }
  // The queue is empty; this waits for the last character to leave the UART.
  if (!::FlushFileBuffers(handle_)) return err::kWriteFault;
  drained_ = true;
  return 0;
}

void WinSerialLine::Pause(std::chrono::nanoseconds duration) { SleepFor(duration); }

}  // namespace bbs
