// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/record_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/errors.h"

namespace bbs {

namespace {

// Moves fixed-size records between a file and one buffer, which at a given time holds either
// read-ahead or records waiting to be written, as dirty_ tells. position_ is where the next record
// lies, while buffer_start_ and buffer_length_ say which stretch of the file the buffer covers. A
// read that misses the buffer goes through Fill, and a write that cannot append goes through
// StartWriteBuffer; both flush first, so pending records reach the file before the buffer is
// reused. The two run functions pass the buffer by, and leave it empty at the new position.
std::unique_ptr<std::uint8_t[]> NewBuffer(std::size_t bytes) { return std::make_unique_for_overwrite<std::uint8_t[]>(bytes); }

}  // namespace

// The buffer has room for at least one record, or a refill could never give a whole one. With 100
// bytes and records of 30 it holds three, and 10 bytes stay spare.
RecordFile::RecordFile(std::size_t record_size, std::size_t buffer_bytes)
    : record_size_(record_size), buffer_{NewBuffer(std::max(buffer_bytes, record_size)), std::max(buffer_bytes, record_size)} {}

// A program that ends through a run-time error leaves its scratch file with
// every record written so far, as an unbuffered file would.
RecordFile::~RecordFile() {
  if (!file_) return;
  Flush();
  file_->Close();
}

int RecordFile::Open(FileSystem& fs, std::string_view path) {
  if (file_) return err::kAccessDenied;
  std::unique_ptr<File> file;
  if (int e = fs.Open(path, OpenMode::kReadWrite, &file)) return e;
  std::uint64_t size = 0;
  if (int e = file->Size(&size)) {
    file->Close();
    return e;
  }
  Attach(std::move(file), size);
  return 0;
}

namespace {

// A file that another owner closes. With `end`, reads stop there: the
// owner's look saw that size, and a change since is its watch's to find.
class HeldFile : public File {
 public:
  explicit HeldFile(File& file, std::uint64_t end = UINT64_MAX) : file_(file), end_(end) {}
  int ReadAt(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
    // Reading at or past the end succeeds with 0 bytes; it also keeps end_ - offset below from
    // wrapping round.
    if (offset >= end_) {
      *got = 0;
      return 0;
    }
    // With end_ at 60, a read of 100 bytes at offset 30 is cut to 30.
    return file_.ReadAt(offset, buf, static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - offset)), got);
  }
  int WriteAt(std::uint64_t offset, const void* buf, std::size_t n) override { return file_.WriteAt(offset, buf, n); }
  int Size(std::uint64_t* size) override { return file_.Size(size); }
  int Sync() override { return file_.Sync(); }
  // Does nothing, so that RecordFile's Close and destructor leave the owner's file open.
  int Close() override { return 0; }
  int Info(FileInfo* info) override { return file_.Info(info); }
  int AdoptPermissions(const FileInfo& model) override { return file_.AdoptPermissions(model); }
  int LockExclusive() override { return file_.LockExclusive(); }

 private:
  File& file_;
  std::uint64_t end_;
};

}  // namespace

int RecordFile::OpenHeld(File& held) {
  if (file_) return err::kAccessDenied;
  std::uint64_t size = 0;
  if (int e = held.Size(&size)) return e;
  Attach(std::make_unique<HeldFile>(held), size);
  return 0;
}

int RecordFile::OpenHeld(File& held, std::uint64_t size) {
  if (file_) return err::kAccessDenied;
  Attach(std::make_unique<HeldFile>(held, size), size);
  return 0;
}

int RecordFile::Create(FileSystem& fs, std::string_view path, OpenMode mode) {
  if (file_) return err::kAccessDenied;
  std::unique_ptr<File> file;
  if (int e = fs.Open(path, mode, &file)) return e;
  // The size is taken as 0 without asking the file, so `mode` has to be one that gives an empty
  // file.
  Attach(std::move(file), 0);
  return 0;
}

void RecordFile::Attach(std::unique_ptr<File> file, std::uint64_t size) {
  file_ = std::move(file);
  size_ = size;
  position_ = buffer_start_ = 0;
  buffer_length_ = 0;
  dirty_ = false;
}

int RecordFile::Flush() {
  if (!dirty_) return 0;
  // Cleared before the write, so a failed one is reported once and not tried again by Close or the
  // destructor.
  dirty_ = false;
  const int e = file_->WriteAt(buffer_start_, buffer_.data(), buffer_length_);
  // Whatever the outcome, the buffer no longer stands for the file.
  buffer_length_ = 0;
  return e;
}

int RecordFile::Fill() {
  if (int e = Flush()) return e;
  buffer_start_ = position_;
  buffer_length_ = 0;
  std::size_t got = 0;
  // Asks for a whole buffer whatever size_ says, which is how records appended since the opening
  // come in.
  if (int e = file_->ReadAt(position_, buffer_.data(), buffer_.size(), &got)) return e;
  buffer_length_ = got;
  return 0;
}

