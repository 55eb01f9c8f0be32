// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#endif

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "dirinfo/dirinfo_fixtures.h"

namespace bbs {
namespace {

using namespace testing;

// A file of `size` bytes that takes no room: MinGW's resize_file stops at a
// 32-bit off_t, and NTFS would allocate a file that is not marked sparse.
void ResizeSparse(const std::filesystem::path& path, std::uintmax_t size, std::error_code& error) {
#ifdef _WIN32
  // Opens only a file that is already there, so the caller has to create it first.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error.assign(static_cast<int>(::GetLastError()), std::system_category());
    return;
  }
  // Windows wants a place for the returned byte count when the call is not overlapped, even though
  // the count is of no use here.
  DWORD unused = 0;
  ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  // SetEndOfFile puts the end where the file pointer stands, so the pointer has to move first. The
  // error code is fetched before the handle is closed, as a later call could replace it.
  if (!::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(file))
    error.assign(static_cast<int>(::GetLastError()), std::system_category());
  ::CloseHandle(file);
#else
  std::filesystem::resize_file(path, size, error);
#endif
}

// Runs the built program as a process of its own with the temporary directory as its current one,
// so arguments such as "bbs/" are relative to it. Each test gets a new fixture object and with it
// a new directory.
class DirinfoRun : public ::testing::Test {
 protected:
  ProcessResult Run(const std::vector<std::string>& args) { return RunProcess(DIRINFO_BIN, args, dir.path()); }
  // Creates the file empty and then stretches it; a listing shows only names and sizes, so the
  // content does not matter.
  void Sized(const std::string& name, std::uintmax_t size) {
    dir.Write(name, "");
    std::filesystem::resize_file(dir / name, size);
  }
  void Mkdir(const std::string& name) { std::filesystem::create_directories(dir / name); }
  // A request of one line: with no "@" line the reply is addressed to the own BBS, and the third
  // header line stays empty. The small letters show that the callsign is put in capitals.
  void Request() { dir.Write("bbs/DIRQRY.IN", "SP X < dl1abc\r\n"); }

