// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "tools/fwdconv/fwdconv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/tool.h"
#include "datafiles/fwdrec.h"
#include "datafiles/input_guard.h"
#include "datafiles/msgrec.h"
#include "tools/fwdconv/forward_search.h"

namespace bbs {

namespace {

constexpr std::uint16_t kModule = 0x0F0D;
constexpr Location kOpenHeaders = At(kModule, 1);
constexpr Location kFindQueues = At(kModule, 2);
constexpr Location kOpenQueue = At(kModule, 3);
constexpr Location kCreateNew = At(kModule, 4);
constexpr Location kEndTest = At(kModule, 5);
constexpr Location kReadEntry = At(kModule, 6);
constexpr Location kWriteEntry = At(kModule, 7);
constexpr Location kSyncNew = At(kModule, 8);
constexpr Location kCloseNew = At(kModule, 9);
constexpr Location kCloseQueue = At(kModule, 10);
constexpr Location kRenameOld = At(kModule, 11);
constexpr Location kCloseHeaders = At(kModule, 12);
constexpr Location kFindNew = At(kModule, 13);
constexpr Location kRenameNew = At(kModule, 14);
constexpr Location kReadProbe = At(kModule, 15);
constexpr Location kReadFound = At(kModule, 16);
constexpr Location kLockDirectory = At(kModule, 17);
constexpr Location kQuestion = At(kModule, 18);
constexpr Location kProcessing = At(kModule, 20);
constexpr Location kConverting = At(kModule, 21);
constexpr Location kWatchQueue = At(kModule, 22);
constexpr Location kSyncDirectory = At(kModule, 23);
constexpr Location kFinished = At(kModule, 24);

// The number that a 2.50 entry names: the first six characters of its line
// without their blanks. A text that is no number gives 0, and 0 is looked up.
std::int32_t WantedNumber(const std::uint8_t* entry) {
  const std::size_t length = std::min<std::size_t>(entry[0], 6);
  char digits[6];
  std::size_t kept = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = static_cast<char>(entry[1 + i]);
    if (c != ' ') digits[kept++] = c;
  }
  return ParseNumber(std::string_view(digits, kept)).value;
}

}  // namespace

void WriteConverting(Console& console, std::int32_t number) {
  // One line for every entry found: formatted without a string of its own.
  static constexpr std::string_view kPrefix = "Converting msg#";
  char line[48];
  kPrefix.copy(line, kPrefix.size());
  char* end = std::to_chars(line + kPrefix.size(), line + sizeof line - 2, number).ptr;
  *end++ = '\r';
  *end++ = '\n';
  Check(console.Write(std::string_view(line, static_cast<std::size_t>(end - line))), kConverting);
}

void CONVERTFWD(RecordFile& old_file, RecordFile& new_file, MessageHeaderFile& msg, Console& console,
                std::string_view old_name, std::string_view new_name, QueueCounts* counts) {
  QueueCounts own;
  QueueCounts& tally = counts ? *counts : own;
  // Entries are looked up a batch at a time. What is written, and where a
  // failure stops the run, stay as they would be entry by entry: a failed end
  // test or read waits until the entries before it are converted.
  std::array<MsgLookup, kMaxLookups> batch;
  ForwardHint hint;
  for (;;) {
    std::size_t count = 0;
    int failure = 0;
    Location failed_at = 0;
    bool at_end = false;
    while (count < batch.size()) {
      if (int e = old_file.AtEnd(&at_end)) {
        failure = e;
        failed_at = kEndTest;
        break;
      }
      if (at_end) break;
      const std::uint8_t* entry = nullptr;
      if (int e = old_file.ReadInPlace(&entry)) {
        failure = e;
        failed_at = kReadEntry;
        break;
      }
      batch[count++].wanted = WantedNumber(entry);
    }
    // The same answers as FindMsgs, from the last hit on where the numbers ascend.
    Check(FindMsgsForward(msg, batch.data(), count, &hint), kReadProbe, "bbs.msg");
    for (std::size_t i = 0; i < count; ++i) {
      const MsgLookup& lookup = batch[i];
      if (!lookup.found) {
        ++tally.dropped;
        continue;
      }
      ++tally.converted;
      WriteConverting(console, lookup.number);
      // FWDINDEX, then FWDTO with zeros behind its value.
      FWDREC::Image image{};
      PutI32(image.data() + FWDREC::At::FWDINDEX, lookup.position);
      Check(msg.PutForwardAddressee(lookup.position, lookup.addressee, image.data() + FWDREC::At::FWDTO), kReadFound,
            "bbs.msg");
      Check(new_file.Write(image.data()), kWriteEntry, new_name);
    }
    if (failure != 0) RaiseRuntimeError(failure, failed_at, old_name);
    if (at_end) return;
  }
}

