// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The directory search of the POSIX file system, entry by entry, in memory
// that does not grow with the directory (dir_merge.h); its scratch file is an
// unlinked file in $TMPDIR, else /tmp.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/dir_merge.h"
#include "common/errors.h"
#include "common/posix_platform.h"

namespace bbs {

namespace {

class PosixScratch : public SearchScratch {
 public:
  explicit PosixScratch(int fd) : fd_(fd) {}
  PosixScratch(const PosixScratch&) = delete;
  PosixScratch& operator=(const PosixScratch&) = delete;
  ~PosixScratch() override { ::close(fd_); }

  int WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    const auto* in = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < n) {
      const ssize_t w = ::pwrite(fd_, in + done, n - done, static_cast<off_t>(offset + done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return DosErrorFromErrno(w < 0 ? errno : ENOSPC, true);
      done += static_cast<std::size_t>(w);
    }
    return 0;
  }

  int ReadAt(std::uint64_t offset, void* to, std::size_t n, std::size_t* got) override {
    for (;;) {
      const ssize_t r = ::pread(fd_, to, n, static_cast<off_t>(offset));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return DosErrorFromErrno(errno);
      *got = static_cast<std::size_t>(r);
      return 0;
    }
  }

 private:
  int fd_;
};

std::string ScratchDirectory(const SearchLimits& limits) {
  if (!limits.scratch_dir.empty()) return limits.scratch_dir;
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

// An unlinked file in `directory`, gone with its descriptor.
int CreateScratch(const std::string& directory, std::unique_ptr<SearchScratch>* scratch) {
  std::string path = directory.empty() ? "." : directory;
  if (path.back() != '/') path += '/';
  path += "bbs-search-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return DosErrorFromErrno(errno, true);
  ::unlink(path.c_str());
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  *scratch = std::make_unique<PosixScratch>(fd);
  return 0;
}

}  // namespace

int PosixFileSystem::Search(std::string_view pattern, std::uint8_t attributes, std::unique_ptr<DirSearch>* search) {
  return MergedSearch(
      limits_, [&](const EntrySink& take) { return ForEachMatch(pattern, attributes, take); },
      [&](std::unique_ptr<SearchScratch>* scratch) { return CreateScratch(ScratchDirectory(limits_), scratch); },
      search);
}

}  // namespace bbs
