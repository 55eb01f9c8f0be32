#include "tools/fwdconv/fwdconv.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <limits>

#include "common/errors.h"
#include "common/tool.h"
#include "datafiles/fwdrec.h"
#include "datafiles/input_guard.h"
#include "datafiles/msgrec.h"

namespace bbs {

namespace {

// Locations of the run-time error report: this module, then the operation.
constexpr Location At(std::uint16_t operation) { return Location{0x0F0D} << 16 | operation; }
enum : std::uint16_t {
  kOpenHeaders = 1,
  kFindQueues,
  kOpenQueue,
  kCreateNew,
  kEndTest,
  kReadEntry,
  kWriteEntry,
  kSyncNew,
  kCloseNew,
  kCloseQueue,
  kRenameOld,
  kCloseHeaders,
  kFindNew,
  kRenameNew,
  kReadProbe,
  kReadFound,
  kLockDirectory,
  kQuestion,
  kCheckLayout,
  kProcessing,
  kConverting,
  kWatchQueue,
  kSyncDirectory,
  kFinished,
};

// Found headers are read one at a time at scattered positions: a buffer of a
// few headers keeps each such read small, and neighbours often come along.
constexpr std::size_t kFoundBufferBytes = 26 * MSGREC280::kSize;

// An addressee text of up to 6 characters as 6 base-38 digits, first character
// first: 0 ends the text, then letters, digits and the blank. 38^6 < 2^32, and
// every other value means "not packed".
constexpr char kPackDigits[] = "\0ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
constexpr std::string_view kPackAlphabet(kPackDigits, sizeof kPackDigits - 1);
static_assert(kPackAlphabet.size() == 38);
constexpr std::uint32_t kUnpacked = 0xFFFFFFFF;

// The digit of each byte; 64 marks a byte that does not pack.
constexpr std::uint32_t kNoDigit = 64;
constexpr std::array<std::uint8_t, 256> kPackDigitOf = [] {
  std::array<std::uint8_t, 256> digit{};
  digit.fill(kNoDigit);
  for (std::size_t i = 1; i < kPackAlphabet.size(); ++i)
    digit[static_cast<unsigned char>(kPackAlphabet[i])] = static_cast<std::uint8_t>(i);
  return digit;
}();

// The code of the single blank, which every header but a personal one gives.
constexpr std::uint32_t kBlankCode = 37u * 38 * 38 * 38 * 38 * 38;

// The packed addressee of a header image, by the rule of ForwardAddressee,
// read straight from the image. This runs for every header of the file, so it
// has no branch per character: characters behind the length count as 0.
std::uint32_t PackedAddressee(const std::uint8_t* image) {
  const std::uint8_t* type = image + MSGREC280::kMSGTYPE;
  const bool takes_msgto = type[0] >= 1 && (type[1] == 'P' || type[1] == ' ');
  // Most headers are bulletins, whose entries take the blank.
  if (!takes_msgto) return kBlankCode;
  const std::uint8_t* text = image + MSGREC280::kMSGTO;
  const std::uint32_t length = std::min<std::uint32_t>(text[0], 6);
  const auto digit = [&](std::uint32_t i) -> std::uint32_t {
    return kPackDigitOf[text[1 + i]] & (i < length ? 0xFFu : 0u);
  };
  const std::uint32_t d0 = digit(0), d1 = digit(1), d2 = digit(2), d3 = digit(3), d4 = digit(4), d5 = digit(5);
  const std::uint32_t bad = d0 | d1 | d2 | d3 | d4 | d5;
  const std::uint32_t code = ((((d0 * 38 + d1) * 38 + d2) * 38 + d3) * 38 + d4) * 38 + d5;
  return bad & kNoDigit ? kUnpacked : code;
}

// A packed addressee as the 7 bytes of FWDTO: the length, then the text and
// zeros behind it (a character behind the length packs as 0, which is NUL).
void UnpackInto(std::uint32_t code, std::uint8_t* field) {
  std::uint8_t length = 6;
  for (int i = 5; i >= 0; --i) {
    const auto c = static_cast<std::uint8_t>(kPackAlphabet[code % 38]);
    field[1 + i] = c;
    if (c == 0) length = static_cast<std::uint8_t>(i);
    code /= 38;
  }
  field[0] = length;
}

STR6 Unpack(std::uint32_t code) {
  std::uint8_t field[7];
  UnpackInto(code, field);
  STR6 text;
  text.Decode(field);
  return text;
}

STR6 AddresseeOf(const std::uint8_t* image) {
  STR1 type;
  STR6 to;
  type.Decode(image + MSGREC280::kMSGTYPE);
  to.Decode(image + MSGREC280::kMSGTO);
  return ForwardAddressee(type, to);
}

}  // namespace

STR6 ForwardAddressee(const STR1& MSGTYPE, const STR6& MSGTO) {
  const std::string_view type = MSGTYPE.value();
  return STR6(type == "P" || type == " " ? MSGTO.value() : std::string_view(" "));
}

MessageHeaderFile::MessageHeaderFile() : headers_(MSGREC280::kSize, kFoundBufferBytes) {}

int MessageHeaderFile::Open(FileSystem& fs, std::string_view path) {
  if (int e = headers_.Open(fs, path)) return e;
  fs_ = &fs;
  path_ = path;
  loaded_ = false;
  index_.Free();
  top_ = BisectionTop{};
  records_ = 0;
  partial_tail_ = false;
  return 0;
}

int MessageHeaderFile::Close() {
  index_.Free();
  top_ = BisectionTop{};
  loaded_ = false;
  return headers_.Close();
}

// Done at the first lookup rather than at opening, so that a run with no queue
// to convert does not read the whole file.
int MessageHeaderFile::LoadIndex() {
  RecordFile scan(MSGREC280::kSize);
  if (int e = scan.Open(*fs_, path_)) return e;
  std::uint64_t count = 0;
  if (int e = scan.Count(&count)) return e;
  // Exactly 8 bytes a header, no growth slack; every entry is written below.
  if (!index_.Allocate(count)) return err::kHeapOverflow;
  HeaderIndexEntry* index = index_.data();
  for (std::uint64_t i = 0; i < count;) {
    // The headers are looked at where they lie in the buffer, a run at a time.
    const std::uint8_t* image = nullptr;
    std::size_t run = 0;
    if (int e = scan.ReadRunInPlace(&image, static_cast<std::size_t>(std::min<std::uint64_t>(count - i, SIZE_MAX)), &run))
      return e;
    for (const std::uint64_t end = i + run; i < end; ++i, image += MSGREC280::kSize) {
      index[i] = HeaderIndexEntry{MSGREC280::NumberOf(image), PackedAddressee(image)};
    }
  }
  bool at_end = true;
  if (int e = scan.AtEnd(&at_end)) return e;
  if (int e = scan.Close()) return e;
  records_ = static_cast<std::int64_t>(count);
  partial_tail_ = !at_end;
  BuildTop();
  loaded_ = true;
  return 0;
}

void MessageHeaderFile::BuildTop() {
  BisectionTop& top = top_;
  top.levels = 0;
  top.nodes.clear();
  top.intervals.assign(1, BisectionTop::Interval{0, static_cast<std::uint32_t>(std::min<std::int64_t>(
                                                         records_, std::numeric_limits<std::int32_t>::max()))});
  while (top.levels < BisectionTop::kMostLevels) {
    const bool long_enough = std::all_of(top.intervals.begin(), top.intervals.end(),
                                         [](const BisectionTop::Interval& v) { return v.high - v.low >= 4; });
    if (!long_enough) break;
    std::vector<BisectionTop::Interval> below;
    below.reserve(2 * top.intervals.size());
    for (const BisectionTop::Interval& v : top.intervals) {
      const std::uint32_t at = (v.low + v.high) / 2;
      top.nodes.push_back(BisectionTop::Node{index_[at].number, at});
      below.push_back(BisectionTop::Interval{v.low, at});
      below.push_back(BisectionTop::Interval{at, v.high});
    }
    top.intervals = std::move(below);
    ++top.levels;
  }
}

int MessageHeaderFile::Count(std::int64_t* records) {
  if (!loaded_) {
    if (int e = LoadIndex()) return e;
  }
  *records = records_;
  return 0;
}

int MessageHeaderFile::ForwardAddressee(std::int32_t position, std::uint32_t packed, STR6* addressee) {
  if (packed != kUnpacked) {
    *addressee = Unpack(packed);
    return 0;
  }
  MSGREC280::Image image;
  if (int e = headers_.Seek(static_cast<std::uint64_t>(position))) return e;
  if (int e = headers_.Read(image.data())) return e;
  *addressee = AddresseeOf(image.data());
  return 0;
}

namespace {

// The bisection steps over the index for a batch of lookups at once. Each
// lookup probes exactly where the steps say, but the probes of the batch take
// turns, so the cache misses of one overlap those of the others (the index is
// far larger than the caches); the narrowing takes no branch on the comparison
// (it would be mispredicted every other probe), and the two positions that can
// come next are fetched while a probe is compared.
// With kLogged, every probe position is also appended to the log (tests).
template <bool kLogged>
void Bisect(const HeaderIndexEntry* index, const BisectionTop& top, std::int64_t end_position, MsgLookup* lookups,
            std::size_t count, std::vector<std::int32_t>* log, std::uint64_t* probes) {
  // Positions are below 2^31, so sums of two fit in 32 unsigned bits.
  struct Bounds {
    std::uint32_t edge[2];  // low, high
    std::uint32_t previous;
  };
  std::array<Bounds, kMaxLookups> bounds;
  // The end test holds after a probe at or above this position.
  const auto end_from =
      static_cast<std::uint32_t>(std::min<std::int64_t>(end_position - 1, std::numeric_limits<std::int32_t>::max()));
  std::uint64_t made = 0;
  std::uint32_t going = 0;  // bit i: lookup i makes another probe
  const std::uint32_t first_below = (std::uint32_t{1} << top.levels) - 1;
  for (std::size_t i = 0; i < count; ++i) {
    // Down the first levels, where only a match ends a search.
    MsgLookup& lookup = lookups[i];
    std::uint32_t k = 0;
    bool found = false;
    for (int level = 0; level < top.levels; ++level) {
      const BisectionTop::Node node = top.nodes[k];
      ++made;
      if constexpr (kLogged) log->push_back(static_cast<std::int32_t>(node.position));
      if (node.number == lookup.wanted) {
        lookup.found = true;
        lookup.position = static_cast<std::int32_t>(node.position);
        lookup.number = node.number;
        lookup.addressee = index[node.position].addressee;
        found = true;
        break;
      }
      k = 2 * k + 1 + (lookup.wanted > node.number ? 1 : 0);
    }
    if (found) continue;
    const BisectionTop::Interval v = top.intervals[k - first_below];
    // The last probe above set the bound on this side; at the start it is 0.
    bounds[i] = Bounds{{v.low, v.high}, k % 2 == 1 ? v.high : v.low};
    going |= std::uint32_t{1} << i;
  }
  while (going != 0) {
    for (std::uint32_t turn = going; turn != 0; turn &= turn - 1) {
      const int i = std::countr_zero(turn);
      Bounds& b = bounds[static_cast<std::size_t>(i)];
      const std::int32_t wanted = lookups[i].wanted;
      const std::uint32_t low = b.edge[0], high = b.edge[1];
      const std::uint32_t at = (low + high) / 2;
      // A repeated probe is the last. The low bound reaches the high one only
      // by moving to the previous probe, so this also stops a search whose
      // bounds have met.
      const bool last = at == b.previous;
      b.previous = at;
      ++made;
      if constexpr (kLogged) log->push_back(static_cast<std::int32_t>(at));
#if defined(__GNUC__)
      __builtin_prefetch(index + (low + at) / 2);
      __builtin_prefetch(index + (at + high) / 2);
#endif
      const HeaderIndexEntry probed = index[at];
      const std::int32_t number = probed.number;
      // Unless the search narrows it ends here, so the bound it would move
      // can be moved anyway: which one is chosen by index, not by a branch.
      b.edge[wanted > number ? 0 : 1] = at;
      if ((number == wanted) | last | (at >= end_from)) {
        lookups[i].found = number == wanted;
        lookups[i].position = static_cast<std::int32_t>(at);
        lookups[i].number = number;
        lookups[i].addressee = probed.addressee;
        going &= ~(std::uint32_t{1} << i);
      }
    }
  }
  *probes += made;
}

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

void WriteConverting(Console& console, std::int32_t number) {
  // One line for every entry found: formatted without a string of its own.
  static constexpr std::string_view kPrefix = "Converting msg#";
  char line[48];
  kPrefix.copy(line, kPrefix.size());
  char* end = std::to_chars(line + kPrefix.size(), line + sizeof line - 2, number).ptr;
  *end++ = '\r';
  *end++ = '\n';
  Check(console.Write(std::string_view(line, static_cast<std::size_t>(end - line))), At(kConverting));
}

}  // namespace

void FindMsgs(MessageHeaderFile& msg, MsgLookup* lookups, std::size_t count) {
  if (count == 0) return;
  std::int64_t records = 0;
  Check(msg.Count(&records), At(kReadProbe));
  if (records == 0) {
    // The first probe reads position 0, and there is no whole header.
    std::int32_t number = 0;
    Check(msg.ProbeNumber(0, &number), At(kReadProbe));
  }
  std::vector<std::int32_t>* log = msg.probe_log();
  std::uint64_t probes = 0;
  for (std::size_t start = 0; start < count; start += kMaxLookups) {
    const std::size_t n = std::min(count - start, kMaxLookups);
    if (log) {
      Bisect<true>(msg.index(), msg.top(), msg.end_position(), lookups + start, n, log, &probes);
    } else {
      Bisect<false>(msg.index(), msg.top(), msg.end_position(), lookups + start, n, nullptr, &probes);
    }
  }
  msg.AddProbes(probes);
  // Two headers: the end test stops the search at the second one, so the first
  // is compared too, lest an entry be dropped for a message that is there,
  // whichever order the two stand in.
  if (records == 2 && msg.AtEndAfter(1)) {
    for (std::size_t i = 0; i < count; ++i) {
      MsgLookup& lookup = lookups[i];
      if (lookup.found || lookup.position != 1) continue;
      Check(msg.ProbeNumber(0, &lookup.number), At(kReadProbe));
      lookup.position = 0;
      lookup.addressee = msg.index()[0].addressee;
      lookup.found = lookup.number == lookup.wanted;
    }
  }
}

bool FINDMSG(MessageHeaderFile& msg, Console& console, std::int32_t wanted, FoundMsg* found) {
  MsgLookup lookup;
  lookup.wanted = wanted;
  FindMsgs(msg, &lookup, 1);
  if (!lookup.found) return false;
  WriteConverting(console, lookup.number);
  found->position = lookup.position;
  Check(msg.ForwardAddressee(lookup.position, lookup.addressee, &found->FWDTO), At(kReadFound));
  return true;
}

void CONVERTFWD(RecordFile& old_file, RecordFile& new_file, MessageHeaderFile& msg, Console& console) {
  // Entries are looked up a batch at a time. What is written, and where a
  // failure stops the run, stay as they would be entry by entry: a failed end
  // test or read waits until the entries before it are converted.
  std::array<MsgLookup, kMaxLookups> batch;
  for (;;) {
    std::size_t count = 0;
    int failure = 0;
    Location failed_at = 0;
    bool at_end = false;
    while (count < batch.size()) {
      if (int e = old_file.AtEnd(&at_end)) {
        failure = e;
        failed_at = At(kEndTest);
        break;
      }
      if (at_end) break;
      const std::uint8_t* entry = nullptr;
      if (int e = old_file.ReadInPlace(&entry)) {
        failure = e;
        failed_at = At(kReadEntry);
        break;
      }
      batch[count++].wanted = WantedNumber(entry);
    }
    FindMsgs(msg, batch.data(), count);
    for (std::size_t i = 0; i < count; ++i) {
      const MsgLookup& lookup = batch[i];
      if (!lookup.found) continue;
      WriteConverting(console, lookup.number);
      // FWDINDEX, then FWDTO with zeros behind its value.
      FWDREC::Image image{};
      PutI32(image.data(), lookup.position);
      if (lookup.addressee != kUnpacked) {
        UnpackInto(lookup.addressee, image.data() + 4);
      } else {
        STR6 to;
        Check(msg.ForwardAddressee(lookup.position, lookup.addressee, &to), At(kReadFound));
        to.Encode(image.data() + 4);
      }
      Check(new_file.Write(image.data()), At(kWriteEntry));
    }
    if (failure != 0) RaiseRuntimeError(failure, failed_at);
    if (at_end) return;
  }
}

const ToolInfo kFwdconvTool = {
    "fwdconv",
    "Usage: fwdconv [--force]\n"
    "Converts the forward queue files *.fwd of the current directory from the\n"
    "2.50 layout to the 2.80 layout, looking each message up in bbs.msg.\n"
    "Each old file is kept as <name>.OLD. Asks before it changes anything.\n"
    "It first checks that bbs.msg holds 2.80 headers and each queue 2.50 entries,\n"
    "and refuses (status 65) a file that clearly holds another layout, such as a\n"
    "bbs.msg that conv3 converted already; --force converts without that check.\n"
    "Status: 0 done or declined, 64 wrong arguments, 65 wrong layout or two queue\n"
    "names that differ only in case, 75 directory or file in use, 255 interrupted,\n"
    "else the number of the run-time error.\n",
    true,
};

namespace {

// The queues to convert: every regular "*.fwd" but the two that are none.
std::vector<std::string> QueuesOf(const DirListing& listing) {
  std::vector<std::string> queues;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (listing.is_directory(i)) continue;
    const std::string name(listing.name(i));
    if (EqualsIgnoreCase(name, "DEST.FWD") || EqualsIgnoreCase(name, "BBS.FWD")) continue;
    queues.push_back(name);
  }
  return queues;
}

// Two queues whose names differ only in case would share one ".NEW" and one
// ".OLD" name, and the second would be written over the first.
void RefuseCaseTwins(const std::vector<std::string>& queues) {
  for (std::size_t i = 0; i < queues.size(); ++i) {
    for (std::size_t j = i + 1; j < queues.size(); ++j) {
      if (EqualsIgnoreCase(FileStem(queues[i]), FileStem(queues[j]))) {
        Refuse(status::kWrongLayout, "the queue files " + queues[i] + " and " + queues[j] +
                                         " differ only in case, and would be converted into one file; "
                                         "nothing was changed. Merge or rename one of them first.");
      }
    }
  }
}

}  // namespace

