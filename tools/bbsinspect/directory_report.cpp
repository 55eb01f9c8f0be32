// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "tools/bbsinspect/directory_report.h"

#include <memory>
#include <vector>

#include "common/errors.h"
#include "common/text.h"
#include "common/tool.h"
#include "datafiles/input_guard.h"
#include "datafiles/layout_guess.h"

namespace bbs {

// Trailing slashes are stripped first, but a lone "/" stays, so "areas//" is searched as
// "areas/-". That name need not exist: a search without a match also counts as success, and only
// an error from Find means that the path is no directory.
bool NamesDirectory(FileSystem& fs, std::string_view path) {
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // A search inside the name works only when it names a directory.
  DirListing listing;
  return fs.Find(p + "/-", 0, &listing) == 0;
}

namespace {

// What one data file holds: its likely layout, null when it cannot tell.
struct FileState {
  // Tells a missing file from an empty one, since size is 0 for both.
  bool present = false;
  const Layout* layout = nullptr;
  std::uint64_t size = 0;
  // Set together with layout; stays 0 while the layout is unknown.
  std::uint64_t records = 0;
};

// Fills *state from the file's size and from a verdict among the layouts of one family. A missing
// file is a normal answer: the result is 0 with present still false. Any other failure is returned
// as its error code, and the state may then be half filled.
int StateOf(FileSystem& fs, const std::string& path, Family family, FileState* state) {
  *state = FileState{};
  FileInfo info;
  const int e = fs.Info(path, &info);
  if (e == err::kFileNotFound) return 0;
  if (e != 0) return e;
  state->present = true;
  state->size = info.size;
  std::vector<LayoutReading> readings;
  // Only the family's layouts are read, so a bbs.msg full of forward lines can come out as unclear
  // but not as a queue.
  if (int r = ReadLayouts(fs, path, FamilyLayouts(family), &readings)) return r;
  const Verdict verdict = Weigh(readings);
  // Only a sole or a best candidate is taken as the answer. Under any other choice the layout
  // stays null even if likely names one, and the report calls the file unclear instead of building
  // steps on a guess.
  if (verdict.likely >= 0 && (verdict.choice == Verdict::kOnly || verdict.choice == Verdict::kBest)) {
    const LayoutReading& r = readings[static_cast<std::size_t>(verdict.likely)];
    state->layout = r.layout;
    state->records = r.records;
  }
  return 0;
}

// Headers whose date is shorter than 5 characters, what msgdate lengthens.
int ShortDates(FileSystem& fs, const std::string& path, const Layout& layout, std::uint64_t* count) {
  *count = 0;
  const std::size_t size = layout.record_size;
  // The layout is recognised by its address, so callers must pass the object in layouts itself,
  // not a copy. The byte at this offset is the length byte of the date: "24.12" has 5 and is not
  // counted.
  const std::size_t date = &layout == &layouts::kMSGREC ? 58 : 39;  // MSGDATE in MSGREC and MSGREC280
  std::unique_ptr<File> file;
  if (int e = fs.Open(path, OpenMode::kRead, &file)) return e;
  // Holds a whole number of records, 4096 of 156 bytes being 638,976 bytes, so each full read ends
  // on a record boundary and the next one starts on a record.
  std::vector<std::uint8_t> buffer(size * 4096);
  for (std::uint64_t offset = 0;;) {
    std::size_t got = 0;
    if (int e = file->ReadAt(offset, buffer.data(), buffer.size(), &got)) return e;
    // A cut record at the end of the file does not fit into got and is not counted.
    for (std::size_t at = 0; at + size <= got; at += size)
      if (buffer[at + date] < 5) ++*count;
    // A short read marks the end of the file. If the size is an exact multiple of the buffer, one
    // more read gets 0 bytes and ends the loop here.
    if (got < buffer.size()) break;
    offset += got;
  }
  (void)file->Close();
  return 0;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) text.append(i ? ", " : "").append(names[i]);
  return text;
}

// The order of the tests matters: a missing file also has size 0, and an empty one is called empty
// whatever the verdict on its layout.
std::string Described(const FileState& s) {
  if (!s.present) return "not here";
  if (s.size == 0) return "empty";
  if (!s.layout) return "layout unclear (" + std::to_string(s.size) + " bytes); see bbsinspect on the file itself";
  return std::string(s.layout->contents) + " (" + std::string(s.layout->name) + "), " + std::to_string(s.records) +
         (s.records == 1 ? " record" : " records");
}

}  // namespace

