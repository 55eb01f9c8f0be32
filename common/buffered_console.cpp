// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/buffered_console.h"

namespace bbs {

// A failure sticks: once pending_ holds an error code, Write and Flush return it and take no more
// text.
int BufferedConsole::Write(std::string_view text) {
  if (pending_) return pending_;
  out_.append(text);
  if (out_.size() >= kFlushBytes || (OutputIsTerminal() && !text.empty() && text.back() == '\n')) return Flush();
  return 0;
}

int BufferedConsole::Flush() {
  if (pending_) return pending_;
  if (out_.empty()) return 0;
  pending_ = WriteOut(out_);
  // Emptied even when WriteOut failed, so the same text is never sent twice.
  out_.clear();
  return pending_;
}

bool BufferedConsole::ReadByte(char* c) {
  if (in_begin_ == in_end_) {
    std::size_t got = 0;
    if (!ReadIn(in_, InputIsTerminal() ? 1 : sizeof in_, &got) || got == 0) return false;
    in_begin_ = 0;
    in_end_ = got;
  }
  *c = in_[in_begin_++];
  return true;
}

// Flushes first, so a prompt is out before the read can block. A last line without '\n' still
// returns true; false means no byte came.
bool BufferedConsole::ReadLine(std::string* line) {
  Flush();
  line->clear();
  char c;
  bool any = false;
  while (ReadByte(&c)) {
    any = true;
    if (c == '\n') break;
    line->push_back(c);
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  // No terminal echoes piped input, so the line is written to the output here.
  if (any && !InputIsTerminal()) {
    Write(*line);
    Write("\r\n");
  }
  return any;
}

}  // namespace bbs
