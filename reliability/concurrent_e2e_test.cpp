// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Two real runs in one directory, and another program writing to a data file
// while a run converts it. Whatever the timing, every data file ends whole,
// old or new (never empty, never mixed), a run refused for the lock touches
// nothing, and what another program wrote is never lost.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "common/text.h"
#include "reliability/invariant.h"
#include "reliability/real_runs.h"
#include "reliability/reference.h"

namespace bbs::reliability {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::ChildOptions;
using testing::WithInput;
using testing::ProcessResult;
using testing::TempDir;

constexpr int kTrials = 20;

std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

// The quicker of two whole runs, which must both convert.
double WholeRunTime(const Job& job, const fs::path& dir) {
  double whole = 1e9;
  for (int i = 0; i < 2; ++i) {
    Prepare(job, dir);
    const auto start = std::chrono::steady_clock::now();
    Child run(job.binary, {}, dir, WithInput(job.input));
    const ProcessResult result = run.Result();
    whole = std::min(whole, SecondsSince(start));
    EXPECT_EQ(result.status, 0) << job.program << ": " << result.errors;
    const std::vector<std::string> state = CheckState(ViewOf(dir, job.data), job.data, true);
    EXPECT_TRUE(state.empty()) << job.program << JoinedLines(state);
  }
  return whole;
}

std::string Suffix() {
  const std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  return YearSuffixOf(local.tm_year + 1900);
}

// ---- two runs at once ----

// What a second run does when it starts after the first has ended: it is
// given --force, so it converts the converted files once more, and `twice`
// is what that leaves; or, where that cannot succeed (fwdconv finds its
// ".OLD" names taken), it fails, and the first run's files stay.
struct TwoRuns {
  Job job;
  std::vector<DataFile> twice;
  bool second_succeeds = true;
};

void RunTwoAtOnce(const TwoRuns& c) {
  const Job& job = c.job;
  TempDir top;
  const fs::path dir = top / "bbs";
  const double whole = WholeRunTime(job, dir);
  ASSERT_FALSE(::testing::Test::HasFailure());

  int refused = 0, one_after_the_other = 0, violations = 0;
  std::vector<std::string> examples;
  for (int i = 0; i < kTrials; ++i) {
    Prepare(job, dir);
    // From the same moment to a little past the first run's end.
    const double delay = whole * 1.1 * i / (kTrials - 1);
    const auto start = std::chrono::steady_clock::now();
    Child first(job.binary, {}, dir, WithInput(job.input));
    std::this_thread::sleep_until(start + std::chrono::duration<double>(delay));
    Child second(job.binary, {"--force"}, dir, WithInput(job.input));
    const ProcessResult a = first.Result();
    const ProcessResult b = second.Result();

    std::vector<std::string> found;
    const auto note = [&](const std::string& what) {
      found.push_back("delay " + std::to_string(delay) + " s, statuses " + std::to_string(a.status) + " and " +
                      std::to_string(b.status) + ": " + what);
    };
    if ((a.status == 0 && b.status == 75) || (a.status == 75 && b.status == 0)) {
      ++refused;
      // The refused run made and removed nothing: the directory is exactly
      // what one complete run leaves.
      for (const std::string& v : CheckState(ViewOf(dir, job.data), job.data, true)) note(v);
      if (NamesIn(dir) != DoneNames(job)) note("the directory holds other names than one complete run leaves");
      const std::string& errors = a.status == 75 ? a.errors : b.errors;
      if (errors.find("in use") == std::string::npos) note("the refused run did not say why: " + errors);
    } else if (a.status == 0 && (c.second_succeeds ? b.status == 0 : b.status != 0 && b.status != 75)) {
      // One after the other: the second converted the first's files, or
      // failed on them and left them in place (its scratch file may stay).
      ++one_after_the_other;
      for (const std::string& v : CheckState(ViewOf(dir, c.twice), c.twice, true)) note(v);
    } else {
      note("not one success and one refusal, nor one run after the other");
      for (const std::string& v : CheckInvariant(ViewOf(dir, job.data), job.data)) note(v);
    }
    violations += static_cast<int>(found.size());
    for (const std::string& f : found)
      if (examples.size() < 8) examples.push_back(f);
  }
  std::cout << "two runs | " << job.program << " | run " << whole << " s | trials " << kTrials << " | overlapped "
            << refused << " | one after the other " << one_after_the_other << " | violations " << violations
            << "\n";
  EXPECT_EQ(violations, 0) << JoinedLines(examples);
  // Many second runs must start while the first one works, or this proves
  // little; on a busy machine the first run's speed varies, so not most.
  EXPECT_GE(refused, kTrials / 4);
}

// Counts that the conversion maps onto whole records of the converted layout
// once more, so that a second run converts exactly: 96 user records of 109
// bytes are 109 records of 96; 26 headers of 162 are 27 of 156; 73 users of
// 96 bytes are 96 of 73.
int RoundedTo(int count, int unit) { return std::max(unit, count / unit * unit); }

// The second of two runs keeps what the first made under the next backup
// name, or, where the forced second run finds them clearly converted
// (conv3, userzip), under the name of what they hold.
DataFile AlsoKept(DataFile file, const std::string& backup, const std::string& content) {
  file.places.push_back({backup, {DigestOf(content)}, "", 0});
  file.done.push_back({backup, DigestOf(content)});
  return file;
}

TEST(TwoRunsAtOnce, Msgdate) {
  TwoRuns c{MsgdateJob(200000 / kRealScale, 11), {}};
  const std::string& old = c.job.files[0].second;
  // The second run lengthens what the first left short, as a second run in the same year does.
  const std::string suffix = Suffix();
  const std::string first = ExpectedMsgdateFile(old, suffix);
  c.twice = {AlsoKept(Replaced("BBS.MSG", old, ExpectedMsgdateFile(first, suffix), {"msg.bak"}, "bbs.msg.v3-short-dates"),
                      "bbs.msg.v3-short-dates.2", first)};
  RunTwoAtOnce(c);
}

TEST(TwoRunsAtOnce, Userzip) {
  TwoRuns c{UserzipJob(RoundedTo(350000 / kRealScale, 96), 12), {}};
  const std::string& old = c.job.files[0].second;
  c.twice = {AlsoKept(Replaced("user.fil", old, ExpectedUserzipFile(ExpectedUserzipFile(old)), {"user.bak"}, "user.fil.v3"),
                      "user.fil.zip", ExpectedUserzipFile(old))};
  RunTwoAtOnce(c);
}

TEST(TwoRunsAtOnce, Conv3) {
  TwoRuns c{Conv3Job(RoundedTo(150000 / kRealScale, 26), RoundedTo(200000 / kRealScale, 73), 13), {}};
  const std::string& headers = c.job.files[0].second;
  const std::string& users = c.job.files[1].second;
  c.twice = {
      AlsoKept(Replaced("BBS.MSG", headers, ExpectedConv3MsgFile(ExpectedConv3MsgFile(headers)), {"backup.bak"},
                        "bbs.msg.v280"),
               "bbs.msg.v3", ExpectedConv3MsgFile(headers)),
      AlsoKept(Replaced("USER.FIL", users, ExpectedConv3UserFile(ExpectedConv3UserFile(users)), {"backup.fil"},
                        "user.fil.v280"),
               "user.fil.v3", ExpectedConv3UserFile(users))};
  RunTwoAtOnce(c);
}

TEST(TwoRunsAtOnce, Fwdconv) {
  TwoRuns c{FwdconvJob(300000 / kRealScale, 4, 80000 / kRealScale, 14), {}, false};
  // After a complete first run: each queue converted under ".fwd", its old
  // entries under ".OLD"; a failed second run changes neither.
  for (const DataFile& file : c.job.data) {
    DataFile kept = file;
    kept.places.clear();
    kept.done.clear();
    for (const auto& [name, digest] : file.done) {
      if (digest.empty()) continue;
      kept.places.push_back({name, {digest}, "", 0});
      kept.done.push_back({name, digest});
    }
    c.twice.push_back(kept);
  }
  RunTwoAtOnce(c);
}

// newmaildir asks two questions; the first run is held at them, with the lock
// taken, while the second starts. Each run gets its own number, so the header
// file tells which run wrote it.
std::string NewHeader(std::uint32_t number, std::string_view text) {
  std::string image(kMsgSize, '\0');
  const auto put = [&](std::size_t offset, std::string_view value) {
    image[offset] = static_cast<char>(value.size());
    std::memcpy(image.data() + offset + 1, value.data(), value.size());
  };
  for (int i = 0; i < 4; ++i) image[i] = static_cast<char>(number >> (8 * i));
  put(4, "P");
  put(6, "K");
  put(12, text);
  put(19, text);
  put(45, text);
  put(52, " none");
  put(58, "none");
  put(67, "none");
  return image;
}

TEST(TwoRunsAtOnce, Newmaildir) {
  TempDir top;
  const fs::path dir = top / "bbs";
  const double answer_after = 0.15;  // the first run waits this long for its answers
  const std::string header_a = NewHeader(200, "1000") + NewHeader(1000, "1000");
  const std::string header_b = NewHeader(200, "2000") + NewHeader(2000, "2000");
  int refused = 0, one_after_the_other = 0, violations = 0;
  std::vector<std::string> examples;
  for (int i = 0; i < kTrials; ++i) {
    fs::remove_all(dir);
    fs::create_directories(dir / "mail");
    const double delay = answer_after * 1.2 * i / (kTrials - 1);
    const auto start = std::chrono::steady_clock::now();
    ChildOptions held;
    held.keep_input_open = true;
    Child first(NEWMAILDIR_BIN, {}, dir, held);
    std::this_thread::sleep_until(start + std::chrono::duration<double>(delay));
    Child second(NEWMAILDIR_BIN, {}, dir, WithInput("2000\nmail/\n"));
    std::this_thread::sleep_until(start + std::chrono::duration<double>(answer_after));
    first.Feed("1000\nmail/\n");
    first.CloseInput();
    const ProcessResult a = first.Result();
    const ProcessResult b = second.Result();

    std::vector<std::string> found;
    const auto note = [&](const std::string& what) {
      found.push_back("delay " + std::to_string(delay) + " s, statuses " + std::to_string(a.status) + " and " +
                      std::to_string(b.status) + ": " + what);
    };
    const std::string headers = top.Read("bbs/bbs.msg");
    const bool marker_a = fs::exists(dir / "mail/1000.kld"), marker_b = fs::exists(dir / "mail/2000.kld");
    if (a.status == 0 && b.status == 75) {
      ++refused;
      if (headers != header_a) note("bbs.msg is not the first run's");
      if (!marker_a || marker_b) note("the markers are not the first run's alone");
      if (b.errors.find("in use") == std::string::npos) note("the refused run did not say why");
    } else if (a.status == 75 && b.status == 0) {
      ++refused;
      if (headers != header_b) note("bbs.msg is not the second run's");
      if (marker_a || !marker_b) note("the markers are not the second run's alone");
    } else if (a.status == 0 && b.status == 0) {
      // One after the other: the later run finds the header file and keeps it.
      ++one_after_the_other;
      if (headers != header_a && headers != header_b) note("bbs.msg is neither run's");
      const bool a_later = a.output.find("Header file already exists.") != std::string::npos;
      const bool b_later = b.output.find("Header file already exists.") != std::string::npos;
      if (a_later == b_later) note("not exactly one run found the header file");
      if (headers != (a_later ? header_b : header_a)) note("the later run changed bbs.msg");
    } else {
      note("not one success and one refusal, nor one run after the other");
    }
    violations += static_cast<int>(found.size());
    for (const std::string& f : found)
      if (examples.size() < 8) examples.push_back(f);
  }
  std::cout << "two runs | newmaildir | answers after " << answer_after << " s | trials " << kTrials
            << " | overlapped " << refused << " | one after the other " << one_after_the_other << " | violations "
            << violations << "\n";
  EXPECT_EQ(violations, 0) << JoinedLines(examples);
  EXPECT_GE(refused, kTrials / 2);
}

// ---- another program writes while a run converts ----

struct Writer {
  std::string file;    // the data file written to
  std::string record;  // appended; or the whole new content when `replace`
  bool replace = false;
  // A writer that locks the file first, as a BBS host may, with fcntl() or
  // flock(), and tries again while the lock is refused.
  enum Locks { kUnlocked, kFcntl, kFlock } locks = kUnlocked;
  std::vector<std::string> scratch;  // what the run must have removed
  // What a complete run makes of the file's content.
  std::function<std::string(const std::string&)> convert;
};

// The digest of the file under its name in any case (fwdconv gives the
// converted queue the extension ".fwd").
std::string DigestOfAnyCase(const fs::path& dir, const std::string& name) {
  for (const std::string& entry : NamesIn(dir))
    if (EqualsIgnoreCase(entry, name)) return DigestOfFile((dir / entry).string());
  return "";
}

void Append(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Opens the file by its name and locks it, again and again until the lock is
// granted, then takes `work` seconds (a host prepares its record) and
// appends; the lock goes with the close. False when the name went meanwhile.
bool AppendWhenLocked(const fs::path& path, std::string_view bytes, double work, bool by_flock) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // A host that locks its files checks, once it has the lock, that the name
    // still means the file it opened: a replacement may have come in between.
    struct stat held {}, named {};
    const bool locked = by_flock ? ::flock(fd, LOCK_EX | LOCK_NB) == 0 : ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    if (locked && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
      SpinFor(work);
      const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
      ::close(fd);
      return written;
    }
    ::close(fd);
  }
}