// Gathers the state of all files first, then writes the lines, then derives the steps from that
// state. Every error return comes before the first file line, so after a failure *report holds
// just the heading.
int DirectoryReport(FileSystem& fs, std::string_view directory, std::string* report) {
  std::string prefix(directory);
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  // For "." the prefix is empty and files are opened by their bare names; "areas" gives
  // "areas/bbs.msg".
  prefix = prefix == "." ? "" : prefix + "/";
  std::string& out = *report;
  out = "Directory " + std::string(directory) + ":\n";

  FileState messages, users;
  if (int e = StateOf(fs, prefix + "bbs.msg", Family::kMessage, &messages)) return e;
  if (int e = StateOf(fs, prefix + "user.fil", Family::kUser, &users)) return e;
  // Collects the backups kind by kind, so the list follows the order of kinds given by the caller.
  // The first failing search ends it.
  const auto backups_of = [&](std::string_view name, std::initializer_list<std::string_view> kinds,
                              std::vector<std::string>* all) -> int {
    all->clear();
    for (std::string_view kind : kinds) {
      std::vector<std::string> found;
      if (int e = FindBackups(fs, prefix + std::string(name), kind, &found)) return e;
      all->insert(all->end(), found.begin(), found.end());
    }
    return 0;
  };
  std::vector<std::string> message_backups, user_backups, conv3_messages, msgdate_backups;
  if (int e = backups_of("bbs.msg", {backup_kinds::kConv3, backup_kinds::kMsgdate, backup_kinds::kMessages3},
                         &message_backups))
    return e;
  if (int e = backups_of("user.fil", {backup_kinds::kConv3, backup_kinds::kUserzip, backup_kinds::kUsersWithZip},
                         &user_backups))
    return e;
  // The conv3 backups are also kept apart from the full lists, because only they are offered for
  // renaming back when conv3 ran before fwdconv.
  if (int e = backups_of("bbs.msg", {backup_kinds::kConv3}, &conv3_messages)) return e;
  std::vector<std::string> conv3_users;
  if (int e = backups_of("user.fil", {backup_kinds::kConv3}, &conv3_users)) return e;
  if (int e = backups_of("bbs.msg", {backup_kinds::kMsgdate}, &msgdate_backups)) return e;
  std::uint64_t short_dates = 0;
  // Without a known layout there is no offset for the date, so nothing is counted and the line on
  // bbs.msg says nothing of dates.
  if (messages.layout) {
    if (int e = ShortDates(fs, prefix + "bbs.msg", *messages.layout, &short_dates)) return e;
  }

  // The queues, by what they hold.
  DirListing listing;
  if (int e = fs.Find(prefix + "*.fwd", 0, &listing)) return e;
  std::vector<std::string> old_queues, new_queues, unclear_queues, empty_queues;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const std::string name(listing.name(i));
    // DEST.FWD and BBS.FWD match the pattern but are not counted as queues.
    if (listing.is_directory(i) || EqualsIgnoreCase(name, "DEST.FWD") || EqualsIgnoreCase(name, "BBS.FWD")) continue;
    FileState q;
    if (int e = StateOf(fs, prefix + name, Family::kForward, &q)) return e;
    // Size is tested before layout, so an empty queue is not listed as unclear.
    if (q.size == 0) {
      empty_queues.push_back(name);
    } else if (q.layout == &layouts::kFWDREC250) {
      old_queues.push_back(name);
    } else if (q.layout == &layouts::kFWDREC) {
      new_queues.push_back(name);
    } else {
      unclear_queues.push_back(name);
    }
  }
  DirListing olds;
  if (int e = fs.Find(prefix + "*.old", 0, &olds)) return e;
  std::vector<std::string> old_backups;
  for (std::size_t i = 0; i < olds.size(); ++i)
    if (!olds.is_directory(i)) old_backups.emplace_back(olds.name(i));

  const auto line = [&](std::string_view name, const std::string& what, const std::vector<std::string>& backups) {
    out.append("  ").append(name).append(": ").append(what);
    out.append("; backups: ").append(backups.empty() ? "none" : Joined(backups)).append("\n");
  };
  std::string dates;
  if (messages.layout) {
    dates = short_dates == 0 ? ", every date 5 characters or longer"
                             : ", " + std::to_string(short_dates) + " with a date shorter than 5 characters";
  }
  line("bbs.msg", Described(messages) + dates, message_backups);
  line("user.fil", Described(users), user_backups);
  std::string queues;
  // Adds one group of queues, skipping empty groups. Two old queues A.FWD and B.FWD give "2 with
  // 2.50 entries (FWDREC250) (A.FWD, B.FWD)".
  const auto part = [&](const std::vector<std::string>& names, std::string_view what) {
    if (names.empty()) return;
    queues.append(queues.empty() ? "" : "; ").append(std::to_string(names.size())).append(" ").append(what);
    queues.append(" (").append(Joined(names)).append(")");
  };
  part(old_queues, "with 2.50 entries (FWDREC250)");
  part(new_queues, "with 2.80 entries (FWDREC)");
  part(empty_queues, "empty");
  part(unclear_queues, "of unclear layout");
  line("forward queues", queues.empty() ? "none" : queues, old_backups);

  // The steps, in the order of the upgrade.
  std::vector<std::string> steps, blocked;
  bool inverted = false;
  const bool messages_280 = messages.layout == &layouts::kMSGREC280;
  const bool messages_3 = messages.layout == &layouts::kMSGREC;
  // fwdconv has to come before conv3 in the list: it needs bbs.msg with 2.80 headers, which conv3
  // replaces by 3.xx ones.
  if (!old_queues.empty()) {
    if (messages_280) {
      steps.push_back("fwdconv: the forward queues hold 2.50 entries");
    } else if (messages_3) {
      std::string way = ": put it here";
      if (!conv3_messages.empty()) {
        // The last conv3 backup found is named. user.fil is brought back along with bbs.msg only
        // if it has a conv3 backup too.
        way = ": rename " + conv3_messages.back() +
              (conv3_users.empty() ? " back to bbs.msg" : " and " + conv3_users.back() + " back to bbs.msg and user.fil") +
              ", then run fwdconv, then conv3 again";
      }
      blocked.push_back("the forward queues hold 2.50 entries, but bbs.msg holds 3.xx headers already; fwdconv needs "
                        "the 2.80 bbs.msg" + way);
      // The later steps would convert further what has to be brought back first.
      inverted = true;
    }
  }
  const bool users_280 = users.layout == &layouts::kUSERREC280;
  // One run of conv3 covers both files, so a single step is added even if only one of them is
  // still 2.80.
  if (messages_280 || users_280) {
    std::string why = messages_280 && users_280 ? "bbs.msg holds 2.80 headers and user.fil 2.80 user records"
                      : messages_280            ? "bbs.msg holds 2.80 headers"
                                                : "user.fil holds 2.80 user records";
    steps.push_back("conv3: " + why);
  }
  // msgdate leaves a date of 0 to 2 characters still short (it appends two
  // digits once), so its backup is what tells that it has run.
  if ((messages_280 || messages_3) && short_dates > 0 && msgdate_backups.empty()) {
    steps.push_back("msgdate: " + std::to_string(short_dates) +
                    (short_dates == 1 ? " header has" : " headers have") + " a date shorter than 5 characters");
  }
  // With 2.80 users this step relies on the conv3 step pushed above, since userzip reads USERREC.
  // For USER_REC no step is added.
  if (users_280 || users.layout == &layouts::kUSERREC) {
    steps.push_back(users_280 ? "userzip: user.fil will hold 3.xx user records once conv3 has run"
                              : "userzip: user.fil holds 3.xx user records, without ZIP");
  }
  if (messages.present && messages.size > 0 && !messages.layout)
    blocked.push_back("bbs.msg: its layout is unclear; look at it with bbsinspect bbs.msg");
  if (users.present && users.size > 0 && !users.layout)
    blocked.push_back("user.fil: its layout is unclear; look at it with bbsinspect user.fil");

  // Drops conv3, msgdate and userzip alike, leaving only the blocked lines to print.
  if (inverted) steps.clear();
  if (steps.empty() && blocked.empty()) {
    out.append("Nothing is left to do: every data file holds the newest layout.\n");
    return 0;
  }
  if (!steps.empty()) {
    out.append("Steps still to run, in this order (check with bbsinspect . after each):\n");
    for (std::size_t i = 0; i < steps.size(); ++i)
      out.append("  ").append(std::to_string(i + 1)).append(". ").append(steps[i]).append("\n");
  }
  for (const std::string& b : blocked) out.append("Blocked: ").append(b).append(".\n");
  return 0;
}

}  // namespace bbs
