// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/mem_file_system.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "common/errors.h"
#include "common/text.h"

namespace bbs {

// Keeps a whole file system in memory whose operations can be made to fail, or the machine to
// crash, at a chosen step. entries_ maps normalized paths to shared nodes as a program sees them,
// durable_ is the map a crash falls back to, and pending_ lists the name changes still at risk.
// File system operations go through Before(), which numbers and logs them and asks the hook for an
// error. Contents become durable by a file's Sync(), names by a directory sync, and Crash()
// combines both with what its plan lets survive. Scripted doubles for console and interrupts
// follow at the end.
int TypicalError(FsOpKind kind) {
  switch (kind) {
    case FsOpKind::kOpen:
      return err::kFileNotFound;
    case FsOpKind::kCreate:
    case FsOpKind::kDelete:
    case FsOpKind::kRename:
    case FsOpKind::kReplace:
    case FsOpKind::kPermissions:
    case FsOpKind::kOwner:
    case FsOpKind::kLink:
      return err::kAccessDenied;
    case FsOpKind::kRead:
    case FsOpKind::kSize:
    case FsOpKind::kFind:
    case FsOpKind::kInfo:
      return err::kDiskRead;
    case FsOpKind::kWrite:
    case FsOpKind::kSync:
    case FsOpKind::kClose:
    case FsOpKind::kSyncDirectory:
      return err::kDiskWrite;
    case FsOpKind::kLock:
      return err::kLockViolation;
  }
  return err::kDiskRead;
}

const char* FsOpName(FsOpKind kind) {
  switch (kind) {
    case FsOpKind::kOpen: return "open";
    case FsOpKind::kCreate: return "create";
    case FsOpKind::kRead: return "read";
    case FsOpKind::kWrite: return "write";
    case FsOpKind::kSize: return "size";
    case FsOpKind::kSync: return "sync";
    case FsOpKind::kClose: return "close";
    case FsOpKind::kDelete: return "delete";
    case FsOpKind::kRename: return "rename";
    case FsOpKind::kReplace: return "replace";
    case FsOpKind::kFind: return "find";
    case FsOpKind::kInfo: return "info";
    case FsOpKind::kSyncDirectory: return "syncdir";
    case FsOpKind::kLock: return "lock";
    case FsOpKind::kPermissions: return "permissions";
    case FsOpKind::kOwner: return "owner";
    case FsOpKind::kLink: return "link";
  }
  return "?";
}

// What a name stands for. entries_, durable_ and open files share it by pointer, so a deleted or
// replaced file stays usable through its open handle, and two linked names show the same contents.
struct MemFileSystem::Node {
  bool directory = false;
  bool read_only = false;
  std::string data;    // live contents
  std::string synced;  // contents as of the last sync
  std::uint64_t inode = 0;
  // A tick of clock_, not a time of day: two changes in quick succession still get different
  // values.
  std::uint64_t modified = 0;
  std::uint32_t mode = 0644;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  // Mode, owner and group as of the last sync.
  std::uint32_t synced_mode = 0644;
  std::uint32_t synced_owner = 0;
  std::uint32_t synced_group = 0;
  std::map<std::string, std::string> attributes;  // extended attributes
  std::uint64_t writes = 0;  // every change of its contents, also one that keeps size and time

  // Crash() goes back to these values unless its plan keeps all unsynced data.
  void SyncMetadata() {
    synced_mode = mode;
    synced_owner = owner;
    synced_group = group;
  }
  int locks = 0;  // held by this program's files or directory locks, or by another program
};

// The lock lasts as long as this object. It shares the node, so the count can still be lowered
// after the directory's entry is gone.
class MemFileSystem::MemLock : public DirectoryLock {
 public:
  explicit MemLock(std::shared_ptr<Node> node) : node_(std::move(node)) { ++node_->locks; }
  ~MemLock() override { --node_->locks; }

