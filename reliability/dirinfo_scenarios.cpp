// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Fixtures of dirinfo: a request and two areas with subdirectories.
#include <cstdio>
#include <set>

#include "common/errors.h"
#include "common/text.h"
#include "dirinfo/dirinfo.h"
#include "reliability/reference.h"
#include "reliability/scenarios.h"

namespace bbs::reliability {

std::string ExpectedCell(std::string_view name, std::uint64_t size) {
  std::string shown;
  for (const char c : name) shown.push_back(static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c);
  std::string field = shown;
  while (field.size() < 12) field.push_back('.');
  std::string text = size == 0 ? "DIR" : std::to_string(size);
  const std::size_t length = text.size();
  std::string filler;
  if (length > 3) {
    text = text.substr(0, length - 3) + "K";
    filler = "...";
  } else if (text != "DIR") {
    text += "B";
  }
  if (length < 7) filler.append(7 - length, '.');
  if (text == "DIR") filler.push_back('.');
  return field + filler + text + "  ";
}

namespace {

struct Entry {
  std::string name;
  std::uint64_t size;  // 0 for a directory or an empty file
  bool directory;
};

struct Area {
  std::string path;  // below the working directory, ending in "/"
  std::vector<Entry> top;
  std::vector<std::pair<std::string, std::vector<Entry>>> below;  // each directory the walk visits
};

std::string Listing(const std::vector<Entry>& entries) {
  std::string out;
  int on_line = 0;
  for (const Entry& e : entries) {
    out += ExpectedCell(e.name, e.size);
    if (++on_line == 3) {
      out += "\r\n";
      on_line = 0;
    }
  }
  return out + "\r\n";
}

constexpr const char* kDash = "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";

// The whole reply; a directory in `unreadable` lists as one empty line, and an
// unreadable area has no subdirectories to visit.
std::string Reply(const Area& ascii, const Area& bin, const std::set<std::string>& unreadable) {
  std::string r;
  const auto line = [&r](std::string_view text) { r.append(text).append("\r\n"); };
  line("SP DL1XYZ @ DB0FOO < DB0ABC");
  line("REQUEST GENERAL DIR INFO");
  line("Test request, line 3");
  line("");
  line("Ascii and Bin files of DB0ABC BBS..");
  line("");
  line("                -----Ascii Files-----");
  line(kDash);
  const auto area = [&](const Area& a, const char* heading_end) {
    if (unreadable.count(a.path)) {
      r += "\r\n";
      return;
    }
    r += Listing(a.top);
    for (const auto& [name, entries] : a.below) {
      line("");
      line("* " + name + heading_end);
      line("");
      r += unreadable.count(a.path + name + "/") ? "\r\n" : Listing(entries);
    }
  };
  line("Path:" + ascii.path);
  line("");
  area(ascii, " * Dir,Includes:");
  line("");
  line("                 -----Bin Files-----");
  line(kDash);
  line("Path:" + bin.path);
  line("");
  area(bin, " * Dir Includes:");
  line("/EX");
  return r;
}

void AddArea(MemFileSystem& fs, const std::string& top, const Area& a) {
  const auto add = [&fs](const std::string& dir, const std::vector<Entry>& entries) {
    fs.AddDirectory(dir);
    for (const Entry& e : entries) {
      if (e.directory) {
        fs.AddDirectory(dir + e.name);
      } else {
        fs.AddFile(dir + e.name, std::string(e.size, 'x'));
      }
    }
  };
  add(top + a.path, a.top);
  for (const auto& [name, entries] : a.below) add(top + a.path + name + "/", entries);
}

}  // namespace

namespace {

Scenario DirinfoScenario(const std::string& fixture, const Area& ascii, const Area& bin) {
  const std::string work = "bbs/";
  const std::string request = "SP DIRINF < dl1xyz\r\n@DB0FOO.#BAY.DEU.EU\r\nTest request, line 3\r\nline 4\r\n";
  const std::string reply = Reply(ascii, bin, {});

  Scenario sc;
  sc.program = "dirinfo";
  sc.fixture = fixture;
  sc.writes_in_place = true;
  sc.setup = [=](MemFileSystem& fs) {
    fs.AddFile(work + "DIRQRY.IN", request);
    AddArea(fs, work, ascii);
    AddArea(fs, work, bin);
    for (const auto& [name, entries] : bin.below)
      for (const Entry& e : entries)
        if (e.directory) fs.AddDirectory(work + bin.path + name + "/" + e.name);
  };
  sc.run = [](Platform& p) {
    return RunDirinfo(p, Params({"db0abc", "bbs/", "files/ascii/", "files/bin/"}));
  };

  const auto files_for = [=](const std::string& expected_reply) {
    std::vector<DataFile> files;
    DataFile in;
    in.label = "DIRQRY.IN";
    in.places.push_back({work + "DIRQRY.IN", {DigestOf(request)}, "", 0});
    in.may_vanish = true;  // the program deletes it once read
    in.before = {{work + "DIRQRY.IN", DigestOf(request)}};
    in.done = {{work + "DIRQRY.IN", ""}};
    files.push_back(in);
    // Written in place; a failed run leaves it as far as it got.
    DataFile out;
    out.label = "DIRQRY.OUT";
    out.places.push_back({work + "DIRQRY.OUT", {}, expected_reply, 1});
    out.may_vanish = true;
    out.before = {{work + "DIRQRY.OUT", ""}};
    out.done = {{work + "DIRQRY.OUT", DigestOf(expected_reply)}};
    files.push_back(out);
    for (const Area* a : {&ascii, &bin}) {
      for (const Entry& e : a->top)
        if (!e.directory) files.push_back(Untouched(work + a->path + e.name, std::string(e.size, 'x')));
      for (const auto& [name, entries] : a->below)
        for (const Entry& e : entries)
          if (!e.directory)
            files.push_back(Untouched(work + a->path + name + "/" + e.name, std::string(e.size, 'x')));
    }
    return files;
  };
  sc.files = files_for(reply);
  sc.own = [=](const std::vector<FsOp>& log, std::size_t k, int code) -> std::optional<Outcome> {
    const FsOp& op = log[k];
    // No request that can be opened: a silent end that touches nothing.
    if (op.kind == FsOpKind::kOpen && op.path == work + "DIRQRY.IN") return Outcome{{0}, "", Outcome::kBefore, {}};
    // A directory that is not there lists as one empty line; any other
    // failure of a listing is a run-time error.
    if (op.kind == FsOpKind::kFind && (code == err::kPathNotFound || code == err::kFileNotFound)) {
      std::string dir = op.path.substr(work.size());
      dir.erase(dir.size() - 3);  // "*.*"
      return Outcome{{0}, "", Outcome::kDone, files_for(Reply(ascii, bin, {dir}))};
    }
    return std::nullopt;
  };
  return sc;
}

}  // namespace

std::vector<Scenario> DirinfoScenarios() {
  const Area ascii{"files/ascii/",
                   {{"HAM", 0, true}, {"NEWS", 5, false}, {"README.TXT", 1000, false}},
                   {{"HAM", {{"QSL.TXT", 999, false}}}}};
  // An empty file counts as a subdirectory, and its listing is one empty line.
  const Area bin{"files/bin/",
                 {{"A.ZIP", 65535, false}, {"B.ARC", 10, false}, {"EMPTY.DAT", 0, false}, {"TOOLS", 0, true}},
                 {{"EMPTY.DAT", {}}, {"TOOLS", {{"DEEP", 0, true}, {"X.BIN", 2048, false}}}}};
  // A reply of more than two text buffers: a write fails in the middle of a
  // listing, where nothing is tested, and the next tested line must report it.
  Area big{"files/bin/", {}, {}};
  for (int i = 0; i < 1500; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.DAT", i);
    big.top.push_back({name, 1 + static_cast<std::uint64_t>(i) * 37 % 20000, false});
  }
  return {DirinfoScenario("a request, two areas with subdirectories", ascii, bin),
          DirinfoScenario("a Bin area of 1500 files", ascii, big)};
}

}  // namespace bbs::reliability
