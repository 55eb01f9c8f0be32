// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "datafiles/layout_guess.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "common/errors.h"

namespace bbs {

namespace {

// The first six characters (fewer if the value is shorter), blanks removed,
// are one to six decimal digits: how a forward line names its message.
bool BeginsWithNumber(std::string_view value) {
  std::size_t digits = 0;
  for (char c : value.substr(0, 6)) {
    if (c == ' ') continue;
    if (c < '0' || c > '9') return false;
    ++digits;
  }
  return digits > 0;
}

// A value in some field: a text that is not empty, or a number or character
// other than 0. Bytes behind a text's value are no value.
bool HoldsValue(const Layout& layout, const std::uint8_t* image) {
  for (const Field& f : layout.fields) {
    if (f.kind == FieldKind::kString) {
      if (image[f.offset] != 0) return true;
    } else {
      for (std::size_t i = 0; i < f.size(); ++i)
        if (image[f.offset + i] != 0) return true;
    }
  }
  return false;
}

// The control bytes 0 to 31 and 127 among the eight bytes at `p`, as the top
// bit of each. A borrow can set a bit only above a control byte, so the
// lowest bit set (the first byte, little-endian) is the first control byte.
std::uint64_t ControlBits(const std::uint8_t* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kTops = 0x8080808080808080u;
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  const std::uint64_t del = word ^ (0x7F * kOnes);
  return (((word - 0x20 * kOnes) & ~word) | ((del - kOnes) & ~del)) & kTops;
}

// How many of the `n` bytes at `p` are text bytes before the first that is
// not: anything but the control bytes (bytes from 128 on are characters of
// the DOS code page). `room` bytes from `p` may be read, n or more. Eight
// bytes at a time, the last eight overlapping those before them, and a value
// shorter than eight in one word, cut to its bytes, where eight may be read.
std::size_t TextBytes(const std::uint8_t* p, std::size_t n, std::size_t room) {
  if constexpr (std::endian::native == std::endian::little) {
    if (n >= 8) {
      for (std::size_t i = 0;; i += 8) {
        const std::size_t at = std::min(i, n - 8);
        if (const std::uint64_t bits = ControlBits(p + at)) return at + std::countr_zero(bits) / 8;
        if (at == n - 8) return n;
      }
    }
    if (room >= 8) {
      const std::uint64_t bits = ControlBits(p) & ((std::uint64_t{1} << (8 * n)) - 1);
      return bits ? std::countr_zero(bits) / 8 : n;
    }
  }
  std::size_t i = 0;
  while (i < n && p[i] >= 0x20 && p[i] != 0x7F) ++i;
  return i;
}

std::string Hex2(std::uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

std::string Plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

std::string FaultText(const FieldFault& f) {
  const std::string name(f.field->name);
  switch (f.kind) {
    case FieldFault::kLength:
      return name + " length " + std::to_string(f.value) + " above " + std::to_string(f.field->capacity);
    case FieldFault::kControl:
      return name + " holds the control byte 0x" + Hex2(static_cast<std::uint8_t>(f.value));
    case FieldFault::kOrder:
      return name + " " + std::to_string(f.value) + " not above " + std::to_string(f.before) + " of the record before";
    case FieldFault::kNegative:
      return name + " " + std::to_string(f.value) + " below 0";
    case FieldFault::kNoNumber:
      break;
  }
  return name + " does not begin with a message number";
}

// Two test bits a field in RecordCheck::Result::failed.
static_assert(std::size(layouts::kUSER_RECFields) * 2 <= RecordCheck::kMaxTests &&
              std::size(layouts::kMSGREC280Fields) * 2 <= RecordCheck::kMaxTests &&
              std::size(layouts::kMSGRECFields) * 2 <= RecordCheck::kMaxTests);

RecordCheck::Tests RecordCheck::Make(const Layout& layout) {
  Tests t;
  t.layout = &layout;
  std::uint32_t bit = 1;
  for (const Field& f : layout.fields.first(std::min(layout.fields.size(), kMaxTests / 2))) {
    if (f.kind == FieldKind::kString || f.rule != FieldRule::kNone) t.tested[t.count++] = {&f, bit, bit << 1};
    if (f.rule == FieldRule::kAscending) t.order_count = t.count;
    bit <<= 2;
    if (f.rule == FieldRule::kAscending || f.rule == FieldRule::kNumberFirst) ++t.support_tests;
    if (f.kind == FieldKind::kString) {
      ++t.support_tests;
      t.lengths[t.texts++] = {static_cast<std::uint16_t>(f.offset), static_cast<std::uint8_t>(f.capacity)};
    }
  }
  return t;
}

// The table's copy, or for any other layout (a test's) its own.
RecordCheck::Tests RecordCheck::Of(const Layout& layout) {
  static const std::array<Tests, kLayoutCount> kKnown = [] {
    std::array<Tests, kLayoutCount> known;
    for (std::size_t i = 0; i < known.size(); ++i) known[i] = Make(*AllLayouts()[i]);
    return known;
  }();
  for (const Tests& known : kKnown)
    if (known.layout == &layout) return known;
  return Make(layout);
}

RecordCheck::RecordCheck(const Layout& layout) : layout_(&layout), tests_(Of(layout)) {}

RecordCheck::Result RecordCheck::Check(const std::uint8_t* image, std::vector<FieldFault>* faults) {
  return Test<false>(image, faults);
}

bool RecordCheck::Faulty(const std::uint8_t* image) {
  // A length above the capacity, the cheapest test, is what another layout's
  // records show most: every length first (the order test's number taken).
  for (std::size_t i = 0; i < tests_.texts; ++i) {
    if (image[tests_.lengths[i].offset] > tests_.lengths[i].capacity) {
      if (tests_.order_count > 0) {
        have_previous_ = true;
        previous_ = GetI32(image + tests_.tested[tests_.order_count - 1].field->offset);
      }
      return true;
    }
  }
  return Test<true>(image, nullptr).failed != 0;
}

// Every record of every layout read passes through here, so it is kept to
// plain loops over the bytes.
template <bool kToFirstFault>
RecordCheck::Result RecordCheck::Test(const std::uint8_t* image, std::vector<FieldFault>* faults) {
  Result result;
  const Tested* const end = tests_.tested.data() + tests_.count;
  const Tested* const order_tested = tests_.tested.data() + tests_.order_count;
  for (const Tested* t = tests_.tested.data(); t != end; ++t) {
    // Ends at a fault only once it has the number the next record's order is tested against.
    if (kToFirstFault && result.failed && t >= order_tested) break;
    const Field& field = *t->field;
    const std::uint8_t* p = image + field.offset;
    if (field.kind == FieldKind::kString) {
      const std::size_t length = p[0];
      if (length > field.capacity) {
        result.failed |= t->text_bit;
        if (faults) faults->push_back({&field, FieldFault::kLength, static_cast<std::int64_t>(length)});
      } else {
        const std::size_t limit = field.used ? field.used : field.capacity;
        const std::size_t used = length < limit ? length : limit;
        const std::size_t i = TextBytes(p + 1, used, layout_->record_size - field.offset - 1);
        if (i < used) {
          result.failed |= t->text_bit;
          if (faults) faults->push_back({&field, FieldFault::kControl, p[1 + i]});
        } else if (length > 0) {
          ++result.support;
        }
      }
      // An empty line names no message, and holds nothing that could tell.
      if (field.rule == FieldRule::kNumberFirst && length > 0) {
        if (BeginsWithNumber(StringAt(image, field))) {
          ++result.support;
        } else {
          result.failed |= t->rule_bit;
          if (faults) faults->push_back({&field, FieldFault::kNoNumber});
        }
      }
    } else if (field.rule == FieldRule::kAscending) {
      const std::int32_t value = GetI32(p);
      if (have_previous_) {
        if (value > previous_) {
          ++result.support;
        } else {
          result.failed |= t->rule_bit;
          if (faults) faults->push_back({&field, FieldFault::kOrder, value, previous_});
        }
      }
      have_previous_ = true;
      previous_ = value;
    } else if (field.rule == FieldRule::kNotNegative) {
      const std::int32_t value = GetI32(p);
      if (value < 0) {
        result.failed |= t->rule_bit;
        if (faults) faults->push_back({&field, FieldFault::kNegative, value});
      }
    }
  }
  return result;
}

bool LayoutReading::ReadsWell() const {
  if (read == 0 || faulty * 4 > read) return false;
  const bool texts = support >= std::min<std::uint64_t>(3, read * support_tests) && support * 2 >= read;
  return texts || (faulty == 0 && read >= 3 && content * 4 >= read * 3);
}

double LayoutReading::Quality() const {
  if (read == 0 || support_tests == 0) return -3;
  return (static_cast<double>(support) - 2.0 * static_cast<double>(faults)) /
         (static_cast<double>(read) * support_tests);
}

namespace {

// The first records of every layout of `layouts`, from the file's start, in
// one read; every byte of the buffer is read into before it is looked at.
int LoadFirstRecords(File& file, std::uint64_t size, std::span<const Layout* const> layouts,
                     std::unique_ptr<std::uint8_t[]>* buffer) {
  std::size_t want = 0;
  for (const Layout* layout : layouts)
    want = std::max<std::size_t>(want, static_cast<std::size_t>(LayoutReading::kRecords * layout->record_size));
  const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, want));
  *buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
  for (std::size_t have = 0; have < bytes;) {
    std::size_t got = 0;
    if (const int e = file.ReadAt(have, buffer->get() + have, bytes - have, &got)) return e;
    if (got == 0) return err::kDiskRead;  // the file got shorter while it was read
    have += got;
  }
  return 0;
}

// How far a reading goes.
enum class Until : std::uint8_t {
  kEnd,          // through
  kReadsBadly,   // until it can no longer read well; no fault texts
  kOrderIsFine,  // until Judge can no longer refuse the file for its numbers' order
};

LayoutReading ReadOne(const std::uint8_t* buffer, std::uint64_t size, const Layout& layout, Until until) {
  LayoutReading r;
  r.layout = &layout;
  r.size = size;
  r.records = size / layout.record_size;
  r.tail = size % layout.record_size;
  RecordCheck check(layout);
  r.support_tests = check.support_tests();
  const std::uint64_t count = std::min<std::uint64_t>(r.records, LayoutReading::kRecords);
  // A layout cannot read well once more than a quarter of the records to be
  // read are faulty, so it is first read for that alone, each record's tests
  // ending at its first fault; most layouts a file does not hold end there.
  if (until == Until::kReadsBadly) {
    while (r.read < count && r.faulty * 4 <= count) r.faulty += check.Faulty(buffer + r.read++ * layout.record_size);
    if (r.faulty * 4 > count) {
      r.stopped = true;
      return r;
    }
    // It may read well: read again, every test counted.
    r.read = r.faulty = 0;
    check.Restart();
  }
  // Only headers are refused for their order, and only where their numbers
  // do not rise in half the records read and three in four of them are
  // misread: the order test alone, over every record, tells the first; once
  // the rest could not make up for the second, the reading so far cannot
  // refuse either.
  if (until == Until::kOrderIsFine && count > 0) {
    const Field* number = FindField(layout, "MSGNUM");
    std::uint64_t falls = 0;
    if (number) {
      for (std::uint64_t i = 1; i < count; ++i)
        falls += LongAt(buffer + i * layout.record_size, *number) <= LongAt(buffer + (i - 1) * layout.record_size, *number);
    }
    if (!number || falls * 2 < count - 1) {
      r.stopped = true;
      return r;
    }
  }
  std::vector<FieldFault> faults;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (until == Until::kOrderIsFine && 4 * (r.misread + count - i) < 3 * count) {
      r.stopped = true;
      break;
    }
    const std::uint8_t* image = buffer + i * layout.record_size;
    faults.clear();
    const RecordCheck::Result result =
        check.Check(image, r.first_fault.empty() && until != Until::kReadsBadly ? &faults : nullptr);
    ++r.read;
    r.support += result.support;
    if (!result.failed) {
      if (HoldsValue(layout, image)) ++r.content;
      continue;
    }
    ++r.faulty;
    bool beyond_order = false;
    for (std::uint32_t failed = result.failed; failed; failed &= failed - 1) {
      ++r.faults;
      const int bit = std::countr_zero(failed);
      const bool order = bit % 2 == 1 && layout.fields[static_cast<std::size_t>(bit / 2)].rule == FieldRule::kAscending;
      r.disorder += order ? 1 : 0;
      beyond_order = beyond_order || !order;
    }
    r.misread += beyond_order ? 1 : 0;
    if (r.first_fault.empty() && !faults.empty()) {
      r.first_fault = FaultText(faults.front());
      r.first_fault_record = i;
    }
  }
  return r;
}

// ReadAs, where `whole` (unless it is null) names the layouts read through:
// any other one stops as soon as it can no longer read well.
int ReadFirstRecords(File& file, std::uint64_t size, std::span<const Layout* const> layouts,
                     const std::span<const Layout* const>* whole, std::vector<LayoutReading>* readings) {
  std::unique_ptr<std::uint8_t[]> buffer;
  if (const int e = LoadFirstRecords(file, size, layouts, &buffer)) return e;
  readings->clear();
  readings->reserve(layouts.size());
  for (const Layout* layout : layouts) {
    const bool through = !whole || std::find(whole->begin(), whole->end(), layout) != whole->end();
    readings->push_back(ReadOne(buffer.get(), size, *layout, through ? Until::kEnd : Until::kReadsBadly));
  }
  return 0;
}

}  // namespace

