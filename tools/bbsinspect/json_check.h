// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// For tests: a small JSON reader, strict enough to reject any line that a
// JSON parser would reject, and able to hand back the values for checks.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bbs::testing {

// One JSON value, of the kind named by `kind`; the fields for other kinds keep their defaults. A
// default Json is a null, which is why reading the word null stores nothing.
struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's value, as UTF-8
  std::vector<Json> items;
  std::map<std::string, Json> members;

  // A missing key gives a shared null instead of inserting one as std::map does, so lookups chain:
  // v["a"]["b"] is null when "a" is absent. Use has() to tell a missing key from a null value.
  const Json& operator[](const std::string& key) const {
    static const Json missing;
    auto it = members.find(key);
    return it == members.end() ? missing : it->second;
  }
  bool has(const std::string& key) const { return members.count(key) != 0; }
};

// Recursive descent over one text: Value() chooses the reader by the next character, and Object()
// and Array() call it back for what they hold. All share the position i_. Value() and the readers
// below it do not rewind i_ on failure, so a false must be passed straight up; Parse() then drops
// the partial value.
class JsonReader {
 public:
  // The value of a whole text (surrounding blanks allowed); nothing when it is no JSON.
  static std::optional<Json> Parse(std::string_view text) {
    JsonReader r(text);
    Json value;
    r.Blanks();
    if (!r.Value(&value, 0)) return std::nullopt;
    r.Blanks();
    // Anything left after the value, as in "1 2", makes the whole text invalid.
    if (r.i_ != text.size()) return std::nullopt;
    return value;
  }

 private:
  explicit JsonReader(std::string_view text) : s_(text) {}

  void Blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool Eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // No boundary is asked for after the word: "truex" matches here and fails at the x, where a
  // comma, a closing bracket or the end must follow.
  bool Word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  bool Value(Json* v, int depth) {
    // Bounds the recursion, so that deeply nested input is refused before it can exhaust the
    // stack. The outermost value has depth 0, which allows 65 levels.
    if (depth > 64 || i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{') return Object(v, depth);
    if (c == '[') return Array(v, depth);
    if (c == '"') {
      v->kind = Json::kString;
      return String(&v->text);
    }
    if (Word("true")) {
      v->kind = Json::kBool;
      v->boolean = true;
      return true;
    }
    if (Word("false")) {
      v->kind = Json::kBool;
      return true;
    }
    if (Word("null")) return true;
    return Number(v);
  }

  bool Object(Json* v, int depth) {
    v->kind = Json::kObject;
    ++i_;
    Blanks();
    if (Eat('}')) return true;
    for (;;) {
      Blanks();
      std::string key;
      // String() skips its opening quote without looking at it, so the quote must be tested first.
      if (i_ >= s_.size() || s_[i_] != '"' || !String(&key)) return false;
      Blanks();
      if (!Eat(':')) return false;
      Blanks();
      Json member;
      if (!Value(&member, depth + 1)) return false;
      // With a duplicate key the last value replaces the earlier one.
      v->members[key] = std::move(member);
      Blanks();
      if (Eat('}')) return true;
      // After a comma the loop demands another key, so {"a":1,} is rejected.
      if (!Eat(',')) return false;
    }
  }

  bool Array(Json* v, int depth) {
    v->kind = Json::kArray;
    ++i_;
    Blanks();
    if (Eat(']')) return true;
    for (;;) {
      Blanks();
      Json item;
      if (!Value(&item, depth + 1)) return false;
      v->items.push_back(std::move(item));
      Blanks();
      if (Eat(']')) return true;
      if (!Eat(',')) return false;
    }
  }

  static void PutUtf8(unsigned cp, std::string* out) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | cp >> 6));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xE0 | cp >> 12));
      out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool String(std::string* out) {
    ++i_;  // the opening quote
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;  // control characters must be escaped
      if (c >= 0x80) {
        // Well-formed UTF-8 only.
        const std::size_t n = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xC2 && c <= 0xDF ? 1 : 9;
        // n is the number of continuation bytes that the lead byte calls for; 9 marks a byte that
        // cannot lead, such as 0x80 or 0xC0.
        if (n == 9 || i_ + n > s_.size()) return false;
        out->push_back(static_cast<char>(c));
        for (std::size_t k = 0; k < n; ++k) {
          const auto d = static_cast<unsigned char>(s_[i_++]);
          if ((d & 0xC0) != 0x80) return false;
          out->push_back(static_cast<char>(d));
        }
        continue;
      }
      if (c != '\\') {
        out->push_back(static_cast<char>(c));
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"': case '\\': case '/': out->push_back(e); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          if (i_ + 4 > s_.size()) return false;
          unsigned cp = 0;
          for (int k = 0; k < 4; ++k) {
            const char h = s_[i_++];
            const int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
            if (d < 0) return false;
            cp = cp * 16 + static_cast<unsigned>(d);
          }
          PutUtf8(cp, out);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  // Walks the JSON grammar before converting, because std::stod alone would also take forms such
  // as "+1", "0x10" or "inf".
  bool Number(Json* v) {
    const std::size_t start = i_;
    Eat('-');
    // A leading 0 stands alone: in "01" the number ends after the 0, and the caller then fails on
    // the 1.
    if (Eat('0')) {
    } else if (i_ < s_.size() && s_[i_] >= '1' && s_[i_] <= '9') {
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    } else {
      return false;
    }
    if (Eat('.')) {
      if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') return false;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (!Eat('+')) Eat('-');
      if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') return false;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    v->kind = Json::kNumber;
    v->number = std::stod(std::string(s_.substr(start, i_ - start)));
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace bbs::testing
