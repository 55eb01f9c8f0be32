// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/dir_merge.h"

#include <algorithm>
#include <queue>
#include <utility>
#include <vector>

#include "common/errors.h"

namespace bbs {

namespace {

// Entries in the scratch file: the directory flag (1 byte), the size (8 bytes,
// little-endian), the name's length (2 bytes) and the name.
constexpr std::size_t kEntryHead = 11;
constexpr std::size_t kWriteBuffer = 16 * 1024;
constexpr std::size_t kReadBuffer = 4 * 1024;

// The scratch file with a write buffer in front of it.
class Spill {
 public:
  explicit Spill(std::unique_ptr<SearchScratch> file) : file_(std::move(file)) { out_.reserve(kWriteBuffer); }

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
    if (out_.empty()) return 0;
    if (int e = file_->WriteAt(end_, out_.data(), out_.size())) return e;
    end_ += out_.size();
    out_.clear();
    return 0;
  }

  int Read(std::uint64_t offset, char* to, std::size_t length, std::size_t* got) const {
    return file_->ReadAt(offset, to, length, got);
  }

 private:
  std::unique_ptr<SearchScratch> file_;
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
  RunReader(const Spill& spill, Run run) : spill_(&spill), next_(run.begin), end_(run.end) {}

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
      std::size_t got = 0;
      const int e = spill_->Read(next_, buffer_.data() + had, want, &got);
      if (e != 0 || got == 0) {
        buffer_.resize(had);
        error_ = e != 0 ? e : err::kDiskRead;
        return false;
      }
      buffer_.resize(had + got);
      next_ += got;
    }
    return true;
  }

  const Spill* spill_;
  std::uint64_t next_;
  std::uint64_t end_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  int error_ = 0;
};

// The runs merged into one sequence in name order, smallest first.
class Merge {
 public:
  Merge(const Spill& spill, const std::vector<Run>& runs) {
    readers_.reserve(runs.size());
    heads_.resize(runs.size());
    for (const Run& run : runs) readers_.emplace_back(spill, run);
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
  MergeSearch(std::unique_ptr<Spill> spill, const std::vector<Run>& runs)
      : spill_(std::move(spill)), merge_(*spill_, runs) {}

  bool Next(std::string* name, std::uint64_t* size, bool* directory) override {
    if (!merge_.Next(&entry_)) return false;
    std::swap(*name, entry_.name);
    *size = entry_.size;
    *directory = entry_.directory;
    return true;
  }
  int error() const override { return merge_.error(); }

 private:
  std::unique_ptr<Spill> spill_;
  Merge merge_;
  Entry entry_;
};

}  // namespace

int MergedSearch(const SearchLimits& limits, const EntryLister& list, const ScratchMaker& make_scratch,
                 std::unique_ptr<DirSearch>* search) {
  const std::size_t run_entries = std::max<std::size_t>(limits.run_entries, 1);
  const std::size_t fan_in = std::max<std::size_t>(limits.fan_in, 2);
  DirListing run;
  std::unique_ptr<Spill> spill;
  std::vector<Run> runs;
  bool in_memory = false;  // no scratch space: the search gathers every entry
  int spill_error = 0;
  const auto spill_run = [&]() -> int {
    run.SortByName();
    const std::uint64_t begin = spill->end();
    for (std::size_t i = 0; i < run.size(); ++i)
      if (int e = spill->Append(run.name(i), run.file_size(i), run.is_directory(i))) return e;
    runs.push_back(Run{begin, spill->end()});
    run.Clear();
    return 0;
  };
  const int e = list([&](std::string_view name, std::uint64_t size, bool directory) {
    run.Add(name, size, directory);
    if (in_memory || run.size() < run_entries) return true;
    if (!spill) {
      std::unique_ptr<SearchScratch> file;
      if (make_scratch(&file) != 0 || !file) {
        in_memory = true;
        return true;
      }
      spill = std::make_unique<Spill>(std::move(file));
    }
    spill_error = spill_run();
    return spill_error == 0;
  });
  if (e) return e;
  if (!spill) {  // one run, or no scratch space
    run.SortByName();
    *search = std::make_unique<ListingSearch>(std::move(run));
    return 0;
  }
  int f = spill_error;
  if (f == 0 && run.size() > 0) f = spill_run();
  // Merge fan_in runs at a time into longer ones until one merge takes them all.
  while (f == 0 && runs.size() > fan_in) {
    // The runs of this round are read back from the file, so they go out first.
    if (f = spill->Flush(); f != 0) break;
    std::vector<Run> longer;
    for (std::size_t first = 0; f == 0 && first < runs.size(); first += fan_in) {
      const std::vector<Run> group(runs.begin() + static_cast<std::ptrdiff_t>(first),
                                   runs.begin() + static_cast<std::ptrdiff_t>(std::min(first + fan_in, runs.size())));
      Merge merge(*spill, group);
      const std::uint64_t begin = spill->end();
      Entry entry;
      while (f == 0 && merge.Next(&entry)) f = spill->Append(entry.name, entry.size, entry.directory);
      if (f == 0) f = merge.error();
      longer.push_back(Run{begin, spill->end()});
    }
    runs = std::move(longer);
  }
  if (f == 0) f = spill->Flush();
  if (f != 0) {
    // The scratch file failed on the way: the listing is made again, whole,
    // in memory.
    DirListing listing;
    const int g = list([&](std::string_view name, std::uint64_t size, bool directory) {
      listing.Add(name, size, directory);
      return true;
    });
    if (g) return g;
    listing.SortByName();
    *search = std::make_unique<ListingSearch>(std::move(listing));
    return 0;
  }
  *search = std::make_unique<MergeSearch>(std::move(spill), runs);
  return 0;
}

}  // namespace bbs
