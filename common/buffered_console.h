// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The console's buffering, the same on every system: output is gathered and
// written line by line on a terminal, elsewhere (a file, a pipe) in pieces of
// kFlushBytes, and before every read and at the end; the first
// failed write is kept and returned from then on; input is read ahead in a
// buffer (a byte at a time from a terminal), and a line that comes from no
// terminal is echoed as the screen would have shown it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/platform.h"

namespace bbs {

class BufferedConsole : public Console {
 public:
  // Large pieces: a run's thousands of progress lines to a file or a pipe
  // cost a few writes, not one each.
  static constexpr std::size_t kFlushBytes = 64 * 1024;

  int Write(std::string_view text) override;
  bool ReadLine(std::string* line) override;
  int Flush() override;

 protected:
  // All of `data` to standard output: 0, or the DOS error of the failure.
  virtual int WriteOut(std::string_view data) = 0;
  // Up to `most` bytes of standard input; false at its end or on a failure.
  virtual bool ReadIn(char* into, std::size_t most, std::size_t* got) = 0;
  virtual bool InputIsTerminal() const = 0;
  // A terminal shows each line as it is written.
  virtual bool OutputIsTerminal() const = 0;

  bool ReadByte(char* c);
  // The first failed write, or 0.
  int pending() const { return pending_; }

 private:
  std::string out_;
  int pending_ = 0;
  char in_[4096];
  std::size_t in_begin_ = 0;
  std::size_t in_end_ = 0;
};

}  // namespace bbs
