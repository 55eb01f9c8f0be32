// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/posix_platform.h"

#include <dirent.h>
#include <poll.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/errors.h"
#include "common/system_platform.h"
#include "common/text.h"

namespace bbs {

namespace {

int MapErrno(int error, bool writing) {
  switch (error) {
    case ENOENT:
      return err::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return err::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return err::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
      return err::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return err::kDiskWrite;
    case EIO:
    default:
      return writing ? err::kDiskWrite : err::kDiskRead;
  }
}

}  // namespace

int DosErrorFromErrno(int error, bool writing) {
  const int code = MapErrno(error, writing);
  NoteFailure(code, std::strerror(error));
  return code;
}

namespace {

int LastError(bool writing = false) { return DosErrorFromErrno(errno, writing); }

// Views into the path split.
struct SplitPath {
  std::string_view directory;  // "" for the current directory, else ends with "/"
  std::string_view name;
};

SplitPath Split(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {{}, path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// DOS's read-only attribute: a regular file that grants write access to nobody.
bool IsReadOnly(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0; }

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  info.owner = static_cast<std::uint32_t>(st.st_uid);
  info.group = static_cast<std::uint32_t>(st.st_gid);
  return info;
}

// Errors that mean the system offers no lock here, rather than that another holds it.
bool LockingUnsupported(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS; }

// Every file's write watch is a watch of one inotify instance of the
// process: tearing an instance down waits for the kernel's readers (a
// millisecond or more, a run of thousands of queues spends its time there),
// a watch's removal does not. Watches of the same file share one watch
// descriptor; each watcher compares the count of writes seen with the count
// when it began.
class WriteWatches {
 public:
  static WriteWatches& Process() {
    static WriteWatches watches;
    return watches;
  }

  // A watch of the open file `fd`, or -1 where the system gives none.
  int Add(int fd, std::uint64_t* since) {
    if (instance_ < 0) {
      instance_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (instance_ < 0) return -1;
    }
    constexpr std::string_view kOwnFds = "/proc/self/fd/";
    char self[kOwnFds.size() + 24];
    kOwnFds.copy(self, kOwnFds.size());
    *std::to_chars(self + kOwnFds.size(), self + sizeof self - 1, fd).ptr = '\0';
    const int wd = ::inotify_add_watch(instance_, self, IN_MODIFY);
    if (wd < 0) return -1;
    // A watch new to this instance has no events from before it; one that
    // another watcher shares may have, and they are counted before this
    // watcher's count begins. Others' events wait for their own look.
    Watch* watch = Find(wd);
    if (watch != nullptr) {
      Drain();
    } else {
      watch = &watches_.emplace_back(Watch{wd, 0, 0});
    }
    ++watch->users;
    *since = watch->writes;
    return wd;
  }

  void Remove(int wd) {
    Watch* watch = Find(wd);
    if (watch == nullptr) return;
    if (--watch->users > 0) return;
    *watch = watches_.back();
    watches_.pop_back();
    ::inotify_rm_watch(instance_, wd);
  }

  bool WrittenSince(int wd, std::uint64_t since) { return WritesSince(wd, since) != 0; }

  // Writes seen since `since`; where the watch is gone, as many as can be.
  std::uint64_t WritesSince(int wd, std::uint64_t since) {
    Drain();
    return SeenSince(wd, since);
  }

  // The same as of the last look at the events, without one.
  std::uint64_t SeenSince(int wd, std::uint64_t since) {
    const Watch* watch = Find(wd);
    return watch == nullptr ? UINT64_MAX : watch->writes - since;
  }

 private:
  struct Watch {
    int wd;
    int users;
    std::uint64_t writes;
  };

  // The watches of the files open now, a few dozen at most (the held
  // queues): looked through in turn, with no node to allocate for each.
  Watch* Find(int wd) {
    for (Watch& watch : watches_)
      if (watch.wd == wd) return &watch;
    return nullptr;
  }

  void Drain() {
    alignas(struct inotify_event) char events[4096];
    for (;;) {
      const ssize_t n = ::read(instance_, events, sizeof events);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
        if (event->mask & IN_Q_OVERFLOW) {
          // Events were lost: any file may have been written.
          for (Watch& watch : watches_) ++watch.writes;
        } else if (event->mask & IN_MODIFY) {
          if (Watch* watch = Find(event->wd)) ++watch->writes;
        }
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      }
    }
  }

  int instance_ = -1;
  std::vector<Watch> watches_;
};

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  // `opened_size`: the size the open's own fstat saw. It answers the Size
  // calls that come before anything else is done with the file: an fstat
  // then would tell nothing more (another program may write just after either).
  // Info's fstat answers them in the same way.
  PosixFile(int fd, std::uint64_t opened_size) : fd_(fd), opened_size_(static_cast<std::int64_t>(opened_size)) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (watch_ >= 0) WriteWatches::Process().Remove(watch_);
  }

  int ReadAt(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
    Used();
    *got = 0;
    auto* out = static_cast<char*>(buf);
    while (*got < n) {
      const ssize_t r = ::pread(fd_, out + *got, n - *got, static_cast<off_t>(offset + *got));
      if (r < 0) {
        if (errno == EINTR) continue;
        return LastError();
      }
      if (r == 0) break;
      *got += static_cast<std::size_t>(r);
    }
    return 0;
  }

  int WriteAt(std::uint64_t offset, const void* buf, std::size_t n) override {
    Used();
    const auto* in = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < n) {
      const ssize_t w = ::pwrite(fd_, in + done, n - done, static_cast<off_t>(offset + done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return LastError(true);
      }
      if (w == 0) return err::kDiskWrite;
      done += static_cast<std::size_t>(w);
    }
    return 0;
  }

