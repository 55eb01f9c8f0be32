// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "datafiles/input_guard.h"

#include "common/text.h"
#include "common/tool.h"

namespace bbs {

// `*held` gets `kind` before anything is read, so it is set on every return, an error included;
// only a refusal that names a layout replaces it. Layouts are told apart by address, so `found`
// must point at the objects in `layouts`, not at copies of them.
int HeldBackupKind(FileSystem& fs, std::string_view name, const Layout& input, std::string_view kind,
                   std::string* held) {
  *held = std::string(kind);
  InputJudgement judgement;
  if (int e = JudgeInput(fs, name, input, &judgement)) return e;
  // A refusal can come without a layout that fits; with nothing truer to say, `kind` stays.
  if (!judgement.refuse || judgement.found == nullptr) return 0;
  const Layout* found = judgement.found;
  // Another kind of file altogether is named by its record type
  // ("bbs.msg.userrec280"), so that no tool takes it for a backup of its own.
  if (found->family != input.family) {
    held->assign(found->name);
    // Changes A to Z only, whatever the locale; digits and other characters stay as they are.
    for (char& c : *held) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  } else if (found == &layouts::kMSGREC280 || found == &layouts::kUSERREC280) {
    *held = backup_kinds::kConv3;
  } else if (found == &layouts::kMSGREC) {
    *held = backup_kinds::kMessages3;
  } else if (found == &layouts::kUSERREC) {
    *held = backup_kinds::kUserzip;
  } else if (found == &layouts::kUSER_REC) {
    *held = backup_kinds::kUsersWithZip;
  } else {
    held->assign(found->name);
    for (char& c : *held) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return 0;
}

// Only adds a hint to a message, so a name whose backups cannot be looked up is left out like one
// that has none, and no error is reported.
std::string RenameBackAdvice(FileSystem& fs, std::string_view program, std::initializer_list<std::string_view> names,
                             std::string_view kind) {
  std::vector<std::string> kept, back;
  for (std::string_view name : names) {
    std::vector<std::string> found;
    if (FindBackups(fs, name, kind, &found) == 0 && !found.empty()) {
      // Takes the last entry as the newest, which relies on the order FindBackups lists them in.
      // `kept` and `back` grow together, so both lists in the sentence run in the same order.
      kept.push_back(found.back());
      back.emplace_back(name);
    }
  }
  if (kept.empty()) return "";
  const auto joined = [](const std::vector<std::string>& list) {
    std::string text;
    // The separator goes before each item but the first: two names give "a and b", three give "a,
    // b and c".
    for (std::size_t i = 0; i < list.size(); ++i) text.append(i == 0 ? "" : i + 1 == list.size() ? " and " : ", ").append(list[i]);
    return text;
  };
  const bool one = kept.size() == 1;
  return std::string(program) + " kept the old " + (one ? back[0] : std::string("files")) + " as " + joined(kept) +
         ": rename " + (one ? "it" : "them") + " back to " + joined(back) + " to undo that run";
}

std::string LayoutWords(const Layout& layout) {
  return std::string(layout.contents) + " (" + std::string(layout.name) + ")";
}

// The line ends in one of two ways. Matching advice, or a file of another family, gives an
// instruction without mention of --force. A layout of the same family without advice, or no layout
// found, gives what the program converts and offers --force.
void RefuseWrongLayout(std::string_view name, const Layout& input, const InputJudgement& judgement,
                       std::initializer_list<GuardAdvice> advice, std::string_view program) {
  if (!judgement.refuse) return;
  std::string line(name);
  line.append(" ").append(judgement.reason);
  std::string what_to_do;
  if (judgement.found != nullptr) {
    // The loop runs to its end, so the last entry for a layout wins; an empty advice counts as
    // none.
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
  // The error comes first, since a reading that failed leaves no judgement to act on.
  if (int e = JudgeInput(fs, name, input, &judgement)) RaiseRuntimeError(e, where, name);
  RefuseWrongLayout(name, input, judgement, advice, program);
}

// Judges through the open handle, not by opening the file again; `name` serves the messages only.
void GuardInput(File& file, std::string_view name, const Layout& input, std::initializer_list<GuardAdvice> advice,
                std::string_view program, Location where) {
  InputJudgement judgement;
  if (int e = JudgeInput(file, input, &judgement)) RaiseRuntimeError(e, where, name);
  RefuseWrongLayout(name, input, judgement, advice, program);
}

// Both lists are emptied first, so a failed listing leaves no old entries. Nothing is sorted here:
// the order is that of FindNames.
int FindForwardQueues(FileSystem& fs, std::vector<std::string>* queues, std::vector<bool>* linked) {
  queues->clear();
  if (linked) linked->clear();
  DirListing listing;
  if (int e = fs.FindNames("*.fwd", 0, &listing)) return e;
  queues->reserve(listing.size());
  if (linked) linked->reserve(listing.size());
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (listing.is_directory(i)) continue;
    const std::string_view name = listing.name(i);
    if (EqualsIgnoreCase(name, "DEST.FWD") || EqualsIgnoreCase(name, "BBS.FWD")) continue;
    queues->emplace_back(name);
    // Added only for names that were kept, so `(*linked)[i]` belongs to `(*queues)[i]` and not to
    // entry i of the listing.
    if (linked) linked->push_back(listing.is_link(i));
  }
  return 0;
}

// When the listing fails, `queues` keeps its old content; when a later queue fails, it holds those
// found so far, so use it only after a 0.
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
    // A queue counts as unconverted unless the guard refuses it, so one of doubtful layout is
    // included.
    if (!judgement.refuse) queues->push_back(std::move(name));
  }
  return 0;
}

}  // namespace bbs
