// The one interface between the programs and the operating system.
//
// Program logic takes a Platform and nothing else; main() wires the POSIX
// implementation (posix_platform.h), tests wire the doubles (mem_file_system.h,
// scripted_console.h). Every failure is reported as a DOS error number, the
// numbers that the run-time error report prints (errors.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bbs {

// An open file. Offsets are absolute; buffering lives above this interface
// (record_file.h, text_file.h), so each call here is one system call.
class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at offset; *got receives the count, short at the end.
  virtual int ReadAt(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) = 0;
  // Writes all n bytes at offset; anything less is an error.
  virtual int WriteAt(std::uint64_t offset, const void* buf, std::size_t n) = 0;
  virtual int Size(std::uint64_t* size) = 0;
  // Makes everything written so far durable.
  virtual int Sync() = 0;
  virtual int Close() = 0;
};

enum class OpenMode {
  kRead,       // existing file, reading only (text files)
  kReadWrite,  // existing file, reading and writing (record files); a read-only file gives 5
  kCreate,     // create, or empty an existing entry of that name in any case; reading and writing
};

// DOS attribute bits of the directory search.
enum Attribute : std::uint8_t {
  kAttrReadOnly = 1,
  kAttrHidden = 2,
  kAttrSystem = 4,
  kAttrVolume = 8,
  kAttrDirectory = 16,
  kAttrArchive = 32,
  kAttrAll = 63,
};

// The result of one directory search, sorted by name (byte order). Names live
// in one arena so that an area of 100,000 entries stays small.
class DirListing {
 public:
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  std::string_view name(std::size_t i) const {
    return std::string_view(names_).substr(items_[i].offset, items_[i].length);
  }
  std::uint64_t file_size(std::size_t i) const { return items_[i].size; }
  bool is_directory(std::size_t i) const { return items_[i].directory; }

  void Clear();
  void Add(std::string_view name, std::uint64_t size, bool directory);
  void SortByName();

 private:
  struct Item {
    std::uint32_t offset;
    std::uint32_t length;
    std::uint64_t size;
    bool directory;
  };
  std::string names_;
  std::vector<Item> items_;
};

// A directory search in progress: the entries that Find lists, one at a time
// and in the same order.
class DirSearch {
 public:
  virtual ~DirSearch() = default;
  // The next entry; false once there is none left, or when the search fails
  // on its way (error() then tells why).
  virtual bool Next(std::string* name, std::uint64_t* size, bool* directory) = 0;
  virtual int error() const { return 0; }
};

// A search over a listing already made.
class ListingSearch : public DirSearch {
 public:
  explicit ListingSearch(DirListing listing) : listing_(std::move(listing)) {}
  bool Next(std::string* name, std::uint64_t* size, bool* directory) override;

 private:
  DirListing listing_;
  std::size_t next_ = 0;
};

// Files by name. Names resolve as on DOS: the last component of a path matches
// an entry of its directory without regard to ASCII case (an exact-case entry wins).
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int Open(std::string_view path, OpenMode mode, std::unique_ptr<File>* file) = 0;
  virtual int Delete(std::string_view path) = 0;
  // Fails with 5 when `to` names an existing entry in any case.
  virtual int Rename(std::string_view from, std::string_view to) = 0;
  // Gives the complete, synced file `from` the name `to` in one atomic step,
  // over an existing `to` whose spelling it keeps, and makes that durable.
  // There is no moment at which neither the old nor the new `to` exists.
  virtual int Replace(std::string_view from, std::string_view to) = 0;
  // Directory search. `pattern` is a directory prefix and a DOS mask, such as
  // "files/*.*" or "*.fwd". Regular files always match; directories (size 0)
  // only when `attributes` has kAttrDirectory. Names beginning with "." are
  // never delivered. A directory that cannot be read gives its error number.
  virtual int Find(std::string_view pattern, std::uint8_t attributes, DirListing* listing) = 0;
  // The same search entry by entry, for directories of any size: its memory
  // does not grow with the directory where the system has scratch space.
  virtual int Search(std::string_view pattern, std::uint8_t attributes, std::unique_ptr<DirSearch>* search) = 0;
};

class Console {
 public:
  virtual ~Console() = default;
  // Console output; lines end CR LF by the caller's choice of text.
  virtual int Write(std::string_view text) = 0;
  // Standard error, unbuffered, after pending console output: messages that
  // must not mix with the program's own output.
  virtual int WriteError(std::string_view text) = 0;
  virtual int ClearScreen() = 0;
  // One key without echo; false at the end of input.
  virtual bool ReadKey(char* key) = 0;
  // One line with echo, its line end removed; false at the end of input.
  virtual bool ReadLine(std::string* line) = 0;
  // Pushes buffered output out; its error number.
  virtual int Flush() = 0;
};

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date Today() = 0;
};

class SerialLine;  // ftqsy/serial/serial.h

// What a program may ask of the system. Members a program does not use may be null.
struct Platform {
  FileSystem* fs = nullptr;
  Console* console = nullptr;
  Clock* clock = nullptr;
  SerialLine* serial = nullptr;
};

}  // namespace bbs
