#include "common/system_platform.h"
#include "common/text.h"
#include "ftqsy/ftqsy.h"

#ifdef _WIN32
#include "ftqsy/rig/win_rig_control.h"
#include "ftqsy/serial/win_serial.h"
#else
#include "ftqsy/rig/posix_rig_control.h"
#include "ftqsy/serial/posix_serial.h"
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  bbs::WinSerialLine serial;
  bbs::WinRigControl rig;
#else
  bbs::PosixSerialLine serial;
  bbs::PosixRigControl rig;
#endif
  return bbs::RunOnSystem([&](bbs::Platform& p) {
    return bbs::RunFtqsy(p, bbs::Station{&serial, &rig}, bbs::Params(argc, argv));
  });
}
