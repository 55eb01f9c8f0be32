// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/progress.h"

namespace bbs {

namespace {

constexpr std::uint64_t kInterval = 100'000'000;  // ns: ten lines a second at most

}  // namespace

// Decided once, here. Show uses clock_ unchecked, so its callers return first when active_ is
// false.
ProgressLine::ProgressLine(Console& console, Clock* clock)
    : console_(console), clock_(clock), active_(clock != nullptr && console.ErrorIsTerminal()) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::StartFile(std::string_view name, std::uint64_t records, std::string_view noun) {
  if (!active_) return;
  // An empty name_ means no file came before. Otherwise its last counts move to the fixed front
  // part of the line.
  if (!name_.empty()) {
    done_files_.append(name_).append(" ").append(std::to_string(done_)).append("/").append(std::to_string(total_));
    done_files_.append(" ").append(noun_).append(", ");
  }
  name_ = name;
  noun_ = noun;
  total_ = records;
  done_ = 0;
  Show(true);
}

void ProgressLine::Advanced(std::uint64_t records_done) {
  if (!active_) return;
  done_ = records_done;
  Show(false);
}

void ProgressLine::Show(bool now) {
  const std::uint64_t t = clock_->SteadyNanoseconds();
  // The first line and a new file's line are shown regardless of the interval.
  if (!now && shown_ && t - last_ns_ < kInterval) return;
  last_ns_ = t;
  std::string line = done_files_;
  line.append(name_).append(" ").append(std::to_string(done_)).append("/").append(std::to_string(total_));
  line.append(" ").append(noun_);
  // Measured before padding: after a line of 30 characters, one of 24 gets 6 blanks and width_
  // becomes 24.
  const std::size_t width = line.size();
  // Blanks over what a longer line before left.
  if (width < width_) line.append(width_ - width, ' ');
  width_ = width;
  shown_ = true;
  console_.WriteError("\r" + line);
}

// A repeated call does nothing, so the destructor can follow an explicit Clear.
void ProgressLine::Clear() {
  if (!active_ || !shown_) return;
  console_.WriteError("\r" + std::string(width_, ' ') + "\r");
  shown_ = false;
  width_ = 0;
}

}  // namespace bbs