// The writer acts at moments spread over the run, as a BBS does: without a
// sync, and without asking for a lock. The run must notice, keep what the
// writer left, remove its scratch files and end with a non-zero status. A
// write that lands before the run has looked at the file is converted with
// the rest, and one that lands after the replacement goes to the new file:
// both keep the writer's data, and are counted apart.
void WriteWhileRunning(const Job& job, const std::vector<Writer>& writers) {
  TempDir top;
  const fs::path dir = top / "bbs";
  double whole = WholeRunTime(job, dir);
  ASSERT_FALSE(::testing::Test::HasFailure());
  constexpr int kMoments = 6, kRounds = 3;
  int caught = 0, before = 0, after = 0, violations = 0, writes = 0;
  std::vector<std::string> examples;
  // What the file may hold afterwards, worked out once: as the writer left
  // it; converted with the writer's data; converted before the writer added to it.
  struct Outcomes {
    std::string left, converted, added_after, lost;
  };
  std::vector<Outcomes> outcomes;
  for (const Writer& writer : writers) {
    std::string old;
    for (const auto& [name, content] : job.files)
      if (name == writer.file) old = content;
    const std::string left = writer.replace ? writer.record : old + writer.record;
    const std::string converted_old = writer.convert(old);
    outcomes.push_back({DigestOf(left), DigestOf(writer.convert(left)),
                        DigestOf(writer.replace ? left : converted_old + writer.record), DigestOf(converted_old)});
  }
  // A load spike while the run was timed, or during the runs, can put every
  // write before the run looks or after it ends: then another round, timed anew.
  for (int round = 0; round < kRounds && caught == 0; ++round) {
    if (round > 0) whole = WholeRunTime(job, dir);
    for (int i = 0; i < kMoments; ++i) {
      for (std::size_t w = 0; w < writers.size(); ++w, ++writes) {
        const Writer& writer = writers[w];
        const Outcomes& may = outcomes[w];
        Prepare(job, dir);
        const double at = whole * (0.1 + 0.6 * i / (kMoments - 1));
        const auto start = std::chrono::steady_clock::now();
        Child run(job.binary, {}, dir, WithInput(job.input));
        std::this_thread::sleep_until(start + std::chrono::duration<double>(at));
        // The run has ended, or has moved the file away already.
        if (run.Ended() || !fs::exists(dir / writer.file)) {
          run.Result();
          ++after;
          continue;
        }
        if (writer.replace) {
          WriteWhole(dir / "writer.tmp", writer.record);
          fs::rename(dir / "writer.tmp", dir / writer.file);
        } else if (writer.locks) {
          if (!AppendWhenLocked(dir / writer.file, writer.record, 20e-6 * i, writer.locks == Writer::kFlock)) {
            // The lock was held until the file had gone to its new name.
            run.Result();
            ++after;
            continue;
          }
        } else {
          Append(dir / writer.file, writer.record);
        }
        const ProcessResult result = run.Result();
        std::vector<std::string> found;
        const auto note = [&](const std::string& what) {
          const char* how = writer.replace                   ? "replaced "
                            : writer.locks == Writer::kFlock ? "flock()ed and appended to "
                            : writer.locks                   ? "fcntl()-locked and appended to "
                                                             : "appended to ";
          found.push_back(std::string(how) + writer.file + " from " +
                          std::to_string(at) + " s, status " + std::to_string(result.status) + ": " + what);
        };
        const std::string now = DigestOfAnyCase(dir, writer.file);
        if (result.status != 0) {
          if (now != may.left) note("the file is not as the writer left it");
          for (const std::string& name : writer.scratch)
            if (fs::exists(dir / name)) note(name + " was left behind");
          // A writer that locks may hold its lock just as the run takes its own:
          // then the run is refused for the lock, before anything is made.
          if (result.errors.find("changed by another program") == std::string::npos &&
              (!writer.locks || result.errors.find(" is locked by another program") == std::string::npos))
            note("no line said why: " + result.errors);
          if (found.empty()) ++caught;
        } else if (now == may.converted) {
          ++before;
        } else if (now == may.added_after) {
          ++after;
        } else {
          note(now == may.lost ? "the writer's data is lost, and the run reported success"
                               : "the file is neither the writer's nor a conversion of it");
        }
        // Every other data file is whole, old or new.
        std::vector<DataFile> others;
        for (const DataFile& file : job.data)
          if (file.label != writer.file) others.push_back(file);
        for (const std::string& v : CheckInvariant(ViewOf(dir, others), others)) note(v);
        violations += static_cast<int>(found.size());
        for (const std::string& f : found)
          if (examples.size() < 8) examples.push_back(f);
      }
    }
  }
  std::cout << "live writer | " << job.program << " | run " << whole << " s | writes "
            << writes << " | caught " << caught << " | before the run looked " << before
            << " | after the replacement " << after << " | violations " << violations << "\n";
  EXPECT_EQ(violations, 0) << JoinedLines(examples);
  // On a busy machine most writes may land before the run has looked or after
  // it has finished; at least one must have met a run in the middle.
  EXPECT_GE(caught, 1);
}

