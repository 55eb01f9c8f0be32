// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The seven record layouts of the BBS's data files as tables of fields: the
// one place where inspection and layout detection take their offsets from.
// The codecs (msgrec.h, userrec.h, fwdrec.h) keep their own offset constants
// for speed; layouts.cpp ties each of them to these tables at compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/short_string.h"

namespace bbs {

enum class FieldKind : std::uint8_t {
  kLong,    // signed 32-bit, little-endian
  kString,  // a length byte and `capacity` characters
  kChar,    // one character, any byte value
  kByte,    // one byte, shown as a number
};

// What a field's value must be, beyond its kind, in a file of that layout.
enum class FieldRule : std::uint8_t {
  kNone,
  kAscending,    // above the same field of the record before (MSGNUM)
  kNotNegative,  // a record position (FWDINDEX)
  kNumberFirst,  // the first six characters, blanks aside, are a decimal number (FWDLINE)
};

struct Field {
  std::string_view name;
  std::size_t offset;
  FieldKind kind;
  std::size_t capacity = 0;  // strings: characters after the length byte
  FieldRule rule = FieldRule::kNone;
  // Strings: how many of the characters mean anything (the 2.80 MSGTAG area
  // holds 25, of which only the first 12 are ever used); 0 for all of them.
  std::size_t used = 0;