int ReadAs(File& file, std::uint64_t size, std::span<const Layout* const> layouts,
           std::vector<LayoutReading>* readings) {
  return ReadFirstRecords(file, size, layouts, nullptr, readings);
}

int ReadLayouts(File& file, std::span<const Layout* const> layouts, std::vector<LayoutReading>* readings) {
  std::uint64_t size = 0;
  int e = file.Size(&size);
  if (e == 0) e = ReadAs(file, size, layouts, readings);
  return e;
}

int ReadForJudgement(File& file, std::span<const Layout* const> whole, std::vector<LayoutReading>* readings) {
  std::uint64_t size = 0;
  int e = file.Size(&size);
  if (e == 0) e = ReadFirstRecords(file, size, AllLayouts(), &whole, readings);
  return e;
}

int ReadLayouts(FileSystem& fs, std::string_view path, std::span<const Layout* const> layouts,
                std::vector<LayoutReading>* readings) {
  std::unique_ptr<File> file;
  if (const int e = fs.Open(path, OpenMode::kRead, &file)) return e;
  const int e = ReadLayouts(*file, layouts, readings);
  const int closed = file->Close();
  return e ? e : closed;
}

Verdict Weigh(std::span<const LayoutReading> readings) {
  bool empty = true;
  for (const LayoutReading& r : readings) empty = empty && r.size == 0;
  if (empty) return {Verdict::kUndecided, -1};

  // The layouts the records read as; among them, those the size fits come
  // first (a file cut short still fits its own layout's records).
  auto better = [&](int a, int b) {
    const LayoutReading& x = readings[static_cast<std::size_t>(a)];
    const LayoutReading& y = readings[static_cast<std::size_t>(b)];
    if (x.size_fits() != y.size_fits()) return x.size_fits();
    return x.Quality() > y.Quality();
  };
  std::vector<int> holding;
  for (std::size_t i = 0; i < readings.size(); ++i)
    if (readings[i].ReadsWell()) holding.push_back(static_cast<int>(i));
  if (!holding.empty()) {
    std::sort(holding.begin(), holding.end(), better);
    if (holding.size() == 1) return {Verdict::kOnly, holding[0]};
    const LayoutReading& first = readings[static_cast<std::size_t>(holding[0])];
    const LayoutReading& second = readings[static_cast<std::size_t>(holding[1])];
    if (first.size_fits() && !second.size_fits()) return {Verdict::kBest, holding[0]};
    // Several read alike unless one is clearly better.
    if (first.Quality() - second.Quality() >= 0.25) return {Verdict::kBest, holding[0]};
    return {Verdict::kUndecided, -1};
  }
  int closest = -1;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    const LayoutReading& r = readings[i];
    if (r.read == 0 || r.support == 0) continue;
    if (closest < 0 || r.Quality() > readings[static_cast<std::size_t>(closest)].Quality())
      closest = static_cast<int>(i);
  }
  if (closest < 0) return {Verdict::kNone, -1};
  return {Verdict::kClosest, closest};
}