namespace {

void AppendNumber(std::string* text, std::uint64_t number) {
  char digits[24];
  text->append(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits));
}

}  // namespace

void AppendCountsLine(std::string* lines, std::string_view queue, const QueueCounts& counts, std::string_view kept_as) {
  lines->append("fwdconv: ").append(queue).append(": ");
  AppendNumber(lines, counts.converted);
  lines->append(counts.converted == 1 ? " entry" : " entries").append(" converted, ");
  AppendNumber(lines, counts.dropped);
  lines->append(" dropped");
  if (counts.dropped > 0) lines->append(" (bbs.msg holds no such message)");
  if (kept_as.empty()) {
    lines->append("; the old queue is removed at the end (--no-backup)\n");
  } else {
    lines->append("; the old queue is kept as ").append(kept_as).append("\n");
  }
}

const ToolInfo kFwdconvTool = {
    "fwdconv",
    "Usage: fwdconv [--force] [--no-backup]\n"
    "Converts the forward queue files *.fwd of the current directory from the\n"
    "2.50 layout to the 2.80 layout, looking each message up in bbs.msg.\n"
    "Each old file is kept as <name>.OLD. Asks before it changes anything.\n"
    "It first checks that bbs.msg holds 2.80 headers and each queue 2.50 entries,\n"
    "and refuses (status 65) a file that clearly holds another layout, such as a\n"
    "bbs.msg that conv3 converted already; --force converts without that check.\n"
    "A queue whose .OLD name is taken is refused (65). --no-backup removes the\n"
    ".OLD files at the end.\n"
    "Status: 0 done or declined, 64 wrong arguments, 65 wrong layout or two queue\n"
    "names that differ only in case, 75 directory or file in use, 77 not the files' owner\n"
    "(run it as the owner), 255 interrupted,\n"
    "else the number of the run-time error.\n",
    true,
};