  constexpr std::size_t size() const {
    switch (kind) {
      case FieldKind::kLong:
        return 4;
      case FieldKind::kString:
        return capacity + 1;
      case FieldKind::kChar:
      case FieldKind::kByte:
        break;
    }
    return 1;
  }
  constexpr std::size_t used_capacity() const { return used ? used : capacity; }
};

enum class Family : std::uint8_t { kMessage, kUser, kForward };

struct Layout {
  std::string_view name;         // the record type, "MSGREC280"
  std::string_view contents;     // what a file of it holds: "2.80 headers"
  std::string_view file_kind;    // such a file: "2.80 header file"
  std::string_view record_kind;  // one record: "message header, BBS 2.80"
  std::size_t record_size;
  Family family;
  std::span<const Field> fields;
};

namespace layouts {

using K = FieldKind;
using R = FieldRule;

inline constexpr Field kMSGREC280Fields[] = {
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
    // A 26-byte area that begins with a length byte; only the length byte and
    // the first 12 characters are ever used, the rest may hold anything.
    {"MSGTAG", 129, K::kString, 25, R::kNone, 12},
    {"MSGBYTE", 155, K::kByte},
};

inline constexpr Field kMSGRECFields[] = {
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

inline constexpr Field kUSERREC280Fields[] = {
    {"USERCALL", 0, K::kString, 6},    {"USERNAME", 7, K::kString, 33}, {"USERTYPE", 41, K::kChar},
    {"MYBBS", 42, K::kString, 6},      {"LISTSTATUS", 49, K::kLong},    {"LASTLOGINT", 53, K::kString, 5},
    {"LASTLOGIND", 59, K::kString, 8}, {"USERKIND1", 68, K::kChar},     {"USERKIND2", 69, K::kChar},
    {"USERKIND3", 70, K::kChar},       {"USERKIND4", 71, K::kChar},     {"USERKIND5", 72, K::kChar},
};

inline constexpr Field kUSERRECFields[] = {
    {"USERCALL", 0, K::kString, 6},    {"USERNAME", 7, K::kString, 33},   {"USERTYPE", 41, K::kChar},
    {"UCOUNT", 42, K::kString, 3},     {"MYBBS", 46, K::kString, 25},     {"LISTSTATUS", 72, K::kLong},
    {"LASTLOGINT", 76, K::kString, 5}, {"LASTLOGIND", 82, K::kString, 8}, {"USERKIND1", 91, K::kChar},
    {"USERKIND2", 92, K::kChar},       {"USERKIND3", 93, K::kChar},       {"USERKIND4", 94, K::kChar},
    {"USERKIND5", 95, K::kChar},
};

inline constexpr Field kUSER_RECFields[] = {
    {"USERCALL", 0, K::kString, 6},    {"USERNAME", 7, K::kString, 33},   {"USERTYPE", 41, K::kChar},
    {"UCOUNT", 42, K::kString, 3},     {"MYBBS", 46, K::kString, 25},     {"LISTSTATUS", 72, K::kLong},
    {"LASTLOGINT", 76, K::kString, 5}, {"LASTLOGIND", 82, K::kString, 8}, {"USERKIND1", 91, K::kChar},
    {"USERKIND2", 92, K::kChar},       {"USERKIND3", 93, K::kChar},       {"USERKIND4", 94, K::kChar},
    {"USERKIND5", 95, K::kChar},       {"ZIP", 96, K::kString, 12},
};

inline constexpr Field kFWDREC250Fields[] = {
    {"FWDLINE", 0, K::kString, 80, R::kNumberFirst},
};

inline constexpr Field kFWDRECFields[] = {
    {"FWDINDEX", 0, K::kLong, 0, R::kNotNegative},
    {"FWDTO", 4, K::kString, 6},
};

inline constexpr Layout kMSGREC280 = {"MSGREC280",  "2.80 headers", "2.80 header file", "message header, BBS 2.80",
                                      156,          Family::kMessage, kMSGREC280Fields};
inline constexpr Layout kMSGREC = {"MSGREC", "3.xx headers", "3.xx header file", "message header, BBS 3.xx",
                                   162,      Family::kMessage, kMSGRECFields};
inline constexpr Layout kUSERREC280 = {"USERREC280", "2.80 user records",   "2.80 user file",
                                       "user record, BBS 2.80", 73, Family::kUser, kUSERREC280Fields};
inline constexpr Layout kUSERREC = {"USERREC", "3.xx user records",   "3.xx user file",
                                    "user record, BBS 3.xx", 96, Family::kUser, kUSERRECFields};
inline constexpr Layout kUSER_REC = {"USER_REC", "user records with ZIP", "user file with ZIP",
                                     "user record with ZIP", 109, Family::kUser, kUSER_RECFields};
inline constexpr Layout kFWDREC250 = {"FWDREC250", "2.50 forward entries", "2.50 forward queue file",
                                      "forward entry, BBS 2.50", 81, Family::kForward, kFWDREC250Fields};
inline constexpr Layout kFWDREC = {"FWDREC", "2.80 forward entries", "2.80 forward queue file",
                                   "forward entry, BBS 2.80", 11, Family::kForward, kFWDRECFields};

}  // namespace layouts

// In the order of the files' history: message headers, user records, forward entries.
std::span<const Layout* const> AllLayouts();
inline constexpr std::size_t kLayoutCount = 7;  // AllLayouts().size()
// The layouts a file of that family may hold, oldest first.
std::span<const Layout* const> FamilyLayouts(Family family);
// By name, without regard to case; null when there is none of that name.
const Layout* FindLayout(std::string_view name);
// The family a file name points to: "bbs.msg", "user.fil", "*.fwd" and the
// converters' scratch and set-aside names, in any case and after any directory.
bool FamilyOfName(std::string_view path, Family* family);

// The field of that name; null when the layout has none.
constexpr const Field* FindField(const Layout& layout, std::string_view name) {
  for (const Field& f : layout.fields)
    if (f.name == name) return &f;
  return nullptr;
}

// Field values in a record image.
inline std::int32_t LongAt(const std::uint8_t* image, const Field& field) { return GetI32(image + field.offset); }
inline std::uint8_t LengthAt(const std::uint8_t* image, const Field& field) { return image[field.offset]; }
// The value: the first min(length, capacity) characters.
inline std::string_view StringAt(const std::uint8_t* image, const Field& field) {
  const std::size_t length = image[field.offset] < field.capacity ? image[field.offset] : field.capacity;
  return std::string_view(reinterpret_cast<const char*>(image + field.offset + 1), length);
}

}  // namespace bbs
