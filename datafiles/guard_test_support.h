// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Test support, not product code: a generator of data files for measuring the
// layout guard, made apart from the files the guard was first tried on.
//
// Valid files hold every value that the layouts allow and the converters
// handle: control bytes in texts (ANSI colour escapes, TABs, CR, LF, NUL,
// Ctrl-Z, DEL), length bytes above a field's capacity (just above it, and any
// value up to 255), extremes (full texts of code page bytes, -1 and the
// limits in number fields, every byte in one-character fields), leftover or
// random bytes behind the values, sparse records (a header with only
// MSGNUM, MSGTYPE and MSGTO), partial records at the end, and files shorter
// than one record. Wrong-layout files are files of one layout given as
// another: plain ones, sparse ones (mostly empty texts, or none at all) and
// sizes that are also a whole number of the input's records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/layouts.h"

namespace bbs::testing::guard {

class Dice {
 public:
  explicit Dice(std::uint64_t seed) : engine_(seed) {}
  // 0 to n - 1.
  std::uint32_t Below(std::uint32_t n) { return n ? static_cast<std::uint32_t>(engine_() % n) : 0; }
  bool Percent(std::uint32_t p) { return Below(100) < p; }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(engine_()); }
  std::int32_t Int() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(engine_())); }
  template <class T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(static_cast<std::uint32_t>(items.size()))];
  }

 private:
  std::mt19937_64 engine_;
};

// How the values of a file are chosen.
enum class Style : std::uint8_t {
  kPlain,   // what a station's files hold
  kOdd,     // odd values in some fields of some records
  kHeavy,   // two or more odd values in every record
  kSparse,  // a few fields set, everything else zero
  kBlank,   // no text at all; the one-character and number fields set
  kExtreme, // full-length texts, lengths of 255, bytes 0 and 255 everywhere
};

inline const char* StyleName(Style s) {
  switch (s) {
    case Style::kPlain:
      return "plain";
    case Style::kOdd:
      return "odd values";
    case Style::kHeavy:
      return "odd values in every record";
    case Style::kSparse:
      return "sparse";
    case Style::kBlank:
      return "no texts";
    case Style::kExtreme:
      break;
  }
  return "extremes";
}

// What the bytes behind a value and in unused areas hold.
enum class Behind : std::uint8_t { kZero, kLeftover, kRandom, kFF };

class FileMaker {
 public:
  // `odd_sparse`: sparse and blank records get odd values too (valid files);
  // without it they are what the BBS writes (another layout's files).
  FileMaker(std::uint64_t seed, const Layout& layout, Style style, bool odd_sparse = false)
      : dice_(seed), layout_(layout), style_(style), odd_sparse_(odd_sparse) {
    behind_ = static_cast<Behind>(dice_.Below(4));
    if (style_ == Style::kSparse || style_ == Style::kBlank) behind_ = dice_.Percent(70) ? Behind::kZero : Behind::kLeftover;
    // Message numbers from anywhere in the range in files of odd values; near
    // the top they stop rising, as the BBS's own would.
    const bool odd = style_ == Style::kOdd || style_ == Style::kHeavy || style_ == Style::kExtreme;
    number_ = odd && dice_.Percent(10) ? std::numeric_limits<std::int32_t>::min() + static_cast<std::int32_t>(dice_.Below(100))
                                       : static_cast<std::int32_t>(dice_.Below(60000));
    if (odd && dice_.Percent(5)) number_ = std::numeric_limits<std::int32_t>::max() - 5000;
    position_ = static_cast<std::int32_t>(dice_.Below(50));
  }

  // `records` whole records, then `tail` bytes of one more.
  std::string File(std::uint64_t records, std::size_t tail) {
    std::string file;
    std::string image(layout_.record_size, '\0');
    for (std::uint64_t i = 0; i <= records; ++i) {
      if (i == records && tail == 0) break;
      Record(&image);
      file += i == records ? image.substr(0, tail) : image;
    }
    return file;
  }

  Dice& dice() { return dice_; }

 private:
  // Odd values in this record: none, some, or at least two.
  int OddCount() {
    switch (style_) {
      case Style::kOdd:
        return dice_.Percent(30) ? 1 + static_cast<int>(dice_.Below(3)) : 0;
      case Style::kHeavy:
        return 2 + static_cast<int>(dice_.Below(3));
      case Style::kPlain:
        return dice_.Percent(2) ? 1 : 0;  // a station's files have a few
      case Style::kSparse:
      case Style::kBlank:
        return odd_sparse_ && dice_.Percent(40) ? 1 : 0;
      default:
        break;
    }
    return 0;
  }

