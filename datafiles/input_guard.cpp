#include "datafiles/input_guard.h"

#include "common/text.h"

namespace bbs {

std::string LayoutWords(const Layout& layout) {
  return std::string(layout.contents) + " (" + std::string(layout.name) + ")";
}

void RefuseWrongLayout(std::string_view name, const Layout& input, const InputJudgement& judgement,
                       std::initializer_list<GuardAdvice> advice, std::string_view program) {
  if (!judgement.refuse) return;
  std::string line(name);
  line.append(" ").append(judgement.reason);
  std::string what_to_do;
  if (judgement.found != nullptr) {
    for (const GuardAdvice& a : advice)
      if (a.layout == judgement.found) what_to_do = a.advice;
    // Another kind of file altogether: nothing to convert, so nothing to force.
    if (what_to_do.empty() && judgement.found->family != input.family)
      what_to_do = "it is no " + std::string(input.file_kind);
  }
  if (!what_to_do.empty()) {
    line.append(": ").append(what_to_do).append(". Nothing was changed.");
  } else {
    line.append("; ").append(program).append(" converts ").append(LayoutWords(input));
    line.append(". Nothing was changed; if you are sure of the file, run ").append(program).append(" --force.");
  }
  Refuse(status::kWrongLayout, line);
}

void GuardInput(FileSystem& fs, std::string_view name, const Layout& input, std::initializer_list<GuardAdvice> advice,
                std::string_view program, Location where) {
  InputJudgement judgement;
  if (int e = JudgeInput(fs, name, input, &judgement)) RaiseRuntimeError(e, where, name);
  RefuseWrongLayout(name, input, judgement, advice, program);
}

void GuardInput(File& file, std::string_view name, const Layout& input, std::initializer_list<GuardAdvice> advice,
                std::string_view program, Location where) {
  InputJudgement judgement;
  if (int e = JudgeInput(file, input, &judgement)) RaiseRuntimeError(e, where, name);
  RefuseWrongLayout(name, input, judgement, advice, program);
}

int FindForwardQueues(FileSystem& fs, std::vector<std::string>* queues) {
  queues->clear();
  DirListing listing;
  if (int e = fs.Find("*.fwd", 0, &listing)) return e;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (listing.is_directory(i)) continue;
    const std::string_view name = listing.name(i);
    if (EqualsIgnoreCase(name, "DEST.FWD") || EqualsIgnoreCase(name, "BBS.FWD")) continue;
    queues->emplace_back(name);
  }
  return 0;
}

int FindUnconvertedQueues(FileSystem& fs, std::vector<std::string>* queues) {
  std::vector<std::string> all;
  if (int e = FindForwardQueues(fs, &all)) return e;
  queues->clear();
  for (std::string& name : all) {
    FileInfo info;
    if (int e = fs.Info(name, &info)) return e;
    if (info.size == 0) continue;
    InputJudgement judgement;
    if (int e = JudgeInput(fs, name, layouts::kFWDREC250, &judgement)) return e;
    if (!judgement.refuse) queues->push_back(std::move(name));
  }
  return 0;
}

}  // namespace bbs
