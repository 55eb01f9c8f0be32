// dirinfo: answers a request for general directory information. Reads the
// request "DIRQRY.IN" in the working directory, deletes it, and writes the
// reply message "DIRQRY.OUT" that lists the Ascii and the Bin file area.
#pragma once

#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/platform.h"
#include "common/short_string.h"
#include "common/text.h"

namespace bbs {

// Command line: dirinfo OwnCall WorkDir AsciiPath BinPath. The exit status.
int RunDirinfo(Platform& platform, const Params& params);

// The requester's callsign: the word after the first "<" of request line 1
// (from the line's start when it has none), blanks before it skipped, cut to 6.
STR6 RequesterCallFrom(std::string_view line1);

// The BBS the reply goes to: what follows an "@" that opens request line 2,
// cut to 6, else the first 6 characters of the own callsign. Line feeds in
// line 2 are removed first.
STR6 RequesterBbsFrom(std::string_view line2, std::string_view own_call);

// Where dirinfo's unchecked failures are reported (module 1).
namespace dirinfo_loc {
inline constexpr Location kReadRequest = 0x00010001;
inline constexpr Location kCloseRequest = 0x00010002;
inline constexpr Location kDeleteRequest = 0x00010003;
inline constexpr Location kCreateReply = 0x00010004;
inline constexpr Location kAsciiPathLine = 0x00010010;  // "Path:" or the empty line of "no Ascii area"
inline constexpr Location kAsciiSecondLine = 0x00010011;
inline constexpr Location kAsciiGap = 0x00010012;  // the empty lines around a subdirectory heading
inline constexpr Location kAsciiHeading = 0x00010013;
inline constexpr Location kBetweenAreas = 0x00010020;
inline constexpr Location kBinRefusal = 0x00010030;  // the two lines of "no Bin area"
inline constexpr Location kBinHeading = 0x00010031;  // heading, dash line, "Path:" and the empty line
inline constexpr Location kBinGap = 0x00010032;
inline constexpr Location kBinDot = 0x00010033;
inline constexpr Location kBinSubdirHeading = 0x00010034;
inline constexpr Location kEndLine = 0x00010040;
inline constexpr Location kCloseReply = 0x00010041;
}  // namespace dirinfo_loc

}  // namespace bbs
