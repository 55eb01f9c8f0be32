// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Buffered text files, with the line rules of the BBS's DOS tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/platform.h"

namespace bbs {

// Reading: a line ends at CR, and one LF directly after that CR is skipped
// (any other LF is an ordinary character); Ctrl-Z ends the file; reading past
// the end gives empty lines without error. A line that runs on for more than
// kMostLineBytes ends the file there, so that no file, however large and
// however odd, keeps a reader busy.
class TextReader {
 public:
  static constexpr std::size_t kBufferBytes = 16 * 1024;
  static constexpr std::size_t kMostLineBytes = 64 * 1024;

  TextReader();
  ~TextReader();
  int Open(FileSystem& fs, std::string_view path, OpenMode mode = OpenMode::kRead);
  // Keeps the first `capacity` characters of the next line and skips the rest.
  int ReadLine(std::size_t capacity, std::string* line);
  int Close();

 private:
  int NextByte(int* byte);  // -1 at the end of the file
  int PeekByte(int* byte);

  std::unique_ptr<File> file_;
  // Left uninitialised: a short file's reading touches only the memory its
  // bytes are read into.
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t offset_ = 0;  // file offset of the byte after buffer_[end_ - 1]
  bool at_end_ = false;
};

// Writing, with the pending-error rule: the first failure stays pending, later
// output is skipped while it is pending, and every call returns it, so a caller
// that tests a call sees a failure of an earlier untested one.
class TextWriter {
 public:
  static constexpr std::size_t kBufferBytes = 16 * 1024;

  TextWriter();
  ~TextWriter();
  // A new file; an existing one of that name is emptied, or with
  // OpenMode::kCreateFresh or kCreatePrivate removed first.
  int Create(FileSystem& fs, std::string_view path, OpenMode mode = OpenMode::kCreate);
  int Write(std::string_view text);
  int WriteLine(std::string_view text);  // text and CR LF
  int Flush();
  int Close();
  int pending() const { return pending_; }

 private:
  std::unique_ptr<File> file_;
  std::string buffer_;
  std::uint64_t offset_ = 0;
  int pending_ = 0;
};

}  // namespace bbs