// A host that opened the file before the run and appends a whole record to
// it just after the run's rename, through the file it holds (strace holds
// the run for 300 ms after each rename, so the write always lands there): the
// record is carried over into the new file, converted like the rest, the run
// ends with 0 and says so, and the backup holds the old file with the record.
TEST(LiveWriter, AnAppendJustAsTheFileIsReplacedIsCarriedOver) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  {
    TempDir probe;
    if (testing::RunProcess("/usr/bin/strace", {"-o", "/dev/null", "/bin/true"}, probe.path()).status != 0)
      GTEST_SKIP() << "strace may not trace here";
  }
  Random random(125);
  struct Case {
    Job job;
    std::string file, record;
    std::function<std::string(const std::string&)> convert;
  };
  const std::vector<Case> cases = {
      {MsgdateJob(3000, 31), "BBS.MSG", HeaderImage(MakeHeader(random, 5000), random),
       [](const std::string& f) { return ExpectedMsgdateFile(f, Suffix()); }},
      {UserzipJob(3000, 32), "user.fil", UserImage(MakeUser(random), random),
       [](const std::string& f) { return ExpectedUserzipFile(f); }},
      {Conv3Job(3000, 3000, 33), "BBS.MSG", HeaderImage280(MakeHeader(random, 7000), random),
       [](const std::string& f) { return ExpectedConv3MsgFile(f); }},
      {Conv3Job(3000, 3000, 34), "USER.FIL", UserImage280(MakeUser(random), random),
       [](const std::string& f) { return ExpectedConv3UserFile(f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job.program + ", " + c.file);
    TempDir top;
    const fs::path dir = top / "bbs";
    Prepare(c.job, dir);
    std::string old;
    for (const auto& [name, content] : c.job.files)
      if (name == c.file) old = content;
    const int host = ::open((dir / c.file).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(host, 0);
    DirectoryEvents events(dir);
    Child run("/usr/bin/strace",
              {"-f", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e", "inject=/^rename:delay_exit=300000",
               c.job.binary},
              dir, WithInput(c.job.input));
    const bool renamed = events.WaitFor(DirectoryEvents::kRenamedTo, c.file, run, 120);
    if (renamed) {
      EXPECT_EQ(::write(host, c.record.data(), c.record.size()), static_cast<ssize_t>(c.record.size()));
    }
    ::close(host);
    const ProcessResult result = run.Result();
    ASSERT_TRUE(renamed) << result.errors;
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_NE(result.errors.find("1 record appended to "), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find("carried over"), std::string::npos) << result.errors;
    EXPECT_EQ(DigestOfAnyCase(dir, c.file), DigestOf(c.convert(old + c.record)));
    // The backup: the one other name that begins with the file's.
    std::string backup;
    for (const std::string& name : NamesIn(dir))
      if (name.size() > c.file.size() && EqualsIgnoreCase(name.substr(0, c.file.size() + 1), c.file + ".")) backup = name;
    ASSERT_FALSE(backup.empty());
    EXPECT_EQ(DigestOfFile((dir / backup).string()), DigestOf(old + c.record)) << backup;
  }
}

TEST(LiveWriter, Msgdate) {
  const Job job = MsgdateJob(200000 / kRealScale, 21);
  Random random(121);
  const std::string header = HeaderImage(MakeHeader(random, 1000 + 200000 / kRealScale), random);
  const std::string other = job.files[0].second.substr(0, 10 * kMsgSize);
  const auto convert = [](const std::string& file) { return ExpectedMsgdateFile(file, Suffix()); };
  WriteWhileRunning(job, {{"BBS.MSG", header, false, Writer::kUnlocked, {"msg.bak"}, convert},
                          {"BBS.MSG", other, true, Writer::kUnlocked, {"msg.bak"}, convert},
                          {"BBS.MSG", header, false, Writer::kFcntl, {"msg.bak"}, convert},
                          {"BBS.MSG", header, false, Writer::kFlock, {"msg.bak"}, convert}});
}

TEST(LiveWriter, Userzip) {
  const Job job = UserzipJob(350000 / kRealScale, 22);
  Random random(122);
  const std::string user = UserImage(MakeUser(random), random);
  const std::string other = job.files[0].second.substr(0, 10 * kUserSize);
  const auto convert = [](const std::string& file) { return ExpectedUserzipFile(file); };
  WriteWhileRunning(job, {{"user.fil", user, false, Writer::kUnlocked, {"user.bak"}, convert},
                          {"user.fil", other, true, Writer::kUnlocked, {"user.bak"}, convert},
                          {"user.fil", user, false, Writer::kFcntl, {"user.bak"}, convert},
                          {"user.fil", user, false, Writer::kFlock, {"user.bak"}, convert}});
}

TEST(LiveWriter, Conv3) {
  const Job job = Conv3Job(150000 / kRealScale, 200000 / kRealScale, 23);
  Random random(123);
  const std::string header = HeaderImage280(MakeHeader(random, 1000 + 2 * 150000 / kRealScale), random);
  const std::string user = UserImage280(MakeUser(random), random);
  const std::vector<std::string> scratch = {"backup.bak", "backup.fil"};
  const auto messages = [](const std::string& f) { return ExpectedConv3MsgFile(f); };
  const auto users = [](const std::string& f) { return ExpectedConv3UserFile(f); };
  WriteWhileRunning(job, {{"BBS.MSG", header, false, Writer::kUnlocked, scratch, messages},
                          {"USER.FIL", user, false, Writer::kUnlocked, scratch, users},
                          {"BBS.MSG", header, false, Writer::kFcntl, scratch, messages},
                          {"USER.FIL", user, false, Writer::kFcntl, scratch, users},
                          {"BBS.MSG", header, false, Writer::kFlock, scratch, messages},
                          {"USER.FIL", user, false, Writer::kFlock, scratch, users}});
}

TEST(LiveWriter, Fwdconv) {
  const Job job = FwdconvJob(300000 / kRealScale, 4, 80000 / kRealScale, 24);
  Random random(124);
  const std::string entry = ForwardEntry250("1002 SP DL1ABC @ DB0XYZ", random);
  const std::string headers = job.files[0].second;
  const auto convert = [headers](const std::string& queue) { return ExpectedQueue(queue, headers); };
  // A queue that grows while it is converted, or long before its turn.
  WriteWhileRunning(job, {{"DB0BBB.FWD", entry, false, Writer::kUnlocked, {"DB0BBB.NEW", "DB0BBB.OLD"}, convert},
                          {"DB0DDD.FWD", entry, false, Writer::kUnlocked, {"DB0DDD.NEW", "DB0DDD.OLD"}, convert},
                          {"DB0DDD.FWD", entry, false, Writer::kFcntl, {"DB0DDD.NEW", "DB0DDD.OLD"}, convert},
                          {"DB0DDD.FWD", entry, false, Writer::kFlock, {"DB0DDD.NEW", "DB0DDD.OLD"}, convert}});
}

}  // namespace
}  // namespace bbs::reliability
