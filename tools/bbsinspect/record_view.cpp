#include "tools/bbsinspect/record_view.h"

#include <algorithm>
#include <cstdio>


namespace bbs::inspect {

namespace {

using K = FieldKind;

std::string Hex2(std::uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

std::string Pad(std::string text, std::size_t width, bool right) {
  if (text.size() >= width) return text;
  const std::string fill(width - text.size(), ' ');
  return right ? fill + text : text + fill;
}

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

constexpr std::size_t kRecordColumn = 6;

}  // namespace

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
  for (const Field& field : layout.fields) {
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
  line += ",\"faults\":[";
  for (std::size_t i = 0; i < faults.size(); ++i) line += (i ? "," : "") + JsonString(faults[i]);
  line += "]}";
  return line;
}

}  // namespace bbs::inspect
