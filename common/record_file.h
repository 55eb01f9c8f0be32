// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Files of fixed-size records with no header and no trailer.
//
// One buffer per open file: a record read is a copy out of it, a record
// written a copy into it, so memory stays fixed whatever the file's size.
// Every operation returns a DOS error number (0 on success).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/platform.h"

namespace bbs {

class RecordFile {
 public:
  static constexpr std::size_t kDefaultBufferBytes = 128 * 1024;

  explicit RecordFile(std::size_t record_size, std::size_t buffer_bytes = kDefaultBufferBytes);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // An existing file, for reading and writing (a read-only file gives 5).
  int Open(FileSystem& fs, std::string_view path);
  // A file the caller holds open and closes itself: this reads and writes
  // it, and its Close leaves it open.
  int OpenHeld(File& file);
  // The same, of the size the caller's own look at the held file saw, and
  // read no further (a change since is for its watch and identity check to find).
  int OpenHeld(File& file, std::uint64_t size);
  // A new, empty file; an existing one of that name is emptied, or with
  // OpenMode::kCreateFresh or kCreatePrivate removed first (scratch files).
  int Create(FileSystem& fs, std::string_view path, OpenMode mode = OpenMode::kCreate);

  // The next whole record; fewer bytes than a record left gives 100.
  int Read(std::uint8_t* record) {
    const std::uint8_t* in_buffer = nullptr;
    if (int e = ReadInPlace(&in_buffer)) return e;
    std::memcpy(record, in_buffer, record_size_);
    return 0;
  }
  // The same without a copy: the record where it lies in the buffer, valid
  // until the next operation on this file.
  int ReadInPlace(const std::uint8_t** record) {
    // A pass over a file mostly takes records out of the buffer: that stays inline.
    if (file_ && position_ >= buffer_start_ && position_ + record_size_ <= buffer_start_ + buffer_length_) {
      *record = buffer_.data() + (position_ - buffer_start_);
      position_ += record_size_;
      return 0;
    }
    return ReadBeyondBuffer(record);
  }
  // The next whole records that lie together in the buffer, at least one and
  // at most `most`, for a pass that looks at many in a row; fails as Read.
  int ReadRunInPlace(const std::uint8_t** records, std::size_t most, std::size_t* count) {
    if (int e = ReadInPlace(records)) return e;
    const std::size_t buffered = static_cast<std::size_t>(buffer_start_ + buffer_length_ - position_) / record_size_;
    const std::size_t more = std::min(buffered, most > 0 ? most - 1 : 0);
    position_ += more * record_size_;
    *count = 1 + more;
    return 0;
  }
  // The next whole records read straight into `into`, which has room for
  // `most`, without this file's buffer: at least one, fewer only at the end
  // of the file; fails as Read.
  int ReadRunInto(std::uint8_t* into, std::size_t most, std::size_t* count);
  // Whole records written straight from `records`, behind what is buffered
  // (which goes first); a failed write gives 101.
  int WriteRunFrom(const std::uint8_t* records, std::size_t count);
  // One whole record at the current position; a failed write gives 101.
  int Write(const std::uint8_t* record) {
    std::uint8_t* room = nullptr;
    if (int e = PrepareWrite(&room)) return e;
    std::memcpy(room, record, record_size_);
    return CommitWrite();
  }
  // Room for a run of records behind the buffered ones, at least one and at
  // most `most`; the caller builds records there from the start and commits
  // those it built with CommitWrites, which writes them as that many Writes.
  int PrepareWriteRun(std::uint8_t** room, std::size_t most, std::size_t* count) {
    if (int e = PrepareWrite(room)) return e;
    const std::size_t free = (buffer_.size() - buffer_length_) / record_size_;
    *count = std::min(free, std::max<std::size_t>(most, 1));
    return 0;
  }
  int CommitWrites(std::size_t count) {
    const std::size_t bytes = count * record_size_;
    buffer_length_ += bytes;
    position_ += bytes;
    if (position_ > size_) size_ = position_;
    if (buffer_length_ + record_size_ > buffer_.size()) return Flush();
    return 0;
  }
  // Positions at record i (0-based).
  int Seek(std::uint64_t index);
  // The number of whole records.
  int Count(std::uint64_t* records);
  // The end test: the byte position is at or beyond the file's size. After the
  // last whole record of a file with a partial tail it does not yet hold.
  int AtEnd(bool* at_end) {
    if (!file_) return err::kFileNotOpen;
    *at_end = position_ >= size_;
    return 0;
  }
  // A buffer of another size from here on (what it holds is written out
  // first), for a file read a long run at a time and then here and there.
  int SetBufferBytes(std::size_t bytes);
  // Writes the buffer out and makes the file durable.
  int Sync();
  int Close();

