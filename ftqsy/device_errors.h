// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Run-time error numbers of ftqsy's devices, the serial line and the
// rig-control daemon: 150 plus the DOS critical-error code. Two of them are
// the file system's as well (common/errors.h): err::kNotReady, 152, nothing
// behind the name (no UART; the daemon refused or unreachable), and
// err::kWriteFault, 160, a stalled line, a failed write, or no answer in time.
#pragma once

namespace bbs::device_err {

inline constexpr int kUnknownCommand = 153;  // the device is no terminal
inline constexpr int kReadFault = 161;       // the queue cannot be read; the answer is cut short or garbled
inline constexpr int kGeneralFailure = 162;  // the daemon refused the command (RPRT not 0)

}  // namespace bbs::device_err
