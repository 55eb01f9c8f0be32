// The seven record layouts of the BBS's data files, as the inspector sees
// them: each field by name, offset, kind and capacity, and the tests that
// tell whether a record's bytes can be a record of that layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bbs::inspect {

enum class FieldKind {
  kLong,    // signed 32-bit, little-endian
  kString,  // length byte and `capacity` characters
  kChar,    // one character, any byte value
  kByte,    // one byte, shown as a number
};

// What the contents test asks of a field beyond its kind.
enum class FieldRule {
  kNone,
  kAscending,    // strictly above the same field of the record before (MSGNUM)
  kNotNegative,  // a record position (FWDINDEX)
};

struct FieldSpec {
  std::string_view name;
  std::size_t offset;
  FieldKind kind;
  std::size_t capacity = 0;  // strings only
  FieldRule rule = FieldRule::kNone;
};

enum class Family { kMessage, kUser, kForward };

struct Layout {
  std::string_view name;         // the record type's name, "MSGREC280"
  std::string_view description;  // "message header, BBS 2.80"
  std::size_t record_size;
  Family family;
  std::span<const FieldSpec> fields;
  std::string_view note;  // which tools of the suite read it
};

// In the order of the files' history: message headers, user records, forward entries.
std::span<const Layout> AllLayouts();
// By name, without regard to case; null when there is none of that name.
const Layout* FindLayout(std::string_view name);
// The family a file name points to (bbs.msg, user.fil, *.fwd and the tools'
// scratch names), when it points to one.
bool FamilyOfName(std::string_view file_name, Family* family);

std::int32_t LongAt(const std::uint8_t* image, const FieldSpec& field);
std::uint8_t LengthAt(const std::uint8_t* image, const FieldSpec& field);
// The value: the first min(length, capacity) characters.
std::string_view StringAt(const std::uint8_t* image, const FieldSpec& field);

// A byte that may stand in a text: anything but the control bytes 0 to 31 and
// 127 (bytes from 128 on are characters of the DOS code page).
inline bool IsTextByte(std::uint8_t b) { return b >= 0x20 && b != 0x7F; }

// Runs the contents test over the records of one layout, in file order.
class LayoutCheck {
 public:
  explicit LayoutCheck(const Layout& layout) : layout_(&layout) {}
  // Appends this record's faults to `faults` (one text each) and counts it.
  void Check(const std::uint8_t* image, std::vector<std::string>* faults);

  const Layout& layout() const { return *layout_; }
  std::uint64_t records() const { return records_; }
  std::uint64_t bad_records() const { return bad_records_; }
  // "record 3: MSGTO length 9 above 6", the first fault found; "" when none.
  const std::string& first_fault() const { return first_fault_; }

 private:
  const Layout* layout_;
  std::uint64_t records_ = 0;
  std::uint64_t bad_records_ = 0;
  std::string first_fault_;
  bool have_previous_ = false;
  std::int32_t previous_ = 0;
};

// Dumps. The table shows strings in quotes, with '"', '\' and every byte
// outside printable ASCII written as \" \\ \xNN; JSON maps bytes to the code
// points of the same number (Latin-1), so every record line is valid JSON.
std::string TableHeader(const Layout& layout);
std::string TableRow(const Layout& layout, std::uint64_t index, const std::uint8_t* image,
                     const std::vector<std::string>& faults);
std::string JsonRecord(const Layout& layout, std::string_view file, std::uint64_t index, const std::uint8_t* image,
                       const std::vector<std::string>& faults);

// Text escaping shared with the report.
std::string QuoteForTable(std::string_view bytes);
// A JSON string literal; bytes from 128 on become \u0080 to \u00FF unless
// `keep_utf8` lets well-formed UTF-8 sequences through (file names).
std::string JsonString(std::string_view bytes, bool keep_utf8 = false);

}  // namespace bbs::inspect