  int Size(std::uint64_t* size) override {
    if (const std::int64_t seen = opened_size_.load(std::memory_order_relaxed); seen >= 0) {
      *size = static_cast<std::uint64_t>(seen);
      return 0;
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) return LastError();
    *size = static_cast<std::uint64_t>(st.st_size);
    return 0;
  }

  int Sync() override {
    Used();
    return ::fsync(fd_) == 0 ? 0 : LastError(true);
  }

  int Close() override {
    Used();
    if (fd_ < 0) return err::kFileNotOpen;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : LastError(true);
  }

  int Info(FileInfo* info) override {
    Used();
    struct stat st;
    if (::fstat(fd_, &st) != 0) return LastError();
    *info = InfoOf(st);
    // A Size that follows at once is this look's, as after the open.
    opened_size_.store(static_cast<std::int64_t>(st.st_size), std::memory_order_relaxed);
    return 0;
  }

  int AdoptPermissions(const FileInfo& model) override {
    const std::optional<struct stat> look = owner_look_;
    Used();
    struct stat st;
    if (look) {
      st = *look;
    } else if (::fstat(fd_, &st) != 0) {
      return LastError();
    }
    // Owner first: a change of owner may clear the set-id bits that the mode then restores.
    if (st.st_uid != model.owner || st.st_gid != model.group) {
      if (::fchown(fd_, model.owner, model.group) != 0 && errno != EPERM) return LastError(true);
    }
    if ((st.st_mode & 07777) != model.mode && ::fchmod(fd_, static_cast<mode_t>(model.mode)) != 0)
      return LastError(true);
    return 0;
  }

  int TakeOwner(const FileInfo& model) override {
    const std::optional<struct stat> look = owner_look_;
    const bool bare = bare_;
    Used();
    struct stat st;
    // A look that nothing done with the file has ended yet serves again (a
    // trial file given one owner after another).
    if (look) {
      st = *look;
    } else if (::fstat(fd_, &st) != 0) {
      return LastError();
    }
    if (st.st_uid == model.owner && st.st_gid == model.group) {
      owner_look_ = st;  // unchanged by this call: the permissions' turn may take it
      bare_ = bare;
      return 0;
    }
    if (::fchown(fd_, model.owner, model.group) == 0) return 0;
    if (errno != EPERM) return LastError(true);
    NoteFailure(err::kAccessDenied, "not permitted to give it the owner and group");
    return err::kAccessDenied;
  }

  int AdoptAttributes(File& from) override {
    const std::optional<struct stat> look = owner_look_;
    const bool bare = look && bare_;
    Used();
    const auto* source = dynamic_cast<PosixFile*>(&from);
    if (source == nullptr) return 0;
    std::vector<std::string> wanted, had;
    if (int e = AttributeNames(source->fd_, &wanted)) return e;
    if (!bare) {
      if (int e = AttributeNames(fd_, &had)) return e;
    }
    // An access list set or removed changes the mode; with none on either side
    // the file is as TakeOwner saw it.
    if (wanted.empty() && had.empty()) {
      owner_look_ = look;
      bare_ = look.has_value();
      return 0;
    }
    // One this file took from its directory (a default access list) goes.
    for (const std::string& name : had) {
      if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
      if (::fremovexattr(fd_, name.c_str()) != 0 && errno != ENODATA) return AttributeRefused(name);
    }
    std::vector<char> value;
    for (const std::string& name : wanted) {
      ssize_t n = -1;
      for (;;) {
        // Its size first, then its value; it may grow in between.
        const ssize_t need = ::fgetxattr(source->fd_, name.c_str(), nullptr, 0);
        if (need < 0 && errno == ENODATA) break;  // removed meanwhile
        if (need < 0) return LastError();
        value.resize(static_cast<std::size_t>(need) + 1);
        n = ::fgetxattr(source->fd_, name.c_str(), value.data(), value.size());
        if (n >= 0 || errno == ENODATA) break;
        if (errno != ERANGE) return LastError();
      }
      if (n < 0) continue;
      if (::fsetxattr(fd_, name.c_str(), value.data(), static_cast<std::size_t>(n), 0) != 0)
        return AttributeRefused(name);
    }
    return 0;
  }

  bool WrittenSinceLocked() override {
    Used();
    if (watch_ < 0) return false;
    if (!written_) written_ = WriteWatches::Process().WrittenSince(watch_, writes_before_);
    return written_;
  }

  bool WrittenAsLastSeen() override {
    Used();
    if (watch_ < 0) return false;
    if (!written_) written_ = WriteWatches::Process().SeenSince(watch_, writes_before_) != 0;
    return written_;
  }

  bool WatchesWrites() const override { return watch_ >= 0; }

  std::uint64_t WritesSeen() override {
    Used();
    return watch_ < 0 ? 0 : WriteWatches::Process().WritesSince(watch_, writes_before_);
  }