 private:
  std::shared_ptr<Node> node_;
};

std::shared_ptr<MemFileSystem::Node> MemFileSystem::NewNode() {
  auto node = std::make_shared<Node>();
  // Numbers are handed out in sequence, so a file made anew under an old name has a different
  // inode.
  node->inode = next_inode_++;
  node->modified = clock_++;
  return node;
}

namespace {

// "./a//b/" -> "a/b"; "" is the root.
std::string Normalize(std::string_view path) {
  std::string out;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      // "a/b" followed by ".." becomes "a", and "a" becomes the root. At the root ".." changes
      // nothing. A leading slash only yields an empty part, so "/a" and "a" are the same file.
      const std::size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else {
      if (!out.empty()) out.push_back('/');
      out.append(part);
    }
    i = j + 1;
  }
  return out;
}

// "a/b/c" gives "a/b" and "a" gives "", the root. The root is its own parent here, so code that
// looks for the entries of a directory must leave out the empty name.
std::string ParentOf(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string LeafOf(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// An open file. It remembers the generation it was opened in, and once Crash() has raised that
// number its operations fail. It keeps a plain pointer to the file system, which must outlive it.
class MemFileSystem::MemFile : public File {
 public:
  MemFile(MemFileSystem* fs, std::shared_ptr<Node> node, std::string name, bool writable)
      : fs_(fs), node_(std::move(node)), name_(std::move(name)), writable_(writable), generation_(fs->generation_) {}
  ~MemFile() override {
    // A file dropped without Close(), or whose Close() failed, gives up its lock here.
    if (locked_) --node_->locks;
  }

  int ReadAt(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
    *got = 0;
    if (int e = Check(FsOpKind::kRead)) return e;
    const std::string& data = node_->data;
    // An offset at or past the end reads nothing and is no error. Of 10 bytes, a read of 4 at
    // offset 8 gets 2.
    if (offset < data.size()) {
      *got = std::min<std::size_t>(n, data.size() - offset);
      std::memcpy(buf, data.data() + offset, *got);
    }
    return 0;
  }

  int WriteAt(std::uint64_t offset, const void* buf, std::size_t n) override {
    // Check() reports a crashed machine as a read error; for a write it becomes the write error.
    if (int e = Check(FsOpKind::kWrite)) return e == err::kDiskRead ? err::kDiskWrite : e;
    if (!writable_) return err::kAccessDenied;
    std::string& data = node_->data;
    // An empty write changes nothing, neither size nor time, even at an offset past the end.
    if (n == 0) return 0;
    // A gap is filled with zeros: 2 bytes written at offset 5 of a 3-byte file make it 7 bytes
    // long, with bytes 3 and 4 zero.
    if (data.size() < offset + n) data.resize(offset + n, '\0');
    std::memcpy(data.data() + offset, buf, n);
    node_->modified = fs_->clock_++;
    ++node_->writes;
    return 0;
  }

  int Size(std::uint64_t* size) override {
    if (int e = Check(FsOpKind::kSize)) return e;
    *size = node_->data.size();
    return 0;
  }

  int Sync() override {
    if (int e = Check(FsOpKind::kSync)) return e;
    // Makes contents and metadata durable, but not the name: a new file can still vanish in a
    // crash until its directory is synced.
    node_->synced = node_->data;
    node_->SyncMetadata();
    return 0;
  }

  int Close() override {
    if (closed_) return err::kFileNotOpen;
    // A failed close leaves the file open and its lock held, so it may be tried again. Closing
    // does not sync.
    if (int e = Check(FsOpKind::kClose)) return e;
    closed_ = true;
    if (locked_) {
      --node_->locks;
      locked_ = false;
    }
    return 0;
  }

  int Info(FileInfo* info) override {
    if (int e = Check(FsOpKind::kInfo)) return e;
    *info = InfoOfNode(*node_);
    return 0;
  }

  // Succeeds even where the owner could not be changed; a caller that depends on the owner has to
  // ask TakeOwner(), which reports it.
  int AdoptPermissions(const FileInfo& model) override {
    if (int e = Check(FsOpKind::kPermissions)) return e;
    node_->mode = model.mode;
    // As the system does, the owner and group only where it permits it.
    if (!fs_->owners_fixed_) {
      node_->owner = model.owner;
      node_->group = model.group;
    }
    return 0;
  }

  int TakeOwner(const FileInfo& model) override {
    if (int e = Check(FsOpKind::kOwner)) return e;
    // An owner that already matches needs no right to change it, so this succeeds even where
    // owners are fixed.
    if (node_->owner == model.owner && node_->group == model.group) return 0;
    if (fs_->owners_fixed_) return err::kAccessDenied;
    node_->owner = model.owner;
    node_->group = model.group;
    return 0;
  }

  int AdoptAttributes(File& from) override {
    if (int e = Check(FsOpKind::kOwner)) return e;
    const auto* source = dynamic_cast<MemFile*>(&from);
    // A file of another class has no attributes that could be read here, which counts as nothing
    // to copy.
    if (source == nullptr) return 0;
    // All names are tested before the copy, so a refusal leaves this file's attributes as they
    // were.
    for (const auto& [name, value] : source->node_->attributes)
      if (fs_->refused_attributes_.count(name)) return err::kAccessDenied;
    node_->attributes = source->node_->attributes;
    return 0;
  }

  int LockExclusive() override {
    if (int e = Check(FsOpKind::kLock)) return e;
    // A repeated call keeps the first starting point of the watch, so writes made since then are
    // still noticed.
    if (locked_) return 0;
    if (watched_) return err::kNotSupported;
    // No lock here, but the watch for writes goes on, as the system's does.
    if (fs_->locks_refused_) {
      watched_ = true;
      writes_at_lock_ = node_->writes;
      return err::kNotSupported;
    }
    // Another handle's lock blocks this one even within the same program.
    if (node_->locks > 0) return err::kLockViolation;
    ++node_->locks;
    locked_ = true;
    writes_at_lock_ = node_->writes;
    return 0;
  }

  // Compares the write counter, not size or time, and so also catches the change that
  // WriteUnseen() makes. Writes through this handle count as well.
  bool WrittenSinceLocked() override { return (locked_ || watched_) && node_->writes != writes_at_lock_; }
  bool WatchesWrites() const override { return locked_ || watched_; }
  std::uint64_t WritesSeen() override { return locked_ || watched_ ? node_->writes - writes_at_lock_ : 0; }

  int Truncate(std::uint64_t size) override {
    if (int e = Check(FsOpKind::kWrite)) return e == err::kDiskRead ? err::kDiskWrite : e;
    if (!writable_) return err::kAccessDenied;
    // Only shortens: a size beyond the end leaves the contents alone, though the time and the
    // write counter still advance.
    if (size < node_->data.size()) node_->data.resize(size);
    node_->modified = fs_->clock_++;
    ++node_->writes;
    return 0;
  }

  // Open files, lookups by path and the checks in Rename() and Replace() all take their facts from
  // here, so the results can be compared with one another.
  static FileInfo InfoOfNode(const Node& node) {
    FileInfo info;
    info.device = 1;
    info.inode = node.inode;
    info.size = node.data.size();
    info.modified_ns = static_cast<std::int64_t>(node.modified);
    info.mode = node.mode;
    info.owner = node.owner;
    info.group = node.group;
    return info;
  }

 private:
  // A call on a closed file or one from before a crash ends before Before(), so it gets no number
  // and does not appear in the log.
  int Check(FsOpKind kind) {
    if (closed_) return err::kFileNotOpen;
    if (generation_ != fs_->generation_) return err::kDiskRead;  // the machine "crashed"
    return fs_->Before(kind, name_);
  }

  MemFileSystem* fs_;
  std::shared_ptr<Node> node_;
  std::string name_;
  bool writable_;
  std::uint64_t generation_;
  bool closed_ = false;
  bool locked_ = false;
  bool watched_ = false;  // watched for writes without a lock
  std::uint64_t writes_at_lock_ = 0;
};

// The root stands in both maps from the start, so a crash cannot lose it.
MemFileSystem::MemFileSystem() {
  auto root = NewNode();
  root->directory = true;
  entries_[""] = root;
  durable_ = entries_;
}

MemFileSystem::~MemFileSystem() = default;

int MemFileSystem::Before(FsOpKind kind, std::string_view path) {
  FsOp op{kind, std::string(path), ops_++};
  // The hook runs before the operation has any effect, and may itself crash the system. Failed
  // operations are logged and use up a number too, so the numbering does not depend on the
  // outcome.
  int e = hook_ ? hook_(op) : 0;
  log_.push_back(std::move(op));
  return e;
}

void MemFileSystem::FailOperation(std::uint64_t index, int code) {
  // There is one hook: this replaces whatever was set, including a crash planned by
  // CrashBeforeOperation().
  hook_ = [index, code](const FsOp& op) { return op.index == index ? code : 0; };
}

// Finds the stored spelling of a path. An exact match wins; otherwise the last component is
// compared without regard to case, while the directories before it must match exactly. With
// "data/bbs.msg" stored, "data/BBS.MSG" gives "data/bbs.msg". Where nothing matches, the
// normalized path comes back, ready to be used for a new entry.
std::string MemFileSystem::Resolve(std::string_view path) const {
  const std::string normal = Normalize(path);
  if (normal.empty() || entries_.count(normal)) return normal;
  const std::string parent = ParentOf(normal);
  const std::string leaf = LeafOf(normal);
  const std::string prefix = parent.empty() ? "" : parent + "/";
  // The map is sorted, so the names that begin with the prefix stand together and the loop can
  // stop at the first other one.
  for (auto it = entries_.lower_bound(prefix); it != entries_.end(); ++it) {
    const std::string& name = it->first;
    if (name.compare(0, prefix.size(), prefix) != 0) break;
    // Skips the root and whatever lies deeper than the directory itself.
    if (name.empty() || name.find('/', prefix.size()) != std::string::npos) continue;
    if (EqualsIgnoreCase(std::string_view(name).substr(prefix.size()), leaf)) return name;
  }
  return normal;
}

int MemFileSystem::Open(std::string_view path, OpenMode mode, std::unique_ptr<File>* file) {
  const bool fresh = mode == OpenMode::kCreateFresh || mode == OpenMode::kCreatePrivate;
  const bool creates = mode == OpenMode::kCreate || fresh;
  const bool reads_only = mode == OpenMode::kRead || mode == OpenMode::kReadRegular;
  if (int e = Before(creates ? FsOpKind::kCreate : FsOpKind::kOpen, path)) return e;
  const std::string name = Resolve(path);
  auto parent = entries_.find(ParentOf(name));
  if (parent == entries_.end() || !parent->second->directory) return err::kPathNotFound;
  auto it = entries_.find(name);
  if (fresh && it != entries_.end()) {
    // Whatever stands at a scratch name goes, and a file of its own takes it.
    if (it->second->directory || it->second->read_only) return err::kAccessDenied;
    // Only the name goes. Handles and links to the old node keep its contents, unlike kCreate,
    // which empties the node in place for all of them.
    entries_.erase(it);
    Record({{{name, nullptr}}});
    it = entries_.end();
  }
  std::shared_ptr<Node> node;
  if (it == entries_.end()) {
    if (!creates) return err::kFileNotFound;
    node = NewNode();
    if (mode == OpenMode::kCreatePrivate) node->mode = 0600;
    // The starting mode counts as synced, so a private file whose name survives a crash is still
    // 0600.
    node->SyncMetadata();
    entries_[name] = node;
    // The name is at risk until its directory is synced, however often the file itself is.
    Record({{{name, node}}});
  } else {
    node = it->second;
    if (node->directory) return err::kAccessDenied;
    if (!reads_only && node->read_only) return err::kAccessDenied;
    if (mode == OpenMode::kCreate) {
      // The truncate is on disk at once; what is written next waits for a sync.
      node->data.clear();
      node->synced.clear();
      node->modified = clock_++;
    }
  }
  *file = std::make_unique<MemFile>(this, node, std::string(path), !reads_only);
  return 0;
}

int MemFileSystem::Info(std::string_view path, FileInfo* info) {
  if (int e = Before(FsOpKind::kInfo, path)) return e;
  const std::string name = Resolve(path);
  auto it = entries_.find(name);
  // Tells a missing file from a missing directory: with only "a" present, "a/x" is a file not
  // found and "b/x" a path not found.
  if (it == entries_.end()) return entries_.count(ParentOf(name)) ? err::kFileNotFound : err::kPathNotFound;
  *info = MemFile::InfoOfNode(*it->second);
  return 0;
}

int MemFileSystem::SyncDirectory(std::string_view directory) {
  if (int e = Before(FsOpKind::kSyncDirectory, directory)) return e;
  const std::string name = Normalize(directory);
  if (!IsDirectory(name)) return err::kPathNotFound;
  // Covers the names directly in this directory, not those in its subdirectories and not the
  // contents of its files.
  MakeDurable(name);
  return 0;
}

int MemFileSystem::LockDirectory(std::string_view directory, std::unique_ptr<DirectoryLock>* lock) {
  lock->reset();
  if (int e = Before(FsOpKind::kLock, directory)) return e;
  auto it = entries_.find(Normalize(directory));
  if (it == entries_.end() || !it->second->directory) return err::kPathNotFound;
  // Where locks are refused this succeeds and leaves *lock null, so a caller must not take 0 to
  // mean that it holds a lock.
  if (locks_refused_) return 0;
  if (it->second->locks > 0) return err::kLockViolation;
  *lock = std::make_unique<MemLock>(it->second);
  return 0;
}

int MemFileSystem::Delete(std::string_view path) {
  if (int e = Before(FsOpKind::kDelete, path)) return e;
  const std::string name = Resolve(path);
  auto it = entries_.find(name);
  if (it == entries_.end()) return entries_.count(ParentOf(name)) ? err::kFileNotFound : err::kPathNotFound;
  if (it->second->directory || it->second->read_only) return err::kAccessDenied;
  // durable_ still has the name, so a crash before the next directory sync can bring the file
  // back.
  entries_.erase(it);
  Record({{{name, nullptr}}});
  return 0;
}

int MemFileSystem::Rename(std::string_view from, std::string_view to, const FileInfo* unchanged) {
  if (int e = Before(FsOpKind::kRename, from)) return e;
  const std::string source = Resolve(from);
  auto it = entries_.find(source);
  if (it == entries_.end()) return err::kFileNotFound;
  // `unchanged` describes the file being renamed here; in Replace() it describes the one being
  // replaced.
  if (unchanged && !MemFile::InfoOfNode(*it->second).SameFileUnchanged(*unchanged)) return err::kSharingViolation;
  const std::string target = Resolve(to);
  // An existing target is never overwritten. A target that resolves to the source itself is
  // allowed, so that "BBS.MSG" can be renamed to "bbs.msg".
  if (entries_.count(target) && target != source) return err::kAccessDenied;
  if (!entries_.count(ParentOf(Normalize(to)))) return err::kPathNotFound;
  auto node = it->second;
  entries_.erase(it);
  // The normalized path is used, not the resolved one, which would bring back the old spelling.
  entries_[Normalize(to)] = node;
  // Both halves form one change, so a crash keeps the whole rename or none of it, unless a sync of
  // one of two directories has settled its half already.
  Record({{{source, nullptr}, {Normalize(to), node}}});
  return 0;
}

int MemFileSystem::Replace(std::string_view from, std::string_view to, const FileInfo* unchanged) {
  if (int e = Before(FsOpKind::kReplace, from)) return e;
  const std::string source = Resolve(from);
  auto it = entries_.find(source);
  if (it == entries_.end()) return err::kFileNotFound;
  const std::string target = Resolve(to);
  if (unchanged) {
    auto old = entries_.find(target);
    // A target that has disappeared counts as changed, just like one that was written to.
    if (old == entries_.end() || !MemFile::InfoOfNode(*old->second).SameFileUnchanged(*unchanged))
      return err::kSharingViolation;
  }
  if (auto old = entries_.find(target); old != entries_.end() && (old->second->directory || old->second->read_only))
    return err::kAccessDenied;
  if (!entries_.count(ParentOf(target))) return err::kPathNotFound;
  auto node = it->second;
  entries_.erase(it);
  // The new node takes the name in one step. Handles open on the old file go on reading the old
  // contents.
  entries_[target] = node;
  Record({{{source, nullptr}, {target, node}}});
  // The directory sync is a step of its own, as on the real system: when it
  // fails, the new file has its name all the same.
  if (int e = Before(FsOpKind::kSyncDirectory, ParentOf(target))) return e;
  MakeDurable(ParentOf(target));
  // After a move between directories the old name's removal belongs to the other directory, which
  // needs a sync of its own. Without it a crash could bring the old name back.
  if (ParentOf(source) != ParentOf(target)) MakeDurable(ParentOf(source));
  return 0;
}

int MemFileSystem::Link(std::string_view existing, std::string_view name) {
  if (int e = Before(FsOpKind::kLink, existing)) return e;
  if (links_refused_) return err::kNotSupported;
  const std::string source = Resolve(existing);
  auto it = entries_.find(source);
  if (it == entries_.end()) return err::kFileNotFound;
  if (it->second->directory) return err::kAccessDenied;
  const std::string target = Resolve(name);
  // A link never replaces a name, also not one that differs only in case.
  if (entries_.count(target)) return err::kAccessDenied;
  if (!entries_.count(ParentOf(Normalize(name)))) return err::kPathNotFound;
  // Both names share the node, so a write through one shows in the other.
  entries_[Normalize(name)] = it->second;
  Record({{{Normalize(name), it->second}}});
  return 0;
}

// Makes the durable names of one directory equal to the live ones and takes them out of the
// pending changes. The contents of the files are not touched: what their nodes hold unsynced stays
// at risk.
void MemFileSystem::MakeDurable(const std::string& directory) {
  const auto in_directory = [&directory](const std::string& name) {
    return !name.empty() && ParentOf(name) == directory;
  };
  // The old names go first, or those deleted since the last sync would stay durable.
  std::erase_if(durable_, [&](const auto& entry) { return in_directory(entry.first); });
  for (const auto& [name, node] : entries_)
    if (in_directory(name)) durable_[name] = node;
  // What the sync made durable is no longer at risk; a rename between two
  // directories stays pending in the other one.
  for (Change& change : pending_)
    std::erase_if(change.parts, [&](const auto& part) { return in_directory(part.first); });
  // A crash plan picks changes by their position in pending_, so settled ones must not keep a
  // place.
  std::erase_if(pending_, [](const Change& change) { return change.parts.empty(); });
}

int MemFileSystem::ListMatches(std::string_view pattern, std::uint8_t attributes, DirListing* listing) {
  listing->Clear();
  if (int e = Before(FsOpKind::kFind, pattern)) return e;
  const std::size_t slash = pattern.rfind('/');
  // As on the real system, only a last component is matched without regard to case.
  const std::string directory = slash == std::string_view::npos ? "" : Normalize(pattern.substr(0, slash));
  const std::string_view mask = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
  auto dir = entries_.find(directory);
  if (dir == entries_.end()) return err::kPathNotFound;
  if (!dir->second->directory) return err::kPathNotFound;
  for (const auto& [name, node] : entries_) {
    if (name.empty() || ParentOf(name) != directory) continue;
    const std::string leaf = LeafOf(name);
    // Names that begin with a dot are left out, whatever the mask.
    if (leaf[0] == '.' || !MatchesMask(mask, leaf)) continue;
    if (node->directory) {
      // Directories appear only when asked for, with size 0.
      if (attributes & kAttrDirectory) listing->Add(leaf, 0, true);
    } else {
      listing->Add(leaf, node->data.size(), false);
    }
  }
  listing->SortByName();
  return 0;
}

int MemFileSystem::Search(std::string_view pattern, std::uint8_t attributes, std::unique_ptr<DirSearch>* search) {
  DirListing listing;
  // The listing is complete before the search begins, so files made or deleted while the caller
  // steps through it do not change what it finds.
  if (int e = ListMatches(pattern, attributes, &listing)) return e;
  *search = std::make_unique<ListingSearch>(std::move(listing));
  return 0;
}

// Sets the scene without Before(), so it takes no operation number and cannot be made to fail. An
// existing file of that name is replaced by a new node.
void MemFileSystem::AddFile(std::string_view path, std::string_view contents, bool durable) {
  const std::string name = Normalize(path);
  AddDirectory(ParentOf(name));  // a file can only be found inside an existing directory
  auto node = NewNode();
  node->data = contents;
  // Without `durable` the synced contents stay empty and the name is pending, so a crash can lose
  // either.
  if (durable) node->synced = contents;
  entries_[name] = node;
  if (durable) {
    durable_[name] = node;
  } else {
    Record({{{name, node}}});
  }
}

void MemFileSystem::AddDirectory(std::string_view path) {
  std::string name = Normalize(path);
  // Parents too, as mkdir -p does.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/') {
      const std::string prefix = name.substr(0, i);
      // For "a/b" the prefixes are "a" and then "a/b". Entries that exist already are left alone,
      // and new ones are durable at once.
      if (!entries_.count(prefix)) {
        auto node = NewNode();
        node->directory = true;
        entries_[prefix] = node;
        durable_[prefix] = node;
      }
    }
  }
}

void MemFileSystem::SetReadOnly(std::string_view path, bool read_only) {
  // Like the other helpers that follow, this takes the stored spelling exactly, without Resolve(),
  // and does nothing for a missing path.
  if (auto it = entries_.find(Normalize(path)); it != entries_.end()) it->second->read_only = read_only;
}

// A change as another program would make it: same inode, new time, not synced, and visible to a
// file that watches for writes.
void MemFileSystem::ModifyFile(std::string_view path, std::string_view contents) {
  if (auto it = entries_.find(Normalize(path)); it != entries_.end()) {
    it->second->data = contents;
    it->second->modified = clock_++;
    ++it->second->writes;
  }
}

void MemFileSystem::Touch(std::string_view path) {
  // Only the time moves. The write counter stays, so WrittenSinceLocked() does not report it.
  if (auto it = entries_.find(Normalize(path)); it != entries_.end()) it->second->modified = clock_++;
}

void MemFileSystem::WriteUnseen(std::string_view path, std::string_view contents) {
  if (auto it = entries_.find(Normalize(path)); it != entries_.end()) {
    it->second->data.replace(0, std::min(contents.size(), it->second->data.size()), contents);
    // The time is left as it was, so the write counter is the only sign of this change apart from
    // the contents.
    ++it->second->writes;
  }
}

void MemFileSystem::LockByOther(std::string_view path, bool locked) {
  // Adds to the same count as real locks, so each lock needs its own unlock.
  if (auto it = entries_.find(Normalize(path)); it != entries_.end()) it->second->locks += locked ? 1 : -1;
}

void MemFileSystem::SetPermissions(std::string_view path, std::uint32_t mode, std::uint32_t owner,
                                   std::uint32_t group) {
  if (auto it = entries_.find(Normalize(path)); it != entries_.end()) {
    it->second->mode = mode;
    it->second->owner = owner;
    it->second->group = group;
    // Counts as synced, so a crash does not undo it.
    it->second->SyncMetadata();
  }
}

void MemFileSystem::SetAttribute(std::string_view path, std::string_view name, std::string_view value) {
  if (auto it = entries_.find(Normalize(path)); it != entries_.end())
    it->second->attributes[std::string(name)] = std::string(value);
}

std::map<std::string, std::string> MemFileSystem::AttributesOf(std::string_view path) const {
  auto it = entries_.find(Normalize(path));
  return it == entries_.end() ? std::map<std::string, std::string>{} : it->second->attributes;
}

FileInfo MemFileSystem::InfoOf(std::string_view path) const {
  auto it = entries_.find(Normalize(path));
  return it == entries_.end() ? FileInfo{} : MemFile::InfoOfNode(*it->second);
}

bool MemFileSystem::Exists(std::string_view path) const { return entries_.count(Normalize(path)) != 0; }

bool MemFileSystem::IsDirectory(std::string_view path) const {
  auto it = entries_.find(Normalize(path));
  return it != entries_.end() && it->second->directory;
}

std::string MemFileSystem::Contents(std::string_view path) const {
  auto it = entries_.find(Normalize(path));
  // A missing file, a directory and an empty file all give "". The contents are the live ones,
  // synced or not.
  return it == entries_.end() || it->second->directory ? std::string() : it->second->data;
}

std::vector<std::string> MemFileSystem::List(std::string_view directory) const {
  const std::string dir = Normalize(directory);
  std::vector<std::string> names;
  for (const auto& [name, node] : entries_)
    if (!name.empty() && ParentOf(name) == dir) names.push_back(LeafOf(name));
  return names;
}

namespace {

// What survives of a file's unsynced data under `plan`.
std::string SurvivingData(const std::string& synced, const std::string& live, CrashPlan::Data plan) {
  using Data = CrashPlan::Data;
  if (plan == Data::kNone || synced == live) return synced;
  if (plan == Data::kAll) return live;
  std::string out = synced;
  // The file takes its live length: the synced bytes are cut off there or filled up with zeros.
  out.resize(live.size(), '\0');
  if (plan == Data::kSizeOnly) return out;
  for (std::size_t piece = 0; piece * kCrashPiece < live.size(); ++piece) {
    // Under kEvenPieces the pieces 0, 2, 4 come from the live contents and 1, 3, 5 stay as synced;
    // the remaining plan does the reverse.
    if ((piece % 2 == 0) != (plan == Data::kEvenPieces)) continue;
    const std::size_t at = piece * kCrashPiece;
    // The last piece may be short: with live contents of two and a half pieces, piece 2 copies
    // half a piece and the length stays the same.
    out.replace(at, std::min(kCrashPiece, live.size() - at), live, at, kCrashPiece);
  }
  return out;
}

}  // namespace

void MemFileSystem::Crash(const CrashPlan& plan) {
  // Files opened before the crash now fail in Check().
  ++generation_;
  // The kept changes land in the order they were made, so that of two
  // changes to one name the later one wins.
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    // Entry i of the plan decides on pending change i; changes beyond the end of the plan are
    // lost.
    if (i >= plan.changes.size() || !plan.changes[i]) continue;
    for (const auto& [name, node] : pending_[i].parts) {
      // A null node stands for the removal of the name.
      if (node) {
        durable_[name] = node;
      } else {
        durable_.erase(name);
      }
    }
  }
  pending_.clear();
  entries_ = durable_;
  for (auto& [name, node] : entries_) {
    // A node with two names comes by twice. The second time its synced and live contents are
    // equal, so nothing more changes.
    node->data = SurvivingData(node->synced, node->data, plan.data);
    node->synced = node->data;
    // Mode and owner not synced are kept only where all unsynced data is.
    if (plan.data != CrashPlan::Data::kAll) {
      node->mode = node->synced_mode;
      node->owner = node->synced_owner;
      node->group = node->synced_group;
    }
    node->SyncMetadata();
  }
}

