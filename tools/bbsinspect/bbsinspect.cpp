#include "tools/bbsinspect/bbsinspect.h"

#include <cstdio>
#include <memory>

#include "common/errors.h"
#include "tools/bbsinspect/record_reader.h"

namespace bbs {

const char* const kBbsinspectUsage =
    "Usage: bbsinspect [--dump] [--json] [--layout=NAME] FILE...\n"
    "Tells which record layout a BBS data file holds, from its size and its contents:\n"
    "message headers MSGREC280 (156 bytes) or MSGREC (162), user records USERREC280 (73),\n"
    "USERREC (96) or USER_REC (109), forward entries FWDREC250 (81) or FWDREC (11).\n"
    "It opens files for reading only and never writes.\n"
    "  --dump         also show every record, one a line, with the fields by name\n"
    "  --json         write JSON Lines instead of text\n"
    "  --layout=NAME  show the records by this layout, not by the most likely one";

namespace inspect {

namespace {

constexpr std::uint16_t kModule = 0x0B10;
constexpr Location kOpenForSize = At(kModule, 1);
constexpr Location kCloseForSize = At(kModule, 2);
constexpr Location kOpenScan = At(kModule, 3);
constexpr Location kReadScan = At(kModule, 4);
constexpr Location kCloseScan = At(kModule, 5);
constexpr Location kOpenDump = At(kModule, 6);
constexpr Location kReadDump = At(kModule, 7);
constexpr Location kCloseDump = At(kModule, 8);
constexpr Location kWrite = At(kModule, 9);

struct Options {
  bool dump = false;
  bool json = false;
  const Layout* layout = nullptr;
  std::vector<std::string> files;
};

std::string Plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string NameList(const std::vector<LayoutResult>& results, bool (*pick)(const LayoutResult&)) {
  std::string list;
  for (const LayoutResult& r : results) {
    if (!pick(r)) continue;
    if (!list.empty()) list += ", ";
    list += r.layout->name;
  }
  return list;
}

std::size_t Count(const std::vector<LayoutResult>& results, bool (*pick)(const LayoutResult&)) {
  std::size_t n = 0;
  for (const LayoutResult& r : results) n += pick(r) ? 1 : 0;
  return n;
}

bool SizeFits(const LayoutResult& r) { return r.size_fits; }
bool ContentsFit(const LayoutResult& r) { return r.contents_fit() && r.records > 0; }

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string RightAligned(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// The file as the report names it: control bytes and quotes escaped.
std::string Shown(std::string_view name) {
  std::string out;
  for (char c : name) {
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

class Inspector {
 public:
  Inspector(Platform& platform, const Options& options) : fs_(*platform.fs), console_(*platform.console), options_(options) {}

  void Inspect(const std::string& file) {
    std::uint64_t size = 0;
    {
      std::unique_ptr<File> f;
      Check(fs_.Open(file, OpenMode::kRead, &f), kOpenForSize);
      Check(f->Size(&size), kOpenForSize);
      Check(f->Close(), kCloseForSize);
    }
    std::vector<LayoutResult> results;
    bool any_fits = false;
    for (const Layout& layout : AllLayouts()) {
      LayoutResult r;
      r.layout = &layout;
      r.records = size / layout.record_size;
      r.tail = size % layout.record_size;
      r.size_fits = r.tail == 0;
      any_fits = any_fits || r.size_fits;
      results.push_back(std::move(r));
    }
    // Only the layouts that the size allows are read; when it allows none,
    // every layout's whole records are, to name the layout of a cut file.
    for (LayoutResult& r : results)
      if (r.size_fits || (!any_fits && r.records > 0)) Scan(file, &r);

    const Verdict verdict = Choose(results, file);
    if (options_.json) {
      WriteJsonSummary(file, size, results, verdict);
    } else {
      WriteTextReport(file, size, results, verdict);
    }

    const Layout* dump_layout = options_.layout;
    if (!dump_layout && verdict.likely >= 0) dump_layout = results[static_cast<std::size_t>(verdict.likely)].layout;
    if (options_.dump || options_.layout) {
      if (dump_layout) {
        Dump(file, *dump_layout);
      } else if (!options_.json) {
        Write("No layout to show the records by; name one with --layout=NAME.\n");
      }
    }
  }

  void Write(std::string_view text) { Check(console_.Write(text), kWrite); }

 private:
  void Scan(const std::string& file, LayoutResult* result) {
    RecordReader reader(result->layout->record_size);
    Check(reader.Open(fs_, file), kOpenScan);
    LayoutCheck check(*result->layout);
    std::vector<std::uint8_t> image(result->layout->record_size);
    std::vector<std::string> faults;
    while (!reader.AtLastWhole()) {
      Check(reader.Read(image.data()), kReadScan);
      faults.clear();
      check.Check(image.data(), &faults);
    }
    Check(reader.Close(), kCloseScan);
    result->checked = true;
    result->bad_records = check.bad_records();
    result->first_fault = check.first_fault();
  }

  void Dump(const std::string& file, const Layout& layout) {
    RecordReader reader(layout.record_size);
    Check(reader.Open(fs_, file), kOpenDump);
    LayoutCheck check(layout);
    std::vector<std::uint8_t> image(layout.record_size);
    std::vector<std::string> faults;
    if (!options_.json) {
      Write("\nRecords as " + std::string(layout.name) + " (" + std::string(layout.description) + ", " +
            std::to_string(layout.record_size) + " bytes):\n");
      Write(TableHeader(layout) + "\n");
    }
    std::uint64_t index = 0;
    while (!reader.AtLastWhole()) {
      Check(reader.Read(image.data()), kReadDump);
      faults.clear();
      check.Check(image.data(), &faults);
      Write((options_.json ? JsonRecord(layout, file, index, image.data(), faults)
                           : TableRow(layout, index, image.data(), faults)) +
            "\n");
      ++index;
    }
    const std::uint64_t offset = reader.byte_position();
    const std::uint64_t tail = reader.size() - offset;
    Check(reader.Close(), kCloseDump);
    if (tail == 0) return;
    if (options_.json) {
      Write("{\"file\":" + JsonString(file, true) + ",\"layout\":\"" + std::string(layout.name) +
            "\",\"tail\":" + std::to_string(tail) + ",\"offset\":" + std::to_string(offset) + "}\n");
    } else {
      Write("tail: " + Plural(tail, "byte", "bytes") + " at offset " + std::to_string(offset) +
            ", no whole record\n");
    }
  }

  static std::string RecordsText(const LayoutResult& r) {
    std::string text = RightAligned(std::to_string(r.records), 7) + (r.records == 1 ? " record " : " records");
    if (r.tail) text += " + " + Plural(r.tail, "byte", "bytes");
    return text;
  }

  static std::string ContentsText(const LayoutResult& r) {
    std::string text;
    if (!r.size_fits) text = "size does not fit";
    if (!r.checked) return text;
    if (!text.empty()) text += "; whole records: ";
    if (r.bad_records == 0) {
      text += r.records == 0 ? "fit (nothing to check)" : "contents fit";
    } else {
      text += "contents do not fit (" + std::to_string(r.bad_records) + " of " + Plural(r.records, "record", "records") +
              "; " + r.first_fault + ")";
    }
    return text;
  }

  void WriteTextReport(const std::string& file, std::uint64_t size, const std::vector<LayoutResult>& results,
                       const Verdict& verdict) {
    if (!first_report_) Write("\n");
    first_report_ = false;
    Write(Shown(file) + ": " + Plural(size, "byte", "bytes") + "\n");
    for (const LayoutResult& r : results) {
      Write("  " + Padded(std::string(r.layout->name), 12) + Padded(std::string(r.layout->description), 26) +
            RightAligned(std::to_string(r.layout->record_size), 3) + " bytes: " + Padded(RecordsText(r), 32) +
            ContentsText(r) + "\n");
    }
    const std::size_t fits = Count(results, SizeFits);
    if (size == 0) {
      Write("The file is empty: its size fits every layout, and no record tells them apart.\n");
    } else if (fits == 0) {
      Write("The size fits no layout: " + Plural(size, "byte is", "bytes are") +
            " no whole number of records of any of them.\n");
    } else if (fits == 1) {
      Write("The size fits one layout: " + NameList(results, SizeFits) + ".\n");
    } else {
      Write("The size fits " + std::to_string(fits) + " layouts: " + NameList(results, SizeFits) + ".\n");
    }

    if (verdict.likely < 0) {
      if (verdict.choice == Choice::kUndecided && size > 0) {
        Write("Most likely: cannot tell; the contents fit " + NameList(results, ContentsFit) + " alike.\n");
      } else if (size == 0) {
        Write("Most likely: cannot tell.\n");
      } else {
        Write("Most likely: none; no record of the file can be one of any layout.\n");
      }
      return;
    }
    const LayoutResult& r = results[static_cast<std::size_t>(verdict.likely)];
    std::string line = "Most likely: " + std::string(r.layout->name) + " (" + std::string(r.layout->description) +
                       ", " + std::to_string(r.layout->record_size) + " bytes), ";
    if (r.tail == 0) {
      line += Plural(r.records, "record", "records");
    } else {
      line += Plural(r.records, "whole record", "whole records") + " and a partial tail of " +
              Plural(r.tail, "byte", "bytes") + "; a converter reading it stops at the tail with error 100";
    }
    if (verdict.choice == Choice::kByName) {
      line += "; the contents fit " + NameList(results, ContentsFit) + ", the file name points to " +
              std::string(r.layout->name);
    } else if (verdict.choice == Choice::kClosest) {
      line += ", but its contents do not fit: " + std::to_string(r.bad_records) + " of " +
              Plural(r.records, "record", "records") + " faulty, the first at " + r.first_fault;
    }
    Write(line + ".\n");
    Write("Note: " + std::string(r.layout->note) + ".\n");
  }

  void WriteJsonSummary(const std::string& file, std::uint64_t size, const std::vector<LayoutResult>& results,
                        const Verdict& verdict) {
    std::string line = "{\"file\":" + JsonString(file, true) + ",\"size\":" + std::to_string(size) + ",\"layouts\":[";
    for (std::size_t i = 0; i < results.size(); ++i) {
      const LayoutResult& r = results[i];
      line += std::string(i ? "," : "") + "{\"layout\":\"" + std::string(r.layout->name) +
              "\",\"description\":" + JsonString(r.layout->description) +
              ",\"record_size\":" + std::to_string(r.layout->record_size) +
              ",\"records\":" + std::to_string(r.records) + ",\"tail\":" + std::to_string(r.tail) +
              ",\"size_fits\":" + (r.size_fits ? "true" : "false") + ",\"checked\":" + (r.checked ? "true" : "false");
      if (r.checked) {
        line += ",\"contents_fit\":" + std::string(r.bad_records == 0 ? "true" : "false") +
                ",\"bad_records\":" + std::to_string(r.bad_records) +
                ",\"first_fault\":" + (r.first_fault.empty() ? "null" : JsonString(r.first_fault));
      }
      line += "}";
    }
    static constexpr const char* kChoices[] = {"only", "by_name", "closest", "undecided", "none"};
    line += "],\"size_fits\":[";
    bool first = true;
    for (const LayoutResult& r : results) {
      if (!r.size_fits) continue;
      line += std::string(first ? "" : ",") + "\"" + std::string(r.layout->name) + "\"";
      first = false;
    }
    line += "],\"contents_fit\":[";
    first = true;
    for (const LayoutResult& r : results) {
      if (!ContentsFit(r)) continue;
      line += std::string(first ? "" : ",") + "\"" + std::string(r.layout->name) + "\"";
      first = false;
    }
    line += "],\"choice\":\"" + std::string(kChoices[static_cast<int>(verdict.choice)]) + "\",\"likely\":";
    if (verdict.likely < 0) {
      line += "null,\"note\":null";
    } else {
      const Layout& likely = *results[static_cast<std::size_t>(verdict.likely)].layout;
      line += "\"" + std::string(likely.name) + "\",\"note\":" + JsonString(likely.note);
    }
    Write(line + "}\n");
  }

  FileSystem& fs_;
  Console& console_;
  const Options& options_;
  bool first_report_ = true;
};

}  // namespace

Verdict Choose(const std::vector<LayoutResult>& results, std::string_view file_name) {
  Family named{};
  const bool has_name = FamilyOfName(file_name, &named);
  std::vector<int> fitting;
  for (std::size_t i = 0; i < results.size(); ++i)
    if (ContentsFit(results[i])) fitting.push_back(static_cast<int>(i));
  if (fitting.size() == 1) return {Choice::kOnly, fitting[0]};
  if (fitting.size() > 1) {
    int by_name = -1;
    int named_count = 0;
    for (int i : fitting) {
      if (has_name && results[static_cast<std::size_t>(i)].layout->family == named) {
        by_name = i;
        ++named_count;
      }
    }
    if (named_count == 1) return {Choice::kByName, by_name};
    return {Choice::kUndecided, -1};
  }
  bool empty = true;
  for (const LayoutResult& r : results) empty = empty && r.records == 0 && r.tail == 0;
  if (empty) return {Choice::kUndecided, -1};

  // No layout fits every record: the one with the smallest share of faulty
  // records, as long as some record fits it at all; the name breaks ties.
  int best = -1;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const LayoutResult& r = results[i];
    if (!r.checked || r.records == 0 || r.bad_records == r.records) continue;
    if (best < 0) {
      best = static_cast<int>(i);
      continue;
    }
    const LayoutResult& b = results[static_cast<std::size_t>(best)];
    const long double lhs = static_cast<long double>(r.bad_records) / static_cast<long double>(r.records);
    const long double rhs = static_cast<long double>(b.bad_records) / static_cast<long double>(b.records);
    const bool r_named = has_name && r.layout->family == named;
    const bool b_named = has_name && b.layout->family == named;
    if (lhs < rhs || (lhs == rhs && r_named && !b_named)) best = static_cast<int>(i);
  }
  if (best < 0) return {Choice::kNone, -1};
  return {Choice::kClosest, best};
}

}  // namespace inspect

int RunBbsinspect(Platform& platform, const Params& params) {
  using namespace inspect;
  return RunProgram(*platform.console, [&] {
    Options options;
    bool options_done = false;
    auto say = [&](std::string_view text) { Check(platform.console->Write(text), kWrite); };
    for (std::size_t i = 1; i <= params.count(); ++i) {
      const std::string arg(params[i]);
      if (!options_done && arg == "--") {
        options_done = true;
      } else if (!options_done && arg == "--dump") {
        options.dump = true;
      } else if (!options_done && arg == "--json") {
        options.json = true;
      } else if (!options_done && (arg == "--layout" || arg.rfind("--layout=", 0) == 0)) {
        std::string name;
        if (arg == "--layout") {
          if (i == params.count()) {
            say("--layout needs a layout name.\n");
            return 0;
          }
          name = std::string(params[++i]);
        } else {
          name = arg.substr(9);
        }
        options.layout = FindLayout(name);
        if (!options.layout) {
          std::string names;
          for (const Layout& l : AllLayouts()) names += (names.empty() ? "" : ", ") + std::string(l.name);
          say("No layout is named " + Shown(name) + "; the layouts are " + names + ".\n");
          return 0;
        }
      } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
        say("Unknown option " + Shown(arg) + ".\n" + std::string(kBbsinspectUsage) + "\n");
        return 0;
      } else {
        options.files.push_back(arg);
      }
    }
    if (options.files.empty()) {
      say(std::string(kBbsinspectUsage) + "\n");
      return 0;
    }
    Inspector inspector(platform, options);
    for (const std::string& file : options.files) inspector.Inspect(file);
    return 0;
  });
}

}  // namespace bbs
