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

// What the listings of one run share. Indexes of SubdirTable are 1-based as
// in the walk: entries 1 to SubdirNext - 1 are the names stored since
// SubdirNext was last set to 1; entries beyond are stale and never read.
struct DirectoryWalk {
  explicit DirectoryWalk(TextWriter& reply) : ReplyFile(reply) {}

  TextWriter& ReplyFile;
  std::vector<std::string> SubdirTable;  // grows as needed: no area is cut off
  std::size_t SubdirNext = 1;
  int EntriesOnLine = 0;

  void ClearSubdirTable() { SubdirTable.clear(); }
  const std::string& Subdir(std::size_t index) const { return SubdirTable[index - 1]; }
  void StoreSubdir(std::string_view name);
};

// The name as the reply shows it: control characters become "?".
std::string ShownName(std::string_view name);

// Appends the cell of one entry to *out: the name filled with dots to 12
// characters, a filler of dots, the size text ("DIR", bytes with "B", or
// thousands with "K"), and two blanks.
void AppendCell(std::string_view name, std::uint64_t size, std::string* out);
std::string ListingCell(std::string_view name, std::uint64_t size);

// Appends the listing of the directory `path` (a prefix ending with "/") to
// the reply and stores its size-0 entries in the table. Nothing is tested
// here: a failed write stays pending in the reply for the caller's next
// tested step, and a directory that cannot be searched lists as one empty line.
void ListDirectory(FileSystem& fs, DirectoryWalk& walk, std::string_view path);

}  // namespace bbs
