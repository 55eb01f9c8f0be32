// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "common/text_file.h"

#include "common/errors.h"

namespace bbs {

namespace {
// Buffers file access in both directions, with each object tracking its own file offset and
// passing it to ReadAt or WriteAt. ReadLine draws bytes through NextByte and PeekByte, which
// refill the buffer when it is used up. Write fills a buffer that Flush empties at the current
// offset. Open or Create must succeed first, and Close frees the object for another file.
constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kCtrlZ = '\x1a';
}  // namespace

TextReader::TextReader() : buffer_(std::make_unique_for_overwrite<char[]>(kBufferBytes)) {}

TextReader::~TextReader() {
  if (file_) file_->Close();
}

int TextReader::Open(FileSystem& fs, std::string_view path, OpenMode mode) {
  if (file_) return err::kAccessDenied;
  std::unique_ptr<File> file;
  if (int e = fs.Open(path, mode, &file)) return e;
  // The state changes only once the file is open, so a failed Open leaves the reader closed and
  // ready for another try.
  file_ = std::move(file);
  begin_ = end_ = 0;
  offset_ = 0;
  at_end_ = false;
  return 0;
}

int TextReader::PeekByte(int* byte) {
  *byte = -1;
  if (at_end_) return 0;
  if (begin_ == end_) {
    std::size_t got = 0;
    // On an error offset_ stays put and the buffer stays empty, so a later call tries the same
    // read again.
    if (int e = file_->ReadAt(offset_, buffer_.get(), kBufferBytes, &got)) return e;
    begin_ = 0;
    end_ = got;
    offset_ += got;
    if (got == 0) {
      at_end_ = true;
      return 0;
    }
  }
  // Ctrl-Z is not consumed; at_end_ makes every later peek report the end until the next Open.
  if (buffer_[begin_] == kCtrlZ) {
    at_end_ = true;
    return 0;
  }
  *byte = static_cast<unsigned char>(buffer_[begin_]);
  return 0;
}

int TextReader::NextByte(int* byte) {
  if (int e = PeekByte(byte)) return e;
  if (*byte >= 0) ++begin_;
  return 0;
}

int TextReader::ReadLine(std::size_t capacity, std::string* line) {
  line->clear();
  if (!file_) return err::kFileNotOpen;
  for (std::size_t read = 0;; ++read) {
    // This counts bytes read, not bytes kept, and includes the CR: 65535 characters and a CR still
    // make a line, 65536 characters end the file.
    if (read == kMostLineBytes) {
      at_end_ = true;
      return 0;
    }
    int c;
    if (int e = NextByte(&c)) return e;
    if (c < 0) return 0;
    if (c == kCR) {
      // Peeking may refill the buffer, so an LF is found even when the CR was the buffer's last
      // byte. Any other byte stays for the next line.
      if (int e = PeekByte(&c)) return e;
      if (c == kLF) ++begin_;
      return 0;
    }
    if (line->size() < capacity) line->push_back(static_cast<char>(c));
  }
}

int TextReader::Close() {
  if (!file_) return err::kFileNotOpen;
  const int e = file_->Close();
  file_.reset();
  return e;
}

TextWriter::TextWriter() { buffer_.reserve(kBufferBytes); }

TextWriter::~TextWriter() {
  if (!file_) return;
  Flush();
  file_->Close();
}

int TextWriter::Create(FileSystem& fs, std::string_view path, OpenMode mode) {
  if (file_) return err::kAccessDenied;
  std::unique_ptr<File> file;
  if (int e = fs.Open(path, mode, &file)) return e;
  file_ = std::move(file);
  buffer_.clear();
  offset_ = 0;
  pending_ = 0;
  return 0;
}

int TextWriter::Write(std::string_view text) {
  if (pending_) return pending_;
  if (!file_) return pending_ = err::kFileNotOpen;
  while (!text.empty()) {
    // There is always room here, since a full buffer is flushed at once and a failed flush blocks
    // further writes through pending_.
    const std::size_t room = kBufferBytes - buffer_.size();
    const std::size_t n = std::min(room, text.size());
    buffer_.append(text.substr(0, n));
    text.remove_prefix(n);
    if (buffer_.size() == kBufferBytes)
      if (int e = Flush()) return e;
  }
  return 0;
}

int TextWriter::WriteLine(std::string_view text) {
  if (int e = Write(text)) return e;
  return Write("\r\n");
}

int TextWriter::Flush() {
  if (pending_) return pending_;
  if (!file_) return pending_ = err::kFileNotOpen;
  if (buffer_.empty()) return 0;
  const int e = file_->WriteAt(offset_, buffer_.data(), buffer_.size());
  if (e) return pending_ = (e == err::kDiskRead ? err::kDiskWrite : e);
  offset_ += buffer_.size();
  buffer_.clear();
  return 0;
}

int TextWriter::Close() {
  if (!file_) return pending_ ? pending_ : err::kFileNotOpen;
  const int flushed = Flush();
  // The file is closed even after a failed flush, but the flush error is the one returned.
  const int closed = file_->Close();
  file_.reset();
  if (flushed) return flushed;
  return pending_ = closed;
}

}  // namespace bbs
