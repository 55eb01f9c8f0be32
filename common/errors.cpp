#include "common/errors.h"

#include <cstdio>

#include "common/platform.h"

namespace bbs {

std::string FormatRuntimeError(int code, Location where) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", code % 1000,
                static_cast<unsigned>(where >> 16), static_cast<unsigned>(where & 0xFFFF));
  return text;
}

int RunProgram(Console& console, const std::function<int()>& body) {
  int status = 0;
  try {
    status = body();
  } catch (const ProgramEnd& end) {
    status = end.status;
  } catch (const RuntimeFault& fault) {
    console.Write(FormatRuntimeError(fault.code, fault.where));
    status = fault.code;
  }
  if (const int flushed = console.Flush(); flushed != 0 && status == 0) status = flushed;
  return status;
}

}  // namespace bbs
