// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The directory search of the Windows file system, entry by entry, in memory
// that does not grow with the directory (dir_merge.h); its scratch file lives
// in the user's temporary directory, deleted by the system when it closes.
#include <windows.h>

#include <string>

#include "common/dir_merge.h"
#include "common/errors.h"
#include "common/win_platform.h"

namespace bbs {

namespace {

class WinScratch : public SearchScratch {
 public:
  explicit WinScratch(HANDLE handle) : handle_(handle) {}
  WinScratch(const WinScratch&) = delete;
  WinScratch& operator=(const WinScratch&) = delete;
  ~WinScratch() override { ::CloseHandle(handle_); }

  int WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    const auto* in = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < n) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset + done);
      at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
      DWORD w = 0;
      if (!::WriteFile(handle_, in + done, static_cast<DWORD>(n - done), &w, &at)) {
        return DosErrorFromWin32(::GetLastError(), true);
      }
      if (w == 0) return err::kDiskWrite;
      done += w;
    }
    return 0;
  }

  int ReadAt(std::uint64_t offset, void* to, std::size_t n, std::size_t* got) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD r = 0;
    *got = 0;
    if (!::ReadFile(handle_, to, static_cast<DWORD>(n), &r, &at)) {
      const DWORD error = ::GetLastError();
      return error == ERROR_HANDLE_EOF ? 0 : DosErrorFromWin32(error);
    }
    *got = r;
    return 0;
  }

 private:
  HANDLE handle_;
};

std::wstring ScratchDirectory(const SearchLimits& limits) {
  if (!limits.scratch_dir.empty()) {
    std::wstring dir = WideName(limits.scratch_dir);
    if (dir.back() != L'\\' && dir.back() != L'/') dir.push_back(L'\\');
    return dir;
  }
  wchar_t dir[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, dir);
  return n > 0 && n <= MAX_PATH ? std::wstring(dir, n) : std::wstring(L".\\");
}

// A file of a fresh name that nobody else may open, gone when it is closed,
// even when the program is killed.
int CreateScratch(const SearchLimits& limits, std::unique_ptr<SearchScratch>* scratch) {
  const std::wstring directory = ScratchDirectory(limits);
  wchar_t path[MAX_PATH + 1];
  if (directory.size() > MAX_PATH - 14 || !::GetTempFileNameW(directory.c_str(), L"bbs", 0, path))
    return DosErrorFromWin32(::GetLastError(), true);
  // GetTempFileNameW made the file to claim the name; it is opened anew for
  // deletion on close.
  const HANDLE handle = ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(path);
    return DosErrorFromWin32(error, true);
  }
  *scratch = std::make_unique<WinScratch>(handle);
  return 0;
}

}  // namespace

int WinFileSystem::Search(std::string_view pattern, std::uint8_t attributes, std::unique_ptr<DirSearch>* search) {
  return MergedSearch(
      limits_, [&](const EntrySink& take) { return ForEachMatch(pattern, attributes, take); },
      [&](std::unique_ptr<SearchScratch>* scratch) { return CreateScratch(limits_, scratch); }, search);
}

}  // namespace bbs
