// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// fwdconv's index of the message header file: every header's MSGNUM and the
// addressee that a forward entry for it takes, held in memory, and the
// bisection of FINDMSG over it, made fast: many lookups at once with their
// probes taking turns. FindMsgBySteps (findmsg_steps.h) is the same search
// read literally; this one must probe exactly where that one reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/platform.h"
#include "common/record_file.h"
#include "common/short_string.h"
#include "tools/fwdconv/large_table.h"

namespace bbs {

// What a forward entry takes from a header: its MSGTO when its MSGTYPE is
// "P" or " ", else the single blank.
STR6 ForwardAddressee(const STR1& MSGTYPE, const STR6& MSGTO);

// One header in the index of the message header file: its MSGNUM, and the
// addressee that a forward entry for it takes, packed (see the file below).
// The two lie side by side, so the probe that finds a header has fetched its
// addressee too.
struct HeaderIndexEntry {
  std::int32_t number;
  std::uint32_t addressee;
};

// The first levels of the bisection, which every lookup goes through, apart
// from the index and level by level (the nodes below node k are 2k + 1 and
// 2k + 2), so that they stay in the nearest caches. Only levels whose every
// interval is at least 4 headers long are here: there a probe neither repeats
// nor meets the end test, so a lookup goes down them by comparisons alone.
struct BisectionTop {
  static constexpr int kMostLevels = 12;
  struct Node {
    std::int32_t number;     // MSGNUM at the probe
    std::uint32_t position;  // the probe position
  };
  struct Interval {
    std::uint32_t low, high;
  };
  int levels = 0;
  std::vector<Node> nodes;          // 2^levels - 1
  std::vector<Interval> intervals;  // of the 2^levels nodes below the last level
};

// The open message header file, 2.80 layout, as FINDMSG searches it.
//
// Every whole header is read once, at the first lookup, into an index of 8
// bytes per header: its MSGNUM, and the addressee that a forward entry for it
// takes, packed into 32 bits where the text allows (callsign letters, digits
// and blanks). A probe then costs no system call, and a found header is read
// again from the file, through a small buffer, only when its addressee did
// not pack. The end test and the failing read behind the last whole header
// are answered from the file's size as reading each probe would give them.
class MessageHeaderFile {
 public:
  MessageHeaderFile();
  MessageHeaderFile(const MessageHeaderFile&) = delete;
  MessageHeaderFile& operator=(const MessageHeaderFile&) = delete;

  int Open(FileSystem& fs, std::string_view path);
  int Close();
  // The open file itself, for the layout guard's reading (null when closed).
  File* file() { return headers_.file(); }

  // The number of whole headers; the first call reads the numbers.
  int Count(std::int64_t* records);
  // The MSGNUM at a probe position; fails with 100 where no whole header is.
  int ProbeNumber(std::int32_t position, std::int32_t* number) {
    if (!loaded_) {
      if (int e = LoadIndex()) return e;
    }
    AddProbes(1);
    if (probe_log_) probe_log_->push_back(position);
    // As a read there would: fewer bytes than a header left.
    if (position < 0 || position >= records_) return err::kDiskRead;
    *number = index_[static_cast<std::size_t>(position)].number;
    return 0;
  }
  // The end test after reading the header at `position`.
  bool AtEndAfter(std::int32_t position) const { return std::int64_t{position} + 1 >= end_position(); }
  // The byte position after header p, (p + 1) * 156, reaches the file's size
  // when p + 1 reaches this: a partial tail keeps the end one header further off.
  std::int64_t end_position() const { return records_ + (partial_tail_ ? 1 : 0); }
  // The index of the whole headers, for a search that probes them in a tight
  // loop; it counts its probes with AddProbes() and logs them.
  const HeaderIndexEntry* index() const { return index_.data(); }
  const BisectionTop& top() const { return top_; }
  void AddProbes(std::uint64_t count) { probes_ += count; }
  std::vector<std::int32_t>* probe_log() const { return probe_log_; }
  // The FWDTO that a forward entry for the header at `position` takes, given
  // the addressee of its index entry.
  int ForwardAddressee(std::int32_t position, std::uint32_t packed, STR6* addressee);
  // The same as the 7 bytes of the FWDTO field, zeros behind the value.
  int PutForwardAddressee(std::int32_t position, std::uint32_t packed, std::uint8_t* field);

  // Whether the MSGNUMs of the whole headers ascend strictly (known once the
  // index is loaded): then a lookup's answer is the header of that number.
  bool ascending() const { return ascending_; }
  std::int64_t records() const { return records_; }

  // Headers compared so far (each probe is one header read in the file's terms).
  std::uint64_t probes() const { return probes_; }
  // For tests: every probe position is appended here.
  void set_probe_log(std::vector<std::int32_t>* log) { probe_log_ = log; }

 private:
  int LoadIndex();
  void BuildTop();

  RecordFile headers_;
  bool loaded_ = false;
  LargeTable<HeaderIndexEntry> index_;
  BisectionTop top_;
  std::int64_t records_ = 0;
  bool partial_tail_ = false;
  bool ascending_ = false;
  std::uint64_t probes_ = 0;
  std::vector<std::int32_t>* probe_log_ = nullptr;
};


// One lookup of a batch: the wanted number in; out, whether it was found, the
// position of the last header compared (the found one), its MSGNUM and its
// index entry's packed addressee.
struct MsgLookup {
  std::int32_t wanted = 0;
  bool found = false;
  std::int32_t position = 0;
  std::int32_t number = 0;
  std::uint32_t addressee = 0;
};
// The lookups of a batch are interleaved, at most this many at a time.
inline constexpr std::size_t kMaxLookups = 16;

// FINDMSG's search for many numbers at once, each by exactly its steps (those
// of FindMsgBySteps), without its console line; 0, or the error of a failing
// probe (100 where no whole header is, 203 without memory for the index).
int FindMsgs(MessageHeaderFile& msg, MsgLookup* lookups, std::size_t count);

}  // namespace bbs