namespace {

// `in` reads clearly worse than `other`, which reads well. Against texts: no
// whole record at all, or no fault either way and less than half the texts, or
// faulty records in two or more and more than twice as often (and a tenth of
// the records more), and less well on the whole. Against clean records that
// only hold values, see below.
bool ClearlyWorse(const LayoutReading& in, const LayoutReading& other) {
  // Clean records without texts, each holding a value, tell less: against
  // them, a quarter of the input's records must be faulty, or three in four
  // hold no value at all (what they hold lies behind empty texts).
  if (other.support * 2 < other.read) {
    const bool faulty = in.faulty >= 4 && in.faulty * 4 >= in.read;
    const bool empty = in.read >= 1 && in.content * 4 <= in.read && in.faulty * 4 <= in.read;
    // Or every one of four or more records holds a value, and half the input's do not.
    const bool fuller = other.read >= 4 && other.content == other.read && (in.read - in.content) * 2 >= in.read;
    return (faulty || empty || fuller) && in.Quality() <= other.Quality();
  }
  if (in.read == 0) return true;
  // Records without a fault either way: the other reads more than twice the texts.
  if (other.faulty == 0 && other.support >= 2 * in.support + 1 && in.Quality() < other.Quality()) return true;
  // A single faulty record is enough only against clean records with clearly more texts.
  const bool one_will_do = in.faulty == 1 && other.faulty == 0 && other.support >= in.support + 4;
  if (in.faulty < std::min<std::uint64_t>(2, in.read) && !one_will_do) return false;
  // faulty(in) / read(in) >= 2 faulty(other) / read(other) + 1/10, in integers.
  const bool more_faulty = 10 * in.faulty * other.read >= (20 * other.faulty + other.read) * in.read;
  return more_faulty && in.Quality() < other.Quality();
}

}  // namespace

