/*
 * Describes each record layout as a table of fields, and tests and prints raw record images by
 * walking that table. A layout is found by its name, or narrowed to a family by a file name.
 * LayoutCheck::Check() takes the images in file order and appends fault texts, which TableRow()
 * and JsonRecord() print after the field values. Check() carries state from one record to the
 * next, while the dump functions work from their arguments alone. An image must hold all
 * record_size bytes of its layout.
 */
#include "tools/bbsinspect/layouts.h"

#include <algorithm>
#include <cstdio>

#include "common/short_string.h"
#include "common/text.h"

namespace bbs::inspect {

namespace {

using K = FieldKind;
using R = FieldRule;

// The fields are packed without padding: a string takes capacity + 1 bytes, a long 4, a char or
// byte 1. MSGTO at 12 with capacity 6 thus ends at 19, where MSGBBS starts, and MSGBYTE at 155
// ends the record at 156, the size given in kLayouts.
constexpr FieldSpec kMsgrec280[] = {
    {"MSGNUM", 0, K::kLong, 0, R::kAscending},
    {"MSGTYPE", 4, K::kString, 1},
    {"MSGSTATUS", 6, K::kString, 1},
    {"MSGLONG", 8, K::kLong},
    {"MSGTO", 12, K::kString, 6},
    {"MSGBBS", 19, K::kString, 6},
    {"MSGFROM", 26, K::kString, 6},
    {"MSGTIME", 33, K::kString, 5},
    {"MSGDATE", 39, K::kString, 8},
    {"MSGTITLE", 48, K::kString, 80},
    // A 26-byte area that begins with a length byte; its text may be 25 long.
    {"MSGTAG", 129, K::kString, 25},
    {"MSGBYTE", 155, K::kByte},
};

// MSGBBS grows from 6 to 25 characters, which moves MSGFROM to MSGTAG up by 19 bytes; MSGTAG then
// drops from 25 to 12, so MSGBYTE moves by only 6, from 155 to 161.
constexpr FieldSpec kMsgrec[] = {
    {"MSGNUM", 0, K::kLong, 0, R::kAscending},
    {"MSGTYPE", 4, K::kString, 1},
    {"MSGSTATUS", 6, K::kString, 1},
    {"MSGLONG", 8, K::kLong},
    {"MSGTO", 12, K::kString, 6},
    {"MSGBBS", 19, K::kString, 25},
    {"MSGFROM", 45, K::kString, 6},
    {"MSGTIME", 52, K::kString, 5},
    {"MSGDATE", 58, K::kString, 8},
    {"MSGTITLE", 67, K::kString, 80},
    {"MSGTAG", 148, K::kString, 12},
    {"MSGBYTE", 161, K::kByte},
};

constexpr FieldSpec kUserrec280[] = {
    {"USERCALL", 0, K::kString, 6},   {"USERNAME", 7, K::kString, 33},  {"USERTYPE", 41, K::kChar},
    {"MYBBS", 42, K::kString, 6},     {"LISTSTATUS", 49, K::kLong},     {"LASTLOGINT", 53, K::kString, 5},
    {"LASTLOGIND", 59, K::kString, 8}, {"USERKIND1", 68, K::kChar},     {"USERKIND2", 69, K::kChar},
    {"USERKIND3", 70, K::kChar},      {"USERKIND4", 71, K::kChar},      {"USERKIND5", 72, K::kChar},
};

// Against USERREC280, UCOUNT adds 4 bytes and the longer MYBBS 19, so LISTSTATUS moves from 49 to
// 72 and the record grows from 73 to 96.
constexpr FieldSpec kUserrec[] = {
    {"USERCALL", 0, K::kString, 6},    {"USERNAME", 7, K::kString, 33}, {"USERTYPE", 41, K::kChar},
    {"UCOUNT", 42, K::kString, 3},     {"MYBBS", 46, K::kString, 25},   {"LISTSTATUS", 72, K::kLong},
    {"LASTLOGINT", 76, K::kString, 5}, {"LASTLOGIND", 82, K::kString, 8}, {"USERKIND1", 91, K::kChar},
    {"USERKIND2", 92, K::kChar},       {"USERKIND3", 93, K::kChar},     {"USERKIND4", 94, K::kChar},
    {"USERKIND5", 95, K::kChar},
};

constexpr FieldSpec kUserZip[] = {
    {"USERCALL", 0, K::kString, 6},    {"USERNAME", 7, K::kString, 33}, {"USERTYPE", 41, K::kChar},
    {"UCOUNT", 42, K::kString, 3},     {"MYBBS", 46, K::kString, 25},   {"LISTSTATUS", 72, K::kLong},
    {"LASTLOGINT", 76, K::kString, 5}, {"LASTLOGIND", 82, K::kString, 8}, {"USERKIND1", 91, K::kChar},
    {"USERKIND2", 92, K::kChar},       {"USERKIND3", 93, K::kChar},     {"USERKIND4", 94, K::kChar},
    {"USERKIND5", 95, K::kChar},       {"ZIP", 96, K::kString, 12},
};

constexpr FieldSpec kFwdrec250[] = {
    {"FWDLINE", 0, K::kString, 80},
};

constexpr FieldSpec kFwdrec[] = {
    {"FWDINDEX", 0, K::kLong, 0, R::kNotNegative},
    {"FWDTO", 4, K::kString, 6},
};

// Each record size is written by hand and must equal the end of the layout's last field: for
// USER_REC, ZIP at 96 plus 13 bytes gives 109. The pointers from FindLayout() and the field spans
// refer to static arrays, so they stay valid for the whole run.
constexpr Layout kLayouts[] = {
    {"MSGREC280", "message header, BBS 2.80", 156, Family::kMessage, kMsgrec280,
     "read by fwdconv (for its lookups) and by conv3, which converts it to MSGREC"},
    {"MSGREC", "message header, BBS 3.xx", 162, Family::kMessage, kMsgrec,
     "read by msgdate; conv3 must not run on it again"},
    {"USERREC280", "user record, BBS 2.80", 73, Family::kUser, kUserrec280,
     "read by conv3, which converts it to USERREC"},
    {"USERREC", "user record, BBS 3.xx", 96, Family::kUser, kUserrec,
     "read by userzip, which converts it to USER_REC; conv3 must not run on it again"},
    {"USER_REC", "user record with ZIP", 109, Family::kUser, kUserZip,
     "the newest layout; userzip must not run on it again"},
    {"FWDREC250", "forward entry, BBS 2.50", 81, Family::kForward, kFwdrec250,
     "read by fwdconv, which converts it to FWDREC"},
    {"FWDREC", "forward entry, BBS 2.80", 11, Family::kForward, kFwdrec,
     "the converted layout; fwdconv must not run on it again"},
};

std::string Hex2(std::uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

std::string FieldFaultPrefix(const FieldSpec& field) { return std::string(field.name) + " "; }

// `right` puts the blanks in front, which aligns numbers. Text at or past the width comes back
// whole, so a long cell shifts the rest of its line but loses no data.
std::string Pad(std::string text, std::size_t width, bool right) {
  if (text.size() >= width) return text;
  const std::string fill(width - text.size(), ' ');
  return right ? fill + text : text + fill;
}

std::size_t ColumnWidth(const FieldSpec& field) {
  std::size_t natural = 0;
  switch (field.kind) {
    case K::kLong:
      // The longest value, -2147483648, has 11 characters.
      natural = 11;
      break;
    case K::kByte:
      natural = 3;
      break;
    case K::kChar:
      natural = 3;  // "X"; an escaped byte takes more
      break;
    case K::kString:
      natural = field.capacity + 2;
      break;
  }
  // A name can be wider than its values: MSGBYTE takes 7 columns, not 3. TableHeader() and
  // TableRow() both pad to this width, which lines them up.
  return std::max(natural, field.name.size());
}

constexpr std::size_t kRecordColumn = 6;

}  // namespace

std::span<const Layout> AllLayouts() { return kLayouts; }

const Layout* FindLayout(std::string_view name) {
  for (const Layout& layout : kLayouts)
    if (EqualsIgnoreCase(layout.name, name)) return &layout;
  return nullptr;
}

// Looks only at the part after the last '/', in upper case. Message and user files must match a
// whole name, while forward files go by the extension from the last dot: "out/sysop.fwd" gives
// kForward. On false, *family is left as it was.
bool FamilyOfName(std::string_view file_name, Family* family) {
  const std::size_t slash = file_name.rfind('/');
  const std::string name = UpperAscii(slash == std::string_view::npos ? file_name : file_name.substr(slash + 1));
  const std::size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  if (name == "BBS.MSG" || name == "MSG.BAK" || name == "BACKUP.BAK") {
    *family = Family::kMessage;
  } else if (name == "USER.FIL" || name == "USER.BAK" || name == "BACKUP.FIL") {
    *family = Family::kUser;
  } else if (extension == ".FWD" || extension == ".NEW" || extension == ".OLD") {
    *family = Family::kForward;
  } else {
    return false;
  }
  return true;
}

std::int32_t LongAt(const std::uint8_t* image, const FieldSpec& field) { return GetI32(image + field.offset); }

std::uint8_t LengthAt(const std::uint8_t* image, const FieldSpec& field) { return image[field.offset]; }

// The view points into `image` and must not outlive it. A length byte of 9 in a field of capacity
// 6 gives 6 characters, so a damaged length does not read into the next field.
std::string_view StringAt(const std::uint8_t* image, const FieldSpec& field) {
  const std::size_t length = std::min<std::size_t>(image[field.offset], field.capacity);
  return std::string_view(reinterpret_cast<const char*>(image + field.offset + 1), length);
}

// Pass each record of a file once, in order, and use a new LayoutCheck for each file, since the
// previous number and the counts carry over. `faults` may hold earlier texts; `before` marks where
// this record's begin.
void LayoutCheck::Check(const std::uint8_t* image, std::vector<std::string>* faults) {
  const std::size_t before = faults->size();
  for (const FieldSpec& field : layout_->fields) {
    switch (field.kind) {
      case K::kString: {
        const std::uint8_t length = LengthAt(image, field);
        if (length > field.capacity) {
          faults->push_back(FieldFaultPrefix(field) + "length " + std::to_string(length) + " above " +
                            std::to_string(field.capacity));
        }
        // Only the clamped text is tested, so leftover bytes behind a shorter string are ignored.
        // It stops at the first control byte: a field gives at most one such fault, besides one
        // for its length.
        for (char c : StringAt(image, field)) {
          if (!IsTextByte(static_cast<std::uint8_t>(c))) {
            faults->push_back(FieldFaultPrefix(field) + "holds the control byte 0x" +
                              Hex2(static_cast<std::uint8_t>(c)));
            break;
          }
        }
        break;
      }
      case K::kLong: {
        const std::int32_t value = LongAt(image, field);
        if (field.rule == R::kAscending) {
          if (have_previous_ && value <= previous_) {
            faults->push_back(FieldFaultPrefix(field) + std::to_string(value) + " not above " +
                              std::to_string(previous_) + " of the record before");
          }
          have_previous_ = true;
          // Stored even when the test failed, so that one number out of line does not condemn all
          // that follow: in 5, 900, 6, 7 only the 6 is faulted.
          previous_ = value;
        } else if (field.rule == R::kNotNegative && value < 0) {
          faults->push_back(FieldFaultPrefix(field) + std::to_string(value) + " below 0");
        }
        break;
      }
      case K::kChar:
      case K::kByte:
        break;  // every byte value is valid
    }
  }
  if (faults->size() > before) {
    // records_ has not been raised yet, so the record number in the text counts from 0.
    if (bad_records_ == 0) first_fault_ = "record " + std::to_string(records_) + ": " + (*faults)[before];
    ++bad_records_;
  }
  ++records_;
}

std::string QuoteForTable(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      out += "\\x" + Hex2(b);
    }
  }
  out += '"';
  return out;
}

