// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The passes of record_file.h and record_in_place.h with the reading done
// ahead, in a thread of its own, for a run that has two CPUs or more: while
// the program converts and writes one run of records, the next is read.
//
// The plain passes read a run, convert it and write it, one after the other,
// and each of the three waits for the one before. Here a reader thread reads
// the old file's whole records a run at a time into two fixed buffers in turn
// (ReadAhead); the program takes each run when it is read, converts it and
// writes it, and hands the buffer back for the run after next. Memory stays
// fixed: the two buffers, beside the files' own. What is written, in what
// order, and where a failure stops the program (a read that fails only once
// the runs before it are converted and written; a partial tail with 100 after
// every whole record) stay as the plain passes give them: the reader only
// reads, and the program does everything else in the plain order.
#pragma once

#include <algorithm>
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

class ReadAhead {
 public:
  // The size of each of the two buffers: a hand-over between the threads
  // costs a few microseconds, and waking the other thread on a busy machine
  // more, so runs are long.
  static constexpr std::size_t kRunBytes = 1024 * 1024;
  static std::size_t RunRecords(const RecordFile& file) { return std::max<std::size_t>(kRunBytes / file.record_size(), 1); }

  // Reads `file`'s whole records from its position on, runs of at most
  // `run_records`; `file` is not to be used otherwise until Next gives 0
  // records (or a failure) or this ends.
  ReadAhead(RecordFile& file, std::size_t run_records);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next run, where it lies (the caller may change it), and its count: 0
  // once the whole records that the file holds have been taken. The run of the call before is
  // handed back. 0, or the error of the run's read, with its words noted as
  // the failure of this thread. The file's position follows the runs taken.
  int Next(std::uint8_t** records, std::size_t* count);

 private:
  struct Slot {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t count = 0;
    int error = 0;
    std::string words;
    bool ready = false;
  };
  void Read();

  RecordFile& file_;
  std::size_t run_records_;
  std::uint64_t next_;  // where the reader reads next
  Slot slots_[2];
  int taking_ = 0;       // the slot Next gives next
  bool holding_ = false;  // the caller has the other slot
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

// Whether reading ahead pays for a pass over `from`: two CPUs or more, and
// more than two runs to read (starting the thread costs about a run's read).
bool ReadAheadPays(unsigned cpus, RecordFile& from, std::size_t run_records);

// ConvertRecords, reading ahead.
template <typename Convert>
void ConvertRecordsAhead(RecordFile& from, RecordFile& to, const ConvertSteps& at, Convert convert,
                         PassObserver* observer = nullptr) {
  const std::size_t old_size = from.record_size();
  const std::size_t new_size = to.record_size();
  {
    ReadAhead ahead(from, ReadAhead::RunRecords(from));
    for (;;) {
      bool at_end = false;
      Check(from.AtEnd(&at_end), at.end_test, at.from);
      if (at_end) break;
      std::uint8_t* run = nullptr;
      std::size_t count = 0;
      Check(ahead.Next(&run, &count), at.read, at.from);
      if (count == 0) break;
      for (std::size_t done = 0; done < count;) {
        std::uint8_t* room = nullptr;
        std::size_t free = 0;
        Check(to.PrepareWriteRun(&room, count - done, &free), at.write, at.to);
        for (std::size_t i = 0; i < free; ++i) convert(run + (done + i) * old_size, room + i * new_size);
        Check(to.CommitWrites(free), at.write, at.to);
        done += free;
      }
      if (observer) observer->Advanced(from.byte_position() / old_size);
    }
  }
  // Nothing is left, or a partial tail, which fails as it does there.
  ConvertRecords(from, to, at, convert, observer);
}

// ConvertInPlace, reading ahead: each run is patched where the reader put it
// and written from there.
template <typename Patch>
void ConvertInPlaceAhead(RecordFile& from, RecordFile& to, const ConvertSteps& at, Patch patch,
                         PassObserver* observer = nullptr) {
  const std::size_t size = to.record_size();
  {
    ReadAhead ahead(from, ReadAhead::RunRecords(from));
    for (;;) {
      bool at_end = false;
      Check(from.AtEnd(&at_end), at.end_test, at.from);
      if (at_end) break;
      std::uint8_t* run = nullptr;
      std::size_t count = 0;
      Check(ahead.Next(&run, &count), at.read, at.from);
      if (count == 0) break;
      for (std::size_t i = 0; i < count; ++i) patch(run + i * size);
      Check(to.WriteRunFrom(run, count), at.write, at.to);
      if (observer) observer->Advanced(from.byte_position() / size);
    }
  }
  ConvertInPlace(from, to, at, patch, observer);
}

// The plain pass, or where reading ahead pays, the pass that does.
template <typename Convert>
void ConvertRecordsOn(unsigned cpus, RecordFile& from, RecordFile& to, const ConvertSteps& at, Convert convert,
                      PassObserver* observer = nullptr) {
  if (ReadAheadPays(cpus, from, ReadAhead::RunRecords(from))) {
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
