#include "datafiles/input_guard.h"

#include "datafiles/layout_guess.h"
#include "datafiles/layouts.h"

namespace bbs {

namespace {

constexpr struct {
  DataLayout id;
  const Layout* layout;
} kLayouts[] = {
    {DataLayout::kMSGREC280, &layouts::kMSGREC280}, {DataLayout::kMSGREC, &layouts::kMSGREC},
    {DataLayout::kUSERREC280, &layouts::kUSERREC280}, {DataLayout::kUSERREC, &layouts::kUSERREC},
    {DataLayout::kUSER_REC, &layouts::kUSER_REC}, {DataLayout::kFWDREC250, &layouts::kFWDREC250},
    {DataLayout::kFWDREC, &layouts::kFWDREC},
};

const Layout& TableOf(DataLayout id) {
  for (const auto& l : kLayouts)
    if (l.id == id) return *l.layout;
  return layouts::kMSGREC;  // not reached: every DataLayout has a table
}

}  // namespace

int JudgeLayout(FileSystem& fs, std::string_view name, DataLayout input, LayoutVerdict* verdict) {
  *verdict = LayoutVerdict{};
  InputJudgement judgement;
  if (int e = JudgeInput(fs, name, TableOf(input), &judgement)) return e;
  verdict->refuse = judgement.refuse;
  verdict->reason = std::move(judgement.reason);
  for (const auto& l : kLayouts) {
    if (l.layout == judgement.found) {
      verdict->found_known = true;
      verdict->found = l.id;
    }
  }
  return 0;
}

std::string LayoutWords(DataLayout layout) {
  const Layout& l = TableOf(layout);
  return std::string(l.contents) + " (" + std::string(l.name) + ")";
}

void RefuseWrongLayout(std::string_view name, DataLayout input, const LayoutVerdict& verdict,
                       std::initializer_list<GuardAdvice> advice, std::string_view program) {
  if (!verdict.refuse) return;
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

void GuardInput(FileSystem& fs, std::string_view name, DataLayout input, std::initializer_list<GuardAdvice> advice,
                std::string_view program, Location where) {
  LayoutVerdict verdict;
  if (int e = JudgeLayout(fs, name, input, &verdict)) RaiseRuntimeError(e, where, name);
  RefuseWrongLayout(name, input, verdict, advice, program);
}

}  // namespace bbs
