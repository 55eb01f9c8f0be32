// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/win_platform.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/system_platform.h"
#include "common/text.h"

namespace bbs {

namespace {

// Binary mode for the C library's streams, before main() runs, in every
// program that uses this platform, bbsgen included: usage, version and error
// texts go through stdio, and "\n" must stay one byte as on POSIX.
const bool g_binary_streams = [] {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return true;
}();

}  // namespace

// ---- names and errors ----

namespace {

// Code page 437's upper half, for bytes that are no UTF-8.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::string SystemWords(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = n > 0 && text ? Utf8Name(std::wstring_view(text, n)) : "error " + std::to_string(error);
  if (text) ::LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
    words.pop_back();
  return words;
}

int MapWin32(DWORD error, bool writing) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return err::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return err::kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return err::kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_CANNOT_MAKE:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NOT_SAME_DEVICE:
    case ERROR_DELETE_PENDING:
    case ERROR_DIR_NOT_EMPTY:
      return err::kAccessDenied;
    case ERROR_SHARING_VIOLATION:
      return err::kSharingViolation;
    case ERROR_LOCK_VIOLATION:
      return err::kLockViolation;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED
      return err::kDiskWrite;
    case ERROR_NOT_READY:
      return err::kNotReady;
    default:
      return writing ? err::kDiskWrite : err::kDiskRead;
  }
}

int LastError(bool writing = false) { return DosErrorFromWin32(::GetLastError(), writing); }

int Refused(int code, std::string_view words) {
  NoteFailure(code, words);
  return code;
}

}  // namespace

std::wstring WideName(std::string_view name) {
  if (name.empty()) return {};
  const int size = static_cast<int>(name.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
  if (n > 0) {
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), size, wide.data(), n);
    return wide;
  }
  std::wstring wide;
  wide.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    wide.push_back(byte < 0x80 ? static_cast<wchar_t>(byte) : static_cast<wchar_t>(kCp437High[byte - 0x80]));
  }
  return wide;
}

std::string Utf8Name(std::wstring_view name) {
  if (name.empty()) return {};
  const int size = static_cast<int>(name.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, name.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(std::max(n, 0)), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, name.data(), size, text.data(), n, nullptr, nullptr);
  return text;
}

Params CommandLineParams(int, char**) { return Params(SplitCommandLine(Utf8Name(::GetCommandLineW()))); }

int DosErrorFromWin32(DWORD error, bool writing) {
  const int code = MapWin32(error, writing);
  NoteFailure(code, SystemWords(error));
  return code;
}

// ---- paths ----

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct SplitPath {
  std::string directory;  // "" for the current directory, else ends with a separator
  std::string name;
};

SplitPath Split(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string_view::npos) {
    // "C:name" names a file in the current directory of drive C.
    if (path.size() >= 2 && path[1] == ':') return {std::string(path.substr(0, 2)), std::string(path.substr(2))};
    return {"", std::string(path)};
  }
  return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

// The names that Windows gives to devices in every directory: CON, PRN, AUX,
// NUL, COM0-9 and LPT0-9, with any extension and trailing blanks, and the
// console's own CONIN$ and CONOUT$.
bool IsDeviceName(std::string_view name) {
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && (base.back() == ' ' || base.back() == ':')) base.pop_back();
  for (char& c : base) c = UpperAscii(c);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
    return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '0' && base[3] <= '9';
}

int RefuseDevice(std::string_view path) {
  if (!IsDeviceName(Split(path).name)) return 0;
  return Refused(err::kAccessDenied, "a device, not a file");
}

