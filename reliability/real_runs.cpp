// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "reliability/real_runs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <set>
#include <stdexcept>

#include "common/text.h"
#include "reliability/reference.h"

namespace bbs::reliability {

namespace fs = std::filesystem;

namespace {

// The numbers go up in twos from 1000, so no header has an odd number. FwdconvJob relies on these
// gaps to get queue entries that match nothing.
std::string Headers280(Random& random, int count) {
  std::string file;
  file.reserve(static_cast<std::size_t>(count) * kMsg280Size);
  for (int i = 0; i < count; ++i) file += HeaderImage280(MakeHeader(random, 1000 + 2 * i), random);
  return file;
}

// The year is the local one at the moment the job is built, not the one in which the program later
// runs.
std::string TodaysSuffix() {
  const std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  return YearSuffixOf(local.tm_year + 1900);
}

}  // namespace

// One generator supplies every draw, so adding or moving a draw changes all the records after it.
// The expected file is worked out from the same bytes that go on disk, so input and expectation
// stay in step.
Job MsgdateJob(int count, unsigned seed) {
  Random random(seed);
  std::string headers;
  headers.reserve(static_cast<std::size_t>(count) * kMsgSize);
  for (int i = 0; i < count; ++i) headers += HeaderImage(MakeHeader(random, 1000 + i), random);
  Job job{"msgdate", MSGDATE_BIN, "", {{"BBS.MSG", headers}}, {}, "msg.bak", {"BBS.MSG"}};
  job.data = {Replaced("BBS.MSG", headers, ExpectedMsgdateFile(headers, TodaysSuffix()), {"msg.bak"}, "bbs.msg.v3-short-dates")};
  return job;
}

Job UserzipJob(int count, unsigned seed) {
  Random random(seed);
  std::string users;
  users.reserve(static_cast<std::size_t>(count) * kUserSize);
  for (int i = 0; i < count; ++i) users += UserImage(MakeUser(random), random);
  Job job{"userzip", USERZIP_BIN, "", {{"user.fil", users}}, {}, "user.bak", {"user.fil"}};
  job.data = {Replaced("user.fil", users, ExpectedUserzipFile(users), {"user.bak"}, "user.fil.v3")};
  return job;
}

Job Conv3Job(int header_count, int user_count, unsigned seed) {
  Random random(seed);
  const std::string headers = Headers280(random, header_count);
  std::string users;
  users.reserve(static_cast<std::size_t>(user_count) * kUser280Size);
  for (int i = 0; i < user_count; ++i) users += UserImage280(MakeUser(random), random);
  // Two files are replaced in one run, but only one scratch close is named: the last one, after
  // which the renames to BBS.MSG and then USER.FIL are due.
  Job job{"conv3", CONV3_BIN, "Y", {{"BBS.MSG", headers}, {"USER.FIL", users}}, {}, "backup.fil",
          {"BBS.MSG", "USER.FIL"}};
  job.data = {Replaced("BBS.MSG", headers, ExpectedConv3MsgFile(headers), {"backup.bak"}, "bbs.msg.v280"),
              Replaced("USER.FIL", users, ExpectedConv3UserFile(users), {"backup.fil"}, "user.fil.v280")};
  return job;
}

// `queues` must be from 1 to 26: with none, front() and back() at the end would read an empty
// vector, and past 26 the letters of the stems run out of the alphabet.
Job FwdconvJob(int header_count, int queues, int entries, unsigned seed) {
  Random random(seed);
  const std::string headers = Headers280(random, header_count);
  Job job{"fwdconv", FWDCONV_BIN, "Y", {{"bbs.msg", headers}}, {}, "", {}};
  job.data.push_back(Untouched("bbs.msg", headers));
  std::vector<std::string> stems;
  for (int q = 0; q < queues; ++q) {
    // Names in byte order, so that the run takes them in this order.
    char stem[16];
    // For q = 2 the stem is "DB0CCC".
    std::snprintf(stem, sizeof stem, "DB0%c%c%c", 'A' + q, 'A' + q, 'A' + q);
    stems.push_back(stem);
    std::string queue;
    for (int i = 0; i < entries; ++i) {
      // With 10000 headers the draw covers 1000 to 21099, while the headers hold the even numbers
      // from 1000 to 20998; odd and larger numbers find no header.
      const std::int32_t number = 1000 + static_cast<std::int32_t>(random() % (2 * header_count + 100));
      queue += ForwardEntry250(std::to_string(number) + " SP DL1ABC @ DB0XYZ", random);
    }
    const std::string name = std::string(stem) + ".FWD";
    job.files.push_back({name, queue});
    const std::string converted = ExpectedQueue(queue, headers);
    DataFile file;
    file.label = name;
    // The queue's own name may hold the old or the converted bytes, the ".OLD" name nothing but
    // the old ones.
    file.places = {{name, {DigestOf(queue), DigestOf(converted)}, "", 0},
                   {std::string(stem) + ".OLD", {DigestOf(queue)}, "", 0}};
    // An empty digest stands for a name that does not exist, which is also what DigestOfFile gives
    // for a file it cannot open.
    file.before = {{name, DigestOf(queue)}, {std::string(stem) + ".OLD", ""}, {std::string(stem) + ".NEW", ""}};
    // The finished queue is spelled ".fwd" in lower case, unlike the ".FWD" it started as.
    // DoneNames passes this spelling on unchanged, so the two must not be made alike here alone.
    file.done = {{std::string(stem) + ".fwd", DigestOf(converted)}, {std::string(stem) + ".OLD", DigestOf(queue)},
                 {std::string(stem) + ".NEW", ""}};
    job.data.push_back(file);
  }
  job.files.push_back({"DEST.FWD", ForwardEntry250("1000", random)});
  job.data.push_back(Untouched("DEST.FWD", job.files.back().second));
  job.last_scratch = stems.back() + ".NEW";
  // Only the first and the last queue give events, both ".OLD" names before both ".fwd" names.
  // With a single queue each name is listed twice.
  job.replaced = {stems.front() + ".OLD", stems.back() + ".OLD", stems.front() + ".fwd", stems.back() + ".fwd"};
  return job;
}

void WriteWhole(const fs::path& path, std::string_view content, bool sync) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  std::size_t done = 0;
  while (done < content.size()) {
    // write() may take only part of the data, so the loop goes on from `done`. A return of zero
    // counts as a failure, as it would otherwise repeat without end.
    const ssize_t w = ::write(fd, content.data() + done, content.size() - done);
    if (w <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path.string());
    }
    done += static_cast<std::size_t>(w);
  }
  if (sync) ::fsync(fd);
  ::close(fd);
}

