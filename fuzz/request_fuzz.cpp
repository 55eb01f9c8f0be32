// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The request rules of dirinfo, and the whole program over a request file and
// file names taken from the input: a callsign holds no blank, CR or LF and at
// most 6 characters, and every line of the reply ends CR LF and holds no other.
//
// Input: the request file, then optionally 0xFF and file names for the area,
// separated by 0xFE (a name beginning with "D" is made a directory).
#include <cstdint>
#include <string>
#include <string_view>

#include "common/mem_file_system.h"
#include "common/text.h"
#include "dirinfo/dirinfo.h"
#include "fuzz/require.h"

namespace {

void CheckReply(const std::string& reply) {
  FUZZ_REQUIRE(reply.size() >= 2 && reply.compare(reply.size() - 2, 2, "\r\n") == 0);
  FUZZ_REQUIRE(reply.rfind("SP ", 0) == 0);
  FUZZ_REQUIRE(reply.find('\x1a') == std::string::npos);
  std::size_t at = 0;
  while (at < reply.size()) {
    const std::size_t end = reply.find("\r\n", at);
    FUZZ_REQUIRE(end != std::string::npos);
    const std::string_view line = std::string_view(reply).substr(at, end - at);
    FUZZ_REQUIRE(line.find_first_of("\r\n") == std::string_view::npos);
    at = end + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\xff');
  const std::string_view request = input.substr(0, split);

  const bbs::STR6 call = bbs::RequesterCallFrom(request);
  FUZZ_REQUIRE(call.size() <= 6);
  FUZZ_REQUIRE(call.value().find_first_of(" \r\n") == std::string_view::npos);
  const bbs::STR6 bbs_name = bbs::RequesterBbsFrom(request, "DB0ABC");
  FUZZ_REQUIRE(bbs_name.size() <= 6);
  FUZZ_REQUIRE(bbs_name.value().find('\n') == std::string_view::npos);

  bbs::MemFileSystem fs;
  fs.AddFile("w/DIRQRY.IN", request);
  fs.AddDirectory("w/a/SUB");
  fs.AddFile("w/a/README.TXT", "some text");
  if (split != std::string_view::npos) {
    std::string_view names = input.substr(split + 1);
    int made = 0;
    while (!names.empty() && made < 40) {
      const std::size_t cut = names.find('\xfe');
      std::string name(names.substr(0, cut));
      names = cut == std::string_view::npos ? std::string_view() : names.substr(cut + 1);
      std::erase(name, '/');
      std::erase(name, '\0');
      if (name.empty() || name == "." || name == ".." || name.size() > 200) continue;
      if (name[0] == 'D') {
        fs.AddDirectory("w/a/" + name);
      } else {
        fs.AddFile("w/a/" + name, std::string(name.size() * 37 % 5000, 'x'));
      }
      ++made;
    }
  }
  bbs::ScriptedConsole console;
  bbs::Platform platform;
  platform.fs = &fs;
  platform.console = &console;
  const int status = bbs::RunDirinfo(platform, bbs::Params({"db0abc", "w/", "a/", "a/"}));
  FUZZ_REQUIRE(status == 0);
  FUZZ_REQUIRE(!fs.Exists("w/DIRQRY.IN"));
  CheckReply(fs.Contents("w/DIRQRY.OUT"));
  return 0;
}
