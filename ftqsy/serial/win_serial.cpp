// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "ftqsy/serial/win_serial.h"

#include <memory>
#include <string>

#include "common/errors.h"
#include "common/text.h"
#include "common/win_platform.h"
#include "ftqsy/device_errors.h"
#include "ftqsy/system_devices.h"

namespace bbs {

namespace {

// The prefix of the device namespace, in which a port beyond COM9 can be opened.
constexpr std::string_view kDevicePrefix = "\\\\.\\";

// COMn, or \\.\COMn, in any case; ports 0 to 3 are COM1 to COM4.
bool NamesDevice(std::string_view port) {
  if (port.substr(0, kDevicePrefix.size()) == kDevicePrefix) port.remove_prefix(kDevicePrefix.size());
  if (port.size() < 4 || !EqualsIgnoreCase(port.substr(0, 3), "COM")) return false;
  for (const char c : port.substr(3))
    if (c < '0' || c > '9') return false;
  return true;
}

constexpr PortNaming kPortNaming = {
    NamesDevice,
    "COMn",
    "  PORT       0 to 3 for COM1 to COM4, or a port COMn (also \\\\.\\COMn)\n"
    "             such as COM5: an FT-757 GX on that line;\n",
    "a port COMn",
    "COM5",
};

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

std::unique_ptr<SerialLine> NewSystemSerialLine() { return std::make_unique<WinSerialLine>(); }

const PortNaming& SystemPortNaming() { return kPortNaming; }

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
  const bool prefixed = name.substr(0, kDevicePrefix.size()) == kDevicePrefix;
  device_ = WideName(prefixed ? std::string(name) : std::string(kDevicePrefix) + std::string(name));
}

int WinSerialLine::InitializePort(std::int16_t port, std::uint8_t parameter) {
  std::wstring path = device_;
  if (path.empty()) {
    if (port < 0 || port > 3) return err::kFileNotFound;
    path = WideName(std::string(kDevicePrefix) + "COM" + std::to_string(port + 1));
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