int RunFwdconv(Platform& platform, const Params& params) {
  Console& console = *platform.console;
  FileSystem& fs = *platform.fs;
  RunReport report(kFwdconvTool.program);
  return RunProgram(console, &fs, report, [&]() -> int {
    ToolOptions options;
    if (const auto end = ParseToolOptions(console, params, kFwdconvTool, &options)) return *end;
    const auto run_lock = TakeRunLock(fs, At(kLockDirectory));
    Check(console.ClearScreen(), At(kQuestion));
    WriteLineNow(console, "This routine,will convert the fwd files from v2.50 and earlier,to", At(kQuestion));
    WriteLineNow(console, "v2.80 format.You must have the old BBS.MSG file in this new directory.", At(kQuestion));
    WriteLineNow(console, "Proceed or not ?(Y/N)", At(kQuestion));
    char key = 0;
    if (!console.ReadKey(&key) || UpperAscii(key) != 'Y') return 0;

    MessageHeaderFile msg;
    Check(msg.Open(fs, "bbs.msg"), At(kOpenHeaders), "bbs.msg");

    // The names given below end in ".NEW" and ".OLD", so this listing is the
    // whole set of queues to convert.
    DirListing listing;
    Check(fs.Find("*.fwd", 0, &listing), At(kFindQueues), "*.fwd");
    const std::vector<std::string> queues = QueuesOf(listing);
    RefuseCaseTwins(queues);
    if (!options.force) {
      GuardInput(fs, "bbs.msg", DataLayout::kMSGREC280,
                 {{DataLayout::kMSGREC,
                   "fwdconv looks messages up in 2.80 headers, so it runs before conv3. Put the 2.80 bbs.msg here"}},
                 kFwdconvTool.program, At(kCheckLayout));
      for (const std::string& name : queues) {
        GuardInput(fs, name, DataLayout::kFWDREC250, {{DataLayout::kFWDREC, "it has been converted already"}},
                   kFwdconvTool.program, At(kCheckLayout));
      }
    }

    // Every queue is locked against other programs, and its identity noted,
    // before the first is converted, so that a refusal changes nothing.
    std::vector<std::unique_ptr<File>> held(queues.size());
    std::vector<WatchedFile> watched(queues.size());
    for (std::size_t i = 0; i < queues.size(); ++i) {
      Check(fs.Open(queues[i], OpenMode::kReadWrite, &held[i]), At(kOpenQueue), queues[i]);
      WatchOldFile(fs, *held[i], queues[i], {}, &watched[i], At(kWatchQueue));
    }

    for (std::size_t i = 0; i < queues.size(); ++i) {
      const std::string& name = queues[i];
      const WatchedFile& old = watched[i];
      WriteLineNow(console, "Processing " + name, At(kProcessing));
      // The stem without the final extension only: "a.b.fwd" and "a.c.fwd" must
      // not share one ".NEW" file.
      const std::string stem(FileStem(name));
      const std::string new_name = stem + ".NEW";
      RecordFile old_file(FWDREC250::kSize);
      RecordFile new_file(FWDREC::kSize);
      report.SetState(name + " is unchanged; the queues before it are converted, as .NEW beside .OLD");
      Check(old_file.Open(fs, name), At(kOpenQueue), name);
      Check(new_file.Create(fs, new_name, OpenMode::kCreateFresh), At(kCreateNew), new_name);
      report.AddScratch(new_name);
      CONVERTFWD(old_file, new_file, msg, console);
      // The new queue is durable, with the old one's mode and owner, before
      // the old one gives up its name: a crash at any later moment leaves a
      // complete queue under ".OLD", ".NEW" or ".fwd".
      Check(new_file.AdoptPermissions(old.info), At(kSyncNew), new_name);
      Check(new_file.Sync(), At(kSyncNew), new_name);
      Check(new_file.Close(), At(kCloseNew), new_name);
      Check(old_file.Close(), At(kCloseQueue), name);
      report.Finished(new_name);
      {
        HeldInterrupts held(platform.interrupts);
        RenameWatched(fs, old, stem + ".OLD", {new_name}, kFwdconvTool.program, At(kRenameOld));
        Check(fs.SyncDirectory(""), At(kSyncDirectory), ".");
      }
      Check(held[i]->Close(), At(kCloseQueue), name);
    }
    Check(msg.Close(), At(kCloseHeaders), "bbs.msg");

    // Every ".new" file takes the queue extension, also one this run did not
    // make; from the first rename on, a stop waits for the last.
    report.SetState("every queue is converted; some are still named .NEW (run fwdconv again to rename them)");
    if (platform.interrupts) platform.interrupts->Hold();
    DirListing converted;
    Check(fs.Find("*.new", 0, &converted), At(kFindNew), "*.new");
    for (std::size_t i = 0; i < converted.size(); ++i) {
      if (converted.is_directory(i)) continue;
      const std::string name(converted.name(i));
      Check(fs.Rename(name, std::string(FileStem(name)) + ".fwd"), At(kRenameNew), name);
    }
    // Status 0 means every queue is converted on disk.
    Check(fs.SyncDirectory(""), At(kSyncDirectory), ".");
    WriteLineNow(console, "Conversion finished......", At(kFinished));
    return 0;
  });
}

}  // namespace bbs