// The path with its last component spelled as the directory's entry spells
// it, when there is one; else as given.
std::string Resolve(std::string_view path) {
  SplitPath parts = Split(path);
  if (parts.name.empty() || parts.name.find_first_of("*?") != std::string::npos) return std::string(path);
  WIN32_FIND_DATAW data;
  const HANDLE find = ::FindFirstFileExW(WideName(path).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                         nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return std::string(path);
  ::FindClose(find);
  const std::string found = Utf8Name(data.cFileName);
  // Only another spelling of the same name; an 8.3 alias keeps the name given.
  return EqualsIgnoreCase(found, parts.name) ? parts.directory + found : std::string(path);
}

// The attributes of the entry at `path`, or INVALID_FILE_ATTRIBUTES (with the last error).
DWORD AttributesOf(std::string_view path) { return ::GetFileAttributesW(WideName(path).c_str()); }

bool IsReadOnlyFile(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDirectory(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The DOS attributes a replacement keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kModeAttributes = kKeptAttributes | FILE_ATTRIBUTE_READONLY;

// FILETIME counts 100 ns from 1601; FileInfo counts nanoseconds from 1970.
constexpr std::int64_t kEpochIn100ns = 116444736000000000LL;

FileInfo InfoOf(const BY_HANDLE_FILE_INFORMATION& data) {
  FileInfo info;
  info.device = data.dwVolumeSerialNumber;
  info.inode = (std::uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow;
  info.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  const std::int64_t ticks = static_cast<std::int64_t>((std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                                       data.ftLastWriteTime.dwLowDateTime);
  info.modified_ns = (ticks - kEpochIn100ns) * 100;
  info.mode = data.dwFileAttributes & kModeAttributes;
  return info;
}

int InfoOfHandle(HANDLE handle, FileInfo* info) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!::GetFileInformationByHandle(handle, &data)) return LastError();
  *info = InfoOf(data);
  return 0;
}

// Errors that mean the system offers no lock here, rather than that another holds it.
bool LockingUnsupported(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_PARAMETER;
}

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      h_ = other.release();
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
  void Reset() {
    if (valid()) ::CloseHandle(release());
  }

 private:
  HANDLE h_;
};

HANDLE OpenHandle(std::string_view path, DWORD access, DWORD disposition, DWORD flags) {
  return ::CreateFileW(WideName(path).c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
}

// ---- files ----

// Byte-range locks on Windows bar even this program's other handles from the
// range, and the programs read a file they locked through another handle. So
// the lock is one byte far past any data, which every run of the suite takes,
// and the whole range below it is only tried, to find another program's lock.
constexpr std::uint64_t kLockByte = 0x7FFFFFFFFFFFFFFEull;

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// A watch of one file for writes by any program, from its directory:
// ReadDirectoryChangesW reports a change of the entry's size or last-write
// time, which the identity check of size and time misses where a write
// keeps both (a FAT time stamp's two seconds, a time put back). A touch
// changes the last-write time too, so it counts as a write here; a write
// that leaves the entry as it was (through a hard link elsewhere, or with
// the time stamp held) is the identity check's.
class WriteWatch {
 public:
  // A watch of the file open as `file`, or null where the system gives none
  // (a file system without change notification, a directory this user may
  // not list).
  static std::shared_ptr<WriteWatch> Start(HANDLE file) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
      if (n == 0) return nullptr;
      if (n < path.size()) {
        path.resize(n);
        break;
      }
      path.resize(n + 1);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return nullptr;
    auto watch = std::shared_ptr<WriteWatch>(new WriteWatch);
    watch->long_name_ = path.substr(slash + 1);
    // The short alias, where the entry has one: a change may be reported under it.
    std::wstring alias(MAX_PATH, L'\0');
    const DWORD n = ::GetShortPathNameW(path.c_str(), alias.data(), static_cast<DWORD>(alias.size()));
    if (n > 0 && n < alias.size()) {
      alias.resize(n);
      const std::size_t at = alias.find_last_of(L"\\/");
      watch->short_name_ = alias.substr(at == std::wstring::npos ? 0 : at + 1);
    }
    watch->directory_path_ = path.substr(0, slash + 1);
    watch->directory_ = Handle(::CreateFileW(watch->directory_path_.c_str(), FILE_LIST_DIRECTORY, kShareAll, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!watch->directory_.valid()) return nullptr;
    watch->pending_.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (watch->pending_.hEvent == nullptr || !watch->Arm()) return nullptr;
    return watch;
  }

  ~WriteWatch() {
    if (armed_) {
      // The system writes into the buffer until the request is ended.
      ::CancelIoEx(directory_.get(), &pending_);
      DWORD n = 0;
      ::GetOverlappedResult(directory_.get(), &pending_, &n, TRUE);
    }
    if (pending_.hEvent != nullptr) ::CloseHandle(pending_.hEvent);
  }

  WriteWatch(const WriteWatch&) = delete;
  WriteWatch& operator=(const WriteWatch&) = delete;

  // Whether a write came before this call. The system reports changes a
  // moment after them, in their order: a change of the watch's own in the
  // same directory (a hidden file of its own, gone when closed) is awaited,
  // and every earlier write is reported by then. Where it cannot be made, or
  // does not come within half a second, what came so far.
  bool WrittenBeforeNow() {
    if (Written() || !armed_) return written_;
    static unsigned fences = 0;
    fence_name_ = L".bbstools-watch." + std::to_wstring(::GetCurrentProcessId()) + L"." + std::to_wstring(++fences);
    fence_seen_ = false;
    Handle fence(::CreateFileW((directory_path_ + fence_name_).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    DWORD n = 0;
    if (fence.valid() && ::WriteFile(fence.get(), "!", 1, &n, nullptr)) {
      const ULONGLONG until = ::GetTickCount64() + 500;
      while (!Written() && armed_ && !fence_seen_ && ::GetTickCount64() < until)
        ::WaitForSingleObject(pending_.hEvent, 10);
    }
    fence_name_.clear();
    return written_;
  }

  // Whether a write came since the watch began; once one has, always.
  bool Written() {
    while (!written_ && armed_) {
      DWORD n = 0;
      if (!::GetOverlappedResult(directory_.get(), &pending_, &n, FALSE)) {
        if (::GetLastError() == ERROR_IO_INCOMPLETE) break;
        // The watch broke (its overflow among others): any write may have come.
        armed_ = false;
        written_ = true;
        break;
      }
      armed_ = false;
      // No entries: more changes came than the buffer holds.
      written_ = n == 0 || Names(n);
      if (!written_ && !Arm()) written_ = true;
    }
    return written_;
  }

 private:
  WriteWatch() = default;

  bool Arm() {
    ::ResetEvent(pending_.hEvent);
    armed_ = ::ReadDirectoryChangesW(directory_.get(), buffer_, sizeof buffer_, FALSE,
                                     FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE, nullptr, &pending_,
                                     nullptr) != 0;
    return armed_;
  }

  // Whether the `n` bytes of reports name this file (and whether its fence came).
  bool Names(DWORD n) {
    for (DWORD at = 0; at + sizeof(FILE_NOTIFY_INFORMATION) <= n;) {
      const auto* entry = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_ + at);
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (Same(name, long_name_) || (!short_name_.empty() && Same(name, short_name_))) return true;
      if (!fence_name_.empty() && Same(name, fence_name_)) fence_seen_ = true;
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
    return false;
  }

  static bool Same(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
  }

  std::wstring directory_path_;
  Handle directory_;
  OVERLAPPED pending_{};
  alignas(DWORD) char buffer_[4096];
  std::wstring long_name_, short_name_, fence_name_;
  bool armed_ = false;
  bool written_ = false;
  bool fence_seen_ = false;
};

// A file as the system knows it: its volume's serial number and its index.
using FileKey = std::pair<std::uint64_t, std::uint64_t>;

// The write watches of the files this process locked, by file. Windows
// replaces no open file, so a run closes its old file just before the
// replacement; the replacement then asks the file's watch once more, after it
// has kept writers out. A closed file's watch is kept for that, the newest
// 64 only: under Wine the close of one handle's watch of a directory can end
// the others' watches of it, so a run of a few files closes none of them
// before it ends.
class WatchedFiles {
 public:
  static WatchedFiles& Process() {
    static WatchedFiles files;
    return files;
  }

  void Add(const FileKey& key, std::shared_ptr<WriteWatch> watch) {
    Entry& entry = entries_[key];
    if (entry.watch && entry.open > 0) {
      ++entry.open;
      return;
    }
    entry.watch = std::move(watch);
    entry.open = 1;
  }

  void Closed(const FileKey& key) {
    const auto it = entries_.find(key);
    if (it == entries_.end() || it->second.open == 0 || --it->second.open > 0) return;
    closed_.push_back(key);
    while (closed_.size() > kKeptClosed) {
      const auto oldest = entries_.find(closed_.front());
      if (oldest != entries_.end() && oldest->second.open == 0) entries_.erase(oldest);
      closed_.pop_front();
    }
  }

  // Whether the file was written from its watch's start until now; false
  // where it has none.
  bool WrittenBeforeNow(const FileKey& key) {
    const auto it = entries_.find(key);
    return it != entries_.end() && it->second.watch->WrittenBeforeNow();
  }

 private:
  static constexpr std::size_t kKeptClosed = 64;
  struct Entry {
    std::shared_ptr<WriteWatch> watch;
    int open = 0;
  };
  std::map<FileKey, Entry> entries_;
  std::deque<FileKey> closed_;
};

class WinFile : public File {
 public:
  explicit WinFile(HANDLE handle) : handle_(handle) {}

  int ReadAt(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
    *got = 0;
    auto* out = static_cast<char*>(buf);
    while (*got < n) {
      OVERLAPPED at = At(offset + *got);
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - *got, 1u << 30));
      DWORD r = 0;
      if (!::ReadFile(handle_.get(), out + *got, want, &r, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) break;
        return LastError();
      }
      if (r == 0) break;
      *got += r;
    }
    return 0;
  }

  int WriteAt(std::uint64_t offset, const void* buf, std::size_t n) override {
    const auto* in = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < n) {
      OVERLAPPED at = At(offset + done);
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
      DWORD w = 0;
      if (!::WriteFile(handle_.get(), in + done, want, &w, &at)) return LastError(true);
      if (w == 0) return err::kDiskWrite;
      done += w;
    }
    return 0;
  }

  int Size(std::uint64_t* size) override {
    LARGE_INTEGER n;
    if (!::GetFileSizeEx(handle_.get(), &n)) return LastError();
    *size = static_cast<std::uint64_t>(n.QuadPart);
    return 0;
  }

  int Sync() override { return ::FlushFileBuffers(handle_.get()) ? 0 : LastError(true); }

  ~WinFile() override { Unwatch(); }

  int Close() override {
    if (!handle_.valid()) return err::kFileNotOpen;
    Unwatch();
    return ::CloseHandle(handle_.release()) ? 0 : LastError(true);
  }

  int Info(FileInfo* info) override { return InfoOfHandle(handle_.get(), info); }

  int AdoptPermissions(const FileInfo& model) override {
    BY_HANDLE_FILE_INFORMATION data;
    if (!::GetFileInformationByHandle(handle_.get(), &data)) return LastError();
    if ((data.dwFileAttributes & kKeptAttributes) == (model.mode & kKeptAttributes)) return 0;
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    const DWORD attributes = (data.dwFileAttributes & ~kKeptAttributes) | (model.mode & kKeptAttributes);
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(handle_.get(), FileBasicInfo, &basic, sizeof basic)) return LastError(true);
    return 0;
  }

  // From the lock on, as on POSIX: the run's own reads raise no change.
  bool WrittenSinceLocked() override { return watch_ != nullptr && watch_->Written(); }
  bool WatchesWrites() const override { return watch_ != nullptr; }

  int LockExclusive() override {
    if (!watch_) StartWatch();
    constexpr DWORD kFlags = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    OVERLAPPED marker = At(kLockByte);
    if (!::LockFileEx(handle_.get(), kFlags, 0, 1, 0, &marker)) return LockError();
    OVERLAPPED whole = At(0);
    const DWORD low = static_cast<DWORD>(kLockByte), high = static_cast<DWORD>(kLockByte >> 32);
    if (!::LockFileEx(handle_.get(), kFlags, 0, low, high, &whole)) {
      const DWORD error = ::GetLastError();
      ::UnlockFileEx(handle_.get(), 0, 1, 0, &marker);
      ::SetLastError(error);
      return LockError();
    }
    ::UnlockFileEx(handle_.get(), 0, low, high, &whole);
    return 0;
  }

 private:
  static int LockError() {
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION)
      return Refused(err::kLockViolation, "locked by another program");
    return LockingUnsupported(error) ? 0 : DosErrorFromWin32(error);
  }

  void StartWatch() {
    BY_HANDLE_FILE_INFORMATION data;
    if (!::GetFileInformationByHandle(handle_.get(), &data)) return;
    watch_ = WriteWatch::Start(handle_.get());
    if (!watch_) return;
    const FileInfo info = InfoOf(data);
    key_ = {info.device, info.inode};
    WatchedFiles::Process().Add(key_, watch_);
  }

  void Unwatch() {
    if (watch_ && !unwatched_) WatchedFiles::Process().Closed(key_);
    unwatched_ = true;
  }

  Handle handle_;
  std::shared_ptr<WriteWatch> watch_;
  FileKey key_;
  bool unwatched_ = false;
};