  int Truncate(std::uint64_t size) override {
    Used();
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return LastError(true);
    }
    return 0;
  }

  int LockExclusive() override {
    Used();
    StartWatch();
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // An open file description's lock stays while this file is open, whatever
    // other descriptors of the same file the program opens and closes.
    int r = ::fcntl(fd_, F_OFD_SETLK, &lock);
    if (r != 0 && errno == EINVAL) r = ::fcntl(fd_, F_SETLK, &lock);
    bool unsupported = false;
    if (r != 0) {
      if (errno == EAGAIN || errno == EACCES) return LockedByOther();
      if (!LockingUnsupported(errno)) return LastError();
      unsupported = true;
    }
    // Linux keeps flock() locks apart from fcntl() ones, and a host may take
    // either kind. Where flock() is made of fcntl() locks (NFS), the lock just
    // taken meets it already.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return FlockIsFcntl() ? 0 : LockedByOther();
      if (!LockingUnsupported(errno)) return LastError();
      // Neither kind of lock here: the caller knows that it holds none.
      if (unsupported) return err::kNotSupported;
    }
    return 0;
  }

 private:
  // The names of a file's extended attributes; none where the system keeps none.
  static int AttributeNames(int fd, std::vector<std::string>* names) {
    names->clear();
    // Most files have none or a few: their list fits on the stack.
    char small[256];
    std::vector<char> large;
    char* list = small;
    std::size_t room = sizeof small;
    for (;;) {
      const ssize_t n = ::flistxattr(fd, list, room);
      if (n >= 0) {
        for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
          const std::string name(list + at);
          at += name.size() + 1;
          if (!name.empty()) names->push_back(name);
        }
        return 0;
      }
      if (errno == ENOTSUP) return 0;
      if (errno != ERANGE) return LastError();
      const ssize_t need = ::flistxattr(fd, nullptr, 0);
      if (need < 0) return LastError();
      large.resize(static_cast<std::size_t>(need) + 1);
      list = large.data();
      room = large.size();
    }
  }

  static int AttributeRefused(const std::string& name) {
    NoteFailure(err::kAccessDenied, "cannot give it the extended attribute " + name);
    return err::kAccessDenied;
  }

  // A write to the file by anyone, noticed from here on (the run's own reads
  // raise none). Its moves and removals are the identity check's: the run's
  // own rename of the file is one of them.
  void StartWatch() {
    if (watch_ >= 0) return;
    watch_ = WriteWatches::Process().Add(fd_, &writes_before_);
  }

  static int LockedByOther() {
    NoteFailure(err::kLockViolation, "locked by another program");
    return err::kLockViolation;
  }

  bool FlockIsFcntl() const {
    struct statfs st;
    return ::fstatfs(fd_, &st) == 0 && st.f_type == kNfsMagic;
  }
  static constexpr decltype(statfs::f_type) kNfsMagic = 0x6969;

  // Anything done with the file ends the open's size and the owner's look;
  // written only while they stand, so a read-ahead thread's reads never race.
  void Used() {
    if (opened_size_.load(std::memory_order_relaxed) >= 0) opened_size_.store(-1, std::memory_order_relaxed);
    if (owner_look_) owner_look_.reset();
    if (bare_) bare_ = false;
  }

  int fd_;
  // -1: none, Size asks the system. Atomic: Info may set it while a
  // read-ahead thread's read ends it.
  std::atomic<std::int64_t> opened_size_ = -1;
  // TakeOwner's fstat where it changed nothing, for an AdoptPermissions that
  // follows at once (attributes that changed nothing aside): the same look.
  std::optional<struct stat> owner_look_;
  // While that look stands: the file was found to have no extended attributes.
  bool bare_ = false;
  int watch_ = -1;
  std::uint64_t writes_before_ = 0;
  bool written_ = false;
};

class PosixDirectoryLock : public DirectoryLock {
 public:
  // `alone`: the descriptor is the lock's own, and its close unlocks.
  // Otherwise it is the one the file system keeps for its syncs, and the
  // lock only unlocks it; it is closed when neither holds it.
  PosixDirectoryLock(std::shared_ptr<const int> fd, bool alone) : fd_(std::move(fd)), alone_(alone) {}
  ~PosixDirectoryLock() override {
    if (!alone_) ::flock(*fd_, LOCK_UN);
  }

 private:
  std::shared_ptr<const int> fd_;
  bool alone_;
};

// A descriptor closed when its last holder lets it go; -1 gives none.
std::shared_ptr<const int> HoldDescriptor(int fd) {
  if (fd < 0) return nullptr;
  return std::shared_ptr<const int>(new int(fd), [](const int* held) {
    ::close(*held);
    delete held;
  });
}

}  // namespace

PosixFileSystem::~PosixFileSystem() = default;