  // The open file's identity, owner and permissions (File::Info and the like).
  int Info(FileInfo* info) { return file_ ? file_->Info(info) : err::kFileNotOpen; }
  int AdoptPermissions(const FileInfo& model) { return file_ ? file_->AdoptPermissions(model) : err::kFileNotOpen; }
  int TakeOwner(const FileInfo& model) { return file_ ? file_->TakeOwner(model) : err::kFileNotOpen; }
  int AdoptAttributes(File& from) { return file_ ? file_->AdoptAttributes(from) : err::kFileNotOpen; }
  // The open file itself, or null.
  File* file() { return file_.get(); }
  int LockExclusive() { return file_ ? file_->LockExclusive() : err::kFileNotOpen; }

  bool is_open() const { return file_ != nullptr; }
  // Whole records the buffer holds.
  std::size_t buffer_records() const { return buffer_.size() / record_size_; }
  std::size_t record_size() const { return record_size_; }
  std::uint64_t byte_position() const { return position_; }

 private:
  friend class ReadAhead;  // reads the file's whole records from another thread

  // Takes `file` as this record file's, positioned at its start, `size` bytes long.
  void Attach(std::unique_ptr<File> file, std::uint64_t size);

  // The room for one record behind the buffered ones, and its commit.
  int PrepareWrite(std::uint8_t** record) {
    // Appending behind the buffered records stays inline.
    if (!dirty_ || position_ != buffer_start_ + buffer_length_ || buffer_length_ + record_size_ > buffer_.size()) {
      if (int e = StartWriteBuffer()) return e;
    }
    *record = buffer_.data() + buffer_length_;
    return 0;
  }
  int CommitWrite() {
    buffer_length_ += record_size_;
    position_ += record_size_;
    if (position_ > size_) size_ = position_;
    if (buffer_length_ + record_size_ > buffer_.size()) return Flush();
    return 0;
  }
  int ReadBeyondBuffer(const std::uint8_t** record);
  int ShortRead() const;  // 100, with words on what is left of the file
  int StartWriteBuffer();  // a new buffer of records to write, from position_
  int Flush();
  int Fill();

  std::size_t record_size_;
  std::unique_ptr<File> file_;
  // Left uninitialised: a large buffer's pages are then touched only as far
  // as a file fills them, which a short file's run does not pay for.
  struct Buffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t length = 0;
    std::uint8_t* data() { return bytes.get(); }
    std::size_t size() const { return length; }
  } buffer_;
  std::uint64_t buffer_start_ = 0;  // file offset of buffer_[0]
  std::size_t buffer_length_ = 0;   // valid bytes in buffer_
  bool dirty_ = false;              // buffer_ holds bytes not yet written
  std::uint64_t position_ = 0;      // byte position of the next record
  std::uint64_t size_ = 0;          // file size, buffered writes included
};

// Where a failure of ConvertRecords is reported: its end test, read and write.
struct ConvertSteps {
  Location end_test, read, write;
  std::string_view from = {}, to = {};  // the files' names, for the explanation of a failure
};

// Told how far a pass over a file has come, once a buffer of records.
class PassObserver {
 public:
  virtual ~PassObserver() = default;
  virtual void Advanced(std::uint64_t records_done) = 0;
};

// Converts every record of `from` into `to` with convert(old, new), a run of
// records at a time straight from the one buffer into the other. A run ends
// where either buffer does, so what is written, and where a failure stops the
// program (through Check), stay as they would be record by record.
template <typename Convert>
void ConvertRecords(RecordFile& from, RecordFile& to, const ConvertSteps& at, Convert convert,
                    PassObserver* observer = nullptr) {
  const std::size_t old_size = from.record_size();
  const std::size_t new_size = to.record_size();
  for (;;) {
    bool at_end = false;
    Check(from.AtEnd(&at_end), at.end_test, at.from);
    if (at_end) return;
    std::uint8_t* room = nullptr;
    std::size_t free = 0;
    Check(to.PrepareWriteRun(&room, SIZE_MAX, &free), at.write, at.to);
    const std::uint8_t* old = nullptr;
    std::size_t count = 0;
    Check(from.ReadRunInPlace(&old, free, &count), at.read, at.from);
    for (std::size_t i = 0; i < count; ++i) convert(old + i * old_size, room + i * new_size);
    Check(to.CommitWrites(count), at.write, at.to);
    if (observer) observer->Advanced(from.byte_position() / old_size);
  }
}

}  // namespace bbs