// Opens what `path` names as a file on disk, never a device; `empty` cuts it to nothing.
int OpenFile(std::string_view path, DWORD access, DWORD disposition, DWORD flags, std::unique_ptr<File>* file,
             bool empty = false) {
  Handle handle(OpenHandle(path, access, disposition, flags));
  if (!handle.valid()) return LastError();
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return Refused(err::kAccessDenied, "a device, not a file");
  if (empty) {
    FILE_END_OF_FILE_INFO end{};
    if (!::SetFileInformationByHandle(handle.get(), FileEndOfFileInfo, &end, sizeof end)) return LastError(true);
  }
  *file = std::make_unique<WinFile>(handle.release());
  return 0;
}

// A scratch file made anew: whatever stands at its name goes first (a file,
// a link, a second name of a data file), and the new file is created
// exclusively and never through a link.
int CreateFresh(const std::string& path, std::unique_ptr<File>* file) {
  const DWORD attributes = AttributesOf(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (IsDirectory(attributes) || IsReadOnlyFile(attributes)) return err::kAccessDenied;
    if (!::DeleteFileW(WideName(path).c_str())) return LastError();
  } else if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
    return DosErrorFromWin32(error);
  }
  return OpenFile(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                  file);
}

// A file that another program left: only a regular file on disk, never
// through a link.
int OpenRegular(const std::string& path, std::unique_ptr<File>* file) {
  Handle handle(OpenHandle(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
  if (!handle.valid()) return LastError();
  BY_HANDLE_FILE_INFORMATION data;
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle.get(), &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return Refused(err::kAccessDenied, "not a regular file");
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return Refused(err::kAccessDenied, "a symbolic link, not a regular file");
  *file = std::make_unique<WinFile>(handle.release());
  return 0;
}

}  // namespace

int WinFileSystem::Open(std::string_view path, OpenMode mode, std::unique_ptr<File>* file) {
  if (int e = RefuseDevice(path)) return e;
  const std::string name(path);
  // The fresh file takes the spelling of the entry it replaces, as a created one does.
  // A private one is made the same way: Windows has no mode bits, and the new
  // file takes the access list its directory hands down, as the old one did.
  if (mode == OpenMode::kCreateFresh || mode == OpenMode::kCreatePrivate) return CreateFresh(Resolve(name), file);
  if (mode == OpenMode::kReadRegular) return OpenRegular(name, file);
  const DWORD attributes = AttributesOf(name);
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && IsDirectory(attributes)) return err::kAccessDenied;
  switch (mode) {
    case OpenMode::kRead:
      return OpenFile(name, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, file);
    case OpenMode::kReadWrite:
      if (!exists) return LastError();
      if (IsReadOnlyFile(attributes)) return err::kAccessDenied;
      return OpenFile(name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, file);
    case OpenMode::kCreate: {
      if (IsReadOnlyFile(attributes)) return err::kAccessDenied;
      // Opened and then emptied, so that a hidden or system file keeps its
      // attributes (CREATE_ALWAYS would refuse it).
      return OpenFile(name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, file, true);
    }
    case OpenMode::kCreateFresh:
    case OpenMode::kCreatePrivate:
    case OpenMode::kReadRegular:
      break;
  }
  return err::kAccessDenied;
}

