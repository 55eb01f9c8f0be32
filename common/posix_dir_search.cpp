// The directory search of the POSIX file system, entry by entry, in memory
// that does not grow with the directory: an external merge sort. The entries
// are taken in runs, each run sorted in memory and written to an unlinked
// scratch file, and the runs are merged a few at a time until one merge
// delivers them all in order. A directory that fits one run never touches the
// scratch file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/posix_platform.h"

namespace bbs {

namespace {

// Entries in the scratch file: the directory flag (1 byte), the size (8 bytes,
// little-endian), the name's length (2 bytes) and the name.
constexpr std::size_t kEntryHead = 11;
constexpr std::size_t kWriteBuffer = 16 * 1024;
constexpr std::size_t kReadBuffer = 4 * 1024;

class Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    if (fd_ >= 0) ::close(fd_);
  }

  // An unlinked file in `directory`, gone with its descriptor.
  int Create(const std::string& directory) {
    std::string path = directory.empty() ? "." : directory;
    if (path.back() != '/') path += '/';
    path += "bbs-search-XXXXXX";
    fd_ = ::mkstemp(path.data());
    if (fd_ < 0) return DosErrorFromErrno(errno, true);
    ::unlink(path.c_str());
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    out_.reserve(kWriteBuffer);
    return 0;
  }

  std::uint64_t end() const { return end_ + out_.size(); }

