// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Hostile input to the real programs: request files and file names a remote
// user or a damaged disk could produce, and record files of random bytes and
// sizes. Each run must end with a clear outcome, and nothing may be lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "reliability/invariant.h"
#include "reliability/reference.h"
#include "reliability/scenarios.h"

namespace bbs::reliability {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempDir;

// ---- dirinfo ----

// A literal with its NUL bytes.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

struct AreaFile {
  std::string name;
  std::size_t size;
};

// Names with every kind of control character, a DEL, a high byte; beside a
// subdirectory whose own name holds one, which the walk must still enter.
#ifdef _WIN32
// Windows names hold no control character but DEL.
const std::vector<AreaFile> kOddNames = {
    {"del\x7f.x", 2}, {"\x7fstart", 4}, {"esc[2J;x=y,z", 7}, {"plain.txt", 12},
};
const std::string kOddDir = "sub\x7f" "dir";
const AreaFile kInOddDir = {"in\x7fside", 6};
#else
const std::vector<AreaFile> kOddNames = {
    {"tab\there", 3},      {"line\nfeed", 10}, {"carriage\rret", 1000}, {"ctrl\x1az.txt", 5},
    {"esc\x1b[2J", 7},     {"bell\a", 1},      {"del\x7f.x", 2},        {"\x01start", 4},
    {"hi\xff\xfe.bin", 9}, {"plain.txt", 12},
};
const std::string kOddDir = "sub\x02" "dir";
const AreaFile kInOddDir = {"in\x03side", 6};
#endif

void MakeAreas(const TempDir& dir) {
  for (const AreaFile& f : kOddNames) dir.Write("bbs/files/ascii/" + f.name, std::string(f.size, 'x'));
  dir.Write("bbs/files/ascii/" + kOddDir + "/" + kInOddDir.name, std::string(kInOddDir.size, 'y'));
  dir.Write("bbs/files/bin/GOOD.ZIP", std::string(2048, 'z'));
}

// Every reply line ends CR LF and holds no other CR or LF, and no Ctrl-Z cuts
// the message short; the header keeps its shape and its limits.
void CheckReply(const std::string& reply) {
  ASSERT_GE(reply.size(), 2u);
  EXPECT_EQ(reply.substr(reply.size() - 2), "\r\n");
  EXPECT_EQ(reply.find('\x1a'), std::string::npos);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < reply.size()) {
    const std::size_t end = reply.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a line without CR LF at byte " << at;
    const std::string line = reply.substr(at, end - at);
    ASSERT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a CR or LF inside line " << lines.size() + 1;
    lines.push_back(line);
    at = end + 2;
  }
  ASSERT_GE(lines.size(), 9u);
  const std::string& h1 = lines[0];
  ASSERT_EQ(h1.rfind("SP ", 0), 0u) << h1;
  const std::size_t at_sign = h1.find(" @ ", 3);
  ASSERT_NE(at_sign, std::string::npos) << h1;
  const std::string call = h1.substr(3, at_sign - 3);
  EXPECT_LE(call.size(), 6u) << h1;
  EXPECT_EQ(call.find(' '), std::string::npos) << h1;
  EXPECT_EQ(h1.substr(h1.size() - 9), " < DB0ABC") << h1;
  EXPECT_LE(h1.size() - at_sign - 3 - 9, 6u) << h1;  // the BBS, cut to 6
  EXPECT_EQ(lines[1], "REQUEST GENERAL DIR INFO");
  EXPECT_LE(lines[2].size(), 255u);
  EXPECT_EQ(lines.back(), "/EX");
  // Each odd name is listed with "?" for its control characters, and the odd
  // subdirectory is walked under its real name.
  for (const AreaFile& f : kOddNames) EXPECT_NE(reply.find(ExpectedCell(f.name, f.size)), std::string::npos) << f.name;
  EXPECT_NE(reply.find("* sub?dir * Dir,Includes:\r\n\r\n" + ExpectedCell(kInOddDir.name, kInOddDir.size)),
            std::string::npos);
}

