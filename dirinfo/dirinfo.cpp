// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "dirinfo/dirinfo.h"

#include <algorithm>
#include <string>

#include "common/errors.h"
#include "common/text_file.h"
#include "dirinfo/listing.h"

namespace bbs {

namespace {

// Where failures are reported; the reply's own steps are numbered by section.
constexpr std::uint16_t kModule = 0x0001;
constexpr Location kReadRequest = At(kModule, 0x01);
constexpr Location kCloseRequest = At(kModule, 0x02);
constexpr Location kDeleteRequest = At(kModule, 0x03);
constexpr Location kCreateReply = At(kModule, 0x04);
constexpr Location kAsciiPathLine = At(kModule, 0x10);  // "Path:" or the empty line of "no Ascii area"
constexpr Location kAsciiSecondLine = At(kModule, 0x11);
constexpr Location kAsciiGap = At(kModule, 0x12);  // the empty lines around a subdirectory heading
constexpr Location kAsciiHeading = At(kModule, 0x13);
constexpr Location kBetweenAreas = At(kModule, 0x20);
constexpr Location kBinRefusal = At(kModule, 0x30);  // the two lines of "no Bin area"
constexpr Location kBinHeading = At(kModule, 0x31);  // heading, dash line, "Path:" and the empty line
constexpr Location kBinGap = At(kModule, 0x32);
constexpr Location kBinDot = At(kModule, 0x33);
constexpr Location kBinSubdirHeading = At(kModule, 0x34);
constexpr Location kEndLine = At(kModule, 0x40);
constexpr Location kCloseReply = At(kModule, 0x41);

constexpr std::string_view kRequestName = "DIRQRY.IN";
constexpr std::string_view kReplyName = "DIRQRY.OUT";
constexpr std::string_view kDashLine = "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";

// A line feed inside a request line would become a line of its own in the
// reply, which the BBS takes as message input.
void RemoveLineFeeds(std::string* line) { std::erase(*line, '\n'); }

std::string Joined(std::string_view a, std::string_view b, std::string_view c = {}, std::string_view d = {}) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size() + d.size());
  out.append(a).append(b).append(c).append(d);
  return out;
}

struct Request {
  STR6 RequesterCall;
  STR6 RequesterBbs;
  std::string RequestLine3;
};

// A third line that reads as the end line would end the BBS's message entry
// there, and the listing behind it would reach the BBS as commands.
bool ReadsAsEndLine(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const std::size_t last = line.find_last_not_of(' ');
  return EqualsIgnoreCase(line.substr(first, last - first + 1), "/EX");
}

// Reads the three request lines and deletes the request; false when it cannot
// be opened. Only a regular file is a request: a link, a FIFO or a device
// left at the name is none, and is told of on standard error.
bool ReadRequest(FileSystem& fs, Console& console, std::string_view WorkDir, std::string_view OwnCall,
                 Request* request) {
  const std::string name = Joined(WorkDir, kRequestName);
  TextReader file;
  if (const int e = file.Open(fs, name, OpenMode::kReadRegular); e != 0) {
    if (e == err::kAccessDenied) {
      console.WriteError("dirinfo: " + name + " is no regular file that dirinfo may read; it is no request, and no reply is made\n");
    }
    return false;
  }
  std::string line1, line2;
  Check(file.ReadLine(80, &line1), kReadRequest, name);
  Check(file.ReadLine(80, &line2), kReadRequest, name);
  Check(file.ReadLine(255, &request->RequestLine3), kReadRequest, name);
  Check(file.Close(), kCloseRequest, name);
  Check(fs.Delete(name), kDeleteRequest, name);
  request->RequesterCall = RequesterCallFrom(line1);
  request->RequesterBbs = RequesterBbsFrom(line2, OwnCall);
  RemoveLineFeeds(&request->RequestLine3);
  if (ReadsAsEndLine(request->RequestLine3)) request->RequestLine3 = " " + request->RequestLine3;
  return true;
}

void UpperInPlace(STR6* text) { text->Assign(UpperAscii(text->value())); }

// The eight header lines; not tested here, a failure stays pending.
void WriteReplyHeader(TextWriter& reply, STR6& RequesterCall, STR6& RequesterBbs, ShortString<50>& OwnCall,
                      std::string_view RequestLine3) {
  UpperInPlace(&RequesterCall);
  UpperInPlace(&RequesterBbs);
  OwnCall.Assign(UpperAscii(OwnCall.value()));
  std::string h1 = Joined("SP ", RequesterCall.value(), " @ ", RequesterBbs.value());
  h1.append(" < ").append(OwnCall.value());
  reply.WriteLine(h1);
  reply.WriteLine("REQUEST GENERAL DIR INFO");
  reply.WriteLine(RequestLine3);
  reply.WriteLine("");
  reply.WriteLine(Joined("Ascii and Bin files of ", OwnCall.value(), " BBS.."));
  reply.WriteLine("");
  reply.WriteLine("                -----Ascii Files-----");
  reply.WriteLine(kDashLine);
}

void WriteChecked(TextWriter& reply, std::string_view line, Location where) {
  Check(reply.WriteLine(line), where, kReplyName);
}

}  // namespace

