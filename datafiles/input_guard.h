// The layout guard of the converters: before a converter creates anything, it
// makes sure that each file it reads holds the layout it converts from, and
// refuses (65) a file that clearly holds another one, such as a file that was
// converted already or one that a later tool must read first.
#pragma once

#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/platform.h"

namespace bbs {

enum class DataLayout { kMSGREC280, kMSGREC, kUSERREC280, kUSERREC, kUSER_REC, kFWDREC250, kFWDREC };

// "3.xx headers (MSGREC)".
std::string LayoutWords(DataLayout layout);

struct LayoutVerdict {
  bool refuse = false;           // strong evidence that the file is not the input layout
  bool found_known = false;      // ...because it clearly holds `found`
  DataLayout found = DataLayout::kMSGREC;
  std::string reason;            // "holds 3.xx headers (MSGREC)"
};

// Weighs the file's size and records; 0, or the error of opening or reading it.
int JudgeLayout(FileSystem& fs, std::string_view name, DataLayout input, LayoutVerdict* verdict);

// What the sysop is told to do about a file that is refused.
struct GuardAdvice {
  DataLayout layout;          // a layout the file may be found to hold
  std::string_view advice;    // "it has been converted already"
};

// Refuses with 65 the file that `verdict` finds wrong, with one line that
// names it, what it holds and what to do.
void RefuseWrongLayout(std::string_view name, DataLayout input, const LayoutVerdict& verdict,
                       std::initializer_list<GuardAdvice> advice, std::string_view program);

// Judges the file and refuses it with 65, and one line that names the file, what it holds and what
// to do, when the file clearly does not hold `input`: "bbs.msg holds 3.xx
// headers (MSGREC): it has been converted already. Nothing was changed."
// A file it cannot open or read ends the run with that error at `where`,
// the converter's own opening of the file, as the converter would have.
void GuardInput(FileSystem& fs, std::string_view name, DataLayout input, std::initializer_list<GuardAdvice> advice,
                std::string_view program, Location where);

}  // namespace bbs
