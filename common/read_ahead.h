// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The passes of record_file.h and record_in_place.h with the reading and the
// converting done ahead, in a thread of its own, for a run that has two CPUs
// or more: while the program writes one run of records, the next ones are
// read and converted.
//
// The plain passes read a run, convert it and write it, one after the other,
// and each of the three waits for the one before. Here a reader thread reads
// the old file's whole records a run at a time and converts them into a ring
// of fixed buffers (ReadAhead); the program takes each run when it is ready,
// writes it, and hands the buffer back for a run to come. Writing is most of a
// pass (the system's pages for the new file), so it alone is left to the
// program, which then seldom waits or wakes the reader. Memory stays fixed:
// the ring and the reader's one buffer, beside the files' own. What is
// written, in what order, and where a failure stops the program (a read that
// fails only once the runs before it are written; a partial tail with 100
// after every whole record) stay as the plain passes give them: the reader
// only reads and computes bytes, and the program does everything else in the
// plain order.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/errors.h"
#include "common/record_file.h"
#include "common/record_in_place.h"

namespace bbs {

// How the reader converts each run it reads: convert(context, old, count,
// new) fills `count` records of `new_size` bytes at `new` from as many of the
// file's at `old`; `old` and `new` are the same place for a conversion in place.
struct RunConversion {
  void* context = nullptr;
  void (*convert)(void* context, std::uint8_t* old, std::size_t count, std::uint8_t* neu) = nullptr;
  std::size_t new_size = 0;
  bool in_place = false;
};

class ReadAhead {
 public:
  // The ring: kSlots buffers of a run each. Waking the other thread costs
  // tens of microseconds on the waker's side, so the program takes a ready
  // run without the lock, and the reader, once the ring is full, sleeps until
  // half of it is free again: one wake-up a megabyte, not one a run.
  static constexpr std::size_t kRunBytes = 256 * 1024;
  static constexpr std::size_t kSlots = 8;
  static std::size_t RunRecords(const RecordFile& file, std::size_t new_size = 0) {
    return std::max<std::size_t>(kRunBytes / std::max(file.record_size(), new_size), 1);
  }

  // Reads `file`'s whole records from its position on, runs of at most
  // `run_records`, each converted as `conversion` says; `file` is not to be
  // used otherwise until Next gives 0 records (or a failure) or this ends.
  ReadAhead(RecordFile& file, std::size_t run_records, const RunConversion& conversion);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next run, converted, and its count: 0 once the whole records that the
  // file holds have been taken. The run of the call before is handed back. 0,
  // or the error of the run's read, with its words noted as the failure of
  // this thread. The file's position follows the runs taken.
  int Next(const std::uint8_t** records, std::size_t* count);

 private:
  struct Slot {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t count = 0;
    int error = 0;
    std::string words;
  };
  void Read();

  RecordFile& file_;
  std::size_t run_records_;
  RunConversion conversion_;
  std::unique_ptr<std::uint8_t[]> input_;  // the reader's, where a conversion is not in place
  Slot slots_[kSlots];
  // Run n lies in slot n % kSlots. The counts only grow: each is stored by
  // one thread and read by the other without the lock, which guards only
  // the going to sleep and the waking.
  std::atomic<std::uint64_t> made_ = 0;   // runs the reader has read and converted
  std::atomic<std::uint64_t> freed_ = 0;  // runs the program has handed back
  std::atomic<bool> stop_ = false;
  std::uint64_t taken_ = 0;  // the program's: runs given by Next
  bool holding_ = false;     // the program's: it has the run of the call before
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reader_asleep_ = false;   // under the lock: until freed_ reaches reader_wakes_at_
  std::uint64_t reader_wakes_at_ = 0;
  bool program_asleep_ = false;  // under the lock: until made_ passes taken_
  std::thread thread_;
};

// Whether reading ahead pays for a pass over `from`: two CPUs or more, and
// more runs to read than the ring holds (starting the thread and the first
// touch of the ring's pages cost about what a few runs save).
bool ReadAheadPays(unsigned cpus, RecordFile& from, std::size_t run_records);

// The program's side of a pass reading ahead: each converted run written
// straight from where the reader put it.
void WriteRunsAhead(RecordFile& from, RecordFile& to, const ConvertSteps& at, const RunConversion& conversion,
                    PassObserver* observer);

// ConvertRecords, reading and converting ahead.
template <typename Convert>
void ConvertRecordsAhead(RecordFile& from, RecordFile& to, const ConvertSteps& at, Convert convert,
                         PassObserver* observer = nullptr) {
  const std::size_t old_size = from.record_size();
  const std::size_t new_size = to.record_size();
  struct Context {
    Convert& convert;
    std::size_t old_size, new_size;
  } context{convert, old_size, new_size};
  RunConversion conversion;
  conversion.context = &context;
  conversion.convert = [](void* c, std::uint8_t* old, std::size_t count, std::uint8_t* neu) {
    const Context& run = *static_cast<Context*>(c);
    for (std::size_t i = 0; i < count; ++i) run.convert(old + i * run.old_size, neu + i * run.new_size);
  };
  conversion.new_size = new_size;
  WriteRunsAhead(from, to, at, conversion, observer);
  // Nothing is left, or a partial tail, which fails as it does there.
  ConvertRecords(from, to, at, convert, observer);
}

// ConvertInPlace, reading ahead: each run is patched where the reader put it
// and written from there.
template <typename Patch>
void ConvertInPlaceAhead(RecordFile& from, RecordFile& to, const ConvertSteps& at, Patch patch,
                         PassObserver* observer = nullptr) {
  struct Context {
    Patch& patch;
    std::size_t size;
  } context{patch, to.record_size()};
  RunConversion conversion;
  conversion.context = &context;
  conversion.convert = [](void* c, std::uint8_t* records, std::size_t count, std::uint8_t*) {
    const Context& run = *static_cast<Context*>(c);
    for (std::size_t i = 0; i < count; ++i) run.patch(records + i * run.size);
  };
  conversion.new_size = to.record_size();
  conversion.in_place = true;
  WriteRunsAhead(from, to, at, conversion, observer);
  ConvertInPlace(from, to, at, patch, observer);
}

// The plain pass, or where reading ahead pays, the pass that does.
template <typename Convert>
void ConvertRecordsOn(unsigned cpus, RecordFile& from, RecordFile& to, const ConvertSteps& at, Convert convert,
                      PassObserver* observer = nullptr) {
  if (ReadAheadPays(cpus, from, ReadAhead::RunRecords(from, to.record_size()))) {
    ConvertRecordsAhead(from, to, at, convert, observer);
  } else {
    ConvertRecords(from, to, at, convert, observer);
  }
}
template <typename Patch>
void ConvertInPlaceOn(unsigned cpus, RecordFile& from, RecordFile& to, const ConvertSteps& at, Patch patch,
                      PassObserver* observer = nullptr) {
  if (ReadAheadPays(cpus, from, ReadAhead::RunRecords(from))) {
    ConvertInPlaceAhead(from, to, at, patch, observer);
  } else {
    ConvertInPlace(from, to, at, patch, observer);
  }
}

}  // namespace bbs