STR6 RequesterCallFrom(std::string_view line1) {
  // 1-based positions, as the line is scanned.
  const std::size_t length = line1.size();
  const auto at = [&](std::size_t p) { return line1[p - 1]; };
  const std::size_t angle = line1.find('<');
  std::size_t p = (angle == std::string_view::npos ? 0 : angle + 1) + 1;
  while (p <= length && at(p) == ' ') ++p;
  std::string call;
  // Nothing after the "<" and its blanks gives an empty callsign.
  if (p <= length) {
    do {
      if (call.size() < 6) call.push_back(at(p));
      ++p;
    } while (p <= length && at(p) != '\n' && at(p) != '\r' && at(p) != ' ');
  }
  if (const auto cr = call.find('\r'); cr != std::string::npos) call.erase(cr, 1);
  if (const auto lf = call.find('\n'); lf != std::string::npos) call.erase(lf, 1);
  std::erase(call, ' ');
  return STR6(call);
}

STR6 RequesterBbsFrom(std::string_view line2, std::string_view own_call) {
  std::string line(line2);
  RemoveLineFeeds(&line);
  if (!line.empty() && line[0] == '@') return STR6(std::string_view(line).substr(1));
  return STR6(own_call);
}

int RunDirinfo(Platform& platform, const Params& params) {
  FileSystem& fs = *platform.fs;
  Console& console = *platform.console;
  RunReport report("dirinfo");
  return RunProgram(console, &fs, report, [&]() -> int {

    // ReadParameters. Paths are kept whole; the callsign keeps its 50 characters.
    ShortString<50> OwnCall(params[1]);
    const std::string_view WorkDir = params[2];
    const std::string AsciiPath(params[3]);
    const std::string BinPath(params[4]);
    if (WorkDir.empty() || OwnCall.empty()) return 0;

    Request request;
    if (!ReadRequest(fs, console, WorkDir, OwnCall.value(), &request)) return 0;

    // A new file of its own: whatever stood at the name (a link included) goes first.
    TextWriter ReplyFile;
    const std::string reply_name = Joined(WorkDir, kReplyName);
    report.SetState("no reply is made");
    Check(ReplyFile.Create(fs, reply_name, OpenMode::kCreateFresh), kCreateReply, reply_name);
    report.SetState(reply_name + " holds the reply as far as it got");
    DirectoryWalk walk(ReplyFile);
    walk.ClearSubdirTable();
    WriteReplyHeader(ReplyFile, request.RequesterCall, request.RequesterBbs, OwnCall, request.RequestLine3);

    if (AsciiPath.empty()) {
      WriteChecked(ReplyFile, "", kAsciiPathLine);
      WriteChecked(ReplyFile, "This BBS does not support Ascii Files..", kAsciiSecondLine);
    } else {
      WriteChecked(ReplyFile, Joined("Path:", AsciiPath), kAsciiPathLine);
      WriteChecked(ReplyFile, "", kAsciiSecondLine);
      const std::string area = Joined(WorkDir, AsciiPath);
      walk.ListDirectory(fs, area);
      // Only the top listing's names are visited: the area is shown two levels deep.
      const std::size_t n = walk.StoredSubdirs();
      for (std::size_t i = 1; i <= n; ++i) {
        const std::string name = walk.Subdir(i);  // a copy: the listing below may grow the table
        WriteChecked(ReplyFile, "", kAsciiGap);
        WriteChecked(ReplyFile, Joined("* ", ShownName(name), " * Dir,Includes:"), kAsciiHeading);
        WriteChecked(ReplyFile, "", kAsciiGap);
        walk.StartListing();
        walk.ListDirectory(fs, Joined(area, name, "/"));
      }
    }

    // The Bin area fills the table from its start again.
    walk.StartArea();
    WriteChecked(ReplyFile, "", kBetweenAreas);

    if (BinPath.empty()) {
      WriteChecked(ReplyFile, "", kBinRefusal);
      WriteChecked(ReplyFile, "This BBS does not support Bin Files..", kBinRefusal);
      Check(ReplyFile.Close(), kCloseReply, reply_name);
      return 0;
    }
    WriteChecked(ReplyFile, "                 -----Bin Files-----", kBinHeading);
    WriteChecked(ReplyFile, kDashLine, kBinHeading);
    WriteChecked(ReplyFile, Joined("Path:", BinPath), kBinHeading);
    walk.StartListing();
    WriteChecked(ReplyFile, "", kBinHeading);
    const std::string area = Joined(WorkDir, BinPath);
    walk.ListDirectory(fs, area);
    const std::size_t n = walk.StoredSubdirs();
    for (std::size_t i = 1; i <= n; ++i) {
      const std::string name = walk.Subdir(i);
      WriteChecked(ReplyFile, "", kBinGap);
      Check(console.Write("."), kBinDot);
      Check(console.Flush(), kBinDot);
      WriteChecked(ReplyFile, Joined("* ", ShownName(name), " * Dir Includes:"), kBinSubdirHeading);
      WriteChecked(ReplyFile, "", kBinGap);
      walk.StartListing();
      walk.ListDirectory(fs, Joined(area, name, "/"));
    }

    WriteChecked(ReplyFile, "/EX", kEndLine);
    Check(ReplyFile.Close(), kCloseReply, reply_name);
    return 0;
  });
}

}  // namespace bbs