int PosixFileSystem::SyncDirectoryOf(const std::string& path) {
  const SplitPath parts = Split(path);
  // The programs never change their working directory, so "." stays the
  // directory it was when first opened.
  const bool here = parts.directory.empty();
  if (here && !here_) here_ = HoldDescriptor(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const int fd = here ? *here_ : ::open(std::string(parts.directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError();
  const int r = ::fsync(fd);
  const int e = r == 0 ? 0 : LastError(true);
  if (!here) ::close(fd);
  // Some file systems cannot sync a directory; the rename itself has been made.
  return e == err::kDiskWrite && errno == EINVAL ? 0 : e;
}

void PosixFileSystem::Names::Start(std::string_view directory) {
  Forget();
  directory_ = directory;
}

const PosixFileSystem::Names::Spelling* PosixFileSystem::Names::Exact(std::string_view name) const {
  const auto it = spellings_.find(UpperAscii(name));
  if (it == spellings_.end()) return nullptr;
  for (const Spelling& spelling : it->second)
    if (spelling.name == name) return &spelling;
  return nullptr;
}

bool PosixFileSystem::Names::Add(std::string_view name, bool regular) {
  std::vector<Spelling>& spellings = spellings_[UpperAscii(name)];
  for (Spelling& spelling : spellings) {
    if (spelling.name != name) continue;
    // Made again (or listed twice): a regular file only where each time said so.
    spelling.regular = spelling.regular && regular;
    return true;
  }
  if (count_ == kMostNames) {
    Forget();
    return false;
  }
  spellings.push_back({std::string(name), regular});
  ++count_;
  return true;
}

void PosixFileSystem::Names::Remove(std::string_view name) {
  const auto it = spellings_.find(UpperAscii(name));
  if (it == spellings_.end()) return;
  std::vector<Spelling>& spellings = it->second;
  const auto at = std::find_if(spellings.begin(), spellings.end(), [&](const Spelling& s) { return s.name == name; });
  if (at == spellings.end()) return;
  spellings.erase(at);
  --count_;
  if (spellings.empty()) spellings_.erase(it);
}

std::string_view PosixFileSystem::Names::Best(std::string_view name) const {
  const auto it = spellings_.find(UpperAscii(name));
  if (it == spellings_.end()) return {};
  return std::min_element(it->second.begin(), it->second.end(),
                          [](const Spelling& a, const Spelling& b) { return a.name < b.name; })
      ->name;
}

std::string_view PosixFileSystem::HeldName(std::string_view path) const {
  if (!names_.listed()) return {};
  const SplitPath parts = Split(path);
  return names_.directory() == parts.directory ? parts.name : std::string_view();
}

bool PosixFileSystem::ListedFree(std::string_view path) const {
  const std::string_view name = HeldName(path);
  return !name.empty() && name != "." && name != ".." && names_.Best(name).empty();
}

bool PosixFileSystem::ListedRegular(std::string_view path) const {
  const std::string_view name = HeldName(path);
  return !name.empty() && names_.Regular(name);
}

bool PosixFileSystem::ListedExact(std::string_view path) const {
  const std::string_view name = HeldName(path);
  return !name.empty() && names_.Has(name);
}

std::string PosixFileSystem::Resolve(std::string_view path, struct stat* st, bool* found, bool existing) {
  std::string exact(path);
  const SplitPath parts = Split(path);
  *found = ::lstat(exact.c_str(), st) == 0;
  if (*found || parts.name.empty() || parts.name == "." || parts.name == "..") return exact;
  std::string best;
  // Lists the directory, looking for the name as it goes, and keeps the
  // names unless there are too many to hold.
  const auto list = [&] {
    DIR* dir = ::opendir(parts.directory.empty() ? "." : std::string(parts.directory).c_str());
    if (!dir) return false;
    names_.Start(parts.directory);
    bool keep = true;
    best.clear();
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (EqualsIgnoreCase(name, parts.name) && (best.empty() || name < best)) best = name;
      if (keep) keep = names_.Add(name, entry->d_type == DT_REG);
    }
    ::closedir(dir);
    if (keep) names_.Finish();
    return true;
  };
  if (names_.listed() && names_.directory() == parts.directory) {
    best = names_.Best(parts.name);
    // A name that must exist and is missing from a listing made earlier may
    // have been made since by another program: that costs one more listing.
    if (best.empty() && existing && !list()) return exact;
  } else if (!list()) {
    return exact;
  }
  if (best.empty()) return exact;
  std::string other(parts.directory);
  other += best;
  *found = ::lstat(other.c_str(), st) == 0;
  return other;
}

void PosixFileSystem::Added(std::string_view path) {
  if (!names_.listed()) return;
  const SplitPath parts = Split(path);
  if (names_.directory() != parts.directory) {
    // Another spelling of the same directory may be the listed one.
    names_.Forget();
    return;
  }
  names_.Add(parts.name);
}

void PosixFileSystem::Removed(std::string_view path) {
  if (!names_.listed()) return;
  const SplitPath parts = Split(path);
  if (names_.directory() != parts.directory) {
    names_.Forget();
    return;
  }
  names_.Remove(parts.name);
}

namespace {

// A scratch file made anew: whatever stands at its name goes first (a file, a
// link to anything, a second name of a data file), and the new file is
// created exclusively and never through a link.
int CreateFresh(const std::string& resolved, mode_t mode, const struct stat* existing, std::unique_ptr<File>* file) {
  if (existing) {
    if (S_ISDIR(existing->st_mode) || IsReadOnly(*existing)) return err::kAccessDenied;
    if (::unlink(resolved.c_str()) != 0) return LastError();
  }
  const int fd = ::open(resolved.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return LastError();
  *file = std::make_unique<PosixFile>(fd);
  return 0;
}

int NotRegular() {
  NoteFailure(err::kAccessDenied, "not a regular file");
  return err::kAccessDenied;
}

// A file that another program left: only a regular file, never through a
// link, and without waiting on a FIFO or a device.
int OpenRegular(const std::string& resolved, std::unique_ptr<File>* file) {
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) {
      NoteFailure(err::kAccessDenied, "a symbolic link, not a regular file");
      return err::kAccessDenied;
    }
    return LastError();
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return NotRegular();
  }
  *file = std::make_unique<PosixFile>(fd);
  return 0;
}

}  // namespace

int PosixFileSystem::Open(std::string_view path, OpenMode mode, std::unique_ptr<File>* file) {
  struct stat st;
  bool found = false;
  const bool creates = mode == OpenMode::kCreate || mode == OpenMode::kCreateFresh || mode == OpenMode::kCreatePrivate;
  if ((mode == OpenMode::kCreateFresh || mode == OpenMode::kCreatePrivate) && ListedFree(path)) {
    // No spelling of it in the names held: the exclusive create alone
    // answers. One that another program made since goes the way below.
    const std::string exact(path);
    const int fd = ::open(exact.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode == OpenMode::kCreatePrivate ? 0600 : 0666);
    if (fd >= 0) {
      *file = std::make_unique<PosixFile>(fd);
      Added(exact);
      return 0;
    }
    if (errno != EEXIST) return LastError();
  }
  if ((mode == OpenMode::kRead || mode == OpenMode::kReadWrite) && ListedRegular(path)) {
    // Listed as a regular file under this very name: opened at once, never
    // through a link, and taken only while the open file is still a regular
    // one; anything else (a link, a FIFO, a name gone) goes the way below.
    const std::string exact(path);
    const int fd = ::open(exact.c_str(), (mode == OpenMode::kRead ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_NONBLOCK |
                                             O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (mode == OpenMode::kReadWrite && IsReadOnly(st)) {
          ::close(fd);
          return err::kAccessDenied;
        }
        *file = std::make_unique<PosixFile>(fd, static_cast<std::uint64_t>(st.st_size));
        return 0;
      }
      ::close(fd);
    }
  }
  const std::string resolved = Resolve(path, &st, &found, !creates);
  if (mode == OpenMode::kCreateFresh || mode == OpenMode::kCreatePrivate) {
    const int e = CreateFresh(resolved, mode == OpenMode::kCreatePrivate ? 0600 : 0666, found ? &st : nullptr, file);
    if (e == 0) Added(resolved);
    return e;
  }
  if (mode == OpenMode::kReadRegular) return OpenRegular(resolved, file);
  // The entry's own status serves unless it is a link; a name not found is
  // asked once more for the reason.
  const bool exists = found && !S_ISLNK(st.st_mode) ? true : ::stat(resolved.c_str(), &st) == 0;
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead:
      if (!exists) return LastError();
      flags |= O_RDONLY;
      break;
    case OpenMode::kReadWrite:
      if (!exists) return LastError();
      if (IsReadOnly(st)) return err::kAccessDenied;
      flags |= O_RDWR;
      break;
    case OpenMode::kCreate:
      if (exists && IsReadOnly(st)) return err::kAccessDenied;
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case OpenMode::kCreateFresh:
    case OpenMode::kCreatePrivate:
    case OpenMode::kReadRegular:
      break;
  }
  if (exists && S_ISDIR(st.st_mode)) return err::kAccessDenied;
  // Data files are regular files: a FIFO or a device at the name is refused
  // at once, never waited on (it may appear between the look and the open).
  if (exists && !S_ISREG(st.st_mode)) return NotRegular();
  const int fd = ::open(resolved.c_str(), flags | O_NONBLOCK, 0666);
  if (fd < 0) return LastError();
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return NotRegular();
  }
  // O_NONBLOCK stays: it changes nothing for a regular file's reads and
  // writes (open(2)), so clearing it would cost two calls for nothing.
  *file = std::make_unique<PosixFile>(fd, static_cast<std::uint64_t>(st.st_size));
  if (!exists) Added(resolved);
  return 0;
}

