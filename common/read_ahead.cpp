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
  next_ = file_.position_;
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
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ReadAhead::Read() {
  File& file = *file_.file_;
  const std::size_t size = file_.record_size_;
  for (int index = 0;; index ^= 1) {
    Slot& slot = slots_[index];
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !slot.ready; });
      if (stop_) return;
    }
    // A run as a refill of the buffer reads it: up to the end of what the
    // file holds now, whole records only; the program's own end test and
    // tail handling decide what is left.
    std::uint8_t* const old = conversion_.in_place ? slot.bytes.get() : input_.get();
    std::size_t got = 0;
    int error = file.ReadAt(next_, old, run_records_ * size, &got);
    std::string words;
    std::size_t count = got / size;
    if (error) {
      words = NotedWords(error);
      count = 0;
    }
    if (count) conversion_.convert(conversion_.context, old, count, slot.bytes.get());
    const std::size_t bytes = count * size;
    next_ += bytes;
    {
      std::lock_guard lock(mutex_);
      slot.count = count;
      slot.error = error;
      slot.words = std::move(words);
      slot.ready = true;
    }
    changed_.notify_all();
    if (count == 0) return;
  }
}

int ReadAhead::Next(const std::uint8_t** records, std::size_t* count) {
  std::unique_lock lock(mutex_);
  if (holding_) {
    slots_[taking_ ^ 1].ready = false;
    holding_ = false;
    changed_.notify_all();
  }
  Slot& slot = slots_[taking_];
  changed_.wait(lock, [&] { return slot.ready; });
  if (slot.error) {
    if (!slot.words.empty()) NoteFailure(slot.error, slot.words);
    return slot.error;
  }
  *records = slot.bytes.get();
  *count = slot.count;
  if (slot.count == 0) return 0;
  file_.position_ += slot.count * file_.record_size_;
  holding_ = true;
  taking_ ^= 1;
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
  return records - std::min<std::uint64_t>(records, from.byte_position() / from.record_size()) > 2 * run_records;
}

}  // namespace bbs
