// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Which layout does a data file hold? The files carry no mark of it, so the
// answer comes from the size and from what the records hold when read as
// each layout: length bytes within capacity, texts without control bytes,
// message numbers rising, record positions not negative, forward lines that
// begin with a number. Shared by the converters' guard and by bbsinspect.
//
// Real files carry oddities (control bytes in texts, a length byte above the
// capacity, garbage in unused fields, a partial tail), all of which the
// converters handle, so a fault of the input layout is never a reason on its
// own: a file is refused only when another layout reads clearly better.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform.h"
#include "datafiles/layouts.h"

namespace bbs {

// One fault of a record read as a layout.
struct FieldFault {
  enum Kind : std::uint8_t {
    kLength,    // the length byte is above the capacity; `value` is it
    kControl,   // the value holds the control byte `value`
    kOrder,     // `value` is not above `before`, the same field of the record before
    kNegative,  // `value` is below 0
    kNoNumber,  // the value does not begin with a number
  };
  const Field* field = nullptr;
  Kind kind = kLength;
  std::int64_t value = 0;
  std::int64_t before = 0;
};

// "MSGTO length 9 above 6", "FWDTO holds the control byte 0x09", "MSGNUM 5 not
// above 10 of the record before", "FWDINDEX -1 below 0", "FWDLINE does not
// begin with a message number".
std::string FaultText(const FieldFault& fault);

// The tests of one layout over consecutive records.
class RecordCheck {
 public:
  // Each field has two tests: its length and characters, and its rule.
  static constexpr std::size_t kMaxTests = 32;

  explicit RecordCheck(const Layout& layout);

  struct Result {
    std::uint32_t failed = 0;   // bit 2i: field i's length or text; bit 2i+1: its rule
    std::uint32_t support = 0;  // tests passed that a wrong layout rarely passes
  };
  // Tests the next record; appends its faults to `faults` unless that is null.
  Result Check(const std::uint8_t* image, std::vector<FieldFault>* faults = nullptr);
  // Whether the next record has a fault, as Check tells it, its tests ending
  // at the first fault: all that a reading needs that stops at faulty records.
  bool Faulty(const std::uint8_t* image);
  // The next record does not follow the last one tested (no order test for it).
  void Restart() { have_previous_ = false; }

  const Layout& layout() const { return *layout_; }
  // The tests that can give support, per record.
  std::uint32_t support_tests() const { return tests_.support_tests; }

 private:
  // One field that is tested, in the layout's order; fields of any value are left out.
  struct Tested {
    const Field* field;
    std::uint32_t text_bit;  // its length and characters
    std::uint32_t rule_bit;  // its rule
  };

  // What is tested of a layout's records: made once for each of AllLayouts,
  // as a check is made for every layout of every file judged.
  struct Tests {
    const Layout* layout = nullptr;
    std::array<Tested, kMaxTests / 2> tested{};  // the first `count` of them
    std::size_t count = 0;
    std::size_t order_count = 0;  // the tests up to the order test's field (MSGNUM), which Faulty always makes
    std::uint32_t support_tests = 0;
    // Where each text's length byte is and its capacity, which Faulty tests first.
    struct Length {
      std::uint16_t offset;
      std::uint8_t capacity;
    };
    std::array<Length, kMaxTests / 2> lengths{};
    std::size_t texts = 0;
  };
  static Tests Make(const Layout& layout);
  static Tests Of(const Layout& layout);

  template <bool kToFirstFault>
  Result Test(const std::uint8_t* image, std::vector<FieldFault>* faults);

  const Layout* layout_;
  Tests tests_;
  bool have_previous_ = false;
  std::int32_t previous_ = 0;
};

// What a file gives when read as one layout: its first whole records (up to
// kRecords of them), whatever its size.
struct LayoutReading {
  static constexpr std::uint64_t kRecords = 256;

