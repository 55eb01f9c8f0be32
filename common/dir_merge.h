// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// A directory search in memory that does not grow with the directory, for
// every real file system: an external merge sort. The entries are taken in
// runs, each run sorted in memory and written to a scratch file, and the runs
// are merged a few at a time until one merge delivers them all in order. A
// directory that fits one run never touches the scratch file. Only making the
// scratch file belongs to the system (posix_dir_search.cpp, win_dir_search.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/platform.h"

namespace bbs {

// How a directory search spills to scratch space: runs of at most
// `run_entries` entries are sorted in memory and written to a scratch file in
// `scratch_dir` (empty: the system's temporary directory), then merged
// `fan_in` runs at a time. Without scratch space a search stays in memory.
struct SearchLimits {
  std::size_t run_entries = 256;
  std::size_t fan_in = 8;
  std::string scratch_dir;
};

// A scratch file that nobody else sees and that is gone once it is dropped.
class SearchScratch {
 public:
  virtual ~SearchScratch() = default;
  // Writes all n bytes at offset; anything less is an error.
  virtual int WriteAt(std::uint64_t offset, const void* data, std::size_t n) = 0;
  // Reads up to n bytes at offset; *got receives the count, short at the end.
  virtual int ReadAt(std::uint64_t offset, void* to, std::size_t n, std::size_t* got) = 0;
};

// One matching entry to the search; false stops the listing (which then gives 0).
using EntrySink = std::function<bool(std::string_view name, std::uint64_t size, bool directory)>;
// Lists every matching entry, in the directory's order, into the sink; its error number.
using EntryLister = std::function<int(const EntrySink&)>;
// A new scratch file, or null (with its error number) when there is no scratch space.
using ScratchMaker = std::function<int(std::unique_ptr<SearchScratch>*)>;

// The search of FileSystem::Search over the entries `list` gives. When the
// scratch file cannot be made, or fails on the way, the entries are gathered
// in memory instead, listing the directory once more if need be.
int MergedSearch(const SearchLimits& limits, const EntryLister& list, const ScratchMaker& make_scratch,
                 std::unique_ptr<DirSearch>* search);

}  // namespace bbs