void RunDirinfoOn(const std::string& request) {
  TempDir dir;
  MakeAreas(dir);
  dir.Write("bbs/DIRQRY.IN", request);
  const ProcessResult run = RunProcess(DIRINFO_BIN, {"db0abc", "bbs/", "files/ascii/", "files/bin/"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(dir.Exists("bbs/DIRQRY.IN"));
  CheckReply(dir.Read("bbs/DIRQRY.OUT"));
}

TEST(HostileInput, DirinfoRequests) {
  const std::string mib(1 << 20, 'A');
  struct Case {
    const char* name;
    std::string request;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"NUL bytes", Bytes("SP X <\0DL1\0ABC\r\n@\0DB0\r\nline\0three\r\n")},
      {"a 1 MiB first line", mib + "<DL1ABC\r\n@DB0FOO\r\nthird\r\n"},
      {"a 1 MiB third line", "SP X < DL1ABC\r\n@DB0FOO\r\n" + mib + "\r\n"},
      {"a 1 MiB file without CR", "SP X < DL1ABC\n@DB0FOO\n" + mib},
      {"no CR at all", "SP X < DL1ABC\n@DB0FOO\nthird line\n"},
      {"bare LFs in every line", "SP X < DL1\nABC\r\n@DB\n0FOO\r\nthree\nlines\nhere\r\n"},
      {"LF before CR", "\n\r\n\r\n\r"},
      {"only CRs", "\r\r\r\r\r"},
      {"Ctrl-Z first", "\x1aSP X < DL1ABC\r\n"},
      {"Ctrl-Z in the callsign", "SP X < DL\x1a" "1ABC\r\n@DB0FOO\r\n"},
      {"Ctrl-Z in line 3", "SP X < DL1ABC\r\n@DB0FOO\r\nthr\x1a" "ee\r\n"},
      {"a lone <", "<"},
      {"< and blanks only", "SP X <        \r\n"},
      {"@ alone", "SP < DL1ABC\r\n@\r\n"},
      {"@ and blanks", "SP < DL1ABC\r\n@      \r\n"},
      {"control characters everywhere", "SP\t<\x01\x02\x03\r\n@\x7f\x1b[2J\r\n\x1b[H\a\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunDirinfoOn(c.request);
  }
  // Junk drawn mostly from the characters the request rules look at.
  Random random(7);
  const std::string special = std::string("<@ \r\n\x1a\0\t", 8);
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE("junk " + std::to_string(i));
    std::string request;
    const std::size_t n = i < 5 ? 4096 : random() % 400;
    for (std::size_t k = 0; k < n; ++k)
      request.push_back(i < 5 || random() % 2 ? static_cast<char>(random()) : special[random() % special.size()]);
    RunDirinfoOn(request);
  }
}

// ---- the converters on record files of random bytes ----

struct ConverterRun {
  ProcessResult result;
  DirView view;
};

// With `force`, the layout guard is off and the records themselves meet the
// conversion; without it, the guard may refuse them first.
ConverterRun RunConverter(const char* binary, const std::string& input, const std::vector<std::pair<std::string, std::string>>& files,
                 const std::vector<DataFile>& data, bool force) {
  TempDir dir;
  for (const auto& [name, content] : files) dir.Write(name, content);
  ConverterRun run;
  run.result = RunProcess(binary, force ? std::vector<std::string>{"--force"} : std::vector<std::string>{}, dir.path(),
                          input);
  run.view = ViewOf(dir.path(), data);
  return run;
}

// Whole records only, or a partial tail of 1 to size - 1 bytes.
std::string RandomFile(Random& random, std::size_t record_size, bool tail) {
  const std::size_t records = random() % 40;
  return RandomBytes(random, records * record_size + (tail ? 1 + random() % (record_size - 1) : 0));
}

// A whole file must convert exactly; a partial tail must stop the run with 100
// and leave the old file as it was. Either way: no crash, nothing lost. A
// refusal of the guard (65, one line on standard error) changes nothing.
void CheckOutcome(const ConverterRun& run, const std::vector<DataFile>& data, bool whole) {
  const int status = run.result.status;
  const bool refused = status == 65;
  if (refused) {
    EXPECT_EQ(std::count(run.result.errors.begin(), run.result.errors.end(), '\n'), 1) << run.result.errors;
  } else {
    EXPECT_EQ(status, whole ? 0 : 100) << run.result.output;
  }
  for (const std::string& v : CheckInvariant(run.view, data)) ADD_FAILURE() << v;
  for (const std::string& v : CheckState(run.view, data, whole && !refused)) ADD_FAILURE() << v;
}

void CheckConversion(const char* binary, const std::string& input,
                     const std::vector<std::pair<std::string, std::string>>& files, const std::vector<DataFile>& data,
                     bool whole) {
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "guarded");
    const ConverterRun run = RunConverter(binary, input, files, data, force);
    if (force) {
      EXPECT_NE(run.result.status, 65) << run.result.errors;
    }
    CheckOutcome(run, data, whole);
  }
}

TEST(HostileInput, MsgdateOnRandomHeaders) {
  Random random(11);
  const std::time_t now = std::time(nullptr);
  const std::tm local = *std::localtime(&now);  // one thread: the shared result is safe
  const std::string suffix = YearSuffixOf(local.tm_year + 1900);
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    const bool whole = i % 3 != 0;
    const std::string old_file = RandomFile(random, kMsgSize, !whole);
    const std::vector<DataFile> data = {Replaced("bbs.msg", old_file, ExpectedMsgdateFile(old_file, suffix), {"msg.bak"}, "bbs.msg.v3-short-dates")};
    CheckConversion(MSGDATE_BIN, "", {{"bbs.msg", old_file}}, data, whole);
  }
}

TEST(HostileInput, UserzipOnRandomUsers) {
  Random random(12);
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    const bool whole = i % 3 != 0;
    const std::string old_file = RandomFile(random, kUserSize, !whole);
    const std::vector<DataFile> data = {Replaced("user.fil", old_file, ExpectedUserzipFile(old_file), {"user.bak"}, "user.fil.v3")};
    CheckConversion(USERZIP_BIN, "", {{"user.fil", old_file}}, data, whole);
  }
}