void Prepare(const Job& job, const fs::path& dir, bool durable) {
  // Backups and scratch files of an earlier run must go, or they would pass for results of the
  // next one.
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [name, content] : job.files) WriteWhole(dir / name, content, durable);
  if (!durable) return;
  // Syncing a file does not promise that its name in the directory is durable, so the directory
  // gets its own sync, after all the files are in it.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// The set sorts the names and drops duplicates, so the result can be compared directly with that
// of NamesIn.
std::vector<std::string> DoneNames(const Job& job) {
  std::set<std::string> names;
  for (const DataFile& file : job.data)
    for (const auto& [name, digest] : file.done)
      if (!digest.empty()) names.insert(name);
  return {names.begin(), names.end()};
}

std::vector<std::string> NamesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // The iterator gives no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

double SecondsSince(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A sleep can overshoot by more than the delay itself; the loop ends within a clock reading of it.
// Zero or a negative time returns at once.
void SpinFor(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// ---- directory events ----

DirectoryEvents::DirectoryEvents(const fs::path& dir) {
  // Non-blocking reads let Seen stop when the queue is empty. The watch reports only what happens
  // after it is added, so the object must exist before the child starts.
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0 || ::inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
    throw std::runtime_error("cannot watch " + dir.string());
}

DirectoryEvents::~DirectoryEvents() {
  if (fd_ >= 0) ::close(fd_);
}

// Reading consumes events, including those that do not match and those behind a match in the same
// batch, so a later call cannot find them again.
bool DirectoryEvents::Seen(Kind kind, std::string_view name) {
  // The buffer is read as inotify_event records, hence the alignment. It must hold at least one
  // event with the longest file name, or read() fails.
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) return false;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Records vary in size: `len` counts the name with its zero padding, and the next record
      // starts right behind it.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const std::uint32_t wanted = kind == kClosedAfterWrite ? IN_CLOSE_WRITE : IN_MOVED_TO;
      if ((event->mask & wanted) && event->len > 0 && EqualsIgnoreCase(std::string_view(event->name), name))
        return true;
    }
  }
}

