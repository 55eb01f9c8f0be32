#include "datafiles/input_guard.h"

namespace bbs {

std::string_view LayoutWords(DataLayout layout) {
  switch (layout) {
    case DataLayout::kMSGREC280: return "2.80 headers (MSGREC280)";
    case DataLayout::kMSGREC: return "3.xx headers (MSGREC)";
    case DataLayout::kUSERREC280: return "2.80 user records (USERREC280)";
    case DataLayout::kUSERREC: return "3.xx user records (USERREC)";
    case DataLayout::kUSER_REC: return "user records with ZIP (USER_REC)";
    case DataLayout::kFWDREC250: return "2.50 forward entries (FWDREC250)";
    case DataLayout::kFWDREC: return "2.80 forward entries (FWDREC)";
  }
  return "?";
}

int JudgeLayout(FileSystem&, std::string_view, DataLayout, LayoutVerdict* verdict) {
  *verdict = LayoutVerdict{};
  return 0;
}

void GuardInput(FileSystem& fs, std::string_view name, DataLayout input, std::initializer_list<GuardAdvice> advice,
                std::string_view program, Location where) {
  (void)where;
  LayoutVerdict verdict;
  if (JudgeLayout(fs, name, input, &verdict) != 0 || !verdict.refuse) return;
  std::string line(name);
  line.append(" ").append(verdict.reason);
  std::string_view what_to_do;
  if (verdict.found_known) {
    for (const GuardAdvice& a : advice)
      if (a.layout == verdict.found) what_to_do = a.advice;
  }
  if (!what_to_do.empty()) {
    line.append(": ").append(what_to_do).append(". Nothing was changed.");
  } else {
    line.append("; ").append(program).append(" converts ").append(LayoutWords(input));
    line.append(". Nothing was changed; if you are sure of the file, run ").append(program).append(" --force.");
  }
  Refuse(status::kWrongLayout, line);
}

}  // namespace bbs
