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
    std::uint8_t* room = nullptr;
    std::size_t free = 0;
    Check(to.PrepareWriteRun(&room, SIZE_MAX, &free), at.write, at.to);
    std::size_t count = 0;
    Check(from.ReadRunInto(room, free, &count), at.read, at.from);
    for (std::size_t i = 0; i < count; ++i) patch(room + i * size);
    Check(to.CommitWrites(count), at.write, at.to);
    if (observer) observer->Advanced(from.byte_position() / size);
  }
}

}  // namespace bbs