namespace {

// After conv3 the 2.80 headers are in its backup, when it kept one: the
// refusal says how to bring them back.
std::string AfterConv3Advice(FileSystem& fs) {
  std::string advice = "fwdconv looks messages up in 2.80 headers, so it runs before conv3. ";
  std::vector<std::string> names, backups;
  for (std::string_view name : {std::string_view("bbs.msg"), std::string_view("user.fil")}) {
    std::vector<std::string> found;
    if (FindBackups(fs, name, backup_kinds::kConv3, &found) == 0 && !found.empty()) {
      names.emplace_back(name);
      backups.push_back(found.back());
    }
  }
  if (backups.empty()) return advice + "Put the 2.80 bbs.msg here";
  std::string kept, back;
  for (std::size_t i = 0; i < backups.size(); ++i) {
    kept.append(i ? " and " : "").append(backups[i]);
    back.append(i ? " and " : "").append(names[i]);
  }
  return advice + "conv3 kept the 2.80 files as " + kept + ": rename " + (backups.size() == 1 ? "it" : "them") +
         " back to " + back + ", run fwdconv, then conv3 again";
}

// A converted queue is refused with the way back: the earlier run's ".OLD"
// queues hold the 2.50 entries, and each rename goes over the converted queue.
std::string OldQueuesAdvice(FileSystem& fs, const std::vector<std::string>& queues) {
  std::string kept, back;
  std::size_t count = 0;
  for (const std::string& name : queues) {
    const std::string old_name = std::string(FileStem(name)) + ".OLD";
    FileInfo info;
    if (fs.Info(old_name, &info) != 0) continue;
    kept.append(count ? " and " : "").append(old_name);
    back.append(count ? " and " : "").append(name);
    ++count;
  }
  if (count == 0) return "";
  return "; fwdconv kept the old " + std::string(count == 1 ? "queue" : "queues") + " as " + kept + ": rename " +
         (count == 1 ? "it" : "them") + " back to " + back + " to undo that run";
}

// Two queues whose names differ only in case would share one ".NEW" and one
// ".OLD" name, and the second would be written over the first.
void RefuseCaseTwins(const std::vector<std::string>& queues) {
  // In the order of their upper-cased stems twins are neighbours: one sort
  // instead of a look at every pair, also for thousands of queues.
  std::vector<std::pair<std::string, std::size_t>> stems;  // with the queue's place in the listing
  stems.reserve(queues.size());
  for (std::size_t i = 0; i < queues.size(); ++i) stems.emplace_back(UpperAscii(FileStem(queues[i])), i);
  std::sort(stems.begin(), stems.end());
  // Of several, the pair named is the one whose first queue the listing shows first.
  std::size_t first = queues.size(), second = 0;
  for (std::size_t k = 1; k < stems.size(); ++k) {
    if (stems[k].first == stems[k - 1].first && stems[k - 1].second < first) {
      first = stems[k - 1].second;
      second = stems[k].second;
    }
  }
  if (first == queues.size()) return;
  Refuse(status::kWrongLayout, "the queue files " + queues[first] + " and " + queues[second] +
                                   " differ only in case, and would be converted into one file; "
                                   "nothing was changed. Merge or rename one of them first.");
}

// The queues held open from the first look to their conversion: well below
// any descriptor limit, so that thousands of queues are converted all the same.
constexpr std::size_t kHeldQueues = 64;
// A stop must remove every new file of a round.
static_assert(kHeldQueues < Interrupts::kStopScratch);

// One queue and the names its conversion makes. Where a sysop's symbolic link
// stands at the queue's name, they are made beside the file it leads to, and
// the converted queue takes that file's own name, so that the link stays and
// leads to it.
struct Queue {
  std::string name;       // as listed: "ALPHA.FWD"
  std::string path;       // the file it names: the link's target, else `name`
  std::string directory;  // where `path` lies, "" or ending in "/"
  std::string stem;       // `path`'s file name before its final "."
  std::string new_name;   // directory + stem + ".NEW"
  std::string old_name;   // directory + stem + ".OLD"
  bool linked = false;
};

// `link`: the listing showed a symbolic link at the name; only then is it followed.
Queue QueueAt(FileSystem& fs, const std::string& name, bool link) {
  Queue queue;
  queue.name = name;
  if (link) {
    Check(fs.FollowLinks(name, &queue.path), kOpenQueue, name);
  } else {
    queue.path = name;
  }
  queue.linked = queue.path != name;
  const std::size_t slash = queue.linked ? queue.path.rfind('/') : std::string::npos;
  queue.directory = slash == std::string::npos ? std::string() : queue.path.substr(0, slash + 1);
  // The stem without the final extension only: "a.b.fwd" and "a.c.fwd" must
  // not share one ".NEW" file.
  queue.stem.assign(FileStem(std::string_view(queue.path).substr(queue.directory.size())));
  queue.new_name.assign(queue.directory).append(queue.stem).append(".NEW");
  queue.old_name.assign(queue.directory).append(queue.stem).append(".OLD");
  return queue;
}

// A link beside the file it leads to, or two links to one file, would have
// that file converted once for each name: the second run over it would garble
// what the first wrote. Names of one file without a link stay separate files.
void RefuseSharedFiles(FileSystem& fs, const std::vector<Queue>& queues) {
  if (std::none_of(queues.begin(), queues.end(), [](const Queue& q) { return q.linked; })) return;
  struct Seen {
    std::uint64_t device, inode;
    const Queue* queue;
  };
  std::vector<Seen> seen;
  for (const Queue& queue : queues) {
    FileInfo info;
    Check(fs.Info(queue.path, &info), kOpenQueue, queue.name);
    seen.push_back({info.device, info.inode, &queue});
  }
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) {
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
  });
  for (std::size_t i = 1; i < seen.size(); ++i) {
    const Queue& a = *seen[i - 1].queue;
    const Queue& b = *seen[i].queue;
    if (seen[i - 1].device != seen[i].device || seen[i - 1].inode != seen[i].inode || !(a.linked || b.linked))
      continue;
    const Queue& link = a.linked ? a : b;
    const Queue& other = a.linked ? b : a;
    Refuse(status::kWrongLayout, "the queue files " + other.name + " and " + link.name + " are one file (" +
                                     link.name + " is a link to " + link.path +
                                     "), which would be converted twice; nothing was changed. Remove the link "
                                     "or move it out of this directory first.");
  }
}

