// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/read_ahead.h"

#include <algorithm>

#ifndef _WIN32
#include <signal.h>
#endif

namespace bbs {

ReadAhead::ReadAhead(RecordFile& file, std::size_t run_records, const RunConversion& conversion)
    : file_(file), run_records_(std::max<std::size_t>(run_records, 1)), conversion_(conversion) {
  // The reader reads the file itself: the buffer no longer stands for it.
  (void)file_.Flush();
  file_.buffer_start_ = file_.position_;
  file_.buffer_length_ = 0;
  for (Slot& slot : slots_) slot.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(run_records_ * conversion_.new_size);
  if (!conversion_.in_place) input_ = std::make_unique_for_overwrite<std::uint8_t[]>(run_records_ * file_.record_size_);
#ifndef _WIN32
  // Signals go to the program's own thread, which holds them while it
  // replaces a file; the reader takes none.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  thread_ = std::thread([this] { Read(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
#else
  thread_ = std::thread([this] { Read(); });
#endif
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_.store(true, std::memory_order_relaxed);
  }
  changed_.notify_all();
  thread_.join();
}

void ReadAhead::Read() {
  File& file = *file_.file_;
  const std::size_t size = file_.record_size_;
  std::uint64_t next = file_.position_;  // where the reader reads next
  for (std::uint64_t run = 0;; ++run) {
    if (run - freed_.load(std::memory_order_acquire) >= kSlots) {
      std::unique_lock lock(mutex_);
      reader_wakes_at_ = run - kSlots / 2;
      reader_asleep_ = true;
      changed_.wait(lock, [&] {
        return stop_.load(std::memory_order_relaxed) || freed_.load(std::memory_order_acquire) >= reader_wakes_at_;
      });
      reader_asleep_ = false;
    }
    if (stop_.load(std::memory_order_relaxed)) return;
    Slot& slot = slots_[run % kSlots];
    // A run as a refill of the buffer reads it: up to the end of what the
    // file holds now, whole records only; the program's own end test and
    // tail handling decide what is left. The first is short, so that the
    // program starts writing soon.
    const std::size_t records = run == 0 ? std::max<std::size_t>(run_records_ / 8, 1) : run_records_;
    std::uint8_t* const old = conversion_.in_place ? slot.bytes.get() : input_.get();
    std::size_t got = 0;
    slot.error = file.ReadAt(next, old, records * size, &got);
    slot.words.clear();
    slot.count = got / size;
    if (slot.error) {
      slot.words = NotedWords(slot.error);
      slot.count = 0;
    }
    if (slot.count) conversion_.convert(conversion_.context, old, slot.count, slot.bytes.get());
    next += slot.count * size;
    const bool last = slot.count == 0;
    made_.store(run + 1, std::memory_order_release);
    {
      std::lock_guard lock(mutex_);
      if (program_asleep_) changed_.notify_all();
    }
    if (last) return;
  }
}

int ReadAhead::Next(const std::uint8_t** records, std::size_t* count) {
  if (holding_) {
    holding_ = false;
    freed_.store(taken_, std::memory_order_release);
    std::lock_guard lock(mutex_);
    if (reader_asleep_ && taken_ >= reader_wakes_at_) changed_.notify_all();
  }
  if (made_.load(std::memory_order_acquire) <= taken_) {
    std::unique_lock lock(mutex_);
    program_asleep_ = true;
    changed_.wait(lock, [&] { return made_.load(std::memory_order_acquire) > taken_; });
    program_asleep_ = false;
  }
  const Slot& slot = slots_[taken_ % kSlots];
  if (slot.error) {
    if (!slot.words.empty()) NoteFailure(slot.error, slot.words);
    return slot.error;
  }
  *records = slot.bytes.get();
  *count = slot.count;
  if (slot.count == 0) return 0;
  file_.position_ += slot.count * file_.record_size_;
  holding_ = true;
  ++taken_;
  return 0;
}

void WriteRunsAhead(RecordFile& from, RecordFile& to, const ConvertSteps& at, const RunConversion& conversion,
                    PassObserver* observer) {
  const std::size_t old_size = from.record_size();
  ReadAhead ahead(from, ReadAhead::RunRecords(from, conversion.new_size), conversion);
  for (;;) {
    bool at_end = false;
    Check(from.AtEnd(&at_end), at.end_test, at.from);
    if (at_end) return;
    const std::uint8_t* run = nullptr;
    std::size_t count = 0;
    Check(ahead.Next(&run, &count), at.read, at.from);
    if (count == 0) return;
    Check(to.WriteRunFrom(run, count), at.write, at.to);
    if (observer) observer->Advanced(from.byte_position() / old_size);
  }
}

bool ReadAheadPays(unsigned cpus, RecordFile& from, std::size_t run_records) {
  std::uint64_t records = 0;
  if (cpus < 2 || from.Count(&records) != 0) return false;
  return records - std::min<std::uint64_t>(records, from.byte_position() / from.record_size()) >
         ReadAhead::kSlots * run_records;
}

}  // namespace bbs
