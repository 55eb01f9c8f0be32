// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "ftqsy/rig/rig_dialogue.h"

#include "ftqsy/device_errors.h"

namespace bbs {

// Holds the conversation with the rig-control daemon apart from the transport, which a DaemonLink
// supplies through Send and Receive. SetFrequencyOver asks for the VFO mode, then sends the
// frequency in the matching form and checks the report. ReadLine cuts the answers out of a buffer
// kept between calls, and ParseReport reads the code. Failures come back as a RigOutcome and end
// the conversation at once.
std::string Span(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

// Makes foreign text fit for an error message: at most 40 characters, with a tab or a byte above
// 126 shown as "?".
std::string Shown(std::string_view text) {
  std::string shown;
  for (const char c : text.substr(0, 40)) shown.push_back(c >= 32 && c < 127 ? c : '?');
  return "\"" + shown + (text.size() > 40 ? "...\"" : "\"");
}

RigOutcome DaemonLink::ReadLine(Clock::time_point deadline, std::chrono::milliseconds limit, std::string* line) {
  for (;;) {
    const std::size_t end = buffer_.find('\n');
    // Checked with and without a line end, so an endless line cannot grow the buffer until the
    // deadline. A "\r" still counts towards the length.
    if (end == std::string::npos ? buffer_.size() > kMaxRigLine : end > kMaxRigLine)
      return RigOutcome{device_err::kReadFault, 0, "the answer is not the rig-control protocol: " + Shown(buffer_)};
    if (end != std::string::npos) {
      line->assign(buffer_, 0, end);
      buffer_.erase(0, end + 1);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      return {};
    }
    const std::size_t before = buffer_.size();
    if (RigOutcome o = Receive(deadline, limit, &buffer_); o.error) return o;
    // Receive succeeded but added nothing, which is how it reports a closed connection.
    if (buffer_.size() == before)
      return RigOutcome{device_err::kReadFault, 0,
                        buffer_.empty() ? "the daemon closed the connection without an answer"
                                        : "the daemon closed the connection in mid-answer " + Shown(buffer_)};
  }
}

bool ParseReport(std::string_view line, int* code) {
  constexpr std::string_view kReport = "RPRT ";
  if (line.substr(0, kReport.size()) != kReport) return false;
  std::string_view digits = line.substr(kReport.size());
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  // Nine digits, at most 999999999, fit a 32-bit int, so the sum below cannot overflow.
  if (digits.empty() || digits.size() > 9) return false;
  int value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *code = negative ? -value : value;
  return true;
}

RigOutcome SetFrequencyOver(DaemonLink& daemon, const RigLimits& limits, std::uint32_t hz) {
  using Clock = DaemonLink::Clock;
  // In VFO mode every command names its VFO first; "currVFO" is the one in use.
  std::string answer;
  // Taken before sending, so the request and its answer share one limit.
  const Clock::time_point asked = Clock::now();
  if (RigOutcome o = daemon.Send("\\chk_vfo\n", asked + limits.answer, limits.answer); o.error) return o;
  if (RigOutcome o = daemon.ReadLine(asked + limits.answer, limits.answer, &answer); o.error) return o;
  int code = 0;
  bool vfo_mode = false;
  if (answer == "1")
    vfo_mode = true;
  else if (answer != "0" && !ParseReport(answer, &code))  // a daemon without \chk_vfo has no VFO mode either
    return RigOutcome{device_err::kReadFault, 0,
                      "the answer to \\chk_vfo is not the rig-control protocol: " + Shown(answer)};

  // For 14250000 this gives "F currVFO 14250000" in VFO mode, else "F 14250000".
  const std::string command = (vfo_mode ? "F currVFO " : "F ") + std::to_string(hz) + "\n";
  const Clock::time_point sent = Clock::now();
  if (RigOutcome o = daemon.Send(command, sent + limits.answer, limits.answer); o.error) return o;
  if (RigOutcome o = daemon.ReadLine(sent + limits.answer, limits.answer, &answer); o.error) return o;
  if (!ParseReport(answer, &code))
    return RigOutcome{device_err::kReadFault, 0, "the answer to F is not the rig-control protocol: " + Shown(answer)};
  // A code left over from \chk_vfo, such as -11, cannot show here: ParseReport has just
  // overwritten it.
  if (code != 0)
    return RigOutcome{device_err::kGeneralFailure, code, "the daemon reported RPRT " + std::to_string(code)};
  return {};
}

}  // namespace bbs