// Whether the queue's ".OLD" name is taken: in the working directory, by the
// listing of its ".OLD" names, elsewhere (a link's target) by a look of its own.
bool OldNameTaken(FileSystem& fs, const Queue& queue, const DirListing& olds) {
  if (queue.linked) {
    FileInfo info;
    const int e = fs.Info(queue.old_name, &info);
    if (e == err::kFileNotFound) return false;
    Check(e, kFindQueues, queue.old_name);
    return true;
  }
  for (std::size_t i = 0; i < olds.size(); ++i)
    if (EqualsIgnoreCase(olds.name(i), queue.old_name)) return true;
  return false;
}

}  // namespace

int RunFwdconv(Platform& platform, const Params& params) {
  Console& console = *platform.console;
  FileSystem& fs = *platform.fs;
  RunReport report(kFwdconvTool.program);
  report.SetStopState("bbs.msg and the forward queues are unchanged");
  report.WatchStops(platform.interrupts);
  return RunProgram(console, &fs, report, [&]() -> int {
    ToolOptions options;
    if (const auto end = ParseToolOptions(console, params, kFwdconvTool, &options)) return *end;
    const auto run_lock = TakeRunLock(fs, kLockDirectory, &console, kFwdconvTool.program);
    Check(console.ClearScreen(), kQuestion);
    // The question in one write (a terminal still gets it line by line); it
    // is out before the answer is read.
    Check(console.Write("This routine,will convert the fwd files from v2.50 and earlier,to\r\n"
                        "v2.80 format.You must have the old BBS.MSG file in this new directory.\r\n"), kQuestion);
    WriteLineNow(console, "Proceed or not ?(Y/N)", kQuestion);
    char key = 0;
    if (!console.ReadKey(&key) || UpperAscii(key) != 'Y') return 0;

    MessageHeaderFile msg;
    Check(msg.Open(fs, "bbs.msg"), kOpenHeaders, "bbs.msg");

    // The names given below end in ".NEW" and ".OLD", so this listing is the
    // whole set of queues to convert.
    std::vector<std::string> names;
    std::vector<bool> links;
    Check(FindForwardQueues(fs, &names, &links), kFindQueues, "*.fwd");
    RefuseCaseTwins(names);
    if (!options.force) {
      InputJudgement headers;
      // Judged through the file just opened, as each queue is below.
      if (int e = JudgeInput(*msg.file(), layouts::kMSGREC280, &headers))
        RaiseRuntimeError(e, kOpenHeaders, "bbs.msg");
      if (headers.refuse) {
        const std::string advice = headers.found == &layouts::kMSGREC ? AfterConv3Advice(fs) : std::string();
        RefuseWrongLayout("bbs.msg", layouts::kMSGREC280, headers, {{&layouts::kMSGREC, advice}},
                          kFwdconvTool.program);
      }
    }
    std::vector<Queue> queues;
    queues.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) queues.push_back(QueueAt(fs, names[i], links[i]));
    RefuseSharedFiles(fs, queues);
    // The ".OLD" names taken in the working directory, from one listing.
    DirListing olds_found;
    // The queues' listing serves: a name made since is refused by the rename.
    Check(fs.FindHeldNames("*.old", kAttrDirectory, &olds_found), kFindQueues, "*.OLD");

    // Every queue is tried for another program's lock, its layout judged and
    // its ".OLD" name looked up before the first is converted, so that such a
    // refusal changes nothing. A scratch file made first (under the first
    // queue's ".NEW" name) finds out whether the new queues can take each old
    // one's owner, group and extended attributes. The first queues stay open,
    // locked and watched, for their conversion; thousands of queues need no
    // more descriptors than that.
    RecordFile trial(FWDREC::kSize);
    const std::string trial_name = queues.empty() ? std::string() : queues[0].stem + ".NEW";
    const bool trial_serves = !queues.empty() && queues[0].new_name == trial_name;
    {
      std::vector<std::string_view> new_names;
      if (!queues.empty()) new_names.push_back(trial_name);
      for (const Queue& queue : queues)
        if (queue.new_name != trial_name) new_names.push_back(queue.new_name);
      ClaimScratch(fs, new_names, kFwdconvTool.program, kCreateNew);
    }
    if (!queues.empty()) {
      report.AddScratch(trial_name);
      Check(trial.Create(fs, trial_name, OpenMode::kCreatePrivate), kCreateNew, trial_name);
    }
    std::vector<std::unique_ptr<File>> held_files;
    std::vector<WatchedFile> held_watches;
    // What a refusal of a queue's owner removes, the same for every queue.
    const std::vector<std::string_view> trial_only{trial_name};
    held_files.reserve(std::min(queues.size(), kHeldQueues));
    held_watches.reserve(std::min(queues.size(), kHeldQueues));
    try {
      for (const Queue& queue : queues) {
        std::unique_ptr<File> probe;
        WatchedFile seen;
        Check(fs.Open(queue.path, OpenMode::kReadWrite, &probe), kOpenQueue, queue.name);
        WatchOldFile(fs, *probe, queue.path, trial_name, &seen, kWatchQueue);
        if (!options.force) {
          InputJudgement judgement;
          if (int e = JudgeInput(*probe, layouts::kFWDREC250, &judgement)) RaiseRuntimeError(e, kOpenQueue, queue.name);
          if (judgement.refuse) {
            const std::string advice = "it has been converted already" + OldQueuesAdvice(fs, names);
            RefuseWrongLayout(queue.name, layouts::kFWDREC250, judgement, {{&layouts::kFWDREC, advice}},
                              kFwdconvTool.program);
          }
        }
        // The ".OLD" queues are the backups: one of an earlier run is never
        // overwritten, and the run is refused before it converts anything.
        if (OldNameTaken(fs, queue, olds_found)) {
          Refuse(status::kWrongLayout, queue.old_name + " is taken, by an earlier run's backup of " + queue.name +
                                           " perhaps; fwdconv keeps each old queue under its .OLD name and never "
                                           "overwrites one. Nothing was changed. Move " + queue.old_name +
                                           " elsewhere first.");
        }
        PrepareScratch(fs, trial, trial_name, seen, probe.get(), trial_only, kFwdconvTool.program, kCreateNew);
        if (held_files.size() < kHeldQueues) {
          held_files.push_back(std::move(probe));
          held_watches.push_back(std::move(seen));
        } else {
          Check(probe->Close(), kCloseQueue, queue.name);
        }
      }
      // Where the trial's name is the first queue's own ".NEW" (no link), the
      // trial file, still empty, becomes that queue's new file: it takes that
      // queue's owner and attributes again, as a new file would.
      if (trial_serves)
        PrepareScratch(fs, trial, trial_name, held_watches[0], held_files[0].get(), trial_only,
                       kFwdconvTool.program, kCreateNew);
    } catch (...) {
      // Whatever refused or failed, the trial goes with it (where a refusal
      // has not removed it already): nothing was changed.
      if (trial.is_open()) (void)trial.Close();
      (void)fs.Delete(trial_name);
      throw;
    }
    if (!queues.empty() && !trial_serves) {
      Check(trial.Close(), kCloseNew, trial_name);
      Check(fs.Delete(trial_name), kCreateNew, trial_name);
      report.Finished(trial_name);
    }
    std::vector<std::string> olds;  // the backups made
    olds.reserve(queues.size());
    std::string converted_so_far;   // the queues renamed to .OLD, beside their .NEW
    std::size_t converted_count = 0;
    const auto append_converted = [&](std::string& into) -> std::string& {
      into.append(converted_so_far).append(converted_count == 1 ? " is" : " are");
      return into.append(" converted, as .NEW beside .OLD");
    };
    const auto converted_words = [&] {
      std::string into;
      return append_converted(into);
    };
    // A refusal once queues are converted: it names them.
    const auto after_first = [&](ProgramRefusal& refusal) {
      constexpr std::string_view kUnchanged = "; nothing was changed.";
      if (converted_count == 0) return;
      if (const std::size_t at = refusal.line.find(kUnchanged); at != std::string::npos)
        refusal.line.replace(at, kUnchanged.size(),
                             "; " + converted_words() + ", for the next run to finish; the other queues are unchanged.");
    };
    // The words on the data files, for each queue twice: built in one buffer
    // that is reused, and handed to the report, which copies them.
    std::string words;
    const auto append_others = [&](std::string_view none_converted) {
      if (converted_count == 0) {
        words.append(none_converted);
      } else {
        append_converted(words).append("; the other queues are unchanged");
      }
    };
    const auto set_unchanged_state = [&](std::string_view name, std::string_view tail) {
      words.assign(name).append(" is unchanged; ");
      append_others("bbs.msg and the other queues are unchanged");
      report.SetState(words.append(tail));
    };

    // The queues go in rounds of those held open: each round's new queues
    // are written and synced, then one directory sync makes all their names
    // durable before any queue of the round gives up its name to ".OLD" (and
    // makes the last round's renames durable too).
    RecordFile old_file(FWDREC250::kSize);
    RecordFile& new_file = trial;  // one pair of record buffers for every queue
    bool trial_pending = trial_serves;
    struct Written {
      std::unique_ptr<File> held;
      WatchedFile old;
      QueueCounts counts;
    };
    std::string lines;  // each round's lines on standard error
    // The scratch files a refusal removes, reused from queue to queue.
    std::vector<std::string_view> just_new(1), rest;
    rest.reserve(std::min(queues.size(), kHeldQueues));
    for (std::size_t first = 0; first < queues.size(); first += kHeldQueues) {
      const std::size_t end = std::min(queues.size(), first + kHeldQueues);
      std::vector<Written> round;
      std::vector<std::string_view> unrenamed;  // the round's complete new queues
      round.reserve(end - first);
      unrenamed.reserve(end - first);
      // Until the round's renames, whatever ends the run takes the round's
      // complete new queues with it: their queues are unchanged.
      const auto drop_round = [&] {
        for (std::string_view name : unrenamed) {
          (void)fs.Delete(name);
          report.Finished(name);
        }
        unrenamed.clear();
        // The trial file not yet taken up as the first queue's new file goes
        // too, as if it had been made only then.
        if (trial_pending) {
          (void)new_file.Close();
          (void)fs.Delete(trial_name);
          report.Finished(trial_name);
          trial_pending = false;
        }
      };
      try {
        for (std::size_t i = first; i < end; ++i) {
          const Queue& queue = queues[i];
          const std::string& name = queue.name;
          Written written;
          if (i < held_files.size()) {
            // Locked and watched since the first look.
            written.held = std::move(held_files[i]);
            written.old = std::move(held_watches[i]);
          } else {
            Check(fs.Open(queue.path, OpenMode::kReadWrite, &written.held), kOpenQueue, name);
            try {
              WatchOldFile(fs, *written.held, queue.path, {}, &written.old, kWatchQueue);
            } catch (ProgramRefusal& refusal) {
              // A host that took the lock since the first look.
              refusal.line = name + " is locked by another program (the BBS?); " +
                             (converted_count == 0 ? std::string("nothing was changed") : converted_words()) +
                             ". Stop that program and run fwdconv again for the rest.";
              throw;
            }
          }
          WriteLineNow(console, "Processing " + name, kProcessing);
          const std::string& new_name = queue.new_name;
          set_unchanged_state(name, {});
          // Of the size its look after the lock saw: a write since is the
          // watch's and the identity check's to find, and refuses the rename.
          Check(old_file.OpenHeld(*written.held, written.old.info.size), kOpenQueue, name);
          // The trial above found that this file can take the queue's owner,
          // group and attributes; the seal below gives them, or refuses.
          if (i > 0 || !trial_serves) {
            report.AddScratch(new_name);
            Check(new_file.Create(fs, new_name, OpenMode::kCreatePrivate), kCreateNew, new_name);
          }
          trial_pending = false;
          CONVERTFWD(old_file, new_file, msg, console, name, new_name, &written.counts);
          // The new queue is durable, with the old one's mode and owner, before
          // the old one gives up its name: a crash at any later moment leaves a
          // complete queue under ".OLD", ".NEW" or ".fwd".
          just_new[0] = new_name;
          SealScratch(new_file, new_name, written.old, written.held.get(), fs, just_new, kFwdconvTool.program,
                      {kSyncNew, kCloseNew, kRenameOld});
          Check(old_file.Close(), kCloseQueue, name);
          unrenamed.push_back(new_name);
          round.push_back(std::move(written));
        }
        // The new queues' names too: a file's sync does not make its name
        // durable, and a cut that kept a rename below without its create
        // would leave that queue only as ".OLD", which no run takes up.
        words.clear();
        append_others("bbs.msg and the queues are unchanged");
        report.SetState(words);
        for (std::size_t i = first; i < end; ++i) {
          const std::string& directory = queues[i].directory;
          const auto same = [&](const Queue& q) { return q.directory == directory; };
          if (std::find_if(queues.begin() + first, queues.begin() + i, same) == queues.begin() + i)
            Check(fs.SyncDirectory(directory), kSyncDirectory, directory.empty() ? "." : directory);
        }
      } catch (ProgramRefusal& refusal) {
        drop_round();
        after_first(refusal);
        throw;
      } catch (...) {
        drop_round();
        throw;
      }
      {
        // A stop here waits for the round's renames, and then says so.
        HeldInterrupts stops_held(platform.interrupts);
        for (std::size_t k = 0; k < round.size(); ++k) {
          const Queue& queue = queues[first + k];
          const std::string& name = queue.name;
          const std::string& new_name = queue.new_name;
          Written& written = round[k];
          // This queue's new file and those of the round's queues after it.
          rest.assign(unrenamed.begin() + static_cast<std::ptrdiff_t>(k), unrenamed.end());
          set_unchanged_state(name, " (the .NEW files beside them are made again by the next run)");
          try {
            // From the second queue on, the look after the last rename
            // answers for this one too; the look after this rename repeats it.
            RenameWatched(fs, written.old, queue.old_name, rest, kFwdconvTool.program, kRenameOld, written.held.get(),
                          k > 0);
          } catch (ProgramRefusal& refusal) {
            for (std::string_view scratch : rest) report.Finished(scratch);
            after_first(refusal);
            throw;
          }
          // Once more through the queue the run still holds: a write that landed
          // just before the rename is in the .OLD file only. The queue goes back
          // to its name as the writer left it, without its .NEW.
          if (written.held->WrittenSinceLocked()) {
            Check(fs.Rename(queue.old_name, queue.path), kRenameOld, queue.old_name);
            for (std::string_view scratch : rest) {
              Check(fs.Delete(scratch), kRenameOld, scratch);
              report.Finished(scratch);
            }
            Check(fs.SyncDirectory(queue.directory), kSyncDirectory, queue.directory.empty() ? "." : queue.directory);
            ProgramRefusal refusal{status::kInUse, name + " was written to by another program just as fwdconv renamed "
                                                          "it; it is left as it is now, and " + new_name +
                                                          " was removed; nothing was changed."};
            after_first(refusal);
            refusal.line += " Stop the BBS and run again.";
            throw refusal;
          }
          converted_so_far.append(converted_so_far.empty() ? "" : ", ").append(name);
          // Behind a link, the new queue takes the name the link leads to.
          if (queue.linked) converted_so_far.append(" (rename " + new_name + " to " + queue.path + ")");
          ++converted_count;
          words.assign(converted_so_far).append(converted_count == 1 ? " is" : " are");
          words.append(" converted, as .NEW beside the old queue kept as .OLD (rename each .NEW to .fwd to finish); "
                       "bbs.msg and the other queues are unchanged");
          report.Finished(new_name, words);
        }
      }
      // The round's lines in one write: the same bytes, one call instead of
      // one a queue; every queue they name is renamed already.
      lines.clear();
      lines.reserve(round.size() * 160);  // a line of names of a usual length, and room to spare
      for (std::size_t k = 0; k < round.size(); ++k) {
        const Queue& queue = queues[first + k];
        AppendCountsLine(&lines, queue.name, round[k].counts, options.no_backup ? "" : queue.old_name);
        olds.push_back(queue.old_name);
      }
      if (!lines.empty()) Check(console.WriteError(lines), kProcessing);
      for (std::size_t k = 0; k < round.size(); ++k)
        Check(round[k].held->Close(), kCloseQueue, queues[first + k].name);
    }
    Check(msg.Close(), kCloseHeaders, "bbs.msg");

    // Every ".new" file takes the queue extension, also one this run did not
    // make; from the first rename on, a stop waits for the last.
    report.SetState("every queue is converted; rename each one still named .NEW to .fwd by hand");
    {
      HeldInterrupts stops_held(platform.interrupts);
      DirListing converted;
      Check(fs.FindNames("*.new", 0, &converted), kFindNew, "*.new");
      for (std::size_t i = 0; i < converted.size(); ++i) {
        if (converted.is_directory(i)) continue;
        const std::string name(converted.name(i));
        Check(fs.Rename(name, std::string(FileStem(name)) + ".fwd"), kRenameNew, name);
      }
      // A queue behind a link: its new file takes the name the link leads to.
      for (const Queue& queue : queues)
        if (queue.linked) Check(fs.Rename(queue.new_name, queue.path), kRenameNew, queue.new_name);
      // Without backups, the old queues go once every new one has its name.
      if (options.no_backup) {
        for (const std::string& name : olds) Check(fs.Delete(name), kRenameOld, name);
      }
      // Status 0 means every queue is converted on disk.
      report.SetState("every queue is converted and named .fwd, but the system did not confirm that this is on the "
                      "disk");
      Check(fs.SyncDirectory(""), kSyncDirectory, ".");
      for (std::size_t i = 0; i < queues.size(); ++i) {
        const std::string& directory = queues[i].directory;
        const auto first = [&](const Queue& q) { return q.directory == directory; };
        if (queues[i].linked && std::find_if(queues.begin(), queues.end(), first) == queues.begin() + i)
          Check(fs.SyncDirectory(directory), kSyncDirectory, directory);
      }
      // The rename back goes over the converted queue's own name, so that it
      // replaces it where names differ in case ("ALPHA.FWD" became "ALPHA.fwd").
      std::vector<std::string> converted_names;
      converted_names.reserve(queues.size());
      for (const Queue& queue : queues)
        converted_names.push_back(queue.linked ? queue.path : queue.stem + ".fwd");
      if (!olds.empty() && !options.no_backup)
        (void)console.WriteError(BackupLine(kFwdconvTool.program, converted_names, olds));
      report.SetStopState(olds.empty() ? std::string_view("no queue was converted")
                                       : options.no_backup ? "every queue was replaced by its converted queue"
                                                           : "every queue was replaced by its converted queue, the old "
                                                             "ones are kept as .OLD");
    }
    WriteLineNow(console, "Conversion finished......", kFinished);
    return 0;
  });
}

}  // namespace bbs