int PosixFileSystem::Delete(std::string_view path) {
  struct stat st;
  bool found = false;
  const std::string resolved = Resolve(path, &st, &found, true);
  if (!found && ::lstat(resolved.c_str(), &st) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) return err::kAccessDenied;
  struct stat target = st;
  if ((!S_ISLNK(st.st_mode) || ::stat(resolved.c_str(), &target) == 0) && IsReadOnly(target))
    return err::kAccessDenied;
  if (::unlink(resolved.c_str()) != 0) return LastError();
  Removed(resolved);
  return 0;
}

namespace {

// Whether the file at `path` is still the one a run read, as it was; `entry`
// is its lstat, which serves unless it is a link.
int StillUnchanged(const std::string& path, const struct stat& entry, const FileInfo* unchanged) {
  if (unchanged == nullptr) return 0;
  struct stat st = entry;
  if ((S_ISLNK(entry.st_mode) && ::stat(path.c_str(), &st) != 0) || !InfoOf(st).SameFileUnchanged(*unchanged)) {
    NoteFailure(err::kSharingViolation, "changed by another program meanwhile");
    return err::kSharingViolation;
  }
  return 0;
}

}  // namespace

int PosixFileSystem::Rename(std::string_view from, std::string_view to, const FileInfo* unchanged) {
  // Where the names held show the target's name free in every spelling, the
  // no-replace rename alone refuses a name made since; the source needs no
  // look either where they hold its exact name and nothing is to be checked.
  const bool target_free = ListedFree(to);
  // A no-replace rename; where it is made, the held names follow it.
  const auto rename_fresh = [this](const std::string& source, const std::string& name) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0) return false;
    Removed(source);
    Added(name);
    return true;
  };
  if (target_free && unchanged == nullptr && ListedExact(from)) {
    if (rename_fresh(std::string(from), std::string(to))) return 0;
    if (errno != ENOENT && errno != EEXIST && errno != EINVAL && errno != ENOSYS) return LastError();
  }
  struct stat a, b;
  bool found = false;
  const std::string source = Resolve(from, &a, &found, true);
  if (!found) return err::kFileNotFound;
  if (int e = StillUnchanged(source, a, unchanged)) return e;
  if (target_free) {
    if (rename_fresh(source, std::string(to))) return 0;
    // A name made since, or no no-replace rename here: the look below.
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) return LastError();
  }
  bool target_found = false;
  const std::string target = Resolve(to, &b, &target_found, false);
  // Only a change of spelling of the same entry may land on an existing name.
  if (target_found && (a.st_ino != b.st_ino || a.st_dev != b.st_dev)) return err::kAccessDenied;
  const std::string name(to);
  // No-replace, so that a name that appeared meanwhile is not lost either.
  int renamed = ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
  if (renamed != 0) {
    if (errno == EEXIST) {
      struct stat st;
      if (::lstat(target.c_str(), &st) != 0) return err::kAccessDenied;
    } else if (errno != EINVAL && errno != ENOSYS) {
      return LastError();
    }
    renamed = ::rename(source.c_str(), name.c_str());
    if (renamed != 0) return LastError();
  }
  Removed(source);
  Added(name);
  return 0;
}

