// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The fast form of ConvertRecords (record_file.h) for a conversion that keeps
// the record size and changes few records: no copy in the program at all.
//
// ConvertRecords reads a run of records into the old file's buffer, copies
// each into the new file's buffer and converts it there. Here each run is
// read by the system straight into the new file's buffer (ReadRunInto) and
// patched where it lies, so the bytes are moved by the read and the write
// alone. The runs, what is written, and where a failure stops the program,
// stay as ConvertRecords gives them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/errors.h"
#include "common/record_file.h"

namespace bbs {

// `patch(record)` changes a record in place; `from` and `to` share a record size.
template <typename Patch>
void ConvertInPlace(RecordFile& from, RecordFile& to, const ConvertSteps& at, Patch patch,
                    PassObserver* observer = nullptr) {
  const std::size_t size = to.record_size();
  for (;;) {
    bool at_end = false;
    Check(from.AtEnd(&at_end), at.end_test, at.from);
    if (at_end) return;
    std::size_t free = 0;
    Check(to.OfferWriteRun(SIZE_MAX, &free), at.write, at.to);
    // Memory for the records the old file holds by its size and one more;
    // a read that fills even that reads on, as one read of the whole room would.
    const std::size_t expected = static_cast<std::size_t>(std::min<std::uint64_t>(free, from.records_left() + 1));
    std::uint8_t* room = to.RoomFor(expected);
    std::size_t count = 0;
    Check(from.ReadRunInto(room, expected, &count), at.read, at.from);
    if (count == expected && expected < free) {
      room = to.RoomFor(free, count);
      std::size_t more = 0;
      Check(from.ReadRunOnInto(room + count * size, free - count, &more), at.read, at.from);
      count += more;
    }
    for (std::size_t i = 0; i < count; ++i) patch(room + i * size);
    Check(to.CommitWrites(count), at.write, at.to);
    if (observer) observer->Advanced(from.byte_position() / size);
  }
}

}  // namespace bbs