// Crashes just before operation `index` takes effect. That operation and those that reach the hook
// later fail with kNotReady until another hook is set, as on a machine that is down.
void MemFileSystem::CrashBeforeOperation(std::uint64_t index, CrashPlan plan) {
  crashed_ = false;
  hook_ = [this, index, plan = std::move(plan)](const FsOp& op) {
    if (!crashed_ && op.index == index) {
      // Taken before Crash() empties the list, so that a test can learn how many changes a plan
      // has to decide on.
      pending_at_crash_ = pending_.size();
      Crash(plan);
      crashed_ = true;
    }
    return crashed_ ? err::kNotReady : 0;
  };
}

// ---- console, clock and interrupt doubles ----

void ScriptedInterrupts::Release() {
  // A run already failing ends through its own fault.
  if (held_ > 0 && --held_ == 0 && waiting_ && std::uncaught_exceptions() == 0) {
    // Cleared before the throw, so that one stop ends the run once.
    waiting_ = false;
    throw ProgramEnd{err::kInterrupted};
  }
}

void ScriptedInterrupts::Stop() {
  if (held_ > 0) {
    // While stops are held the request is only remembered; the Release() that lowers the count to
    // zero throws it.
    waiting_ = true;
    return;
  }
  throw ProgramEnd{err::kInterrupted};
}

