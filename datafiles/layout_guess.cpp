#include "datafiles/layout_guess.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>

#include "common/errors.h"

namespace bbs {

namespace {

// The record buffer of ReadAs: the first run of the largest records in one read.
constexpr std::size_t kLargestRecord = std::max({layouts::kMSGREC280.record_size, layouts::kMSGREC.record_size,
                                                 layouts::kUSERREC280.record_size, layouts::kUSERREC.record_size,
                                                 layouts::kUSER_REC.record_size, layouts::kFWDREC250.record_size,
                                                 layouts::kFWDREC.record_size});
constexpr std::size_t kReadBytes = LayoutReading::kHead * kLargestRecord;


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

RecordCheck::RecordCheck(const Layout& layout) : layout_(&layout) {
  std::uint32_t bit = 1;
  for (const Field& f : layout.fields) {
    if (f.kind == FieldKind::kString || f.rule != FieldRule::kNone) tested_.push_back({&f, bit, bit << 1});
    bit <<= 2;
    if (f.kind == FieldKind::kString) ++support_tests_;
    if (f.rule == FieldRule::kAscending || f.rule == FieldRule::kNumberFirst) ++support_tests_;
  }
}

// Every record of every layout read passes through here, so it is kept to
// plain loops over the bytes.
RecordCheck::Result RecordCheck::Check(const std::uint8_t* image, std::vector<FieldFault>* faults) {
  Result result;
  const Tested* const end = tested_.data() + tested_.size();
  for (const Tested* t = tested_.data(); t != end; ++t) {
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
        std::size_t i = 0;
        // A text byte is anything but the control bytes 0 to 31 and 127
        // (bytes from 128 on are characters of the DOS code page).
        while (i < used && p[1 + i] >= 0x20 && p[1 + i] != 0x7F) ++i;
        if (i < used) {
          result.failed |= t->text_bit;
          if (faults) faults->push_back({&field, FieldFault::kControl, p[1 + i]});
        } else if (length > 0) {
          ++result.support;
        }
      }
      if (field.rule == FieldRule::kNumberFirst) {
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

bool LayoutReading::Holds() const {
  return read > 0 && others() * 2 <= read + 2 && support * 4 >= read * support_tests;
}

bool LayoutReading::Against() const { return read >= 2 && others() >= 3 && others() >= read; }

double LayoutReading::Quality() const {
  if (read == 0 || support_tests == 0) return -3;
  return (static_cast<double>(support) - 2.0 * static_cast<double>(others())) /
         (static_cast<double>(read) * support_tests);
}

int ReadAs(File& file, std::uint64_t size, const Layout& layout, LayoutReading* reading) {
  LayoutReading r;
  r.layout = &layout;
  r.size = size;
  r.records = size / layout.record_size;
  r.tail = size % layout.record_size;

  // Runs of consecutive records: all of them in a small file, else the
  // first, some from the middle and the last.
  struct Run {
    std::uint64_t first = 0, count = 0;
  };
  Run runs[3];
  constexpr std::uint64_t kAll = LayoutReading::kHead + LayoutReading::kMiddle + LayoutReading::kEnd;
  if (r.records <= kAll) {
    runs[0] = {0, r.records};
  } else {
    runs[0] = {0, LayoutReading::kHead};
    runs[1] = {r.records / 2 - LayoutReading::kMiddle / 2, LayoutReading::kMiddle};
    runs[2] = {r.records - LayoutReading::kEnd, LayoutReading::kEnd};
  }

  RecordCheck check(layout);
  r.support_tests = check.support_tests();
  std::uint64_t per_test[RecordCheck::kMaxTests] = {};
  // Runs are read in pieces that fit a buffer on the stack; the order test
  // goes on from piece to piece.
  std::uint8_t buffer[kReadBytes];
  const std::uint64_t per_piece = sizeof buffer / layout.record_size;
  std::vector<FieldFault> faults;
  for (const Run& run : runs) {
    check.Restart();
    for (std::uint64_t done = 0; done < run.count;) {
      const std::uint64_t count = std::min(per_piece, run.count - done);
      const std::size_t bytes = static_cast<std::size_t>(count * layout.record_size);
      const std::uint64_t offset = (run.first + done) * layout.record_size;
      std::size_t have = 0;
      while (have < bytes) {
        std::size_t got = 0;
        if (const int e = file.ReadAt(offset + have, buffer + have, bytes - have, &got)) return e;
        if (got == 0) return err::kDiskRead;  // the file got shorter while it was read
        have += got;
      }
      for (std::uint64_t i = 0; i < count; ++i) {
        faults.clear();
        const RecordCheck::Result result =
            check.Check(buffer + i * layout.record_size, r.first_fault.empty() ? &faults : nullptr);
        ++r.read;
        r.support += result.support;
        if (!result.failed) continue;
        ++r.faulty;
        for (std::uint32_t failed = result.failed; failed; failed &= failed - 1) {
          ++per_test[std::countr_zero(failed)];
          ++r.faults;
        }
        if (r.first_fault.empty() && !faults.empty()) {
          r.first_fault = FaultText(faults.front());
          r.first_fault_record = run.first + done + i;
        }
      }
      done += count;
    }
  }
  r.worst = *std::max_element(std::begin(per_test), std::end(per_test));
  *reading = std::move(r);
  return 0;
}

namespace {

// The file with its first bytes read once: each layout of a family reads the
// head of the file (a small file whole), and they share one read of it.
class HeadRead : public File {
 public:
  static constexpr std::size_t kHeadBytes = 64 * 1024;
  HeadRead(File& file, std::uint64_t size) : file_(file) {
    length_ = static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadBytes));
    head_ = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(length_, 1));
    std::size_t got = 0;
    error_ = file_.ReadAt(0, head_.get(), length_, &got);
    length_ = got;
  }
  int error() const { return error_; }
  int ReadAt(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
    if (offset + n > length_) return file_.ReadAt(offset, buf, n, got);
    std::memcpy(buf, head_.get() + offset, n);
    *got = n;
    return 0;
  }
  int WriteAt(std::uint64_t, const void*, std::size_t) override { return err::kAccessDenied; }
  int Size(std::uint64_t* size) override { return file_.Size(size); }
  int Sync() override { return file_.Sync(); }
  int Close() override { return 0; }
  int Info(FileInfo* info) override { return file_.Info(info); }
  int AdoptPermissions(const FileInfo& model) override { return file_.AdoptPermissions(model); }
  int LockExclusive() override { return file_.LockExclusive(); }

 private:
  File& file_;
  std::unique_ptr<std::uint8_t[]> head_;
  std::size_t length_ = 0;
  int error_ = 0;
};

}  // namespace

int ReadLayouts(File& file, std::span<const Layout* const> layouts, std::vector<LayoutReading>* readings) {
  std::uint64_t size = 0;
  int e = file.Size(&size);
  readings->clear();
  std::optional<HeadRead> head;
  if (e == 0) {
    head.emplace(file, size);
    e = head->error();
  }
  for (std::size_t i = 0; e == 0 && i < layouts.size(); ++i) {
    LayoutReading r;
    e = ReadAs(*head, size, *layouts[i], &r);
    readings->push_back(std::move(r));
  }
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
    if (readings[i].Holds()) holding.push_back(static_cast<int>(i));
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

InputJudgement Judge(std::span<const LayoutReading> family, const Layout& input) {
  InputJudgement j;
  const LayoutReading* in = nullptr;
  for (const LayoutReading& r : family)
    if (r.layout == &input) in = &r;
  if (!in || in->size == 0) return j;  // empty: nothing to tell, nothing to lose

  // The other layout that the records read as best, those the size fits first.
  const LayoutReading* other = nullptr;
  for (const LayoutReading& r : family) {
    if (&r == in || !r.Holds()) continue;
    if (!other || (r.size_fits() && !other->size_fits()) ||
        (r.size_fits() == other->size_fits() && r.Quality() > other->Quality()))
      other = &r;
  }
  auto holds_other = [&] {
    j.refuse = true;
    j.found = other->layout;
    j.reason = "holds " + std::string(other->layout->contents) + " (" + std::string(other->layout->name) + ")";
  };
  auto is_no = [&](const std::string& why) {
    // Name the layout it holds instead, when one reads clearly better.
    if (other && other->Quality() > in->Quality()) return holds_other();
    j.refuse = true;
    j.reason = "is no " + std::string(input.file_kind) + ": " + why;
  };
  const std::string size_text = Plural(in->size, "byte is", "bytes are");
  const std::string record_text = std::to_string(input.record_size) + "-byte record";
  const std::string contents(input.contents);

  // Clearly another layout: its size fits and its records read as it, while
  // those of the input layout read worse (or plainly not as it).
  if (other && other->size_fits() && other->read >= 2) {
    if (!in->size_fits() && (!in->Holds() || other->Quality() >= in->Quality())) {
      holds_other();
      return j;
    }
    if (in->size_fits() && (in->Against() || !in->Holds())) {
      holds_other();
      return j;
    }
  }
  if (!in->size_fits()) {
    // A partial tail is what a cut file of the input layout has; its whole
    // records must then read as that layout.
    if (in->records == 0) {
      is_no(size_text + " less than one " + record_text);
    } else if (!in->Holds()) {
      is_no(size_text + " no whole number of " + record_text + "s, and its records do not read as " + contents);
    }
    return j;
  }
  if (in->Against()) {
    is_no("its records do not read as " + contents + " (record " + std::to_string(in->first_fault_record) + ": " +
          in->first_fault + ")");
  }
  return j;
}

int JudgeInput(File& file, const Layout& input, InputJudgement* out) {
  std::vector<LayoutReading> readings;
  *out = InputJudgement{};
  if (const int e = ReadLayouts(file, FamilyLayouts(input.family), &readings)) return e;
  *out = Judge(readings, input);
  return 0;
}

int JudgeInput(FileSystem& fs, std::string_view path, const Layout& input, InputJudgement* out) {
  std::vector<LayoutReading> readings;
  *out = InputJudgement{};
  if (const int e = ReadLayouts(fs, path, FamilyLayouts(input.family), &readings)) return e;
  *out = Judge(readings, input);
  return 0;
}

}  // namespace bbs