std::string JsonString(std::string_view bytes, bool keep_utf8) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else if (b >= 0x80 && keep_utf8) {
      // A well-formed sequence passes whole; a stray byte becomes its code point.
      std::size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
      // The test for 0xE0 and above also caught 0xF5 to 0xFF, which lead no sequence; this takes
      // them out.
      if (b > 0xF4) n = 0;
      bool ok = n > 0 && i + n <= bytes.size();
      for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<std::uint8_t>(bytes[i + k]) & 0xC0) == 0x80;
      if (ok) {
        out.append(bytes.substr(i, n));
        i += n - 1;
      } else {
        out += "\\u00" + Hex2(b);
      }
    } else {
      out += "\\u00" + Hex2(b);
    }
  }
  out += '"';
  return out;
}

std::string TableHeader(const Layout& layout) {
  std::string line = Pad("record", kRecordColumn, true);
  for (const FieldSpec& field : layout.fields) {
    const bool right = field.kind == K::kLong || field.kind == K::kByte;
    line += "  " + Pad(std::string(field.name), ColumnWidth(field), right);
  }
  line += "  faults";
  return line;
}

// Every text in `faults` is printed, so the vector must hold this record's faults alone and be
// emptied between records.
std::string TableRow(const Layout& layout, std::uint64_t index, const std::uint8_t* image,
                     const std::vector<std::string>& faults) {
  std::string line = Pad(std::to_string(index), kRecordColumn, true);
  for (const FieldSpec& field : layout.fields) {
    std::string cell;
    bool right = false;
    switch (field.kind) {
      case K::kLong:
        cell = std::to_string(LongAt(image, field));
        right = true;
        break;
      case K::kByte:
        cell = std::to_string(image[field.offset]);
        right = true;
        break;
      case K::kChar:
        cell = QuoteForTable(std::string_view(reinterpret_cast<const char*>(image + field.offset), 1));
        break;
      case K::kString:
        cell = QuoteForTable(StringAt(image, field));
        break;
    }
    line += "  " + Pad(std::move(cell), ColumnWidth(field), right);
  }
  line += "  ";
  for (std::size_t i = 0; i < faults.size(); ++i) line += (i ? "; " : "") + faults[i];
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string JsonRecord(const Layout& layout, std::string_view file, std::uint64_t index, const std::uint8_t* image,
                       const std::vector<std::string>& faults) {
  // The file name keeps its UTF-8, while the field values below are mapped byte by byte. Layout
  // and field names go in unescaped, so the tables must keep to characters that JSON takes as they
  // are.
  std::string line = "{\"file\":" + JsonString(file, true) + ",\"layout\":\"" + std::string(layout.name) +
                     "\",\"record\":" + std::to_string(index);
  for (const FieldSpec& field : layout.fields) {
    line += ",\"" + std::string(field.name) + "\":";
    switch (field.kind) {
      case K::kLong:
        line += std::to_string(LongAt(image, field));
        break;
      case K::kByte:
        line += std::to_string(image[field.offset]);
        break;
      case K::kChar:
        line += JsonString(std::string_view(reinterpret_cast<const char*>(image + field.offset), 1));
        break;
      case K::kString:
        line += JsonString(StringAt(image, field));
        break;
    }
  }
  line += ",\"faults\":[";
  for (std::size_t i = 0; i < faults.size(); ++i) line += (i ? "," : "") + JsonString(faults[i]);
  line += "]}";
  return line;
}

}  // namespace bbs::inspect