bool DirectoryEvents::WaitFor(Kind kind, std::string_view name, testing::Child& child, double seconds) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (Seen(kind, name)) return true;
    // Events that came before the end are read before the end counts.
    if (child.Ended()) return Seen(kind, name);
    if (SecondsSince(start) > seconds) return false;
    // The wait is at most a millisecond, so that the child's end and the time limit are noticed
    // even when no event comes.
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, 1);
  }
}

// ---- moments ----

std::string Moment::Text() const {
  // A delay of 0.00025 with a rename to BBS.MSG gives "250 us after the rename to BBS.MSG". A name
  // too long for the buffer is cut.
  char text[160];
  switch (kind) {
    case kAfterStart:
      std::snprintf(text, sizeof text, "%.2f of the run", share);
      break;
    case kAfterEvent:
      std::snprintf(text, sizeof text, "%.0f us after %s %s", delay * 1e6,
                    event == DirectoryEvents::kRenamedTo ? "the rename to" : "the close of", name.c_str());
      break;
    case kAfterEnd:
      std::snprintf(text, sizeof text, "%.0f us after the end", delay * 1e6);
      break;
  }
  return text;
}

bool WaitForMoment(const Moment& moment, testing::Child& child, DirectoryEvents& events,
                   std::chrono::steady_clock::time_point start, double whole) {
  switch (moment.kind) {
    case Moment::kAfterStart: {
      // A share of 0.45 of a run that usually takes 2 seconds is 0.9 seconds after `start`.
      const auto at = start + std::chrono::duration<double>(moment.share * whole);
      // Sleep to shortly before the moment, then spin, so it lands close.
      const auto early = at - std::chrono::microseconds(300);
      while (std::chrono::steady_clock::now() < early && !child.Ended())
        child.WaitFor(std::chrono::duration<double>(early - std::chrono::steady_clock::now()).count());
      while (std::chrono::steady_clock::now() < at) {
      }
      // A child that ended during the wait has missed the moment, so the caller must not count it
      // as acted upon.
      return !child.Ended();
    }
    case Moment::kAfterEvent:
      if (!events.WaitFor(moment.event, moment.name, child, 60)) return false;
      // From here the result is true even if the child ends during the delay: the event came, and
      // that is what counts.
      SpinFor(moment.delay);
      return true;
    case Moment::kAfterEnd:
      child.WaitFor(120);
      SpinFor(moment.delay);
      return true;
  }
  return false;
}

std::vector<Moment> MomentsOf(const Job& job, int over_the_run, const std::vector<double>& after_event,
                              const std::vector<double>& after_end) {
  std::vector<Moment> moments;
  for (int i = 0; i < over_the_run; ++i) {
    Moment m;
    m.kind = Moment::kAfterStart;
    // These are the middles of equal slices of the first nine tenths of the run: three moments
    // fall at 0.15, 0.45 and 0.75. The last tenth is left out, as a run a little faster than usual
    // would be over by then.
    m.share = 0.9 * (i + 0.5) / over_the_run;
    moments.push_back(m);
  }
  // The close comes first, then the renames in order. Conv3Job has three events, so six delays
  // give its scratch close the first and the fourth. A job without events must come with an empty
  // `after_event`, since the index is taken modulo their number.
  std::vector<std::pair<DirectoryEvents::Kind, std::string>> events;
  if (!job.last_scratch.empty()) events.push_back({DirectoryEvents::kClosedAfterWrite, job.last_scratch});
  for (const std::string& name : job.replaced) events.push_back({DirectoryEvents::kRenamedTo, name});
  // The delays go round the events, so every event gets short and long ones.
  for (std::size_t i = 0; i < after_event.size(); ++i) {
    Moment m;
    m.kind = Moment::kAfterEvent;
    m.event = events[i % events.size()].first;
    m.name = events[i % events.size()].second;
    m.delay = after_event[i];
    moments.push_back(m);
  }
  for (double delay : after_end) {
    Moment m;
    m.kind = Moment::kAfterEnd;
    m.delay = delay;
    moments.push_back(m);
  }
  return moments;
}

}  // namespace bbs::reliability
