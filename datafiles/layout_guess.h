// Which layout does a data file hold? The files carry no mark of it, so the
// answer comes from the size and from what the records hold when read as
// each layout: length bytes within capacity, texts without control bytes,
// message numbers rising, record positions not negative, forward lines that
// begin with a number. Shared by the converters' guard and by bbsinspect.
//
// Real files carry oddities (a length byte above the capacity, stray bytes,
// garbage in unused fields, a partial tail), so nothing here rests on one
// record or one test: the faults of the one test that fails most often are
// set aside before any verdict, and a file is only refused on strong evidence.
#pragma once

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
  // The next record does not follow the last one tested (no order test for it).
  void Restart() { have_previous_ = false; }

  const Layout& layout() const { return *layout_; }
  // The tests that can give support, per record.
  std::uint32_t support_tests() const { return support_tests_; }

 private:
  // One field that is tested, in the layout's order; fields of any value are left out.
  struct Tested {
    const Field* field;
    std::uint32_t text_bit;  // its length and characters
    std::uint32_t rule_bit;  // its rule
  };

  const Layout* layout_;
  std::vector<Tested> tested_;
  std::uint32_t support_tests_ = 0;
  bool have_previous_ = false;
  std::int32_t previous_ = 0;
};

// What a file gives when read as one layout: a bounded sample of its whole
// records (the first, some from the middle, the last), whatever its size.
struct LayoutReading {
  static constexpr std::uint64_t kHead = 128;
  static constexpr std::uint64_t kMiddle = 64;
  static constexpr std::uint64_t kEnd = 64;

  const Layout* layout = nullptr;
  std::uint64_t size = 0;     // the file's size in bytes
  std::uint64_t records = 0;  // whole records
  std::uint64_t tail = 0;     // bytes after them
  std::uint64_t read = 0;     // records tested
  std::uint64_t faulty = 0;   // of them, records with a fault
  std::uint64_t faults = 0;   // failed tests in all
  std::uint64_t worst = 0;    // failures of the one test that failed most
  std::uint64_t support = 0;  // tests passed that give support
  std::uint32_t support_tests = 0;
  std::uint64_t first_fault_record = 0;
  std::string first_fault;  // FaultText of the first fault; "" when none

  bool size_fits() const { return tail == 0; }
  // Failures beyond those of the worst test: what one field's oddity cannot explain.
  std::uint64_t others() const { return faults - worst; }
  // The records read as this layout: few failures beyond one test, and
  // enough values that read as they should.
  bool Holds() const;
  // Strong evidence that the records are not of this layout: failures beyond
  // one test in at least half as many as the records read.
  bool Against() const;
  // From -2 (every test fails) to 1 (every test gives support), for comparing
  // the readings of one file; -3 when no record was read.
  double Quality() const;
};

// Reads the file (already open, of `size` bytes) as `layout`; 0, or the DOS
// error of a read.
int ReadAs(File& file, std::uint64_t size, const Layout& layout, LayoutReading* reading);
// Opens `path` for reading and reads it as each of `layouts`, in that order.
int ReadLayouts(FileSystem& fs, std::string_view path, std::span<const Layout* const> layouts,
                std::vector<LayoutReading>* readings);
// The same from a file the caller holds open, which stays open.
int ReadLayouts(File& file, std::span<const Layout* const> layouts, std::vector<LayoutReading>* readings);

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
// about to read?
struct InputJudgement {
  bool refuse = false;            // strong evidence that the file is not `input`
  const Layout* found = nullptr;  // the layout it clearly holds, when it holds another
  std::string reason;             // follows the file's name: "holds 3.xx headers (MSGREC)",
                                  // "is no 2.80 header file: 1000 bytes are no whole number
                                  // of 156-byte records, and its records do not read as 2.80 headers"
};
// Weighs `input` against the other layouts of its family (a reading of each,
// in FamilyLayouts order).
InputJudgement Judge(std::span<const LayoutReading> family, const Layout& input);
// Reads `path` without changing it and judges it; 0, or the DOS error of
// opening or reading it (the converter then goes on to its own handling).
int JudgeInput(FileSystem& fs, std::string_view path, const Layout& input, InputJudgement* out);
int JudgeInput(File& file, const Layout& input, InputJudgement* out);

}  // namespace bbs
