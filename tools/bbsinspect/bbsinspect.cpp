// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "tools/bbsinspect/bbsinspect.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "datafiles/layout_guess.h"
#include "tools/bbsinspect/directory_report.h"
#include "tools/bbsinspect/record_reader.h"
#include "tools/bbsinspect/record_view.h"

namespace bbs {

// Works out which record layout each named file could hold and reports it as text or as one JSON
// line, then shows the records if asked. RunBbsinspect parses every argument before it touches a
// file, then hands the files in order to one Inspector. For each file the Inspector reads all
// layouts in one pass, weighs those that the name allows, asks the guards with the full set, and
// writes the report. A record dump reads the file again by a single layout. A failed file does not
// stop the run; the first error becomes the exit status.
const char* const kBbsinspectUsage =
    "Usage: bbsinspect [--dump] [--json] [--layout=NAME] FILE...\n"
    "       bbsinspect DIR\n"
    "Tells which record layout a BBS data file holds, from its size and contents:\n"
    "message headers MSGREC280 (156 bytes) or MSGREC (162), user records\n"
    "USERREC280 (73), USERREC (96) or USER_REC (109), forward entries FWDREC250 (81)\n"
    "or FWDREC (11). A name such as bbs.msg, user.fil or *.fwd limits the verdict\n"
    "to that file's layouts, and for the converters' input files it tells whether\n"
    "their guard would refuse it. It opens files for reading only and never writes.\n"
    "A directory, such as ., gets each data file's layout and backups, then the\n"
    "steps of the upgrade still to run there, in order, each with its reason.\n"
    "  --dump         also show every record, with the fields by name\n"
    "  --json         write JSON Lines instead of text\n"
    "  --layout=NAME  show the records by this layout, not by the most likely one\n"
    "Exit status: 0 when every file was inspected, 64 for a usage error, else the\n"
    "DOS error of the first file that could not be read (2 not found, 5 access\n"
    "denied, ...).";

namespace inspect {

namespace {

constexpr std::uint16_t kModule = 0x0B10;
// The location passed along with each checked write or flush of the console, so that a failed
// output is reported from one place.
constexpr Location kWrite = At(kModule, 9);


// Filled once by RunBbsinspect and then only read. A null layout means that the most likely one is
// used for a dump; a set one also turns the dump on without --dump. The files keep the order of
// the arguments.
struct Options {
  bool dump = false;
  bool json = false;
  const Layout* layout = nullptr;
  std::vector<std::string> files;
};

// What a name says a file is, for the report.
std::string_view FamilyNoun(Family family) {
  switch (family) {
    case Family::kMessage:
      return "a message header file";
    case Family::kUser:
      return "a user file";
    case Family::kForward:
      // Leaves the switch for the return below. With no default label, a compiler that warns of
      // unhandled enumerators can still point at a family added later.
      break;
  }
  return "a forward queue file";
}

// Which suite program reads a layout. Whether one refuses a file is for its
// guard to say, file by file (the "Guard of" lines).
std::string_view NoteFor(const Layout& layout) {
  // Layouts are told apart by address, not by name, so the reference must be to the object in
  // layouts:: itself. A copy would match none of these and get the last line, which is meant for
  // FWDREC.
  if (&layout == &layouts::kMSGREC280) return "read by fwdconv (for its lookups) and by conv3, which converts it to MSGREC";
  if (&layout == &layouts::kMSGREC) return "read by msgdate";
  if (&layout == &layouts::kUSERREC280) return "read by conv3, which converts it to USERREC";
  if (&layout == &layouts::kUSERREC) return "read by userzip, which converts it to USER_REC";
  if (&layout == &layouts::kUSER_REC) return "the newest layout; no converter reads it";
  if (&layout == &layouts::kFWDREC250) return "read by fwdconv, which converts it to FWDREC";
  return "the converted layout; no converter reads it";
}

// The converters that read a file of this name, and the layout each reads it as.
struct GuardOf {
  std::string_view tools;
  const Layout* input;
};
// The order of the entries is the order of the guard lines in the report. A name that no converter
// looks for gives an empty list, and so no guard line.
std::vector<GuardOf> GuardsOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // Only the last part of the path counts, in upper case: "old/bbs.msg" is matched as BBS.MSG and
  // gets two guards, as two layouts are read under that name.
  const std::string name = UpperAscii(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (name == "BBS.MSG") return {{"conv3 and fwdconv", &layouts::kMSGREC280}, {"msgdate", &layouts::kMSGREC}};
  if (name == "USER.FIL") return {{"conv3", &layouts::kUSERREC280}, {"userzip", &layouts::kUSERREC}};
  // DEST.FWD and BBS.FWD would match the mask too, so they are ruled out before it is tried.
  if (name != "DEST.FWD" && name != "BBS.FWD" && MatchesMask("*.FWD", name)) return {{"fwdconv", &layouts::kFWDREC250}};
  return {};
}

// A DOS error in words, for the line on standard error.
std::string Reason(int code) {
  std::string words;
  switch (code) {
    case err::kFileNotFound:
      words = "no such file";
      break;
    case err::kPathNotFound:
      words = "no such directory";
      break;
    case err::kAccessDenied:
      words = "access denied";
      break;
    case err::kDiskRead:
      words = "read error";
      break;
    case err::kNotReady:
      words = "drive not ready";
      break;
    default:
      // An error without words of its own still shows its number, which is appended below in every
      // case.
      words = "failed";
      break;
  }
  return words + " (DOS error " + std::to_string(code) + ")";
}

// Zero takes the plural. The words may carry a verb with them: 4217 with "byte is" and "bytes are"
// gives "4217 bytes are".
std::string Plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// A text that is already as wide or wider is returned whole, never cut, so a long name pushes its
// row to the right instead of losing letters. The width is counted in bytes.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string RightAligned(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// The file as the report names it: control bytes escaped.
std::string Shown(std::string_view name) {
  std::string out;
  for (char c : name) {
    // Plain char may be signed; without the cast a byte such as 0xE4 would be negative, pass the
    // test for less than 0x20 and be escaped. Bytes from 0x80 up are kept as they are.
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// Keeps the order of the readings and gives an empty string when none is picked. The filter is a
// plain function pointer, so a lambda passed here must not capture anything.
std::string NameList(const std::vector<LayoutReading>& readings, bool (*pick)(const LayoutReading&)) {
  std::string list;
  for (const LayoutReading& r : readings) {
    if (!pick(r)) continue;
    if (!list.empty()) list += ", ";
    list += r.layout->name;
  }
  return list;
}

std::size_t Count(const std::vector<LayoutReading>& readings, bool (*pick)(const LayoutReading&)) {
  std::size_t n = 0;
  for (const LayoutReading& r : readings) n += pick(r) ? 1 : 0;
  return n;
}

// These two wrap member functions as plain functions, the form that NameList, Count and the JSON
// name lists take.
bool SizeFits(const LayoutReading& r) { return r.size_fits(); }
bool ReadsAsIt(const LayoutReading& r) { return r.ReadsWell(); }

std::string FirstFault(const LayoutReading& r) {
  return "record " + std::to_string(r.first_fault_record) + ": " + r.first_fault;
}

// Why a reading falls short: its first fault, or, with none, too little to read.
std::string ShortOf(const LayoutReading& r) {
  if (r.faulty > 0 && !r.first_fault.empty()) {
    return std::to_string(r.faulty) + " of " + Plural(r.read, "record", "records") +
           " read are faulty, the first at " + FirstFault(r);
  }
  return "none of " + Plural(r.read, "record", "records") + " read is faulty, but too few hold a text or a value";
}

// "fits (all 26 read, none faulty)", "does not fit (27 of 2000 read, 27 faulty, the first at record 1: ...)".
std::string ContentsText(const LayoutReading& r) {
  if (r.read == 0) return "no whole record to read";
  // The two tests are not opposites: a reading that passes neither is called doubtful.
  std::string text = r.ReadsWell() ? "fits" : r.ReadsBadly() ? "does not fit" : "doubtful";
  text += r.read == r.records ? " (all " + std::to_string(r.read) + " read, "
                              : " (" + std::to_string(r.read) + " of " + std::to_string(r.records) + " read, ";
  if (r.faulty == 0 || r.first_fault.empty()) return text + "none faulty)";
  return text + std::to_string(r.faulty) + " faulty, the first at " + FirstFault(r) + ")";
}

// The name is quoted without escaping, which holds as long as layout names have no quote or
// backslash. A null pointer becomes the JSON value null.
std::string JsonName(const Layout* layout) {
  return layout ? "\"" + std::string(layout->name) + "\"" : std::string("null");
}

// Ties a guard to its judgement on the file at hand. Both reports take the list as it is, so text
// and JSON cannot disagree about a guard.
struct GuardVerdict {
  GuardOf of;
  InputJudgement judgement;
};

// Keeps references to the file system, the console, the options and the error sink, so all of them
// must outlive it. One object serves the whole run, because the blank line between reports depends
// on what was written before.
class Inspector {
 public:
  Inspector(Platform& platform, const Options& options, const ErrorLines& errors)
      : fs_(*platform.fs), console_(*platform.console), options_(options), errors_(errors) {
    // 80 columns, or the terminal's width; one less, so that no terminal
    // wraps a full line at its last column.
    const int columns = console_.OutputColumns();
    // An unknown width counts as 80 and a narrow one is raised to 40. So 132 columns give a limit
    // of 131, 20 give 39, and 0 gives 79.
    limit_ = static_cast<std::size_t>(columns > 0 ? std::max(columns, 40) : 80) - 1;
  }

  // 0, or the DOS error that kept the file from being read (reported on
  // standard error); the report of a file that failed is not written.
  int Inspect(const std::string& file) {
    // Holds a real value only when named is true; that is why the reports get a null pointer
    // otherwise.
    Family family{};
    const bool named = FamilyOfName(file, &family);
    const std::span<const Layout* const> candidates = named ? FamilyLayouts(family) : AllLayouts();
    // Every layout is read, in one read, as the guard reads it; the report
    // shows those the name allows.
    std::vector<LayoutReading> all;
    // Returns before anything is written, so a file that fails here leaves only its line on
    // standard error.
    if (const int e = ReadLayouts(fs_, file, AllLayouts(), &all)) return Failed(file, e);
    std::vector<LayoutReading> readings;
    // The readings keep the order of AllLayouts. From here on verdict.likely is an index into this
    // shorter list; used on the full list it could pick another layout.
    for (const LayoutReading& r : all)
      if (std::find(candidates.begin(), candidates.end(), r.layout) != candidates.end()) readings.push_back(r);

    const Verdict verdict = Weigh(readings);
    std::vector<GuardVerdict> guards;
    // The guards get the full list, not the one narrowed by name, so a file can be judged as
    // holding a layout that its name does not suggest.
    for (const GuardOf& g : GuardsOf(file)) guards.push_back({g, Judge(all, *g.input)});
    if (options_.json) {
      WriteJsonSummary(file, named ? &family : nullptr, readings, verdict, guards);
    } else {
      WriteTextReport(file, named ? &family : nullptr, readings, verdict, guards);
    }

    const Layout* dump_layout = options_.layout;
    // A layout given by the user wins over the verdict, even where its records read badly. With
    // neither, as for an empty file, there is nothing to dump by.
    if (!dump_layout && verdict.likely >= 0) dump_layout = readings[static_cast<std::size_t>(verdict.likely)].layout;
    if (options_.dump || options_.layout) {
      if (dump_layout) return Dump(file, *dump_layout);
      // In JSON no line is added, as the summary already has a null "likely". Having no layout to
      // show is not an error; the status stays 0.
      if (!options_.json) Write("No layout to show the records by; name one with --layout=NAME.\n");
    }
    return 0;
  }

  // Text lines fitted to the screen: a longer one goes on at a blank, on a
  // line indented two more than it. JSON lines are written whole.
  void Write(std::string_view text) {
    // A break put into a JSON line would split one object over two lines.
    if (options_.json) return Put(text);
    std::string fitted;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      const bool ended = end != std::string_view::npos;
      if (!ended) end = text.size();
      const std::string_view line = text.substr(start, end - start);
      // The continuation indent comes from the line's own: a line that starts with two blanks goes
      // on at column four. For a blank line the search gives npos, and min() turns that into the
      // line's length.
      fitted += Fitted(line, limit_, std::min(line.find_first_not_of(' '), line.size()) + 2);
      if (ended) fitted += '\n';
      // After a last line without a line end this steps past the size, which ends the loop; no
      // line end is added to such a line.
      start = end + 1;
    }
    Put(fitted);
  }

 private:
  void Put(std::string_view text) { Check(console_.Write(console_.Displayable(text)), kWrite); }

  int Failed(const std::string& file, int code) {
    std::string why = Reason(code);
    // The extra search is made only on access denied, the error that opening a directory gives.
    // The words replace the number too, but the caller still gets the code.
    if (code == err::kAccessDenied && IsDirectory(file)) why = "is a directory";
    Check(console_.Flush(), kWrite);  // what came before it shows first
    errors_("bbsinspect: " + Shown(file) + ": " + why);
    return code;
  }

  // A search inside the name works only when it names a directory; the
  // mask is one name, so the search lists next to nothing.
  bool IsDirectory(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    DirListing listing;
    // Only the result code matters; what the search lists is thrown away.
    return fs_.Find(path + "/-", 0, &listing) == 0;
  }

  // A second pass over the file, one whole record at a time into a single buffer, so memory use
  // does not grow with the number of records. A failed read ends the dump and returns its error
  // after the records already written.
  int Dump(const std::string& file, const Layout& layout) {
    RecordReader reader(layout.record_size);
    if (const int e = reader.Open(fs_, file)) return Failed(file, e);
    RecordCheck check(layout);
    std::vector<std::uint8_t> image(layout.record_size);
    std::vector<FieldFault> faults;
    std::vector<std::string> texts;
    // A table where it fits the screen, else a block of fields a record.
    const std::string header = TableHeader(layout);
    // The header alone decides between table and blocks, once for the whole file. It is measured
    // in display columns, not in bytes.
    const bool table = DisplayWidth(header) <= limit_;
    if (!options_.json) {
      Write("\nRecords as " + std::string(layout.name) + " (" + std::string(layout.record_kind) + ", " +
            std::to_string(layout.record_size) + " bytes):\n");
      if (table) Write(header + "\n");
    }
    std::uint64_t index = 0;
    while (!reader.AtLastWhole()) {
      if (const int e = reader.Read(image.data())) return Failed(file, e);
      faults.clear();
      check.Check(image.data(), &faults);
      // Both lists are reused from record to record. Without the clearing, one record's faults
      // would be shown again under the next.
      texts.clear();
      for (const FieldFault& f : faults) texts.push_back(FaultText(f));
      std::string line;
      if (options_.json) {
        line = JsonRecord(layout, file, index, image.data(), texts);
      } else {
        if (table) line = TableRow(layout, index, image.data(), texts);
        // A single row can still be too wide, for instance through its fault texts. Only that
        // record is then shown as a block, and the next may be a table row again.
        if (!table || DisplayWidth(line) > limit_) line = RecordBlock(layout, index, image.data(), texts, limit_);
      }
      Write(line + "\n");
      ++index;
    }
    // The loop stops after the last whole record, so what lies behind this position is the tail. A
    // file of 4217 bytes read as 162-byte records stops at 26 x 162 = 4212 and leaves 5.
    const std::uint64_t offset = reader.byte_position();
    const std::uint64_t tail = reader.size() - offset;
    reader.Close();
    if (tail == 0) return 0;
    if (options_.json) {
      Write("{\"file\":" + JsonString(file, true) + ",\"layout\":\"" + std::string(layout.name) +
            "\",\"tail\":" + std::to_string(tail) + ",\"offset\":" + std::to_string(offset) + "}\n");
    } else {
      Write("tail: " + Plural(tail, "byte", "bytes") + " at offset " + std::to_string(offset) + ", no whole record\n");
    }
    return 0;
  }

  // The count is set to seven columns so that the rows line up: 26 records and a tail of 5 give "
  // 26 records + 5 bytes".
  static std::string RecordsText(const LayoutReading& r) {
    std::string text = RightAligned(std::to_string(r.records), 7) + (r.records == 1 ? " record " : " records");
    if (r.tail) text += " + " + Plural(r.tail, "byte", "bytes");
    return text;
  }

  void WriteTextReport(const std::string& file, const Family* family, const std::vector<LayoutReading>& readings,
                       const Verdict& verdict, const std::vector<GuardVerdict>& guards) {
    if (!first_report_) Write("\n");
    first_report_ = false;
    // Needs at least one reading; the file's size is taken from the first.
    const std::uint64_t size = readings.front().size;
    Write(Shown(file) + ": " + Plural(size, "byte", "bytes") + "\n");
    for (const LayoutReading& r : readings) {
      const std::string head = "  " + Padded(std::string(r.layout->name), 12) +
                               Padded(std::string(r.layout->record_kind), 26) +
                               RightAligned(std::to_string(r.layout->record_size), 3) + " bytes: " + RecordsText(r);
      // The contents start at column 83, so at the usual limit of 79 no row fits on one line and
      // they go below. Only a wider terminal gets the one-line form.
      const std::string row = Padded(head, 83) + ContentsText(r);
      // Where the row is wider than the screen, what the records gave goes
      // below, under the description.
      if (DisplayWidth(row) <= limit_) {
        Write(row + "\n");
      } else {
        // The indent of 14 is the two leading blanks plus the 12 of the name column. The text is
        // folded here because Write would indent its continuation lines by 16.
        Write(head + "\n" + Fitted(std::string(14, ' ') + ContentsText(r), limit_, 14) + "\n");
      }
    }
    if (family) {
      Write("The name says " + std::string(FamilyNoun(*family)) +
            ": only its layouts are weighed here; a guard weighs all seven.\n");
    }
    const std::size_t fits = Count(readings, SizeFits);
    const std::string of_them = readings.size() == 1 ? "" : readings.size() == 2 ? " of either" : " of any of them";
    // Tested first, because zero is a whole number of records of any size and would otherwise be
    // reported as fitting all the layouts.
    if (size == 0) {
      Write("The file is empty: its size fits every layout, and no record tells them apart.\n");
    } else if (fits == 0) {
      Write("The size fits no layout: " + Plural(size, "byte is", "bytes are") + " no whole number of records" +
            of_them + ".\n");
    } else if (fits == 1) {
      Write("The size fits one layout: " + NameList(readings, SizeFits) + ".\n");
    } else {
      Write("The size fits " + std::to_string(fits) + " layouts: " + NameList(readings, SizeFits) + ".\n");
    }

    if (verdict.likely < 0) {
      if (size == 0) {
        Write("Most likely: cannot tell.\n");
      } else if (verdict.choice == Verdict::kUndecided) {
        Write("Most likely: cannot tell; the records read as " + NameList(readings, ReadsAsIt) + " alike.\n");
      } else {
        Write("Most likely: none; no record reads as " + std::string(readings.size() == 1 ? "it" : "any of them") +
              ".\n");
      }
    } else {
      // A reference into the list, not a copy; the loop below skips this reading by comparing
      // addresses.
      const LayoutReading& r = readings[static_cast<std::size_t>(verdict.likely)];
      std::string line = "Most likely: " + std::string(r.layout->name) + " (" + std::string(r.layout->record_kind) +
                         ", " + std::to_string(r.layout->record_size) + " bytes), ";
      if (r.tail == 0) {
        line += Plural(r.records, "record", "records");
      } else {
        line += Plural(r.records, "whole record", "whole records") + " and a partial tail of " +
                Plural(r.tail, "byte", "bytes") + "; a converter reading it stops at the tail with error 100";
      }
      // Only two choices add to the line: with kBest other layouts read well too and are named,
      // with kClosest the chosen one does not read well and the reason follows. A sole match gets
      // no addition.
      if (verdict.choice == Verdict::kBest) {
        line += "; the records also read as ";
        bool first = true;
        for (const LayoutReading& o : readings) {
          if (&o == &r || !o.ReadsWell()) continue;
          line += (first ? "" : ", ") + std::string(o.layout->name);
          first = false;
        }
        line += ", less well";
      } else if (verdict.choice == Verdict::kClosest) {
        line += ", but its records do not read as it: " + ShortOf(r);
      }
      Write(line + ".\n");
      Write("Note: " + std::string(NoteFor(*r.layout)) + ".\n");
    }
    for (const GuardVerdict& g : guards) {
      std::string line = "Guard of " + std::string(g.of.tools) + " (reads " + std::string(g.of.input->name) + "): ";
      if (g.judgement.refuse) {
        // The reason is a phrase that goes on from the file name, as in "bbs.msg holds 3.xx
        // headers (MSGREC)".
        line += "refuses it, " + Shown(file) + " " + g.judgement.reason;
      } else {
        line += "converts it";
        // Said when the verdict above names another layout, so that the two lines agree.
        if (verdict.likely >= 0 && readings[static_cast<std::size_t>(verdict.likely)].layout != g.of.input)
          line += ": its records do not read clearly worse as " + std::string(g.of.input->name);
      }
      Write(line + ".\n");
    }
  }

  void WriteJsonSummary(const std::string& file, const Family* family, const std::vector<LayoutReading>& readings,
                        const Verdict& verdict, const std::vector<GuardVerdict>& guards) {
    // Indexed by the value of the enumerator, so the order here must follow that of Family. A new
    // family needs its word added in the same place.
    static constexpr const char* kFamilies[] = {"message", "user", "forward"};
    std::string line = "{\"file\":" + JsonString(file, true) + ",\"size\":" + std::to_string(readings.front().size) +
                       ",\"family\":" +
                       (family ? "\"" + std::string(kFamilies[static_cast<int>(*family)]) + "\"" : "null") +
                       ",\"layouts\":[";
    for (std::size_t i = 0; i < readings.size(); ++i) {
      const LayoutReading& r = readings[i];
      char quality[32];
      // With no record read, Quality() is not called. The 0.000 is only a filler for the buffer,
      // and the field is written as null.
      std::snprintf(quality, sizeof quality, "%.3f", r.read ? r.Quality() : 0.0);
      line += std::string(i ? "," : "") + "{\"layout\":" + JsonName(r.layout) +
              ",\"description\":" + JsonString(r.layout->record_kind) +
              ",\"record_size\":" + std::to_string(r.layout->record_size) +
              ",\"records\":" + std::to_string(r.records) + ",\"tail\":" + std::to_string(r.tail) +
              ",\"size_fits\":" + (r.size_fits() ? "true" : "false") + ",\"read\":" + std::to_string(r.read) +
              ",\"faulty\":" + std::to_string(r.faulty) + ",\"fits\":" + (r.ReadsWell() ? "true" : "false") +
              ",\"against\":" + (r.ReadsBadly() ? "true" : "false") + ",\"quality\":" + (r.read ? quality : "null") +
              ",\"first_fault\":" + (r.first_fault.empty() ? "null" : JsonString(FirstFault(r))) + "}";
    }
    // Gives a JSON array of the names picked, "[]" when there are none.
    auto names = [&](bool (*pick)(const LayoutReading&)) {
      std::string list = "[";
      bool first = true;
      for (const LayoutReading& r : readings) {
        if (!pick(r)) continue;
        list += std::string(first ? "" : ",") + JsonName(r.layout);
        first = false;
      }
      return list + "]";
    };
    // Indexed by verdict.choice, so the order must stay that of the enumerators in Verdict.
    static constexpr const char* kChoices[] = {"only", "best", "closest", "undecided", "none"};
    // The two lists answer different questions: a file of 4212 bytes fits 156, 162 and 81 by size,
    // while its contents may read well as only one of them.
    line += "],\"size_fits\":" + names(SizeFits) + ",\"contents_fit\":" + names(ReadsAsIt) + ",\"choice\":\"" +
            kChoices[static_cast<int>(verdict.choice)] + "\",\"likely\":";
    if (verdict.likely < 0) {
      line += "null,\"note\":null";
    } else {
      const Layout& likely = *readings[static_cast<std::size_t>(verdict.likely)].layout;
      line += JsonName(&likely) + ",\"note\":" + JsonString(NoteFor(likely));
    }
    line += ",\"guards\":[";
    for (std::size_t i = 0; i < guards.size(); ++i) {
      const GuardVerdict& g = guards[i];
      line += std::string(i ? "," : "") + "{\"tools\":" + JsonString(g.of.tools) + ",\"input\":" +
              JsonName(g.of.input) + ",\"refuse\":" + (g.judgement.refuse ? "true" : "false") +
              ",\"found\":" + JsonName(g.judgement.found) + ",\"reason\":" +
              (g.judgement.refuse ? JsonString(g.judgement.reason) : "null") + "}";
    }
    // The whole object goes out in one call with its line end, one line for each file.
    Write(line + "]}\n");
  }

  FileSystem& fs_;
  Console& console_;
  const Options& options_;
  const ErrorLines& errors_;
  bool first_report_ = true;
  std::size_t limit_ = 79;  // columns a text line may take
};

}  // namespace

}  // namespace inspect

int RunBbsinspect(Platform& platform, const Params& params, const ErrorLines& errors) {
  using namespace inspect;
  return RunProgram(*platform.console, [&] {
    auto usage_error = [&](const std::string& what) {
      errors("bbsinspect: " + what);
      errors(kBbsinspectUsage);
      return status::kUsage;
    };
    // With no arguments the usage text goes to standard error without a complaint before it; asked
    // for with -h it goes to standard output with status 0.
    if (params.count() == 0) {
      errors(kBbsinspectUsage);
      return status::kUsage;
    }
    // Taken as a request for help only when it stands alone. Next to other arguments it reaches
    // the test for unknown options below.
    if (params.count() == 1 && params[1] == "-h") {
      Check(platform.console->Write(std::string(kBbsinspectUsage) + "\n"), kWrite);
      return 0;
    }
    Options options;
    // Set by "--", after which every argument is a file name, so "-- --dump" inspects a file
    // called --dump.
    bool options_done = false;
    // Parameters count from 1, so the last index is count() itself.
    for (std::size_t i = 1; i <= params.count(); ++i) {
      const std::string arg(params[i]);
      if (!options_done && arg == "--") {
        options_done = true;
      } else if (!options_done && arg == "--dump") {
        options.dump = true;
      } else if (!options_done && arg == "--json") {
        options.json = true;
      } else if (!options_done && (arg == "--layout" || arg.rfind("--layout=", 0) == 0)) {
        // Takes both "--layout NAME" and "--layout=NAME"; rfind with position 0 tests for the
        // prefix only. If the option is repeated, the last one counts.
        std::string name;
        if (arg == "--layout") {
          if (i == params.count()) return usage_error("--layout needs a layout name");
          // Steps over the name, so that the loop does not take it for a file. It is taken
          // whatever it looks like, even with a leading dash.
          name = std::string(params[++i]);
        } else {
          name = arg.substr(9);
        }
        options.layout = FindLayout(name);
        if (!options.layout) {
          std::string names;
          for (const Layout* l : AllLayouts()) names += (names.empty() ? "" : ", ") + std::string(l->name);
          return usage_error("no layout is named " + Shown(name) + "; the layouts are " + names);
        }
      } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
        // A lone "-" does not come here, as it is only one character long; it is kept as a file
        // name.
        return usage_error("unknown option " + Shown(arg));
      } else {
        options.files.push_back(arg);
      }
    }
    // The last of the usage checks, all made before any file is opened, so a usage error leaves
    // standard output empty.
    if (options.files.empty()) return usage_error("no file named");
    Inspector inspector(platform, options, errors);
    // Keeps the first error and no later one: a missing file (2) followed by good files still ends
    // in 2.
    int status = 0;
    for (const std::string& file : options.files) {
      // A directory gets the upgrade report; in JSON or with records to show,
      // it stays a file that cannot be read.
      if (!options.json && !options.dump && !options.layout && NamesDirectory(*platform.fs, file)) {
        // The report is built whole before it is written, so a directory that fails on the way
        // shows only the error line.
        std::string report;
        const int e = DirectoryReport(*platform.fs, file, &report);
        if (e != 0) {
          errors("bbsinspect: " + file + ": a file there could not be read (DOS error " + std::to_string(e) + ")");
          if (status == 0) status = e;
          continue;
        }
        // Goes through the Inspector so that its lines are folded to the screen like those of a
        // file report.
        inspector.Write(report);
        continue;
      }
      const int e = inspector.Inspect(file);
      if (status == 0) status = e;
    }
    return status;
  });
}

}  // namespace bbs
