// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// A progress line on standard error while a long pass runs: shown only when
// standard error is a terminal, rewritten in place at most ten times a
// second, and cleared at the end, so that nothing of it reaches a pipe or a log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/platform.h"
#include "common/record_file.h"

namespace bbs {

class ProgressLine : public PassObserver {
 public:
  // Without a clock (a platform that has none) it shows nothing.
  ProgressLine(Console& console, Clock* clock);
  ~ProgressLine() override;

  // The file now being read, its whole records and what the records are
  // called ("headers", "users"); texts of earlier files stay on the line.
  void StartFile(std::string_view name, std::uint64_t records, std::string_view noun);
  void Advanced(std::uint64_t records_done) override;
  // Removes the line.
  void Clear();

  bool active() const { return active_; }

 private:
  void Show(bool now);

  Console& console_;
  Clock* clock_;
  bool active_;
  bool shown_ = false;
  std::uint64_t last_ns_ = 0;
  std::string done_files_;  // "bbs.msg 1000/1000 headers, "
  std::string name_;
  std::string noun_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::size_t width_ = 0;  // of the line last shown, to blank it out
};

}  // namespace bbs