int PosixFileSystem::Replace(std::string_view from, std::string_view to, const FileInfo* unchanged) {
  struct stat st;
  bool found = false;
  const std::string target = Resolve(to, &st, &found, unchanged != nullptr);
  if (!found) {
    if (unchanged) {  // gone: another program removed it meanwhile
      NoteFailure(err::kSharingViolation, "changed by another program meanwhile");
      return err::kSharingViolation;
    }
  } else {
    if (int e = StillUnchanged(target, st, unchanged)) return e;
    // The old file's read-only attribute protects it, as a delete would find.
    if ((!S_ISLNK(st.st_mode) || ::stat(target.c_str(), &st) == 0) && (IsReadOnly(st) || S_ISDIR(st.st_mode)))
      return err::kAccessDenied;
  }
  // The scratch file's name as given is the one it was made under; only
  // where that is not there is another spelling looked for.
  std::string source(from);
  if (::rename(source.c_str(), target.c_str()) != 0) {
    if (errno != ENOENT) return LastError();
    struct stat entry;
    source = Resolve(from, &entry, &found, true);
    if (!found) return err::kFileNotFound;
    if (::rename(source.c_str(), target.c_str()) != 0) return LastError();
  }
  Removed(source);
  Added(target);
  return SyncDirectoryOf(target);
}

int PosixFileSystem::FollowLinks(std::string_view path, std::string* target) {
  struct stat st;
  bool found = false;
  const std::string resolved = Resolve(path, &st, &found, true);
  if (!found || !S_ISLNK(st.st_mode)) {
    target->assign(path);
    return 0;
  }
  char* real = ::realpath(resolved.c_str(), nullptr);
  if (real == nullptr) return LastError();  // a link to nothing, or a loop
  target->assign(real);
  std::free(real);
  return 0;
}

int PosixFileSystem::Link(std::string_view existing, std::string_view name) {
  const std::string new_name(name);
  const SplitPath parts = Split(new_name);
  int error = 0;
  // Where the names of its directory are held and show no other spelling of
  // the new name, link() itself answers for the exact one (it never
  // overwrites) and for the existing file's name as given; only where that
  // is not there is another spelling looked for.
  if (names_.listed() && names_.directory() == parts.directory && names_.Best(parts.name).empty()) {
    if (::link(std::string(existing).c_str(), new_name.c_str()) == 0) {
      Added(new_name);
      return 0;
    }
    error = errno;
  }
  if (error == 0 || error == ENOENT) {
    struct stat st;
    bool found = false;
    const std::string source = Resolve(existing, &st, &found, true);
    if (!found) return err::kFileNotFound;
    Resolve(name, &st, &found, false);
    if (found) return err::kAccessDenied;
    if (::link(source.c_str(), new_name.c_str()) == 0) {
      Added(new_name);
      return 0;
    }
    error = errno;
  }
  if (error == EEXIST) return err::kAccessDenied;
  // FAT and some network file systems have no hard links.
  if (error == EPERM || error == EXDEV || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK ||
      error == ENOSYS) {
    NoteFailure(err::kNotSupported, std::strerror(error));
    return err::kNotSupported;
  }
  return DosErrorFromErrno(error);
}

int PosixFileSystem::Info(std::string_view path, FileInfo* info) {
  struct stat st;
  bool found = false;
  const std::string resolved = Resolve(path, &st, &found, true);
  if (!found || S_ISLNK(st.st_mode)) {
    if (::stat(resolved.c_str(), &st) != 0) return LastError();
  }
  *info = InfoOf(st);
  return 0;
}

int PosixFileSystem::Taken(std::string_view path, bool* taken) {
  const std::string exact(path);
  struct stat st;
  *taken = ::lstat(exact.c_str(), &st) == 0;
  if (*taken) return 0;
  if (errno != ENOENT) return LastError();
  // The names kept from this run's listing answer for the other spellings,
  // without listing the directory again.
  const SplitPath parts = Split(path);
  if (names_.listed() && names_.directory() == parts.directory) {
    *taken = !names_.Best(parts.name).empty();
    return 0;
  }
  bool found = false;
  Resolve(path, &st, &found, false);
  *taken = found;
  return 0;
}

int PosixFileSystem::SyncDirectory(std::string_view directory) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return SyncDirectoryOf(path);
}

int PosixFileSystem::LockDirectory(std::string_view directory, std::unique_ptr<DirectoryLock>* lock) {
  lock->reset();
  const std::string path = directory.empty() ? "." : std::string(directory);
  // The first lock of the working directory opens the descriptor its syncs
  // use later (one open for both); any other is a descriptor of its own, so
  // that a second lock in this process is refused as another program's is.
  const bool here = path == "." && !here_;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError();
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      NoteFailure(err::kLockViolation, "in use by another run");
      return err::kLockViolation;
    }
    return LockingUnsupported(error) ? 0 : DosErrorFromErrno(error);
  }
  if (!here) {
    *lock = std::make_unique<PosixDirectoryLock>(HoldDescriptor(fd), true);
    return 0;
  }
  here_ = HoldDescriptor(fd);
  *lock = std::make_unique<PosixDirectoryLock>(here_, false);
  return 0;
}

namespace {

// What `name` (in `dir_fd`) leads to, and whether a symbolic link stands there.
int LookFollowing(int dir_fd, const char* name, struct stat* st, bool* link) {
  int r = ::fstatat(dir_fd, name, st, AT_SYMLINK_NOFOLLOW);
  *link = r == 0 && S_ISLNK(st->st_mode);
  if (*link) r = ::fstatat(dir_fd, name, st, 0);
  return r;
}

}  // namespace

