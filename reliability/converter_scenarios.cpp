// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Fixtures of the record converters: msgdate, userzip and conv3.
#include <algorithm>
#include <optional>

#include "common/text.h"
#include "reliability/reference.h"
#include "reliability/scenarios.h"
#include "tools/conv3/conv3.h"
#include "tools/msgdate/msgdate.h"
#include "tools/userzip/userzip.h"

namespace bbs::reliability {

namespace {

// Builds a file of count header images from one generator. Each step draws on the generator's
// state, so the order of the calls decides the bytes, and the same seed and count give the same
// file again.
std::string Headers(Random& random, int count, bool layout280) {
  std::string file;
  for (int i = 0; i < count; ++i) {
    // Numbers rise by 3 from 1000, so three headers get 1000, 1003 and 1006: ascending, with gaps
    // between them.
    const Header h = MakeHeader(random, 1000 + 3 * i);
    file += layout280 ? HeaderImage280(h, random) : HeaderImage(h, random);
  }
  return file;
}

std::string Users(Random& random, int count, bool layout280) {
  std::string file;
  for (int i = 0; i < count; ++i) {
    const User u = MakeUser(random);
    file += layout280 ? UserImage280(u, random) : UserImage(u, random);
  }
  return file;
}

// One fixture of a converter with a single data file: how many whole records it holds, whether
// stray bytes follow them, and the name it is reported under.
struct Sizes {
  int records;
  bool tail;
  const char* text;
};

// The old files, only read, are closed after the replacement: a failure of
// such a close cannot undo a finished run, which ends with 0 and the new files.
// The replacement ends with its directory's sync, whose failure is the run's.
std::optional<Outcome> AfterTheReplacement(const std::vector<FsOp>& log, std::size_t k) {
  // Searches from the back, because conv3 replaces two files and only what follows the last
  // replacement is covered. A log without a replacement excuses nothing.
  const auto last = std::find_if(log.rbegin(), log.rend(), [](const FsOp& op) { return op.kind == FsOpKind::kReplace; });
  if (last == log.rend()) return std::nullopt;
  // Turns the reverse iterator into an index. With 10 operations and the last replacement at 6,
  // rend() - last is 7 and end is 6; a directory sync at 7 moves end to 7, so only operations 8
  // and 9 may fail without changing the result.
  std::size_t end = static_cast<std::size_t>(log.rend() - last - 1);
  if (end + 1 < log.size() && log[end + 1].kind == FsOpKind::kSyncDirectory) ++end;
  if (k <= end) return std::nullopt;
  return Outcome{{0}, "", Outcome::kDone, {}};
}

}  // namespace

std::vector<Scenario> MsgdateScenarios() {
  std::vector<Scenario> out;
  // The expected files take the suffix of 2026, whatever the day the tests run on.
  const std::string suffix = YearSuffixOf(2026);
  // 7000 headers (1.1 MB) fill the record buffers several times over.
  for (const Sizes& s : {Sizes{7, false, "7 headers in BBS.MSG"}, Sizes{7, true, "7 headers and a partial tail"},
                         Sizes{7000, false, "7000 headers, several buffers"}}) {
    // Both fixtures of 7 records get seed 107 and so the same headers; they differ only in the
    // tail, which is drawn afterwards.
    Random random(100 + s.records);
    std::string old_file = Headers(random, s.records, false);
    if (s.tail) old_file += RandomBytes(random, 100);
    const std::string new_file = ExpectedMsgdateFile(old_file, suffix);
    Scenario sc;
    sc.program = "msgdate";
    sc.fixture = s.text;
    // The content is captured by copy, since the scenario is run long after this loop's strings
    // are gone.
    sc.setup = [old_file](MemFileSystem& fs) { fs.AddFile("BBS.MSG", old_file); };
    sc.run = [](Platform& p) { return RunMsgdate(p, Params()); };
    sc.status = s.tail ? 100 : 0;
    sc.own = [](const std::vector<FsOp>& log, std::size_t k, int) { return AfterTheReplacement(log, k); };
    sc.durable_when_done = true;
    // A partial tail ends the run with 100 and must leave the old file as it was, so new_file
    // counts only for whole files.
    sc.files = {s.tail ? Untouched("BBS.MSG", old_file) : Replaced("BBS.MSG", old_file, new_file, {"msg.bak"}, "bbs.msg.v3-short-dates")};
    out.push_back(sc);
  }
  return out;
}

std::vector<Scenario> UserzipScenarios() {
  std::vector<Scenario> out;
  // 2500 users fill the 128 KiB record buffers twice.
  for (const Sizes& s : {Sizes{8, false, "8 users"}, Sizes{8, true, "8 users and a partial tail"},
                         Sizes{2500, false, "2500 users, several buffers"}}) {
    Random random(200 + s.records);
    std::string old_file = Users(random, s.records, false);
    if (s.tail) old_file += RandomBytes(random, 50);
    const std::string new_file = ExpectedUserzipFile(old_file);
    Scenario sc;
    sc.program = "userzip";
    sc.fixture = s.text;
    sc.setup = [old_file](MemFileSystem& fs) {
      fs.AddFile("user.fil", old_file);
      // The scratch name is already taken, so the run has to cope with a leftover file there.
      fs.AddFile("user.bak", "left over from an earlier run");
    };
    sc.run = [](Platform& p) { return RunUserzip(p, Params()); };
    sc.status = s.tail ? 100 : 0;
    sc.own = [](const std::vector<FsOp>& log, std::size_t k, int) { return AfterTheReplacement(log, k); };
    sc.durable_when_done = true;
    sc.files = {s.tail ? Untouched("user.fil", old_file) : Replaced("user.fil", old_file, new_file, {"user.bak"}, "user.fil.v3")};
    out.push_back(sc);
  }
  return out;
}

std::vector<Scenario> Conv3Scenarios() {
  struct Sizes3 {
    int headers, users;
    bool header_tail, user_tail;
    const char* text;
  };
  std::vector<Scenario> out;
  for (const Sizes3& s : {Sizes3{9, 11, false, false, "9 headers, 11 users in USER.FIL"},
                          Sizes3{9, 11, true, false, "a partial header at the end"},
                          Sizes3{9, 11, false, true, "a partial user at the end"},
                          Sizes3{2000, 3000, false, false, "2000 headers, 3000 users, several buffers"}}) {
    // The first three fixtures share seed 520. The header tail is drawn before the users, so the
    // second fixture has other users than the first, while the third repeats both its headers and
    // its users.
    Random random(500 + s.headers + s.users);
    std::string headers = Headers(random, s.headers, true);
    if (s.header_tail) headers += RandomBytes(random, 77);
    std::string users = Users(random, s.users, true);
    if (s.user_tail) users += RandomBytes(random, 30);
    // A tail in either file stops the whole run: the intact file must stay untouched too, so
    // neither may be replaced before both have been checked.
    const bool whole = !s.header_tail && !s.user_tail;
    Scenario sc;
    sc.program = "conv3";
    sc.fixture = s.text;
    sc.setup = [headers, users](MemFileSystem& fs) {
      fs.AddFile("bbs.msg", headers);
      fs.AddFile("USER.FIL", users);
    };
    sc.input = "Y";
    sc.run = [](Platform& p) { return RunConv3(p, Params()); };
    sc.status = whole ? 0 : 100;
    sc.durable_when_done = true;
    if (whole) {
      sc.files = {Replaced("bbs.msg", headers, ExpectedConv3MsgFile(headers), {"backup.bak"}, "bbs.msg.v280"),
                  Replaced("USER.FIL", users, ExpectedConv3UserFile(users), {"backup.fil"}, "user.fil.v280")};
    } else {
      sc.files = {Untouched("bbs.msg", headers), Untouched("USER.FIL", users)};
    }
    // A file that is missing is reported as not found, and nothing changes;
    // any other failure to open it is a run-time error that changes nothing;
    // once both have opened, the layout check reads them again, and a failure
    // there is a run-time error that changes nothing either.
    sc.own = [](const std::vector<FsOp>& log, std::size_t k, int code) -> std::optional<Outcome> {
      if (auto after = AfterTheReplacement(log, k)) return after;
      // Only opens and size queries get a special answer here; a failed read in the layout check
      // falls through to the sweep's general rule.
      const bool opening = log[k].kind == FsOpKind::kOpen || log[k].kind == FsOpKind::kSize;
      const auto created = std::find_if(log.begin(), log.end(), [](const FsOp& op) { return op.kind == FsOpKind::kCreate; });
      // Limits the rule to operations up to the first create, while no scratch file exists yet. A
      // log without a create gets no special answer.
      if (!opening || created == log.end() || k > created->index) return std::nullopt;
      // Counts the earlier opens of the same path, leaving out operation k itself. The program's
      // own open has none before it and the size query that goes with it has one; a second open of
      // "bbs.msg" finds one, not 0, and so belongs to the layout check.
      const bool own_open = std::count_if(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(k), [&](const FsOp& op) {
                              return op.kind == FsOpKind::kOpen && op.path == log[k].path;
                            }) == (log[k].kind == FsOpKind::kOpen ? 0 : 1);
      // Only a first open that fails with "file not found" goes on to the messages below.
      // Everything else must end with the error code itself as exit status and with both files as
      // before.
      if (!own_open || code != err::kFileNotFound || log[k].kind != FsOpKind::kOpen)
        return Outcome{{code}, "", Outcome::kBefore, {}};
      // The logged path is compared in lower case, although the fixture stores the users as
      // "USER.FIL". A missing file ends the run with status 0, so the message alone tells it from
      // a success.
      if (log[k].path == "bbs.msg") return Outcome{{0}, "BBS.MSG file not found.", Outcome::kBefore, {}};
      if (log[k].path == "user.fil") return Outcome{{0}, "USER.FIL file not found.", Outcome::kBefore, {}};
      return std::nullopt;
    };
    out.push_back(sc);
  }
  return out;
}

}  // namespace bbs::reliability
