#include "common/posix_platform.h"
#include "common/posix_serial.h"
#include "common/text.h"
#include "ftqsy/ftqsy.h"

int main(int argc, char** argv) {
  static constexpr char kUsage[] =
      "Usage: ftqsy PORT RATE FREQUENCY DELAY\n"
      "Sends an FT-757 GX transceiver the command to change to FREQUENCY, then waits.\n"
      "  PORT       0 to 3 for /dev/ttyS0 to /dev/ttyS3, or the path of a serial device\n"
      "             such as /dev/ttyUSB0\n"
      "  RATE       1200, 2400, 4800 or 9600 baud (8 data bits, no parity, 1 stop bit),\n"
      "             or a BIOS serial parameter byte from 0 to 255\n"
      "  FREQUENCY  eight digits (0-9, A-F), most significant first\n"
      "  DELAY      seconds to wait after the command (0: none)";
  if (const auto status = bbs::StandardOptions(argc, argv, "ftqsy", kUsage)) return *status;
  bbs::PosixSerialLine serial;
  return bbs::RunOnPosix([&](bbs::Platform& p) {
    p.serial = &serial;
    return bbs::RunFtqsy(p, bbs::Params(argc, argv));
  });
}