template <typename Take>
int PosixFileSystem::ListMatches(std::string_view pattern, std::uint8_t attributes, bool sizes, const Take& take) {
  const SplitPath parts = Split(pattern);
  DIR* dir = ::opendir(parts.directory.empty() ? "." : std::string(parts.directory).c_str());
  if (!dir) return LastError();
  const int dir_fd = ::dirfd(dir);
  // The whole listing is kept for Resolve: a run that searches its directory
  // need not list it again.
  Names all;
  all.Start(parts.directory);
  bool whole = true, kept = true;
  for (;;) {
    // A listing that fails on its way is an error, not its end: a listing
    // cut short would be taken for the whole.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        const int e = LastError();
        ::closedir(dir);
        return e;
      }
      break;
    }
    const std::string_view name = entry->d_name;
    if (kept) kept = all.Add(name, entry->d_type == DT_REG);
    if (name.empty() || name[0] == '.') continue;
    if (!MatchesMask(parts.name, name)) continue;
    struct stat st;
    bool link = entry->d_type == DT_LNK;
    if (!sizes && (entry->d_type == DT_REG || entry->d_type == DT_DIR)) {
      st.st_mode = entry->d_type == DT_REG ? S_IFREG : S_IFDIR;
      st.st_size = 0;
    } else if (!sizes && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
      continue;  // a FIFO, a device, a socket: neither a file nor a directory
    } else {
      // No type in the entry: whether a link stands there, then what it leads to.
      const int r = !sizes && entry->d_type == DT_UNKNOWN ? LookFollowing(dir_fd, entry->d_name, &st, &link)
                                                          : ::fstatat(dir_fd, entry->d_name, &st, 0);
      if (r != 0) {
        if (errno == ENOENT) continue;  // removed meanwhile, or a link to nothing
        const int e = LastError();
        ::closedir(dir);
        return e;
      }
      if (!sizes) st.st_size = 0;
    }
    bool more = true;
    if (S_ISDIR(st.st_mode)) {
      if (attributes & kAttrDirectory) more = take(name, 0, true, link);
    } else if (S_ISREG(st.st_mode)) {
      more = take(name, static_cast<std::uint64_t>(st.st_size), false, link);
    }
    if (!more) {
      whole = false;
      break;
    }
  }
  ::closedir(dir);
  if (whole && kept) {
    all.Finish();
    names_ = std::move(all);
  }
  return 0;
}

int PosixFileSystem::ForEachMatch(std::string_view pattern, std::uint8_t attributes,
                                  const std::function<bool(std::string_view, std::uint64_t, bool)>& take) {
  return ListMatches(pattern, attributes, true,
                     [&](std::string_view name, std::uint64_t size, bool directory, bool) {
                       return take(name, size, directory);
                     });
}

int PosixFileSystem::FindNames(std::string_view pattern, std::uint8_t attributes, DirListing* listing) {
  listing->Clear();
  const int e = ListMatches(pattern, attributes, false,
                            [&](std::string_view name, std::uint64_t size, bool directory, bool link) {
                              listing->Add(name, size, directory, link);
                              return true;
                            });
  if (e != 0) {
    listing->Clear();
    return e;
  }
  listing->SortByName();
  return 0;
}

int PosixFileSystem::FindHeldNames(std::string_view pattern, std::uint8_t attributes, DirListing* listing) {
  const SplitPath parts = Split(pattern);
  if (!names_.listed() || names_.directory() != parts.directory) return FindNames(pattern, attributes, listing);
  listing->Clear();
  int error = 0;
  std::string path(parts.directory);
  names_.ForEach([&](std::string_view name) {
    if (error != 0 || name.empty() || name[0] == '.' || !MatchesMask(parts.name, name)) return;
    path.resize(parts.directory.size());
    path += name;
    struct stat st;
    bool link = false;
    if (LookFollowing(AT_FDCWD, path.c_str(), &st, &link) != 0) {
      if (errno != ENOENT) error = LastError();  // else removed meanwhile, or a link to nothing
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      if (attributes & kAttrDirectory) listing->Add(name, 0, true, link);
    } else if (S_ISREG(st.st_mode)) {
      listing->Add(name, 0, false, link);
    }
  });
  if (error != 0) {
    listing->Clear();
    return error;
  }
  listing->SortByName();
  return 0;
}

// ---- console ----

namespace {

struct termios g_saved_termios;
volatile sig_atomic_t g_termios_saved = 0;

void RestoreTerminal() {
  if (g_termios_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
}

// What a stop does, in fixed storage: two slots, one written while the
// handler may read the other, and the index of the current one. The scratch
// names lie end to end after the head, so that a short note touches one page.
struct StopPlan {
  static constexpr std::size_t kMaxScratch = Interrupts::kStopScratch, kMaxPath = 512, kMaxHead = 2048;
  std::size_t head_length;
  std::size_t count;  // names in `scratch`, each ended by a NUL
  char head[kMaxHead];
  char scratch[kMaxScratch * kMaxPath];
};
StopPlan g_plans[2];
volatile sig_atomic_t g_plan = -1;

void Append(char* line, std::size_t size, std::size_t* n, const char* text, std::size_t length) {
  if (length > size - *n) length = size - *n;
  std::memcpy(line + *n, text, length);
  *n += length;
}

void OnInterrupt(int) {
  RestoreTerminal();
  const int current = g_plan;
  if (current >= 0) {
    // The scratch files go, and one line says what is left (StopLine's words).
    const StopPlan& plan = g_plans[current];
    char line[StopPlan::kMaxHead + StopPlan::kMaxScratch * (StopPlan::kMaxPath + 8) + 32];
    std::size_t n = 0;
    Append(line, sizeof line, &n, plan.head, plan.head_length);
    std::size_t removed = 0;
    const char* name = plan.scratch;
    for (std::size_t i = 0; i < plan.count; ++i) {
      const std::size_t length = std::strlen(name);
      if (::unlink(name) == 0) {
        Append(line, sizeof line, &n, removed == 0 ? "; " : " and ", removed == 0 ? 2 : 5);
        Append(line, sizeof line, &n, name, length);
        ++removed;
      }
      name += length + 1;
    }
    if (removed == 1) Append(line, sizeof line, &n, " was removed", 12);
    if (removed > 1) Append(line, sizeof line, &n, " were removed", 13);
    Append(line, sizeof line, &n, ".\n", 2);
    for (std::size_t done = 0; done < n;) {
      const ssize_t w = ::write(STDERR_FILENO, line + done, n - done);
      if (w <= 0) break;
      done += static_cast<std::size_t>(w);
    }
  }
  ::_exit(err::kInterrupted);
}

// Ctrl-C, Ctrl-\, a dropped session and a kill: each one ends a run alike.
constexpr int kStopSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

sigset_t StopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int s : kStopSignals) sigaddset(&stops, s);
  return stops;
}