InputJudgement Judge(std::span<const LayoutReading> readings, const Layout& input) {
  InputJudgement j;
  const LayoutReading* in = nullptr;
  for (const LayoutReading& r : readings)
    if (r.layout == &input) in = &r;
  if (!in || in->size == 0) return j;  // empty: nothing to tell, nothing to lose

  // The layouts the file clearly holds instead: two or more records that read
  // well, which the input layout reads clearly worse.
  const LayoutReading* other = nullptr;
  for (const LayoutReading& r : readings) {
    if (&r == in || r.read < 2 || !r.ReadsWell()) continue;
    if (!ClearlyWorse(*in, r)) continue;
    if (!other || (r.size_fits() && !other->size_fits()) ||
        (r.size_fits() == other->size_fits() && r.Quality() > other->Quality()))
      other = &r;
  }
  if (other) {
    j.refuse = true;
    j.found = other->layout;
    j.reason = "holds " + std::string(other->layout->contents) + " (" + std::string(other->layout->name) + ")";
    return j;
  }

  // Headers whose numbers mostly do not rise, in records whose texts are
  // nearly all faulty too, are headers of no version; converted whole, they
  // would be garbled. Zeros, or numbers alone out of order, go through.
  const bool numbered = FindField(input, "MSGNUM") != nullptr;
  if (numbered && in->size_fits() && in->read >= 3 && in->disorder * 2 >= in->read - 1 &&
      in->misread * 4 >= in->read * 3) {
    j.refuse = true;
    j.reason = "is no " + std::string(input.file_kind) + ": its message numbers do not rise (" +
               std::to_string(in->disorder) + " of " + Plural(in->read, "record", "records") +
               " read are not above the record before, and " + std::to_string(in->misread) +
               " have faults in their texts; the first at record " + std::to_string(in->first_fault_record) + ": " +
               in->first_fault + ")";
  }
  return j;
}