int WinFileSystem::Delete(std::string_view path) {
  if (int e = RefuseDevice(path)) return e;
  const DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  if (IsDirectory(attributes) || IsReadOnlyFile(attributes)) return err::kAccessDenied;
  return ::DeleteFileW(WideName(path).c_str()) ? 0 : LastError();
}

int WinFileSystem::Info(std::string_view path, FileInfo* info) {
  if (int e = RefuseDevice(path)) return e;
  Handle handle(OpenHandle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  if (!handle.valid()) return LastError();
  return InfoOfHandle(handle.get(), info);
}

namespace {

// From the last look at a file a run read until it is renamed or replaced,
// no other program may open it for writing: the look then holds. Not where
// one has it open for writing now; then its watch and its size and time
// answer, as before.
Handle KeepWritersOut(std::string_view path, const FileInfo* unchanged) {
  if (unchanged == nullptr) return Handle();
  return Handle(::CreateFileW(WideName(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Whether the file at `path` (held as `held`, where it is) is still the one a
// run read, as it was, and no write was seen meanwhile.
int StillUnchanged(WinFileSystem& fs, std::string_view path, const FileInfo* unchanged, const Handle& held) {
  if (unchanged == nullptr) return 0;
  FileInfo now;
  const int e = held.valid() ? InfoOfHandle(held.get(), &now) : fs.Info(path, &now);
  if (e != 0 || !now.SameFileUnchanged(*unchanged) ||
      WatchedFiles::Process().WrittenBeforeNow({unchanged->device, unchanged->inode}))
    return Refused(err::kSharingViolation, "changed by another program meanwhile");
  return 0;
}

// `from` takes the name `to` over an existing file that is still open (the
// handle that keeps writers out), which MoveFileExW refuses: the rename of
// POSIX semantics, on NTFS since Windows 10 1709. False where the system
// has none; nothing has changed then.
bool RenameOverOpenFile(std::string_view from, std::string_view to) {
  const std::wstring target = WideName(to);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(target.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return false;
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n + 1);
  }
  Handle source(::CreateFileW(WideName(from).c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!source.valid()) return false;
  const std::size_t name_at = offsetof(FILE_RENAME_INFO, FileName);
  std::vector<std::byte> buffer(name_at + (full.size() + 1) * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  std::memcpy(buffer.data(), &flags, sizeof flags);  // Flags shares its place with ReplaceIfExists
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(full.size() * sizeof(wchar_t));
  std::memcpy(buffer.data() + name_at, full.c_str(), (full.size() + 1) * sizeof(wchar_t));
  // FileRenameInfoEx, which headers for Windows before 10 1607 leave out.
  constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  return ::SetFileInformationByHandle(source.get(), kRenameInfoEx, buffer.data(),
                                     static_cast<DWORD>(buffer.size())) != 0;
}

int SyncDirectoryOf(std::string_view path) {
  const std::string directory = Split(path).directory;
  Handle handle(OpenHandle(directory.empty() ? "." : directory, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS));
  if (!handle.valid()) {
    // A directory that this user may not open for writing is not synced: the
    // rename was written through.
    return ::GetLastError() == ERROR_ACCESS_DENIED ? 0 : LastError();
  }
  if (::FlushFileBuffers(handle.get())) return 0;
  const DWORD error = ::GetLastError();
  return error == ERROR_ACCESS_DENIED || LockingUnsupported(error) ? 0 : DosErrorFromWin32(error, true);
}

}  // namespace

int WinFileSystem::Rename(std::string_view from, std::string_view to, const FileInfo* unchanged) {
  if (int e = RefuseDevice(from)) return e;
  if (int e = RefuseDevice(to)) return e;
  if (AttributesOf(from) == INVALID_FILE_ATTRIBUTES) return err::kFileNotFound;
  // Its opens share deletion, so the rename goes on while writers are kept out.
  const Handle writers_out = KeepWritersOut(from, unchanged);
  if (int e = StillUnchanged(*this, from, unchanged, writers_out)) return e;
  // Without REPLACE_EXISTING: an existing `to` in any case is refused, except
  // the same entry under another spelling, which the system allows.
  if (!::MoveFileExW(WideName(from).c_str(), WideName(to).c_str(), MOVEFILE_WRITE_THROUGH)) return LastError();
  // Some file systems take a new spelling of the same name for no change at
  // all; the entry then goes to the new spelling by way of a name of its own.
  const std::string wanted = Split(to).name;
  const std::string now = Split(Resolve(to)).name;
  if (now == wanted || !EqualsIgnoreCase(now, wanted)) return 0;
  const std::string between = std::string(to) + ".respell";
  if (!::MoveFileExW(WideName(to).c_str(), WideName(between).c_str(), MOVEFILE_WRITE_THROUGH)) return LastError();
  if (!::MoveFileExW(WideName(between).c_str(), WideName(to).c_str(), MOVEFILE_WRITE_THROUGH)) return LastError();
  return 0;
}

int WinFileSystem::Replace(std::string_view from, std::string_view to, const FileInfo* unchanged) {
  if (int e = RefuseDevice(from)) return e;
  if (int e = RefuseDevice(to)) return e;
  if (AttributesOf(from) == INVALID_FILE_ATTRIBUTES) return err::kFileNotFound;
  const std::string target = Resolve(to);
  Handle writers_out = KeepWritersOut(target, unchanged);
  if (int e = StillUnchanged(*this, target, unchanged, writers_out)) return e;
  // The old file's read-only attribute protects it, as a delete would find.
  const DWORD attributes = AttributesOf(target);
  if (IsReadOnlyFile(attributes) || IsDirectory(attributes)) return err::kAccessDenied;
  if (writers_out.valid() && RenameOverOpenFile(from, target)) return SyncDirectoryOf(target);
  // Elsewhere the old file must be closed for the rename: writers are kept
  // out up to the call before it.
  writers_out.Reset();
  if (!::MoveFileExW(WideName(from).c_str(), WideName(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return LastError(true);
  return SyncDirectoryOf(target);
}

bool WinFileSystem::WrittenSinceLocked(const FileInfo& file) {
  return WatchedFiles::Process().WrittenBeforeNow({file.device, file.inode});
}

int WinFileSystem::Link(std::string_view existing, std::string_view name) {
  if (int e = RefuseDevice(existing)) return e;
  if (int e = RefuseDevice(name)) return e;
  const std::string source = Resolve(existing);
  if (AttributesOf(source) == INVALID_FILE_ATTRIBUTES) return err::kFileNotFound;
  if (AttributesOf(Resolve(name)) != INVALID_FILE_ATTRIBUTES) return err::kAccessDenied;
  if (::CreateHardLinkW(WideName(name).c_str(), WideName(source).c_str(), nullptr)) return 0;
  const DWORD error = ::GetLastError();
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SAME_DEVICE ||
      error == ERROR_TOO_MANY_LINKS || error == ERROR_CALL_NOT_IMPLEMENTED) {
    NoteFailure(err::kNotSupported, SystemWords(error));
    return err::kNotSupported;
  }
  return DosErrorFromWin32(error);
}

int WinFileSystem::SyncDirectory(std::string_view directory) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path.push_back('/');
  return SyncDirectoryOf(path);
}

namespace {

class WinDirectoryLock : public DirectoryLock {
 public:
  explicit WinDirectoryLock(HANDLE handle) : handle_(handle) {}

 private:
  Handle handle_;
};

}  // namespace

int WinFileSystem::LockDirectory(std::string_view directory, std::unique_ptr<DirectoryLock>* lock) {
  lock->reset();
  std::string path(directory);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path.push_back('/');
  const DWORD attributes = AttributesOf(path.empty() ? "." : path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  if (!IsDirectory(attributes)) return Refused(err::kPathNotFound, "not a directory");
  path.append(kRunLockName);
  Handle handle(OpenHandle(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE));
  if (!handle.valid()) {
    const DWORD error = ::GetLastError();
    // A lock file that stands but cannot be opened is one whose last run is
    // just closing it; a directory in which none can be made is not locked.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
      if (AttributesOf(path) != INVALID_FILE_ATTRIBUTES) return Refused(err::kLockViolation, "in use by another run");
      return 0;
    }
    return DosErrorFromWin32(error);
  }
  OVERLAPPED at{};
  if (!::LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION) return Refused(err::kLockViolation, "in use by another run");
    return LockingUnsupported(error) ? 0 : DosErrorFromWin32(error);
  }
  *lock = std::make_unique<WinDirectoryLock>(handle.release());
  return 0;
}

// ---- directory search ----

int WinFileSystem::ForEachMatch(std::string_view pattern, std::uint8_t attributes, const EntrySink& take) {
  const SplitPath parts = Split(pattern);
  WIN32_FIND_DATAW data;
  // Every entry, matched here by the long name alone: the system's own
  // matching takes 8.3 aliases too ("*.fwd" would find "c.fwdx").
  const HANDLE find = ::FindFirstFileExW(WideName(parts.directory + "*").c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? 0 : DosErrorFromWin32(error);
  }
  do {
    const std::string name = Utf8Name(data.cFileName);
    if (name.empty() || name[0] == '.') continue;
    if (!MatchesMask(parts.name, name)) continue;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) && !(attributes & kAttrHidden)) continue;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) && !(attributes & kAttrSystem)) continue;
    bool directory = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    if (!directory && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      // A link is listed as what it leads to; one that leads nowhere is left out.
      Handle target(OpenHandle(parts.directory + name, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
      BY_HANDLE_FILE_INFORMATION info;
      if (!target.valid() || !::GetFileInformationByHandle(target.get(), &info)) continue;
      directory = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
      size = InfoOf(info).size;
    }
    bool more = true;
    if (directory) {
      if (attributes & kAttrDirectory) more = take(name, 0, true);
    } else {
      more = take(name, size, false);
    }
    if (!more) {
      ::FindClose(find);
      return 0;
    }
  } while (::FindNextFileW(find, &data));
  // A listing that fails on its way is an error, not its end.
  const DWORD error = ::GetLastError();
  ::FindClose(find);
  return error == ERROR_NO_MORE_FILES ? 0 : DosErrorFromWin32(error);
}

// ---- clock ----

Date WinClock::Today() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return Date{now.wYear, now.wMonth, now.wDay};
}

std::uint64_t WinClock::SteadyNanoseconds() {
  static const std::uint64_t frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return static_cast<std::uint64_t>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
  return ticks / frequency * 1000000000u + ticks % frequency * 1000000000u / frequency;
}

std::unique_ptr<FileSystem> NewSystemFileSystem() { return std::make_unique<WinFileSystem>(); }

}  // namespace bbs