int RecordFile::ReadBeyondBuffer(const std::uint8_t** record) {
  if (!file_) return err::kFileNotOpen;
  const bool inside = position_ >= buffer_start_ && position_ + record_size_ <= buffer_start_ + buffer_length_;
  if (!inside) {
    // With 70 bytes and records of 30, the read at 60 would need 90 and fails here, leaving
    // position_ where it was.
    if (position_ + record_size_ > size_) return ShortRead();
    if (int e = Fill()) return e;
    if (buffer_length_ < record_size_) return err::kDiskRead;
  }
  *record = buffer_.data() + (position_ - buffer_start_);
  position_ += record_size_;
  return 0;
}

int RecordFile::ReadRunInto(std::uint8_t* into, std::size_t most, std::size_t* count) {
  if (!file_) return err::kFileNotOpen;
  // Pending records must be in the file before it is read past the buffer.
  if (int e = Flush()) return e;
  if (position_ + record_size_ > size_) return ShortRead();
  // One read of room for `most`, as a refill of the buffer reads: what the
  // file holds there now counts, as it does for the buffer.
  buffer_start_ = position_;
  buffer_length_ = 0;
  std::size_t got = 0;
  if (int e = file_->ReadAt(position_, into, std::max<std::size_t>(most, 1) * record_size_, &got)) return e;
  const std::size_t records = got / record_size_;
  if (records == 0) return err::kDiskRead;  // the file got shorter while it was read
  // Only whole records count: 100 bytes got at 30 a record advance by 90, and the next read starts
  // at the odd 10.
  position_ += records * record_size_;
  buffer_start_ = position_;
  *count = records;
  return 0;
}

int RecordFile::WriteRunFrom(const std::uint8_t* records, std::size_t count) {
  if (!file_) return err::kFileNotOpen;
  if (int e = Flush()) return e == err::kDiskRead ? err::kDiskWrite : e;
  const std::size_t bytes = count * record_size_;
  // Set before the write, so that read-ahead of the stretch being overwritten is not served
  // afterwards.
  buffer_start_ = position_ + bytes;
  buffer_length_ = 0;
  if (int e = file_->WriteAt(position_, records, bytes)) return e;
  position_ += bytes;
  if (position_ > size_) size_ = position_;
  return 0;
}

int RecordFile::ShortRead() const {
  if (position_ < size_) {
    NoteFailure(err::kDiskRead, "the file ends in a partial record of " + std::to_string(size_ - position_) +
                                    " bytes after " + std::to_string(position_ / record_size_) +
                                    " whole records of " + std::to_string(record_size_));
  } else {
    NoteFailure(err::kDiskRead, "read behind the end of the file");
  }
  return err::kDiskRead;
}

// PrepareWrite comes here when the buffer is clean, the position has moved away from its end, or
// no further record fits.
int RecordFile::StartWriteBuffer() {
  if (!file_) return err::kFileNotOpen;
  // A clean buffer holds read-ahead that this write would make stale.
  if (int e = Flush()) return e == err::kDiskRead ? err::kDiskWrite : e;
  buffer_start_ = position_;
  buffer_length_ = 0;
  // Marks the buffer as one for writing while it is still empty; room prepared but not committed
  // adds nothing to buffer_length_, so Flush leaves it out.
  dirty_ = true;
  return 0;
}

// Moves only position_: the buffer stays, so a record still in it is read without the file. A
// place past the end is accepted, and a read there fails.
int RecordFile::Seek(std::uint64_t index) {
  if (!file_) return err::kFileNotOpen;
  position_ = index * record_size_;
  return 0;
}

int RecordFile::Count(std::uint64_t* records) {
  if (!file_) return err::kFileNotOpen;
  *records = size_ / record_size_;
  return 0;
}

int RecordFile::SetBufferBytes(std::size_t bytes) {
  // With no file open dirty_ is false, so this succeeds and just changes the buffer.
  if (int e = Flush()) return e;
  buffer_.length = std::max(bytes, record_size_);
  buffer_.bytes = NewBuffer(buffer_.length);
  buffer_start_ = position_;
  buffer_length_ = 0;
  return 0;
}

int RecordFile::Sync() {
  if (!file_) return err::kFileNotOpen;
  if (int e = Flush()) return e;
  return file_->Sync();
}

int RecordFile::Close() {
  if (!file_) return err::kFileNotOpen;
  const int flushed = Flush();
  // Closes even after a failed flush, so the file is let go either way; the flush's error, being
  // the earlier, is the one returned.
  const int closed = file_->Close();
  file_.reset();
  return flushed ? flushed : closed;
}

}  // namespace bbs