TEST(HostileInput, Conv3OnRandomHeadersAndUsers) {
  Random random(13);
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    const bool header_tail = i % 4 == 1, user_tail = i % 4 == 2;
    const std::string headers = RandomFile(random, kMsg280Size, header_tail);
    const std::string users = RandomFile(random, kUser280Size, user_tail);
    const std::vector<DataFile> data = {
        Replaced("bbs.msg", headers, ExpectedConv3MsgFile(headers), {"backup.bak"}, "bbs.msg.v280"),
        Replaced("user.fil", users, ExpectedConv3UserFile(users), {"backup.fil"}, "user.fil.v280")};
    CheckConversion(CONV3_BIN, "Y", {{"bbs.msg", headers}, {"user.fil", users}}, data, !header_tail && !user_tail);
  }
}

// How a forward line may name a message: blanks before the digits, leading
// zeros, hex; cut to the six characters that count.
std::string NumberText(Random& random, std::int32_t n) {
  const std::string digits = std::to_string(n);
  std::string text = digits;
  switch (random() % 4) {
    case 1: text = "  " + digits; break;
    case 2:
      if (n >= 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "$%X", static_cast<unsigned>(n));
        text = hex;
      }
      break;
    case 3:
      if (n >= 0 && digits.size() < 6) text = std::string(6 - digits.size(), '0') + digits;
      break;
    default: break;
  }
  return text.substr(0, 6);
}

TEST(HostileInput, FwdconvOnRandomQueues) {
  Random random(14);
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    // Ascending numbers, negative ones too; every other byte of a header random.
    std::string headers;
    std::vector<std::int32_t> numbers;
    std::int32_t number = -50 + static_cast<std::int32_t>(random() % 100);
    const std::size_t count = i == 0 ? 0 : 1 + random() % 30;
    for (std::size_t k = 0; k < count; ++k) {
      std::string image = RandomBytes(random, kMsg280Size);
      for (int b = 0; b < 4; ++b) image[b] = static_cast<char>(static_cast<std::uint32_t>(number) >> (8 * b));
      headers += image;
      numbers.push_back(number);
      number += 1 + static_cast<std::int32_t>(random() % 1000);
    }
    std::vector<std::pair<std::string, std::string>> files = {{"bbs.msg", headers}};
    std::vector<DataFile> data = {Untouched("bbs.msg", headers)};
    bool tail = false, any_entry = false;
    const char* const kStems[] = {"A", "B1", "xyz", "DB0FOO"};
    const std::size_t queues = 1 + random() % 4;
    for (std::size_t q = 0; q < queues; ++q) {
      std::string queue;
      const std::size_t entries = random() % 20;
      for (std::size_t e = 0; e < entries; ++e) {
        std::string line;
        if (!numbers.empty() && random() % 2) line = NumberText(random, numbers[random() % numbers.size()]);
        line += RandomBytes(random, random() % 80);
        std::string entry = ForwardEntry250(line, random);
        if (random() % 5 == 0) entry[0] = static_cast<char>(random());  // any length byte
        queue += entry;
      }
      any_entry = any_entry || entries > 0;
      if (random() % 10 == 0) {
        queue += RandomBytes(random, 1 + random() % (kFwd250Size - 1));
        tail = true;
      }
      const std::string stem = kStems[q];
      const std::string name = stem + ".fwd";
      files.push_back({name, queue});
      const std::string converted = ExpectedQueue(queue, headers);
      DataFile file;
      file.label = name;
      file.places = {{name, {DigestOf(queue), DigestOf(converted)}, "", 0}, {stem + ".OLD", {DigestOf(queue)}, "", 0}};
      file.before = {{name, DigestOf(queue)}, {stem + ".OLD", ""}};
      file.done = {{stem + ".fwd", DigestOf(converted)}, {stem + ".OLD", DigestOf(queue)}, {stem + ".NEW", ""}};
      data.push_back(file);
    }
    files.push_back({"DEST.FWD", RandomBytes(random, 3 * kFwd250Size)});
    data.push_back(Untouched("DEST.FWD", files.back().second));
    // An empty "bbs.msg" fails the first lookup with 100, as a partial queue does.
    const bool fails = tail || (count == 0 && any_entry);
    for (const bool force : {false, true}) {
      SCOPED_TRACE(force ? "--force" : "guarded");
      const ConverterRun run = RunConverter(FWDCONV_BIN, "Y", files, data, force);
      const bool refused = !force && run.result.status == 65;
      if (!refused) {
        EXPECT_EQ(run.result.status, fails ? 100 : 0) << run.result.output << run.result.errors;
      }
      for (const std::string& v : CheckInvariant(run.view, data)) ADD_FAILURE() << v;
      if (refused || !fails)
        for (const std::string& v : CheckState(run.view, data, !refused)) ADD_FAILURE() << v;
    }
  }
}

}  // namespace
}  // namespace bbs::reliability