  int Append(std::string_view name, std::uint64_t size, bool directory) {
    std::uint8_t head[kEntryHead];
    head[0] = directory ? 1 : 0;
    for (int i = 0; i < 8; ++i) head[1 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    head[9] = static_cast<std::uint8_t>(name.size());
    head[10] = static_cast<std::uint8_t>(name.size() >> 8);
    if (out_.size() + kEntryHead + name.size() > kWriteBuffer) {
      if (int e = Flush()) return e;
    }
    out_.insert(out_.end(), head, head + kEntryHead);
    out_.insert(out_.end(), name.begin(), name.end());
    return 0;
  }

  int Flush() {
    std::size_t done = 0;
    while (done < out_.size()) {
      const ssize_t n = ::pwrite(fd_, out_.data() + done, out_.size() - done, static_cast<off_t>(end_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return DosErrorFromErrno(n < 0 ? errno : ENOSPC, true);
      done += static_cast<std::size_t>(n);
    }
    end_ += out_.size();
    out_.clear();
    return 0;
  }

  // Reads at most `length` bytes at `offset`; the count read, or -1.
  ssize_t Read(std::uint64_t offset, char* to, std::size_t length) const {
    for (;;) {
      const ssize_t n = ::pread(fd_, to, length, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

 private:
  int fd_ = -1;
  std::uint64_t end_ = 0;  // bytes written out
  std::vector<char> out_;
};

struct Run {
  std::uint64_t begin, end;
};

struct Entry {
  std::string name;
  std::uint64_t size = 0;
  bool directory = false;
};

// One run read back through a small buffer.
class RunReader {
 public:
  RunReader(const Scratch& scratch, Run run) : scratch_(&scratch), next_(run.begin), end_(run.end) {}

  // The next entry of the run; false at its end or on a failed read (error() then).
  bool Next(Entry* entry) {
    if (!Have(kEntryHead)) return false;
    const char* head = buffer_.data() + start_;
    entry->directory = head[0] != 0;
    entry->size = 0;
    for (int i = 0; i < 8; ++i) entry->size |= std::uint64_t{static_cast<std::uint8_t>(head[1 + i])} << (8 * i);
    const std::size_t length = static_cast<std::uint8_t>(head[9]) | std::size_t{static_cast<std::uint8_t>(head[10])} << 8;
    if (!Have(kEntryHead + length)) {
      if (error_ == 0) error_ = err::kDiskRead;  // a run cut short
      return false;
    }
    entry->name.assign(buffer_.data() + start_ + kEntryHead, length);
    start_ += kEntryHead + length;
    return true;
  }
  int error() const { return error_; }

 private:
  // At least `bytes` unread bytes in the buffer, reading more as needed.
  bool Have(std::size_t bytes) {
    while (buffer_.size() - start_ < bytes) {
      if (next_ >= end_) return false;
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
      start_ = 0;
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
          end_ - next_, std::max(kReadBuffer, bytes) - buffer_.size()));
      const std::size_t had = buffer_.size();
      buffer_.resize(had + want);
      const ssize_t n = scratch_->Read(next_, buffer_.data() + had, want);
      if (n <= 0) {
        buffer_.resize(had);
        error_ = n < 0 ? DosErrorFromErrno(errno) : err::kDiskRead;
        return false;
      }
      buffer_.resize(had + static_cast<std::size_t>(n));
      next_ += static_cast<std::uint64_t>(n);
    }
    return true;
  }

  const Scratch* scratch_;
  std::uint64_t next_;
  std::uint64_t end_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  int error_ = 0;
};

// The runs merged into one sequence in name order, smallest first.
class Merge {
 public:
  Merge(const Scratch& scratch, const std::vector<Run>& runs) {
    readers_.reserve(runs.size());
    heads_.resize(runs.size());
    for (const Run& run : runs) readers_.emplace_back(scratch, run);
    for (std::size_t i = 0; i < readers_.size(); ++i) Advance(i);
  }

  bool Next(Entry* entry) {
    if (order_.empty()) return false;
    const std::size_t i = order_.top();
    order_.pop();
    std::swap(*entry, heads_[i]);
    Advance(i);
    return true;
  }
  int error() const { return error_; }

 private:
  void Advance(std::size_t i) {
    if (readers_[i].Next(&heads_[i])) {
      order_.push(i);
    } else if (readers_[i].error() != 0 && error_ == 0) {
      error_ = readers_[i].error();
    }
  }

  struct Later {
    const std::vector<Entry>* heads;
    bool operator()(std::size_t a, std::size_t b) const { return (*heads)[b].name < (*heads)[a].name; }
  };

  std::vector<RunReader> readers_;
  std::vector<Entry> heads_;
  std::priority_queue<std::size_t, std::vector<std::size_t>, Later> order_{Later{&heads_}};
  int error_ = 0;
};

class MergeSearch : public DirSearch {
 public:
  MergeSearch(std::unique_ptr<Scratch> scratch, const std::vector<Run>& runs)
      : scratch_(std::move(scratch)), merge_(*scratch_, runs) {}

  bool Next(std::string* name, std::uint64_t* size, bool* directory) override {
    if (!merge_.Next(&entry_)) return false;
    std::swap(*name, entry_.name);
    *size = entry_.size;
    *directory = entry_.directory;
    return true;
  }
  int error() const override { return merge_.error(); }

 private:
  std::unique_ptr<Scratch> scratch_;
  Merge merge_;
  Entry entry_;
};

std::string ScratchDirectory(const SearchLimits& limits) {
  if (!limits.scratch_dir.empty()) return limits.scratch_dir;
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

}  // namespace

int PosixFileSystem::Search(std::string_view pattern, std::uint8_t attributes, std::unique_ptr<DirSearch>* search) {
  const std::size_t run_entries = std::max<std::size_t>(limits_.run_entries, 1);
  const std::size_t fan_in = std::max<std::size_t>(limits_.fan_in, 2);
  DirListing run;
  std::unique_ptr<Scratch> scratch;
  std::vector<Run> runs;
  bool in_memory = false;  // no scratch space: the search gathers every entry
  int spill_error = 0;
  const auto spill = [&]() -> int {
    run.SortByName();
    const std::uint64_t begin = scratch->end();
    for (std::size_t i = 0; i < run.size(); ++i)
      if (int e = scratch->Append(run.name(i), run.file_size(i), run.is_directory(i))) return e;
    runs.push_back(Run{begin, scratch->end()});
    run.Clear();
    return 0;
  };
  const int e = ForEachMatch(pattern, attributes, [&](std::string_view name, std::uint64_t size, bool directory) {
    run.Add(name, size, directory);
    if (in_memory || run.size() < run_entries) return true;
    if (!scratch) {
      auto created = std::make_unique<Scratch>();
      if (created->Create(ScratchDirectory(limits_)) != 0) {
        in_memory = true;
        return true;
      }
      scratch = std::move(created);
    }
    spill_error = spill();
    return spill_error == 0;
  });
  if (e) return e;
  if (!scratch) {  // one run, or no scratch space
    run.SortByName();
    *search = std::make_unique<ListingSearch>(std::move(run));
    return 0;
  }
  int f = spill_error;
  if (f == 0 && run.size() > 0) f = spill();
  // Merge fan_in runs at a time into longer ones until one merge takes them all.
  while (f == 0 && runs.size() > fan_in) {
    // The runs of this round are read back from the file, so they go out first.
    if (f = scratch->Flush(); f != 0) break;
    std::vector<Run> longer;
    for (std::size_t first = 0; f == 0 && first < runs.size(); first += fan_in) {
      const std::vector<Run> group(runs.begin() + static_cast<std::ptrdiff_t>(first),
                                   runs.begin() + static_cast<std::ptrdiff_t>(std::min(first + fan_in, runs.size())));
      Merge merge(*scratch, group);
      const std::uint64_t begin = scratch->end();
      Entry entry;
      while (f == 0 && merge.Next(&entry)) f = scratch->Append(entry.name, entry.size, entry.directory);
      if (f == 0) f = merge.error();
      longer.push_back(Run{begin, scratch->end()});
    }
    runs = std::move(longer);
  }
  if (f == 0) f = scratch->Flush();
  if (f != 0) {
    // The scratch file failed on the way: the listing is made again, whole,
    // in memory.
    DirListing listing;
    if (int g = ListInMemory(pattern, attributes, &listing)) return g;
    *search = std::make_unique<ListingSearch>(std::move(listing));
    return 0;
  }
  *search = std::make_unique<MergeSearch>(std::move(scratch), runs);
  return 0;
}

}  // namespace bbs
