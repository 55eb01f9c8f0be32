#include "ftqsy/serial/win_serial.h"

#include "common/errors.h"
#include "common/win_platform.h"
#include "ftqsy/device_errors.h"

namespace bbs {

namespace {

constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

int OpenError(DWORD error) {
  switch (error) {
    case ERROR_NOT_READY:  // a port with no UART behind it
    case ERROR_DEV_NOT_EXIST:
      return err::kNotReady;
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

WinSerialLine::WinSerialLine(std::chrono::milliseconds stall_limit) : DeviceSerialLine(stall_limit) {}

WinSerialLine::~WinSerialLine() { Close(); }

void WinSerialLine::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return;
  // What a failed run left queued is dropped, so that closing cannot hang on
  // a stalled line.
  if (!drained()) ::PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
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
  timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(stall_limit().count());
  if (!::SetCommState(handle, &dcb) || !::SetCommTimeouts(handle, &timeouts)) {
    ::CloseHandle(handle);
    return device_err::kUnknownCommand;
  }
  handle_ = handle;
  Opened();
  return 0;
}

int WinSerialLine::QueuedBytes(long long* queued) {
  DWORD errors = 0;
  COMSTAT status{};
  if (!::ClearCommError(handle_, &errors, &status)) return device_err::kReadFault;
  *queued = status.cbOutQue;
  return 0;
}

int WinSerialLine::SendByte(std::uint8_t value) {
  DWORD written = 0;
  // Short after the write timeout: the line took no byte for the stall limit.
  if (!::WriteFile(handle_, &value, 1, &written, nullptr) || written != 1) return err::kWriteFault;
  return 0;
}

int WinSerialLine::FlushLastCharacter() { return ::FlushFileBuffers(handle_) ? 0 : err::kWriteFault; }

}  // namespace bbs