  TempDir dir;
};

TEST_F(DirinfoRun, FullReply) {
  // The callsign is the word after "<", and the BBS is cut from "db0xyz.#bay.deu.eu" to its first
  // 6 characters. The fourth line is beyond the three that are read and goes when the request is
  // deleted.
  dir.Write("bbs/DIRQRY.IN",
            "SP DIRINFO @ N0CALL < dl1abc\r\n@db0xyz.#bay.deu.eu\r\nGeneral dir info, please\r\nnot read\r\n");
  // The reply is found under this lower-case name afterwards, and none of the 5000 old bytes may
  // be left in it.
  dir.Write("bbs/dirqry.out", std::string(5000, 'j'));  // an old reply, in another case
  // The sizes sit around the change from bytes to K, which counts in thousands and rounds down:
  // 999 shows as 999B, 1000 and 1999 both as 1K, and 65535 as 65K.
  Sized("bbs/files/NOTES", 5);
  Sized("bbs/files/README.TXT", 1000);
  Sized("bbs/files/hamradio/ANTENNA.TXT", 1999);
  Sized("bbs/files/hamradio/BANDPLAN.TXT", 65535);
  Sized("bbs/files/hamradio/CONTEST.LOG", 999);
  // A third level: "old" is listed as DIR under hamradio, but its own content must not appear, as
  // only the names of the top listing are visited.
  Sized("bbs/files/hamradio/old/x.txt", 1);
  Sized("bbs/files/packet/AX25.TXT", 12345);
  Sized("bbs/bin/BIG.ISO", 10000000);
  Sized("bbs/bin/dos/PKZIP.EXE", 42166);
  Sized("bbs/bin/dos/TOOLS.ZIP", 1000000);
  Sized("bbs/bin/readme.txt", 12);
  // An empty directory still gets its heading; its listing is a single empty line.
  Mkdir("bbs/bin/win");

  const ProcessResult r = Run({"n0call", "bbs/", "files/", "bin/", "ignored"});
  EXPECT_EQ(r.status, 0);
  // One dot for each subdirectory of the Bin area, dos and win; the two in the Ascii area print
  // none.
  EXPECT_EQ(r.output, "..");
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(dir.Names("bbs"), (std::vector<std::string>{"bin", "dirqry.out", "files"}));
  // Entries are padded with dots to 20 columns, followed by two blanks, three to a row. The
  // subdirectory headings differ between the areas: "Dir,Includes:" for Ascii and "Dir Includes:"
  // for Bin.
  EXPECT_EQ(dir.Read("bbs/dirqry.out"),
            Lines({
                "SP DL1ABC @ DB0XYZ < N0CALL",
                "REQUEST GENERAL DIR INFO",
                "General dir info, please",
                "",
                "Ascii and Bin files of N0CALL BBS..",
                "",
                kAsciiHeading,
                kDash,
                "Path:files/",
                "",
                "NOTES.............5B  README.TXT........1K  hamradio.........DIR  ",
                "packet...........DIR  ",
                "",
                "* hamradio * Dir,Includes:",
                "",
                "ANTENNA.TXT.......1K  BANDPLAN.TXT.....65K  CONTEST.LOG.....999B  ",
                "old..............DIR  ",
                "",
                "* packet * Dir,Includes:",
                "",
                "AX25.TXT.........12K  ",
                "",
                kBinHeading,
                kDash,
                "Path:bin/",
                "",
                "BIG.ISO........10000K  dos..............DIR  readme.txt.......12B  ",
                "win..............DIR  ",
                "",
                "* dos * Dir Includes:",
                "",
                "PKZIP.EXE........42K  TOOLS.ZIP......1000K  ",
                "",
                "* win * Dir Includes:",
                "",
                "",
                "/EX",
            }));
}

TEST_F(DirinfoRun, MissingParametersOrRequestEndSilently) {
  const std::string request = "SP X < dl1abc\r\n";
  dir.Write("bbs/DIRQRY.IN", request);
  Mkdir("bbs/files");
  const std::vector<std::vector<std::string>> runs = {
      {},
      {"N0CALL"},
      {"", "bbs/", "files/", "files/"},
      {"N0CALL", "", "files/", "files/"},
      {"N0CALL", "bbs", "files/", "files/"},  // names bbsDIRQRY.IN
  };
  // Each of these runs must leave the request as it was and make no reply, yet end with status 0.
  // The last one has all four parameters, but without the slash it looks for its request outside
  // bbs.
  for (const auto& args : runs) {
    const ProcessResult r = Run(args);
    EXPECT_EQ(r.status, 0) << args.size();
    EXPECT_EQ(r.output, "") << args.size();
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"bbs"});
    EXPECT_EQ(dir.Names("bbs"), (std::vector<std::string>{"DIRQRY.IN", "files"}));
    EXPECT_EQ(dir.Read("bbs/DIRQRY.IN"), request);
  }
  // Now the parameters are complete and only the request is gone, which must end just as silently.
  std::filesystem::remove(dir / "bbs/DIRQRY.IN");
  const ProcessResult r = Run({"N0CALL", "bbs/", "files/", "files/"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(dir.Names("bbs"), std::vector<std::string>{"files"});
}

TEST_F(DirinfoRun, AreasThatAreNotGiven) {
  Sized("bbs/files/A.ZIP", 5);
  Mkdir("bbs/files/sub");
  Sized("bbs/bin/A.ZIP", 5);
  const std::string no_ascii = "This BBS does not support Ascii Files..";
  const std::string no_bin = "This BBS does not support Bin Files..";
  struct Case {
    std::vector<std::string> args;
    // The expected reply behind the eight header lines, which are the same for all cases.
    std::string after_header;
  };
  // The run of four empty lines in the second case comes from four places: the one after the
  // heading of "sub", the listing of that empty directory, the one between the areas, and the one
  // that opens the refusal.
  const Case cases[] = {
      {{"N0CALL", "bbs/", "", "bin/"},
       Lines({"", no_ascii, "", kBinHeading, kDash, "Path:bin/", "", "A.ZIP.............5B  ", "/EX"})},
      // An Ascii area with a subdirectory, and no Bin area: no dots, no "/EX".
      {{"N0CALL", "bbs/", "files/"},
       Lines({"Path:files/", "", "A.ZIP.............5B  sub..............DIR  ", "", "* sub * Dir,Includes:", "",
              "", "", "", no_bin})},
      {{"N0CALL", "bbs/"}, Lines({"", no_ascii, "", "", no_bin})},
  };
  for (const auto& c : cases) {
    // Needed in each round, because the run before has deleted its request. The reply of that run
    // is still there and has to be replaced.
    Request();
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(dir.Read("bbs/DIRQRY.OUT"), Header() + c.after_header) << c.args.size();
  }
}

// The empty file is not only shown as DIR but also visited like a directory: it gets a heading, an
// empty listing and a dot of its own, so there are two dots for one real directory.
TEST_F(DirinfoRun, AZeroLengthFileIsTakenForASubdirectory) {
  Request();
  Sized("bbs/bin/EMPTY.ZIP", 0);
  Sized("bbs/bin/dos/A.ZIP", 5);
  const ProcessResult r = Run({"N0CALL", "bbs/", "", "bin/"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "..");
  EXPECT_EQ(dir.Read("bbs/DIRQRY.OUT"),
            Header() + Lines({"", "This BBS does not support Ascii Files..", "", kBinHeading, kDash, "Path:bin/", "",
                              "EMPTY.ZIP........DIR  dos..............DIR  ", "", "* EMPTY.ZIP * Dir Includes:", "",
                              "", "", "* dos * Dir Includes:", "", "A.ZIP.............5B  ", "/EX"}));
}

TEST_F(DirinfoRun, LongOddAndHiddenNames) {
  Request();
  // At 21 characters the name alone is wider than the usual 20 columns; it is not cut but followed
  // by five dots and DIR.
  Sized("bbs/bin/a-long-directory-name/INSIDE.TXT", 5);
#ifdef _WIN32
  Sized("bbs/bin/tab\x7fhere/X", 1);  // Windows names hold no tab, but a DEL
#else
  Sized("bbs/bin/tab\there/X", 1);
#endif
  // Names that start with a dot are neither listed nor visited. The .profile below is empty and
  // would otherwise count as a subdirectory, so a third dot in the output would give away either
  // of them.
  Sized("bbs/bin/.hidden/SECRET", 1);
  Sized("bbs/bin/.profile", 0);
  const ProcessResult r = Run({"N0CALL", "bbs/", "", "bin/"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "..");
  // Shown whole, control characters as "?", and walked by the real name.
  EXPECT_EQ(dir.Read("bbs/DIRQRY.OUT"),
            Header() + Lines({"", "This BBS does not support Ascii Files..", "", kBinHeading, kDash, "Path:bin/", "",
                              "a-long-directory-name.....DIR  tab?here.........DIR  ", "",
                              "* a-long-directory-name * Dir Includes:", "", "INSIDE.TXT........5B  ", "",
                              "* tab?here * Dir Includes:", "", "X.................1B  ", "/EX"}));
}

TEST_F(DirinfoRun, ManySubdirectoriesAreAllVisited) {
  Request();
  // Counting from 1000 gives all names the same width, so d1599 is last in sorted order too.
  for (int i = 0; i < 600; ++i) Mkdir("bbs/bin/d" + std::to_string(1000 + i));
  Sized("bbs/bin/d1599/LAST.ZIP", 5);
  const ProcessResult r = Run({"N0CALL", "bbs/", "", "bin/"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, std::string(600, '.'));
  const std::string reply = dir.Read("bbs/DIRQRY.OUT");
  // The block of the last directory must be followed directly by the end line, which shows that
  // the walk got through all 600 and closed the reply properly.
  EXPECT_NE(reply.find(Lines({"* d1599 * Dir Includes:", "", "LAST.ZIP..........5B  ", "/EX"})), std::string::npos);
}

TEST_F(DirinfoRun, AReadOnlyRequestCannotBeDeleted) {
  Request();
  Mkdir("bbs/bin");
  // The request can still be read, but deleting it is refused. That happens before the reply is
  // created, so the run ends with no reply and the request still in place.
  std::filesystem::permissions(dir / "bbs/DIRQRY.IN", std::filesystem::perms::owner_read);
  const ProcessResult r = Run({"N0CALL", "bbs/", "", "bin/"});
  EXPECT_EQ(r.status, 5);
  // The part behind the colon is the step that failed: 0003 is the deletion of the request in
  // dirinfo.cpp.
  EXPECT_EQ(r.output, "Runtime error 005 at 0001:0003.\r\n");
  EXPECT_EQ(dir.Names("bbs"), (std::vector<std::string>{"DIRQRY.IN", "bin"}));
}

TEST_F(DirinfoRun, LineFeedsInTheRequestDoNotBecomeReplyLines) {
  dir.Write("bbs/dirqry.in", "SP X < dl1abc\n/EX\r\n\n@db0\nxyz\nSP ALL\r\nhello\n/EX\nSP ALL @ WW\r\n");
  Mkdir("bbs/bin");
  const ProcessResult r = Run({"N0CALL", "bbs/", "", "bin/"});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(dir.Exists("bbs/dirqry.in"));
  const std::string reply = dir.Read("bbs/DIRQRY.OUT");
  // The third header line is followed by an empty one, so the first double line end marks the end
  // of the three lines compared here.
  EXPECT_EQ(reply.substr(0, reply.find("\r\n\r\n")),
            "SP DL1ABC @ DB0XYZ < N0CALL\r\nREQUEST GENERAL DIR INFO\r\nhello/EXSP ALL @ WW");
  // Each line feed in the reply must follow a carriage return; one standing alone would have come
  // from the request.
  for (std::size_t i = reply.find('\n'); i != std::string::npos; i = reply.find('\n', i + 1))
    ASSERT_EQ(reply[i - 1], '\r') << i;
}

// A third line that the BBS would take for the end of the message gets a
// blank before it, so that the listing behind it stays message text.
TEST_F(DirinfoRun, AThirdLineThatReadsAsTheEndLineIsDefused) {
  struct Case {
    std::string line3, h3;
  };
  // The whole line counts, in any case and without the blanks around it: "  /Ex " gets a third
  // blank in front, while "/EXIT" and "see /EX" stay as they are.
  const Case cases[] = {
      {"/EX", " /EX"},        {"/ex", " /ex"},     {"  /Ex ", "   /Ex "}, {"/EXIT", "/EXIT"},
      {"see /EX", "see /EX"}, {"/E X", "/E X"},   {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.line3 + "\"");
    dir.Write("bbs/DIRQRY.IN", "SP X < dl1abc\r\n\r\n" + c.line3 + "\r\n");
    ASSERT_EQ(Run({"n0call", "bbs/", "", ""}).status, 0);
    const std::string reply = dir.Read("bbs/DIRQRY.OUT");
    // 26 is the length of the second header line with its CR LF, so this is where the third line
    // begins.
    const std::size_t third = reply.find("REQUEST GENERAL DIR INFO\r\n") + 26;
    EXPECT_EQ(reply.substr(third, reply.find("\r\n", third) - third), c.h3);
  }
}

// A request of 8 TiB without a line end after the first (sparse, so it takes
// no room) is read only as far as the line bound: the reply comes at once.
// Read to its end, it would outlast the test's time limit many times over.
TEST_F(DirinfoRun, AHugeRequestWithoutLineEndsIsReadOnlyToTheBound) {
  Request();
  std::error_code error;
  // The type is given because 8 shifted by 40 does not fit an int. The file keeps its first line,
  // and all that follows reads as zero bytes.
  ResizeSparse(dir / "bbs/DIRQRY.IN", std::uintmax_t{8} << 40, error);
  // Not every file system allows a file of this size, and the test says nothing about dirinfo
  // where it cannot be made.
  if (error) GTEST_SKIP() << "no sparse file of 8 TiB here: " << error.message();
  const ProcessResult r = Run({"n0call", "bbs/", "", ""});
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_FALSE(dir.Exists("bbs/DIRQRY.IN"));
  const std::string reply = dir.Read("bbs/DIRQRY.OUT");
  EXPECT_EQ(reply.substr(0, 10), "SP DL1ABC ");
  // The refusal of the Bin area is the last line written, so the reply is complete and not merely
  // begun.
  EXPECT_TRUE(reply.ends_with("\r\nThis BBS does not support Bin Files..\r\n")) << reply.size();
  // At most 255 characters of the third line reach the reply and the rest of it is short fixed
  // text, so 4096 leaves ample room.
  EXPECT_LT(reply.size(), 4096u);
}

// Only a regular file is a request: a link, a FIFO or a directory at the
// name is none, is told of on standard error, and is left where it is.
TEST_F(DirinfoRun, ARequestThatIsNoRegularFileIsNoRequest) {
  TempDir outside;
  outside.Write("secret", "root only\r\nline 2\r\n");
  // Each entry puts another kind of object at the request's name. The FIFO has no writer, so a
  // program that simply opened it for reading would wait there and never return.
  const std::vector<std::function<void()>> odd = {
#ifndef _WIN32  // no FIFO on Windows, and the C++ library there makes no links
      [&] { std::filesystem::create_symlink(outside / "secret", dir / "bbs/DIRQRY.IN"); },
      [&] { ASSERT_EQ(::mkfifo((dir / "bbs/DIRQRY.IN").c_str(), 0600), 0); },
#endif
      [&] { Mkdir("bbs/DIRQRY.IN"); },
  };
  for (std::size_t i = 0; i < odd.size(); ++i) {
    SCOPED_TRACE(i);
    Mkdir("bbs");
    odd[i]();
    const ProcessResult r = Run({"n0call", "bbs/", "", ""});
    // Treated like a missing request, with status 0 and no reply; only the message on standard
    // error tells the two apart.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_NE(r.errors.find("is no regular file that dirinfo may read"), std::string::npos) << r.errors;
    EXPECT_FALSE(dir.Exists("bbs/DIRQRY.OUT"));
    // symlink_status looks at the link itself, so this holds only if the link was left in place,
    // not just its target.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir / "bbs/DIRQRY.IN")));
    // Frees the name for the next kind; for a link this removes the link and not the file behind
    // it.
    std::filesystem::remove(dir / "bbs/DIRQRY.IN");
  }
  EXPECT_EQ(outside.Read("secret"), "root only\r\nline 2\r\n");
}

// A reply name that links elsewhere is replaced by a file of its own.
TEST_F(DirinfoRun, AReplyLinkIsNeverWrittenThrough) {
#ifdef _WIN32
  GTEST_SKIP() << "the C++ library of this build makes no symbolic links (nor does Wine)";
#endif
  TempDir outside;
  outside.Write("target", "not yours");
  Request();
  std::filesystem::create_symlink(outside / "target", dir / "bbs/DIRQRY.OUT");
  ASSERT_EQ(Run({"n0call", "bbs/", "", ""}).status, 0);
  EXPECT_EQ(outside.Read("target"), "not yours");
  // The link must have been removed and a file created in its place; emptying and refilling the
  // file behind it would have changed the target.
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "bbs/DIRQRY.OUT"));
  // Searching backwards from position 0 can match only at the start, so this tests how the reply
  // begins.
  EXPECT_EQ(dir.Read("bbs/DIRQRY.OUT").rfind("SP DL1ABC @ N0CALL < N0CALL\r\n", 0), 0u);
}

#ifdef _WIN32
// The BBS's configuration on Windows names a working directory with a blank
// in quotes, ending in a backslash, and an empty Ascii area as "".
TEST_F(DirinfoRun, AQuotedWindowsPathEndingInABackslashIsTakenAsWritten) {
  dir.Write("My BBS/DIRQRY.IN", "SP X < dl1abc\r\n");
  Sized("My BBS/bin area/A.ZIP", 5);
  // The closing quote then comes right after a backslash, which the usual Windows argument rules
  // read as an escaped quote, running this argument into the next. The command line is passed as
  // one string so that the program has to split it itself.
  const std::string work = (dir / "My BBS").string() + "\\";
  const ProcessResult r = RunProcessLine(DIRINFO_BIN, "N0CALL \"" + work + "\" \"\" \"bin area\\\"", dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  EXPECT_FALSE(dir.Exists("My BBS/DIRQRY.IN"));
  EXPECT_EQ(dir.Read("My BBS/DIRQRY.OUT"),
            Header() + Lines({"", "This BBS does not support Ascii Files..", "", kBinHeading, kDash,
                              "Path:bin area\\", "", "A.ZIP.............5B  ", "/EX"}));
}
#endif

}  // namespace
}  // namespace bbs
