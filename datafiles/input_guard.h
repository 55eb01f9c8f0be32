// The layout guard of the converters: before a converter creates anything, it
// makes sure that each file it reads holds the layout it converts from, and
// refuses (65) a file that clearly holds another one, such as a file that was
// converted already or one that a later tool must read first. The judgement
// is JudgeInput's (layout_guess.h), the one bbsinspect shows.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/platform.h"
#include "datafiles/layout_guess.h"
#include "datafiles/layouts.h"

namespace bbs {

// What the converters' backups ("<name>.<kind>", common/tool.h) hold, by the
// kind in their names: the layout each tool converts from.
namespace backup_kinds {
inline constexpr std::string_view kConv3 = "v280";             // bbs.msg.v280, user.fil.v280
inline constexpr std::string_view kMsgdate = "v3-short-dates";  // bbs.msg.v3-short-dates
inline constexpr std::string_view kUserzip = "v3";              // user.fil.v3
}  // namespace backup_kinds

// "3.xx headers (MSGREC)".
std::string LayoutWords(const Layout& layout);

// What the sysop is told to do about a file that is refused.
struct GuardAdvice {
  const Layout* layout;       // a layout the file may be found to hold
  std::string_view advice;    // "it has been converted already"
};

// Refuses with 65 the file that `judgement` finds wrong, with one line that
// names it, what it holds and what to do.
void RefuseWrongLayout(std::string_view name, const Layout& input, const InputJudgement& judgement,
                       std::initializer_list<GuardAdvice> advice, std::string_view program);

// Judges the file and refuses it with 65, and one line that names the file, what it holds and what
// to do, when the file clearly does not hold `input`: "bbs.msg holds 3.xx
// headers (MSGREC): it has been converted already. Nothing was changed."
// A file it cannot open or read ends the run with that error at `where`,
// the converter's own opening of the file, as the converter would have.
void GuardInput(FileSystem& fs, std::string_view name, const Layout& input, std::initializer_list<GuardAdvice> advice,
                std::string_view program, Location where);
// The same for a file the run holds open already (it stays open).
void GuardInput(File& file, std::string_view name, const Layout& input, std::initializer_list<GuardAdvice> advice,
                std::string_view program, Location where);

// The forward queues of the current directory, sorted by name: every regular
// "*.fwd" but "DEST.FWD" and "BBS.FWD", which are none.
int FindForwardQueues(FileSystem& fs, std::vector<std::string>* queues);

// The queues among them that still hold 2.50 entries (by JudgeInput; empty
// ones hold none): what fwdconv must look up in the 2.80 "bbs.msg".
int FindUnconvertedQueues(FileSystem& fs, std::vector<std::string>* queues);

}  // namespace bbs
