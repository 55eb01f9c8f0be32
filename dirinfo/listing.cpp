// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "dirinfo/listing.h"

#include <memory>
#include <string>

#include "common/errors.h"

namespace bbs {

namespace {

// dirinfo's module, the step after the reply's own.
constexpr Location kListDirectory = At(0x0001, 0x50);

}  // namespace

void DirectoryWalk::StoreSubdir(std::string_view name) {
  const std::size_t index = SubdirNext - 1;
  if (index < SubdirTable.size())
    SubdirTable[index].assign(name);  // over a stale name of the previous area
  else
    SubdirTable.emplace_back(name);
  ++SubdirNext;
}

namespace {

char Shown(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f' ? '?' : c; }

}  // namespace

std::string ShownName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (char c : name) shown.push_back(Shown(c));
  return shown;
}

void AppendCell(std::string_view name, std::uint64_t size, std::string* out) {
  constexpr std::size_t kNameField = 12;
  std::string size_text = size == 0 ? std::string("DIR") : std::to_string(size);
  // The length of the full size text decides the filler, also once the text is shortened.
  const std::size_t length = size_text.size();

  for (char c : name) out->push_back(Shown(c));
  // A name longer than the field is shown whole; its cell grows.
  if (name.size() < kNameField) out->append(kNameField - name.size(), '.');

  std::size_t filler = 0;
  if (length > 3) {
    size_text.resize(length - 3);
    size_text.push_back('K');
    filler = 3;
  } else if (size != 0) {
    size_text.push_back('B');
  }
  if (length < 7) filler += 7 - length;
  if (size == 0) filler += 1;
  out->append(filler, '.');
  out->append(size_text);
  out->append("  ");
}

std::string ListingCell(std::string_view name, std::uint64_t size) {
  std::string cell;
  AppendCell(name, size, &cell);
  return cell;
}

void DirectoryWalk::ListDirectory(FileSystem& fs, std::string_view path) {
  std::string pattern(path);
  pattern.append("*.*");
  // A directory that is not there lists as the final line end alone; any
  // other failure would send a listing cut short, and ends the run. The
  // entries come one at a time, so a directory of any size takes no more memory.
  std::unique_ptr<DirSearch> search;
  if (const int e = fs.Search(pattern, kAttrAll, &search)) {
    if (e != err::kPathNotFound && e != err::kFileNotFound) RaiseRuntimeError(e, kListDirectory, path);
    search.reset();
  }
  std::string cell;
  std::string name;
  std::uint64_t size = 0;
  bool directory = false;
  while (search && search->Next(&name, &size, &directory)) {
    // The size alone decides: an empty file is taken for a subdirectory too.
    if (size == 0 && name != "." && name != "..") StoreSubdir(name);
    if (name.empty() || name[0] == '.') continue;
    cell.clear();
    AppendCell(name, size, &cell);
    ReplyFile.Write(cell);
    if (++EntriesOnLine > 2) {
      ReplyFile.WriteLine("");
      EntriesOnLine = 0;
    }
  }
  if (search && search->error() != 0) RaiseRuntimeError(search->error(), kListDirectory, path);
  ReplyFile.WriteLine("");
}

}  // namespace bbs
