// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "tools/bbsinspect/record_reader.h"

#include <algorithm>
#include <cstring>

#include "common/errors.h"

namespace bbs {

// `record_size` must not be 0. With records of 156 bytes and 4096 buffer bytes the buffer holds 26
// records, 4056 bytes; a request smaller than one record still gets room for one.
RecordReader::RecordReader(std::size_t record_size, std::size_t buffer_bytes)
    : record_size_(record_size),
      // A whole number of records, so that a record never straddles two fills.
      buffer_(std::max<std::size_t>(1, buffer_bytes / record_size) * record_size) {}

RecordReader::~RecordReader() {
  if (file_) file_->Close();
}

int RecordReader::Open(FileSystem& fs, std::string_view path) {
  if (file_) return err::kAccessDenied;
  std::unique_ptr<File> file;
  if (const int e = fs.Open(path, OpenMode::kRead, &file)) return e;
  std::uint64_t size = 0;
  if (const int e = file->Size(&size)) {
    file->Close();
    return e;
  }
  file_ = std::move(file);
  size_ = size;
  position_ = 0;
  buffer_start_ = 0;
  buffer_length_ = 0;
  return 0;
}

int RecordReader::Fill() {
  buffer_start_ = position_;
  // Cleared before the read, so that after a failure the window is empty and the next Read() fills
  // it again.
  buffer_length_ = 0;
  std::size_t got = 0;
  if (const int e = file_->ReadAt(position_, buffer_.data(), buffer_.size(), &got)) return e;
  buffer_length_ = got;
  return 0;
}

// `record` must have room for record_size_ bytes. At the end of the file, or with only part of a
// record left, the result is kDiskRead and the position stays.
int RecordReader::Read(std::uint8_t* record) {
  if (!file_) return err::kFileNotOpen;
  if (position_ < buffer_start_ || position_ + record_size_ > buffer_start_ + buffer_length_) {
    if (const int e = Fill()) return e;
    if (buffer_length_ < record_size_) return err::kDiskRead;
  }
  std::memcpy(record, buffer_.data() + (position_ - buffer_start_), record_size_);
  position_ += record_size_;
  return 0;
}

int RecordReader::Close() {
  if (!file_) return err::kFileNotOpen;
  const int e = file_->Close();
  // Dropped even when closing failed, so the destructor does not close the file a second time.
  file_.reset();
  return e;
}

}  // namespace bbs
