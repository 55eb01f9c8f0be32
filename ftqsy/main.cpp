#include "common/posix_platform.h"
#include "common/text.h"
#include "ftqsy/ftqsy.h"
#include "ftqsy/rig/posix_rig_control.h"
#include "ftqsy/serial/posix_serial.h"

int main(int argc, char** argv) {
  bbs::PosixSerialLine serial;
  bbs::PosixRigControl rig;
  return bbs::RunOnPosix([&](bbs::Platform& p) {
    return bbs::RunFtqsy(p, bbs::Station{&serial, &rig}, bbs::Params(argc, argv));
  });
}
