// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// ftqsy's devices on the system the suite is built for, as main() wires them:
// the serial line and its port names, and the rig-control daemon's client.
// Each system's files define these (serial/posix_serial.cpp and
// rig/posix_rig_control.cpp, or their win_ counterparts); the build takes
// those of the system it is for, so that main() sees no system header.
#pragma once

#include <memory>

#include "ftqsy/rig/rig_control.h"
#include "ftqsy/serial/serial.h"

namespace bbs {

// The system's serial line, with the 5 s stall limit.
std::unique_ptr<SerialLine> NewSystemSerialLine();
// How the system names a serial device: a path beginning with "/" on POSIX,
// COMn or \\.\COMn on Windows.
const PortNaming& SystemPortNaming();
// The system's client of the rig-control daemon, with the default limits.
std::unique_ptr<RigControl> NewSystemRigControl();

}  // namespace bbs
