// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Fixtures of newmaildir and fwdconv.
#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "reliability/reference.h"
#include "reliability/scenarios.h"
#include "tools/fwdconv/fwdconv.h"
#include "tools/newmaildir/newmaildir.h"

namespace bbs::reliability {

namespace {

void Text(std::string& image, std::size_t offset, std::string_view text) {
  image[offset] = static_cast<char>(text.size());
  std::memcpy(image.data() + offset + 1, text.data(), text.size());
}

// A record of a new message base: every byte the tool does not set is zero.
std::string NewBaseRecord(std::int32_t number, std::string_view text) {
  std::string image(kMsgSize, '\0');
  const auto v = static_cast<std::uint32_t>(number);
  for (int i = 0; i < 4; ++i) image[i] = static_cast<char>(v >> (8 * i));
  Text(image, 4, "P");
  Text(image, 6, "K");
  Text(image, 12, text);
  Text(image, 19, text);
  Text(image, 45, text);
  Text(image, 52, " none");
  Text(image, 58, "none");
  Text(image, 67, "none");
  return image;
}

DataFile Marker(const std::string& name) {
  DataFile file;
  file.label = name;
  file.places.push_back({name, {DigestOf("")}, "", 0});
  file.may_vanish = true;
  file.before = {{name, ""}};
  file.done = {{name, DigestOf("")}};
  return file;
}

}  // namespace

std::vector<Scenario> NewmaildirScenarios() {
  std::vector<Scenario> out;
  const auto run = [](Platform& p) { return RunNewmaildir(p, Params()); };
  {
    // A new base: "bbs.msg" is written in place, a record at a time, so each
    // record-sized prefix of it is a state the tool may leave (it leaves the
    // first record alone on a bad number).
    const std::string records = NewBaseRecord(200, "1000") + NewBaseRecord(1000, "1000");
    Scenario sc;
    sc.program = "newmaildir";
    sc.fixture = "a new message base";
    sc.writes_in_place = true;
    sc.setup = [](MemFileSystem& fs) { fs.AddDirectory("mail"); };
    sc.input = "1000\nmail/\n";
    sc.run = run;
    DataFile headers;
    headers.label = "bbs.msg";
    headers.places.push_back({"bbs.msg", {}, records, kMsgSize});
    headers.may_vanish = true;
    headers.before = {{"bbs.msg", ""}};
    headers.done = {{"bbs.msg", DigestOf(records)}};
    sc.files = {headers, Marker("mail/1000.kld")};
    sc.own = [](const std::vector<FsOp>& log, std::size_t k, int) -> std::optional<Outcome> {
      if (log[k].kind == FsOpKind::kCreate && log[k].path == "mail/1000.kld")
        return Outcome{{0}, "Directory not found.", Outcome::kBefore, {}};
      // Any failure to open a header file that is not there means: make it.
      if (log[k].kind == FsOpKind::kOpen && log[k].path == "bbs.msg") return Outcome{{0}, "OK", Outcome::kDone, {}};
      return std::nullopt;
    };
    out.push_back(sc);
  }
  {
    // An existing base, which nothing may touch whatever fails.
    Random random(300);
    std::string base;
    for (int i = 0; i < 6; ++i) base += HeaderImage(MakeHeader(random, 200 + i), random);
    Scenario sc;
    sc.program = "newmaildir";
    sc.fixture = "an existing BBS.MSG";
    sc.setup = [base](MemFileSystem& fs) {
      fs.AddDirectory("mail");
      fs.AddFile("BBS.MSG", base);
    };
    sc.input = "1000\nmail/\n";
    sc.run = run;
    sc.files = {Untouched("BBS.MSG", base), Marker("mail/1000.kld")};
    sc.own = [](const std::vector<FsOp>& log, std::size_t k, int) -> std::optional<Outcome> {
      if (log[k].kind == FsOpKind::kCreate && log[k].path == "mail/1000.kld")
        return Outcome{{0}, "Directory not found.", Outcome::kBefore, {}};
      // The file was opened only to see that it is there; the system closes it.
      if (log[k].kind == FsOpKind::kClose && log[k].path == "bbs.msg")
        return Outcome{{0}, "Header file already exists.", Outcome::kDone, {}};
      return std::nullopt;
    };
    out.push_back(sc);
  }
  return out;
}

namespace {

struct Queue {
  std::string name;  // as stored
  std::string stem;
  std::vector<std::string> lines;
  std::size_t tail = 0;  // bytes of a partial entry at the end
};

// A forward queue converted by the program: the old content under its own name
// or under ".OLD", the new one under the stem + ".fwd" (the same name, told
// apart from the old one by its content) or, complete, under ".NEW", which
// the next run names ".fwd". The ".OLD" copy alone is a lost queue: no run
// takes it up again.
DataFile QueueFile(const Queue& q, const std::string& old_content, const std::string& new_content) {
  DataFile file;
  file.label = q.name;
  file.places.push_back({q.name, {DigestOf(old_content), DigestOf(new_content)}, "", 0});
  file.places.push_back({q.stem + ".OLD", {DigestOf(old_content)}, "", 0, Place::kBackup});
  file.places.push_back({q.stem + ".NEW", {DigestOf(new_content)}, "", 0, Place::kScratch});
  file.before = {{q.name, DigestOf(old_content)}, {q.stem + ".OLD", ""}, {q.stem + ".NEW", ""}};
  file.done = {{q.stem + ".fwd", DigestOf(new_content)}, {q.stem + ".OLD", DigestOf(old_content)},
               {q.stem + ".NEW", ""}};
  return file;
}

Scenario FwdconvScenario(const char* fixture, std::vector<Queue> queues, int status) {
  Random random(400);
  // Ascending numbers with gaps; the types pick what FWDTO gets.
  std::string headers;
  std::int32_t number = 100;
  for (int i = 0; i < 12; ++i) {
    headers += HeaderImage280(MakeHeader(random, number), random);
    number += 1 + static_cast<std::int32_t>(random() % 3);
  }
  std::vector<std::pair<std::string, std::string>> files;  // name, content
  Scenario sc;
  sc.program = "fwdconv";
  sc.fixture = fixture;
  sc.input = "y";
  sc.run = [](Platform& p) { return RunFwdconv(p, Params()); };
  sc.status = status;
  // Each queue is locked again for its own conversion: another program's lock
  // met there, once a queue is converted, refuses the rest only.
  // So is a queue whose new file cannot take its owner.
  sc.own = [](const std::vector<FsOp>& log, std::size_t k, int code) -> std::optional<Outcome> {
    const bool locked = code == err::kLockViolation && log[k].kind == FsOpKind::kLock;
    const bool owner = log[k].kind == FsOpKind::kOwner;
    if (!locked && !owner) return std::nullopt;
    const bool converted_one = std::any_of(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(k),
                                           [](const FsOp& op) { return op.kind == FsOpKind::kRename; });
    if (!converted_one) return std::nullopt;
    return Outcome{{locked ? status::kInUse : status::kNotPermitted}, "", Outcome::kAny, {}};
  };
  sc.files.push_back(Untouched("bbs.msg", headers));
  for (const Queue& q : queues) {
    std::string content;
    for (const std::string& line : q.lines) content += ForwardEntry250(line, random);
    content += RandomBytes(random, q.tail);
    files.push_back({q.name, content});
    if (q.stem.empty()) {
      sc.files.push_back(Untouched(q.name, content));  // left alone
    } else {
      sc.files.push_back(QueueFile(q, content, ExpectedQueue(content, headers)));
    }
  }
  sc.setup = [headers, files](MemFileSystem& fs) {
    fs.AddFile("bbs.msg", headers);
    for (const auto& [name, content] : files) fs.AddFile(name, content);
  };
  return sc;
}

}  // namespace

std::vector<Scenario> FwdconvScenarios() {
  // Numbers with blanks among them, leading zeros, absent messages, a text that
  // is no number, and the text after the sixth character ignored.
  const Queue alpha{"ALPHA.FWD", "ALPHA",
                    {"100   DL1ABC", "  0101 @DB0FOO", "1 03  x", "000104", "999999 not there", "ABCDEF", "10"}};
  const Queue beta{"beta.fwd", "beta", {"105", "  106", "107   "}};
  const Queue gamma{"GAMMA.FWD", "GAMMA", {}};
  const Queue dotted{"a.b.fwd", "a.b", {"108", "109"}};
  const Queue dest{"DEST.FWD", "", {"100", "101"}};
  const Queue bbs{"BBS.FWD", "", {"102"}};
  const Queue delta{"DELTA.FWD", "DELTA", {"110", "111"}, 40};
  return {
      FwdconvScenario("5 queues beside DEST.FWD and BBS.FWD", {alpha, beta, gamma, dotted, dest, bbs}, 0),
      FwdconvScenario("a queue with a partial entry after a converted one", {alpha, delta, beta}, 100),
  };
}

}  // namespace bbs::reliability
