// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Fixed-size records read from a file opened for reading only.
//
// The inspector must never change what it looks at, so it cannot use
// RecordFile, which opens for reading and writing. One buffer per reader:
// memory stays fixed whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "common/platform.h"

namespace bbs {

class RecordReader {
 public:
  static constexpr std::size_t kDefaultBufferBytes = 256 * 1024;

  explicit RecordReader(std::size_t record_size, std::size_t buffer_bytes = kDefaultBufferBytes);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // An existing file, for reading only: a read-only file opens too.
  int Open(FileSystem& fs, std::string_view path);
  // The file's size in bytes, taken when it was opened.
  std::uint64_t size() const { return size_; }
  // The next whole record; fewer bytes than a record left gives 100.
  int Read(std::uint8_t* record);
  // True once no whole record is left (a partial tail may remain).
  bool AtLastWhole() const { return size_ - position_ < record_size_; }
  std::uint64_t byte_position() const { return position_; }
  int Close();

 private:
  int Fill();

  std::size_t record_size_;
  std::unique_ptr<File> file_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t buffer_start_ = 0;
  std::size_t buffer_length_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t size_ = 0;
};

}  // namespace bbs
