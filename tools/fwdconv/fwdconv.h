// fwdconv: converts the forward queue files "*.fwd" from the 2.50 layout
// (entries name a message by number) to the 2.80 layout (entries name the
// position of the message's header in "bbs.msg").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform.h"
#include "common/record_file.h"
#include "common/short_string.h"
#include "common/text.h"

namespace bbs {

// The open message header file, 2.80 layout, as FINDMSG searches it.
//
// The MSGNUM of every whole header is read once, at the first lookup, into an
// index of 4 bytes per header, so that a probe costs no system call; only a
// found header is read again from the file, for its MSGTYPE and MSGTO, through
// a small buffer. The end test and the failing read behind the last whole
// header are answered from the file's size as reading each probe would give them.
class MessageHeaderFile {
 public:
  MessageHeaderFile();
  MessageHeaderFile(const MessageHeaderFile&) = delete;
  MessageHeaderFile& operator=(const MessageHeaderFile&) = delete;

  int Open(FileSystem& fs, std::string_view path);
  int Close();

  // The number of whole headers; the first call reads the numbers.
  int Count(std::int64_t* records);
  // The MSGNUM at a probe position; fails with 100 where no whole header is.
  int ProbeNumber(std::int32_t position, std::int32_t* number);
  // The end test after reading the header at `position`.
  bool AtEndAfter(std::int32_t position) const;
  // The whole header at `position`, read from the file.
  int ReadHeader(std::int32_t position, std::uint8_t* image);

  // Headers compared so far (each probe is one header read in the file's terms).
  std::uint64_t probes() const { return probes_; }
  // For tests: every probe position is appended here.
  void set_probe_log(std::vector<std::int32_t>* log) { probe_log_ = log; }

 private:
  int LoadIndex();

  FileSystem* fs_ = nullptr;
  std::string path_;
  RecordFile headers_;
  bool loaded_ = false;
  std::vector<std::int32_t> numbers_;
  std::int64_t records_ = 0;
  bool partial_tail_ = false;
  std::uint64_t probes_ = 0;
  std::vector<std::int32_t>* probe_log_ = nullptr;
};

struct FoundMsg {
  std::int32_t position = 0;
  STR1 MSGTYPE;
  STR6 MSGTO;
};

// Looks a message number up by bisection; writes the "Converting msg#" line
// when found. A failing read ends the program through the run-time error report.
bool FINDMSG(MessageHeaderFile& msg, Console& console, std::int32_t wanted, FoundMsg* found);

// Converts every entry of `old_file` (2.50 layout) into `new_file` (2.80 layout).
void CONVERTFWD(RecordFile& old_file, RecordFile& new_file, MessageHeaderFile& msg, Console& console);

int RunFwdconv(Platform& platform, const Params& params);

}  // namespace bbs
