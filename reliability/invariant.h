// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The promise every program that writes files makes: each data file stands,
// under its own name or under the name the program gives it at that step, as
// its whole old content or its whole new content, and no scratch file is ever
// found under a data file's name.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "common/mem_file_system.h"

namespace bbs::reliability {

// The files of a directory tree, by path relative to its top ("a/b.fwd").
struct DirView {
  struct Entry {
    std::string path;
    std::string digest;   // DigestOf(content)
    std::string content;  // only in views of the in-memory file system
    bool has_content = false;
  };
  std::vector<Entry> entries;

  // The entry a program opening `path` would get: the exact spelling, else a
  // case-blind match of the last component; null when there is none.
  const Entry* Find(const std::string& path) const;
};


// One name a data file may stand under, and what it may hold there.
struct Place {
  std::string name;
  std::vector<std::string> digests;  // whole versions allowed here
  // Also allowed: any prefix of this text whose length is a multiple of
  // prefix_step (for a file the program writes in place, as a failed reply
  // or a header file that stops after its first record).
  std::string prefix_of;
  std::size_t prefix_step = 0;
  // kBackup: a copy that keeps the data but that the next run does not take
  // up (a queue's ".OLD"): a whole version here does not count alone.
  // kScratch: a file the next run takes up (a queue's complete ".NEW"): a
  // whole version here counts, any other content is left to that run.
  enum Role { kData, kBackup, kScratch } role = kData;
};

struct DataFile {
  std::string label;
  std::vector<Place> places;
  bool may_vanish = false;  // its absence is one of its states (a request the program deletes)
  // (name, digest) pairs: the whole directory as the file stands before the
  // run, and after a complete run; "" for a name that must not exist.
  std::vector<std::pair<std::string, std::string>> before;
  std::vector<std::pair<std::string, std::string>> done;
};

DirView ViewOf(const MemFileSystem& fs);
// Digests only the files that a data file may stand under or must stand under
// (big scratch files are listed, not read); every file when `files` is empty.
DirView ViewOf(const std::filesystem::path& top, const std::vector<DataFile>& files = {});

// The invariant; one text per violation.
std::vector<std::string> CheckInvariant(const DirView& view, const std::vector<DataFile>& files);
// Every data file exactly as `before` (or `done`) says.
std::vector<std::string> CheckState(const DirView& view, const std::vector<DataFile>& files, bool done);

// A data file replaced in one step under its own name: old or new there.
// `backup`, when given, is the name under which the run keeps the old content.
DataFile Replaced(const std::string& name, const std::string& old_content, const std::string& new_content,
                  const std::vector<std::string>& scratch_names, const std::string& backup = "");
// A file no program may change.
DataFile Untouched(const std::string& name, const std::string& content);

}  // namespace bbs::reliability
