// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "tools/bbsinspect/record_view.h"

#include <algorithm>
#include <cstdio>

#include "common/code_page.h"

namespace bbs::inspect {

namespace {

using K = FieldKind;

std::string Hex2(std::uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

// Bytes from 0x80 on count as printable, since code page 437 has characters there; Quoted leaves
// them inside its runs for Decoded to turn into UTF-8.
bool IsControl(std::uint8_t b) { return b < 0x20 || b == 0x7F; }

// Printable code page 437 bytes as UTF-8; where the system cannot decode
// them, the bytes from 128 on as `escape` gives them.
std::string Decoded(std::string_view run, std::string (*escape)(std::uint8_t)) {
  // Plain ASCII is the same in both encodings, so it skips the conversion. The cast matters where
  // char is signed: there a byte such as 0x82 would compare as negative and pass for ASCII.
  if (std::all_of(run.begin(), run.end(), [](char c) { return static_cast<std::uint8_t>(c) < 0x80; }))
    return std::string(run);
  if (auto text = Utf8FromCp437(run)) return *std::move(text);
  std::string out;
  for (char c : run) {
    const auto b = static_cast<std::uint8_t>(c);
    out += b < 0x80 ? std::string(1, c) : escape(b);
  }
  return out;
}

// A string literal of code page 437 text: runs of printable bytes decoded,
// quotes, backslashes and control bytes escaped.
std::string Quoted(std::string_view bytes, std::string (*escape)(std::uint8_t)) {
  std::string out = "\"";
  std::size_t run = 0;
  // The loop runs one step past the end so that the same code writes the last run. For a"b it
  // writes a and \" at i = 1, then b at i = 3, and the break leaves before the placeholder 0 could
  // be escaped as a control byte.
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    const auto b = i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : 0;
    if (i < bytes.size() && !IsControl(b) && b != '"' && b != '\\') continue;
    out += Decoded(bytes.substr(run, i - run), escape);
    run = i + 1;
    if (i == bytes.size()) break;
    out += IsControl(b) ? escape(b) : "\\" + std::string(1, static_cast<char>(b));
  }
  out += '"';
  return out;
}

std::string TableEscape(std::uint8_t b) { return "\\x" + Hex2(b); }
std::string JsonEscape(std::uint8_t b) { return "\\u00" + Hex2(b); }

// Width is counted in characters, not bytes, because a decoded character can take several bytes.
// Text that is too wide comes back whole: the row shifts to the right, but no data is lost.
std::string Pad(std::string text, std::size_t width, bool right) {
  const std::size_t shown = DisplayWidth(text);
  if (shown >= width) return text;
  const std::string fill(width - shown, ' ');
  return right ? fill + text : text + fill;
}

// Widths allow for unescaped text: a string of capacity 8 gets 10 columns, two of them for the
// quotes. An escape such as \x0D takes four columns and can push a cell past its width.
std::size_t ColumnWidth(const Field& field) {
  std::size_t natural = 0;
  switch (field.kind) {
    case K::kLong:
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
  return std::max(natural, field.name.size());
}

// Room for the word "record" and for numbers up to 999999; a longer number widens its own row.
constexpr std::size_t kRecordColumn = 6;

// A field's value as the table and the block show it; `right` when numbers.
std::string Cell(const Field& field, const std::uint8_t* image, bool* right) {
  *right = field.kind == K::kLong || field.kind == K::kByte;
  switch (field.kind) {
    case K::kLong:
      return std::to_string(LongAt(image, field));
    case K::kByte:
      return std::to_string(image[field.offset]);
    case K::kChar:
      return QuoteForTable(std::string_view(reinterpret_cast<const char*>(image + field.offset), 1));
    case K::kString:
      break;
  }
  return QuoteForTable(StringAt(image, field));
}

// The byte length of the longest start of `text` that takes at most `columns`.
std::size_t BytesWithin(std::string_view text, std::size_t columns) {
  std::size_t i = 0;
  for (std::size_t shown = 0; i < text.size(); ++shown) {
    // The test comes before the step, so the result always falls on the start of a character. With
    // a two-byte character followed by x and one column, the result is 2, never 1.
    if (shown == columns) return i;
    ++i;
    while (i < text.size() && (static_cast<std::uint8_t>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

}  // namespace

std::size_t DisplayWidth(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += (static_cast<std::uint8_t>(c) & 0xC0) != 0x80;
  return n;
}

std::string Fitted(std::string_view line, std::size_t limit, std::size_t hang) {
  // For any limit from 1 on, half of it leaves at least one column for text after the hang.
  // Without this cap a hang as wide as the limit would add back all that each pass takes off, and
  // the loop would not end.
  hang = std::min(hang, limit / 2);
  std::string out;
  std::string rest(line);
  // A line of nothing but blanks gives npos here, which the minimum turns into the line's length.
  std::size_t indent = std::min(rest.find_first_not_of(' '), rest.size());  // the blanks `rest` begins with
  while (DisplayWidth(rest) > limit) {
    // The search for a blank includes the byte at `within` itself, so a word that ends exactly at
    // the limit stays whole: "hello world" at limit 5 is cut at 5, after "hello".
    const std::size_t within = BytesWithin(rest, limit);
    // The last blank that the line may end before, past its indent.
    std::size_t cut = rest.rfind(' ', within);
    while (cut != std::string::npos && cut > indent && rest[cut - 1] == ' ') --cut;
    // A blank inside the indent is no place to break: it would give a line of blanks and move no
    // text forward.
    const bool at_blank = cut != std::string::npos && cut > indent;
    if (!at_blank) cut = within;
    out.append(rest, 0, cut);
    out += '\n';
    // At a blank the whole gap is dropped, so the next line starts with its word right after the
    // hang; a cut inside a word drops nothing.
    std::size_t next = cut;
    while (at_blank && next < rest.size() && rest[next] == ' ') ++next;
    rest = std::string(hang, ' ') + rest.substr(next);
    indent = hang;
  }
  return out + rest;
}

std::string QuoteForTable(std::string_view bytes) { return Quoted(bytes, TableEscape); }

std::string JsonString(std::string_view bytes, bool keep_utf8) {
  if (!keep_utf8) return Quoted(bytes, JsonEscape);
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else if (b >= 0x80) {
      // A well-formed sequence passes whole; a stray byte becomes its code point.
      std::size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
      // The test for three bytes also catches 0xF5 to 0xFF, which start no UTF-8 sequence.
      if (b > 0xF4) n = 0;
      // A sequence cut off by the end of the name fails here, before the loop could read past it.
      bool ok = n > 0 && i + n <= bytes.size();
      for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<std::uint8_t>(bytes[i + k]) & 0xC0) == 0x80;
      if (ok) {
        out.append(bytes.substr(i, n));
        i += n - 1;
      } else {
        out += JsonEscape(b);
      }
    } else {
      out += JsonEscape(b);
    }
  }
  out += '"';
  return out;
}

std::string TableHeader(const Layout& layout) {
  std::string line = Pad("record", kRecordColumn, true);
  for (const Field& field : layout.fields) {
    // Must stay the same test as in Cell, or headings and values would line up on different sides.
    const bool right = field.kind == K::kLong || field.kind == K::kByte;
    line += "  " + Pad(std::string(field.name), ColumnWidth(field), right);
  }
  line += "  faults";
  return line;
}

std::string TableRow(const Layout& layout, std::uint64_t index, const std::uint8_t* image,
                     const std::vector<std::string>& faults) {
  std::string line = Pad(std::to_string(index), kRecordColumn, true);
  for (const Field& field : layout.fields) {
    bool right = false;
    std::string cell = Cell(field, image, &right);
    line += "  " + Pad(std::move(cell), ColumnWidth(field), right);
  }
  line += "  ";
  for (std::size_t i = 0; i < faults.size(); ++i) line += (i ? "; " : "") + faults[i];
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string RecordBlock(const Layout& layout, std::uint64_t index, const std::uint8_t* image,
                        const std::vector<std::string>& faults, std::size_t limit) {
  std::string head = "record " + std::to_string(index);
  for (std::size_t i = 0; i < faults.size(); ++i) head += (i ? "; " : ": ") + faults[i];
  std::string out = Fitted(head, limit, 2);
  std::string line;
  for (const Field& field : layout.fields) {
    bool right = false;
    const std::string item = std::string(field.name) + "=" + Cell(field, image, &right);
    // The 2 is the gap between items. At limit 20, a line of 6 columns still takes an item of 12,
    // but one of 13 starts a new line.
    if (!line.empty() && DisplayWidth(line) + 2 + DisplayWidth(item) > limit) {
      out += "\n" + line;
      line.clear();
    }
    if (line.empty()) {
      line = "  " + item;
      if (DisplayWidth(line) > limit) {
        // Only a long text is wider than a line: it goes on, cut, on the next.
        const std::string cut = Fitted(line, limit, 4);
        // The line was wider than the limit, so Fitted has put in at least one line break. The
        // last piece stays in `line`, where the next field may still join it.
        const std::size_t last = cut.rfind('\n');
        out += "\n" + cut.substr(0, last);
        line = cut.substr(last + 1);
      }
    } else {
      line += "  " + item;
    }
  }
  // The loop writes a line only when the next item needs a new one, so the last is still waiting
  // here.
  if (!line.empty()) out += "\n" + line;
  return out;
}

std::string JsonRecord(const Layout& layout, std::string_view file, std::uint64_t index, const std::uint8_t* image,
                       const std::vector<std::string>& faults) {
  // Layout and field names go in unescaped, so they must hold no quote, backslash or control byte.
  // Field names become keys beside "file", "layout", "record" and "faults", and must differ from
  // these.
  std::string line = "{\"file\":" + JsonString(file, true) + ",\"layout\":\"" + std::string(layout.name) +
                     "\",\"record\":" + std::to_string(index);
  for (const Field& field : layout.fields) {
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
  // The array is there even without faults, as [], so a reader of the lines can count on the key.
  line += ",\"faults\":[";
  for (std::size_t i = 0; i < faults.size(); ++i) line += (i ? "," : "") + JsonString(faults[i]);
  line += "]}";
  return line;
}

}  // namespace bbs::inspect
