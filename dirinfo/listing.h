// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The listing of one directory in the reply: cells three to a line, and the
// table of subdirectory names that the area walk visits afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform.h"
#include "common/text_file.h"

namespace bbs {

// The walk over one run's areas: the reply the listings go to, and what they
// share. Indexes of SubdirTable are 1-based as in the walk: entries 1 to
// SubdirNext - 1 are the names stored since the area began; entries beyond
// are stale and never read.
class DirectoryWalk {
 public:
  explicit DirectoryWalk(TextWriter& reply) : ReplyFile(reply) {}

  void ClearSubdirTable() { SubdirTable.clear(); }
  // A new area fills the table from its start again.
  void StartArea() { SubdirNext = 1; }
  // A listing starts with no cell on its line.
  void StartListing() { EntriesOnLine = 0; }

  // Appends the listing of the directory `path` (a prefix ending with "/")
  // to the reply and stores its size-0 entries in the table. Writes are not
  // tested here: a failed write stays pending in the reply for the caller's
  // next tested step. A directory that is not there lists as one empty line;
  // a listing that fails otherwise, at its start or on its way, is a
  // run-time error.
  void ListDirectory(FileSystem& fs, std::string_view path);

  // The names stored since the area began, and each of them (1-based).
  std::size_t StoredSubdirs() const { return SubdirNext - 1; }
  const std::string& Subdir(std::size_t index) const { return SubdirTable[index - 1]; }
  int entries_on_line() const { return EntriesOnLine; }

 private:
  void StoreSubdir(std::string_view name);

  TextWriter& ReplyFile;
  std::vector<std::string> SubdirTable;  // grows as needed: no area is cut off
  std::size_t SubdirNext = 1;
  int EntriesOnLine = 0;
};

// The name as the reply shows it: control characters become "?".
std::string ShownName(std::string_view name);

// Appends the cell of one entry to *out: the name filled with dots to 12
// characters, a filler of dots, the size text ("DIR", bytes with "B", or
// thousands with "K"), and two blanks.
void AppendCell(std::string_view name, std::uint64_t size, std::string* out);
std::string ListingCell(std::string_view name, std::uint64_t size);


}  // namespace bbs