int ScriptedConsole::Write(std::string_view text) {
  // Counts from 0 and counts failed writes too: with fail_from_ at 2 the first two succeed and all
  // later ones fail, adding nothing to the output.
  if (writes_++ >= fail_from_) return fail_code_;
  output_.append(text);
  return 0;
}

// Counts as a write and can fail like one.
int ScriptedConsole::ClearScreen() { return Write(kClearScreen); }

bool ScriptedConsole::ReadKey(char* key) {
  // Keys and lines are taken from the same input and position; a key is not echoed.
  if (next_ >= input_.size()) return false;
  *key = input_[next_++];
  return true;
}

bool ScriptedConsole::ReadLine(std::string* line) {
  line->clear();
  if (next_ >= input_.size()) return false;
  std::size_t end = input_.find('\n', next_);
  // A last line without a line end is still delivered. "ab\r\ncd" gives "ab", then "cd", then
  // false.
  if (end == std::string::npos) end = input_.size();
  line->assign(input_, next_, end - next_);
  next_ = std::min(end + 1, input_.size());
  if (!line->empty() && line->back() == '\r') line->pop_back();
  // The echo goes straight to the output, so it neither counts as a write nor fails like one.
  output_.append(*line);
  output_.append("\r\n");
  return true;
}

}  // namespace bbs