bool WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

PosixConsole::PosixConsole()
    : stdout_tty_(::isatty(STDOUT_FILENO) == 1), stderr_tty_(::isatty(STDERR_FILENO) == 1) {}

bool PosixConsole::InputIsTerminal() const {
  if (stdin_tty_ < 0) stdin_tty_ = ::isatty(STDIN_FILENO) == 1 ? 1 : 0;
  return stdin_tty_ == 1;
}

PosixConsole::~PosixConsole() { Flush(); }

int PosixConsole::WriteError(std::string_view text) {
  // What went to standard output first shows first where both reach one terminal.
  Flush();
  return WriteAll(STDERR_FILENO, text.data(), text.size()) ? 0 : LastError(true);
}

bool PosixConsole::ErrorIsTerminal() { return stderr_tty_; }

int PosixConsole::OutputColumns() {
  struct winsize size {};
  if (!stdout_tty_ || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int PosixConsole::ClearScreen() {
  if (!stdout_tty_) return pending();
  return Write("\x1b[2J\x1b[H");
}

int PosixConsole::WriteOut(std::string_view data) {
  return WriteAll(STDOUT_FILENO, data.data(), data.size()) ? 0 : LastError(true);
}

bool PosixConsole::ReadIn(char* into, std::size_t most, std::size_t* got) {
  ssize_t r;
  do r = ::read(STDIN_FILENO, into, most);
  while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  *got = static_cast<std::size_t>(r);
  return true;
}

bool PosixConsole::ReadKey(char* key) {
  Flush();
  if (!InputIsTerminal()) return ReadByte(key);
  struct termios raw;
  if (::tcgetattr(STDIN_FILENO, &g_saved_termios) != 0) return ReadByte(key);
  g_termios_saved = 1;
  raw = g_saved_termios;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  const bool ok = ReadByte(key);
  RestoreTerminal();
  g_termios_saved = 0;
  return ok;
}

std::uint64_t PosixClock::SteadyNanoseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

namespace {

void BlockStops(int how) {
  const sigset_t stops = StopSignals();
  ::sigprocmask(how, &stops, nullptr);
}

}  // namespace

void PosixInterrupts::Hold() {
  if (held_++ == 0) BlockStops(SIG_BLOCK);
}

void PosixInterrupts::Release() {
  // A stop that came meanwhile is delivered as the mask opens, and ends the run.
  if (held_ > 0 && --held_ == 0) BlockStops(SIG_UNBLOCK);
}

void PosixInterrupts::SetStopNote(std::string_view head, const std::vector<std::string>& scratch) {
  const int next = g_plan == 0 ? 1 : 0;
  StopPlan& plan = g_plans[next];
  plan.head_length = std::min(head.size(), sizeof plan.head);
  std::memcpy(plan.head, head.data(), plan.head_length);
  plan.count = 0;
  std::size_t used = 0;
  for (const std::string& name : scratch) {
    if (plan.count == StopPlan::kMaxScratch || name.size() >= StopPlan::kMaxPath) continue;
    std::memcpy(plan.scratch + used, name.c_str(), name.size() + 1);
    used += name.size() + 1;
    ++plan.count;
  }
  g_plan = next;
}

Date PosixClock::Today() {
  const std::time_t now = std::time(nullptr);
  struct tm local;
  ::localtime_r(&now, &local);
  return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void InstallInterruptHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  // A second stop during the handler waits: the handler ends the run anyway.
  action.sa_mask = StopSignals();
  for (const int s : kStopSignals) ::sigaction(s, &action, nullptr);
  // A closed pipe on standard output is a write error, not a silent death;
  // so is a file size limit (ulimit -f): the write fails with EFBIG instead.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

void OpenMissingStandardDescriptors() {
  // A program started with descriptor 0, 1 or 2 closed would get it back for
  // the next file it opens, and its console text would land in that file.
  // One poll asks after all three: it marks a descriptor that is not open
  // POLLNVAL, and with no events asked and no wait it returns at once.
  struct pollfd standard[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  const bool polled = ::poll(standard, 3, 0) >= 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (polled ? (standard[fd].revents & POLLNVAL) == 0 : ::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

Params CommandLineParams(int argc, char** argv) { return Params(argc, argv); }

std::unique_ptr<FileSystem> NewSystemFileSystem() { return std::make_unique<PosixFileSystem>(); }

int RunOnSystem(const std::function<int(Platform&)>& logic) {
#ifdef M_MMAP_THRESHOLD
  // The record buffers (128 KiB each) come from the heap instead of a
  // mapping each that is made and torn down again: a 100-record run takes
  // about 3 % less. Blocks of 1 MiB and more are still mapped on their own.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // The heap grows in one step for the whole run and is not given back in
  // pieces when its buffers go: a pair of system calls each time saved.
  // Pages are touched only when used, so memory stays what the run uses.
  ::mallopt(M_TOP_PAD, 1 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
  OpenMissingStandardDescriptors();
  InstallInterruptHandlers();
  PosixFileSystem fs;
  PosixConsole console;
  PosixClock clock;
  PosixInterrupts interrupts;
  Platform platform{&fs, &console, &clock, &interrupts};
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) platform.cpus = static_cast<unsigned>(CPU_COUNT(&allowed));
  const int status = logic(platform);
  console.Flush();
  return status;
}

}  // namespace bbs