  void Record(std::string* image) {
    std::string& r = *image;
    switch (behind_) {
      case Behind::kZero:
        std::fill(r.begin(), r.end(), '\0');
        break;
      case Behind::kFF:
        std::fill(r.begin(), r.end(), '\xff');
        break;
      case Behind::kRandom:
        for (char& c : r) c = static_cast<char>(dice_.Byte());
        break;
      case Behind::kLeftover:
        break;  // the record before stays behind the values, as in the BBS's buffers
    }
    if (style_ == Style::kExtreme) {
      Extreme(&r);
      return;
    }
    std::vector<const Field*> texts;
    for (const Field& f : layout_.fields) {
      if (f.kind == FieldKind::kString) texts.push_back(&f);
      Put(&r, f);
    }
    for (int k = OddCount(); k > 0; --k) Odd(&r, *dice_.Pick(texts));
  }

  // A record of extremes: the same kind of value in every field.
  void Extreme(std::string* image) {
    std::string& r = *image;
    const std::uint32_t kind = dice_.Below(5);
    for (const Field& f : layout_.fields) {
      char* p = r.data() + f.offset;
      switch (f.kind) {
        case FieldKind::kString: {
          const std::size_t cap = f.capacity;
          if (kind == 0) {  // every length 255
            p[0] = '\xff';
          } else if (kind == 1) {  // full of code page characters
            p[0] = static_cast<char>(cap);
            for (std::size_t i = 0; i < cap; ++i) p[1 + i] = static_cast<char>(0x80 + dice_.Below(128));
          } else if (kind == 2) {  // full of control bytes
            p[0] = static_cast<char>(cap);
            for (std::size_t i = 0; i < cap; ++i) p[1 + i] = static_cast<char>(dice_.Below(32));
          } else if (kind == 3) {
            std::fill_n(p, f.size(), '\0');
          } else {
            std::fill_n(p, f.size(), '\xff');
          }
          break;
        }
        case FieldKind::kLong:
          if (f.rule == FieldRule::kAscending) {
            PutNumber(p, NextNumber());
          } else {
            PutNumber(p, kind == 3 ? 0 : kind % 2 ? -1 : std::numeric_limits<std::int32_t>::min());
          }
          break;
        case FieldKind::kChar:
        case FieldKind::kByte:
          p[0] = static_cast<char>(kind == 3 ? 0 : kind == 4 ? 0xff : dice_.Byte());
          break;
      }
    }
  }

  static void PutNumber(char* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(u >> (8 * i));
  }

  void PutText(std::string* image, const Field& f, std::string_view text) {
    char* p = image->data() + f.offset;
    const std::size_t n = std::min(text.size(), f.capacity);
    p[0] = static_cast<char>(n);
    std::copy_n(text.data(), n, p + 1);
  }

  std::int32_t NextNumber() {
    // Rising, with gaps; now and then (in odd files) one repeated or lower.
    const std::int64_t step = style_ == Style::kOdd && dice_.Percent(3) ? -static_cast<std::int64_t>(dice_.Below(3))
                                                                         : 1 + dice_.Below(dice_.Percent(10) ? 500 : 4);
    const std::int64_t next = static_cast<std::int64_t>(number_) + step;
    if (next <= std::numeric_limits<std::int32_t>::max()) number_ = static_cast<std::int32_t>(next);
    return number_;
  }

