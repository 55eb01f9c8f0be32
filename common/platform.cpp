// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/platform.h"

#include <algorithm>

#include "common/errors.h"

namespace bbs {

// With head "Stopped" and removed holding "a" and "b" this gives "Stopped; a and b were removed."
// and a newline; an empty list leaves just the head, the full stop and the newline.
std::string StopLine(std::string_view head, const std::vector<std::string>& removed) {
  std::string line(head);
  for (std::size_t i = 0; i < removed.size(); ++i) line.append(i == 0 ? "; " : " and ").append(removed[i]);
  if (!removed.empty()) line.append(removed.size() == 1 ? " was removed" : " were removed");
  line.append(".\n");
  return line;
}

void DirListing::Clear() {
  names_.clear();
  items_.clear();
}

void DirListing::Add(std::string_view name, std::uint64_t size, bool directory, bool link) {
  // The offset is the length of names_ before the append below, so the item must be pushed first.
  // Both casts narrow to 32 bits, which bounds the total length of the names.
  items_.push_back(Item{static_cast<std::uint32_t>(names_.size()), static_cast<std::uint32_t>(name.size()),
                        size, directory, link});
  names_.append(name);
}

void DirListing::SortByName() {
  // Only the items move; names_ keeps its order, so the offsets stay right. The comparison is
  // bytewise and so case-sensitive.
  std::sort(items_.begin(), items_.end(), [this](const Item& a, const Item& b) {
    return std::string_view(names_).substr(a.offset, a.length) < std::string_view(names_).substr(b.offset, b.length);
  });
}

int FileSystem::Taken(std::string_view path, bool* taken) {
  FileInfo info;
  const int e = Info(path, &info);
  *taken = e == 0;
  // A missing file is an answer, not a failure. Any other error also leaves *taken false, so check
  // the result first.
  return e == err::kFileNotFound ? 0 : e;
}

int FileSystem::Find(std::string_view pattern, std::uint8_t attributes, DirListing* listing) {
  listing->Clear();
  std::unique_ptr<DirSearch> search;
  if (int e = Search(pattern, attributes, &search)) return e;
  std::string name;
  std::uint64_t size = 0;
  bool directory = false;
  while (search->Next(&name, &size, &directory)) listing->Add(name, size, directory);
  // Next() returning false does not tell the end from a failure, so error() decides; entries added
  // before a failure stay in the listing.
  return search->error();
}

bool ListingSearch::Next(std::string* name, std::uint64_t* size, bool* directory) {
  // At the end the caller's outputs are left untouched.
  if (next_ >= listing_.size()) return false;
  name->assign(listing_.name(next_));
  *size = listing_.file_size(next_);
  *directory = listing_.is_directory(next_);
  ++next_;
  return true;
}

}  // namespace bbs