int JudgeInput(File& file, const Layout& input, InputJudgement* out) {
  *out = InputJudgement{};
  std::uint64_t size = 0;
  std::unique_ptr<std::uint8_t[]> buffer;
  if (const int e = file.Size(&size)) return e;
  if (const int e = LoadFirstRecords(file, size, AllLayouts(), &buffer)) return e;
  // The other layouts as ReadForJudgement reads them, in their order; only
  // those of two or more records, as no other can refuse the file. The
  // input is weighed against them only where one of them reads well; else
  // only its numbers' order can refuse it, and it is read as far as that
  // needs (a file that is not headers, not at all).
  std::array<LayoutReading, kLayoutCount> readings;
  std::size_t n = 0;
  bool weighed = false, known = false;
  for (const Layout* layout : AllLayouts()) {
    known = known || layout == &input;
    if (layout == &input || size / layout->record_size < 2) continue;
    readings[n] = ReadOne(buffer.get(), size, *layout, Until::kReadsBadly);
    weighed = weighed || readings[n].ReadsWell();
    ++n;
  }
  if (known) readings[n++] = ReadOne(buffer.get(), size, input, weighed ? Until::kEnd : Until::kOrderIsFine);
  *out = Judge(std::span(readings).first(n), input);
  return 0;
}

int JudgeInput(FileSystem& fs, std::string_view path, const Layout& input, InputJudgement* out) {
  std::unique_ptr<File> file;
  if (const int e = fs.Open(path, OpenMode::kRead, &file)) {
    *out = InputJudgement{};
    return e;
  }
  const int e = JudgeInput(*file, input, out);
  const int closed = file->Close();
  if (e == 0 && closed != 0) *out = InputJudgement{};
  return e ? e : closed;
}

}  // namespace bbs
