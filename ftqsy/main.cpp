// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include <memory>

#include "common/system_platform.h"
#include "common/text.h"
#include "ftqsy/ftqsy.h"
#include "ftqsy/system_devices.h"

// Joins the system's serial line, rig control and port naming into one station and runs ftqsy on
// it. The station gets plain pointers; main owns both devices until the run returns.
int main(int argc, char** argv) {
  const std::unique_ptr<bbs::SerialLine> serial = bbs::NewSystemSerialLine();
  const std::unique_ptr<bbs::RigControl> rig = bbs::NewSystemRigControl();
  const bbs::Station station{serial.get(), rig.get(), &bbs::SystemPortNaming()};
  return bbs::RunOnSystem([&](bbs::Platform& p) { return bbs::RunFtqsy(p, station, bbs::Params(argc, argv)); });
}