  const Layout* layout = nullptr;
  std::uint64_t size = 0;      // the file's size in bytes
  std::uint64_t records = 0;   // whole records
  std::uint64_t tail = 0;      // bytes after them
  std::uint64_t read = 0;      // records tested
  std::uint64_t faulty = 0;    // of them, records with a fault
  std::uint64_t faults = 0;    // failed tests in all
  std::uint64_t support = 0;   // tests passed that give support: a text, a rising number
  std::uint64_t content = 0;   // records without a fault that hold a value: a text, a number other than 0
  std::uint64_t disorder = 0;  // numbers not above the one before (MSGNUM)
  std::uint64_t misread = 0;   // records with a fault other than the order of their number
  std::uint32_t support_tests = 0;
  std::uint64_t first_fault_record = 0;
  std::string first_fault;  // FaultText of the first fault; "" when none (and in a judgement's short reading)
  bool stopped = false;     // a judgement's short reading ended early: it cannot read well, and
                            // only `read` and `faulty` are counted (see ReadForJudgement)

  bool size_fits() const { return tail == 0; }
  // The records read as this layout: hardly a fault, and either texts and
  // numbers in at least half of them, or many records, each one clean and
  // holding something.
  bool ReadsWell() const;
  // Most records read have a fault.
  bool ReadsBadly() const { return read > 0 && faulty * 2 > read; }
  // From -2 (every test fails) to 1 (every test gives support), for comparing
  // the readings of one file; -3 when no record was read.
  double Quality() const;
};

// Reads a file (already open, of `size` bytes) from its start, once, and
// gives its reading as each of `layouts`; 0, or the DOS error of a read.
// Memory stays fixed whatever the file's size.
int ReadAs(File& file, std::uint64_t size, std::span<const Layout* const> layouts,
           std::vector<LayoutReading>* readings);
// Opens `path` for reading and reads it as each of `layouts`, in that order.
int ReadLayouts(FileSystem& fs, std::string_view path, std::span<const Layout* const> layouts,
                std::vector<LayoutReading>* readings);
// The same from a file the caller holds open, which stays open.
int ReadLayouts(File& file, std::span<const Layout* const> layouts, std::vector<LayoutReading>* readings);
// A reading of a file the caller holds open as each of AllLayouts, for Judge
// alone: the layouts of `whole` as ReadLayouts reads them, every other one
// only until so many of its records are faulty that it cannot read well; that
// reading is `stopped`, counts only the records read and the faulty ones, and
// holds no fault text. Judge passes over a layout that does not read well
// whether its reading is whole or not, so its verdict on an input among
// `whole` is the same, for much less work on the layouts a file plainly does
// not hold.
int ReadForJudgement(File& file, std::span<const Layout* const> whole, std::vector<LayoutReading>* readings);

// Which of several layouts a file holds, for an inspection.
struct Verdict {
  enum Choice : std::uint8_t {
    kOnly,       // the records read as this layout alone
    kBest,       // as several, this one clearly best
    kClosest,    // as none; this one comes closest
    kUndecided,  // as several alike, or the file is empty
    kNone,       // no record reads as any of them
  };
  Choice choice = kNone;
  int likely = -1;  // index into the readings, or -1
};
Verdict Weigh(std::span<const LayoutReading> readings);

// The converters' guard: is the file the layout `input` that a converter is
// about to read? Only evidence of another layout refuses it: the records read
// well as a layout we know, of a size the file allows, and clearly worse as
// `input`. Odd values (any byte in a text, a length above the capacity, a
// partial record, a file shorter than one record, an empty file) go through
// the converter's steps as they always did. Message headers whose numbers do
// not rise, in a file that would be converted whole, are refused as well: no
// layout reads them, and the lookups that rely on the order would go wrong.
struct InputJudgement {
  bool refuse = false;            // strong evidence that the file is not `input`
  const Layout* found = nullptr;  // the layout it clearly holds, when it holds another
  std::string reason;             // follows the file's name: "holds 3.xx headers (MSGREC)",
                                  // "is no 2.80 header file: its message numbers do not rise (...)"
};
// Weighs `input` against the other layouts (a reading of each of AllLayouts,
// in that order, or any set that holds `input`).
InputJudgement Judge(std::span<const LayoutReading> readings, const Layout& input);
// Reads `path` without changing it and judges it; 0, or the DOS error of
// opening or reading it (the converter then goes on to its own handling).
int JudgeInput(FileSystem& fs, std::string_view path, const Layout& input, InputJudgement* out);
int JudgeInput(File& file, const Layout& input, InputJudgement* out);

}  // namespace bbs