  std::string Letters(std::size_t n, bool upper = true) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>((upper ? 'A' : 'a') + dice_.Below(26));
    return s;
  }
  std::string Digits(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('0' + dice_.Below(10));
    return s;
  }
  std::string Call() {
    static const std::vector<std::string> prefixes = {"DL", "DK", "DB0", "OE", "HB9", "G", "F", "PA", "9A", "ON", "W"};
    return dice_.Pick(prefixes) + Digits(1) + Letters(1 + dice_.Below(3));
  }
  std::string Bbs(std::size_t cap) {
    std::string s = "DB0" + Letters(3);
    if (cap > 6 && dice_.Percent(60)) s += ".#" + Letters(3) + ".DEU.EU";
    return s;
  }
  std::string Words(std::size_t cap) {
    static const std::vector<std::string> words = {
        "antenna", "Contest", "QSL", "rig", "for", "sale", "2m", "70cm", "Packet", "news", "meeting",
        "Fuer",    "\x84nderung", "M\x81nchen", "DX", "cluster", "Re:", "the", "new", "BBS", "software", "73"};
    std::string s;
    while (s.size() < cap) {
      const std::string& w = dice_.Pick(words);
      if (s.size() + w.size() + 1 > cap) break;
      if (!s.empty()) s += ' ';
      s += w;
      if (dice_.Percent(25)) break;
    }
    return s;
  }
  std::string Date() {
    switch (dice_.Below(4)) {
      case 0:
        return Digits(2) + "." + Digits(2) + "." + Digits(2);
      case 1:
        return std::to_string(1 + dice_.Below(12)) + "/" + std::to_string(1 + dice_.Below(28)) + "/" + Digits(2);
      case 2:
        return Digits(2) + "/" + Digits(2);  // short: msgdate lengthens it
      default:
        break;
    }
    return Digits(2) + Digits(2) + Digits(2);
  }
  std::string Time() { return dice_.Percent(70) ? Digits(2) + ":" + Digits(2) : Digits(4); }

  // A forward line: the message number in its first six characters, then the addressee.
  std::string Line() {
    const std::string number = std::to_string(1 + dice_.Below(dice_.Percent(50) ? 999999 : 5000));
    std::string head;
    switch (dice_.Below(4)) {
      case 0:
        head = std::string(6 - number.size(), ' ') + number;
        break;
      case 1:
        head = number + std::string(6 - number.size(), ' ');
        break;
      case 2:
        head = std::string(6 - number.size(), '0') + number;
        break;
      default:
        head = number.size() < 6 ? number.substr(0, 1) + " " + number.substr(1) : number;
        head.resize(6, ' ');
        break;
    }
    return head + " " + Call() + (dice_.Percent(50) ? " @ " + Bbs(25) : "");
  }

  // The value a field holds by its meaning; sparse and blank records leave most texts empty.
  void Put(std::string* image, const Field& f) {
    const std::string_view name = f.name;
    char* p = image->data() + f.offset;
    if (f.kind == FieldKind::kLong) {
      if (f.rule == FieldRule::kAscending) {
        PutNumber(p, NextNumber());
      } else if (f.rule == FieldRule::kNotNegative) {
        position_ += static_cast<std::int32_t>(dice_.Below(40));
        PutNumber(p, dice_.Percent(10) ? static_cast<std::int32_t>(dice_.Below(1000000)) : position_);
      } else if (style_ == Style::kSparse) {
        PutNumber(p, 0);
      } else {
        PutNumber(p, dice_.Percent(50) ? static_cast<std::int32_t>(dice_.Below(1000)) : dice_.Int());
      }
      return;
    }
    if (f.kind != FieldKind::kString) {
      if (style_ == Style::kSparse) {
        p[0] = 0;
      } else if (dice_.Percent(style_ == Style::kPlain ? 80 : 40)) {
        static const std::string plausible = "UYNSP 0123456789AB";
        p[0] = plausible[dice_.Below(static_cast<std::uint32_t>(plausible.size()))];
      } else {
        p[0] = static_cast<char>(dice_.Byte());
      }
      return;
    }
    const bool sparse_keeps =
        name == "MSGTYPE" || name == "MSGTO" || name == "USERCALL" || name == "FWDTO" || name == "FWDLINE";
    if (style_ == Style::kBlank || (style_ == Style::kSparse && !sparse_keeps)) {
      p[0] = 0;
      return;
    }
    if (style_ == Style::kPlain && name != "FWDLINE" && name != "FWDTO" && dice_.Percent(5)) {
      p[0] = 0;  // an empty text now and then
      return;
    }
    std::string text;
    if (name == "MSGNUM") {
    } else if (name == "MSGTYPE") {
      static const std::vector<std::string> types = {"P", "B", "T", " ", ""};
      text = dice_.Pick(types);
    } else if (name == "MSGSTATUS") {
      static const std::vector<std::string> states = {"N", "Y", "K", "F", "$", ""};
      text = dice_.Pick(states);
    } else if (name == "MSGTO" || name == "MSGFROM" || name == "USERCALL") {
      text = dice_.Percent(15) && name == "MSGTO" ? "ALL" : Call();
    } else if (name == "MSGBBS" || name == "MYBBS") {
      text = Bbs(f.capacity);
    } else if (name == "MSGTIME" || name == "LASTLOGINT") {
      text = Time();
    } else if (name == "MSGDATE" || name == "LASTLOGIND") {
      text = Date();
    } else if (name == "MSGTITLE" || name == "USERNAME") {
      text = Words(name == "USERNAME" ? 33 : 80);
    } else if (name == "MSGTAG") {
      text = dice_.Percent(40) ? "" : std::to_string(number_) + "_" + Letters(4);
    } else if (name == "UCOUNT") {
      text = std::to_string(dice_.Below(dice_.Percent(50) ? 10 : 1000));
    } else if (name == "ZIP") {
      text = dice_.Percent(50) ? " " : "D-" + Digits(5);
    } else if (name == "FWDLINE") {
      text = Line();
      if (style_ == Style::kSparse) text.resize(6);
    } else if (name == "FWDTO") {
      text = dice_.Percent(40) ? " " : Call();
    } else {
      text = Words(f.capacity);
    }
    PutText(image, f, text);
  }

  // One odd value that the converters handle: control bytes in the text, a
  // length above the capacity, a text that names no message.
  void Odd(std::string* image, const Field& f) {
    char* p = image->data() + f.offset;
    const std::size_t cap = f.capacity;
    const std::size_t length = static_cast<std::uint8_t>(p[0]);
    switch (dice_.Below(f.rule == FieldRule::kNumberFirst ? 7 : 6)) {
      case 0:  // an ANSI colour escape
      case 1: {  // a TAB, CR, LF, NUL, Ctrl-Z or DEL among the characters
        std::string text(p + 1, std::min(length, cap));
        static const std::vector<std::string> escapes = {"\x1b[1;31m", "\x1b[0m", "\x1b[33;44m", "\x1b[2J"};
        static const std::vector<std::string> controls = {"\t", "\r", "\n", std::string(1, '\0'), "\x1a", "\x7f",
                                                          "\r\n", "\x07"};
        const std::string insert = dice_.Below(2) ? dice_.Pick(escapes) : dice_.Pick(controls);
        const std::size_t at = text.empty() ? 0 : dice_.Below(static_cast<std::uint32_t>(text.size() + 1));
        text.insert(at, insert);
        if (f.rule == FieldRule::kNumberFirst && dice_.Percent(50)) text = "$C    " + Call() + "\t" + Bbs(6);
        PutText(image, f, text);
        break;
      }
      case 2:  // just above the capacity, e.g. 9 in a 6-character field
        p[0] = static_cast<char>(std::min<std::size_t>(255, cap + 1 + dice_.Below(3)));
        break;
      case 3:  // any length above it
        p[0] = static_cast<char>(cap + 1 + dice_.Below(static_cast<std::uint32_t>(255 - cap)));
        break;
      case 4: {  // full, of any characters from 32 on
        p[0] = static_cast<char>(cap);
        for (std::size_t i = 0; i < cap; ++i) p[1 + i] = static_cast<char>(32 + dice_.Below(224));
        break;
      }
      case 5: {  // any bytes at all
        p[0] = static_cast<char>(dice_.Below(static_cast<std::uint32_t>(cap + 1)));
        for (std::size_t i = 0; i < cap; ++i) p[1 + i] = static_cast<char>(dice_.Byte());
        break;
      }
      default:  // a line that names no message: "yields 0"
        PutText(image, f, dice_.Percent(50) ? "$C    " + Call() : "");
        break;
    }
  }

  Dice dice_;
  const Layout& layout_;
  Style style_;
  bool odd_sparse_;
  Behind behind_ = Behind::kZero;
  std::int32_t number_ = 0;
  std::int32_t position_ = 0;
};

// Record counts of `of` whose size is also a whole number of `input` records.
inline std::vector<std::uint64_t> SharedCounts(const Layout& of, const Layout& input, std::uint64_t up_to) {
  const std::uint64_t step = std::lcm(of.record_size, input.record_size) / of.record_size;
  std::vector<std::uint64_t> counts;
  for (std::uint64_t n = step; n <= up_to; n += step) counts.push_back(n);
  return counts;
}

}  // namespace bbs::testing::guard
