// bbsinspect: tells which record layout a BBS data file holds, and shows its
// records. It only ever opens files for reading.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform.h"
#include "common/text.h"
#include "tools/bbsinspect/layouts.h"

namespace bbs {

namespace inspect {

// What one layout makes of a file.
struct LayoutResult {
  const Layout* layout = nullptr;
  std::uint64_t records = 0;  // whole records
  std::uint64_t tail = 0;     // bytes after them
  bool size_fits = false;     // no tail
  bool checked = false;       // the contents test ran over the whole records
  std::uint64_t bad_records = 0;
  std::string first_fault;
  bool contents_fit() const { return checked && bad_records == 0; }
};

enum class Choice {
  kOnly,       // the contents fit exactly one layout
  kByName,     // they fit several; the file name points to one of them
  kClosest,    // they fit none; this one has the fewest faulty records
  kUndecided,  // they fit several alike, or the file is empty
  kNone,       // no record of the file can be one of any layout
};

struct Verdict {
  Choice choice = Choice::kNone;
  int likely = -1;  // index into the results, or -1
};

// The choice among the results of all seven layouts, in AllLayouts() order.
Verdict Choose(const std::vector<LayoutResult>& results, std::string_view file_name);

}  // namespace inspect

int RunBbsinspect(Platform& platform, const Params& params);

// The usage text of --help.
extern const char* const kBbsinspectUsage;

}  // namespace bbs
