#include "dirinfo/listing.h"

#include <memory>
#include <string>

namespace bbs {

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
  // A failed search leaves the listing empty: the final line end alone. The
  // entries come one at a time, so a directory of any size takes no more memory.
  std::unique_ptr<DirSearch> search;
  if (fs.Search(pattern, kAttrAll, &search) != 0) search.reset();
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
  ReplyFile.WriteLine("");
}

}  // namespace bbs
