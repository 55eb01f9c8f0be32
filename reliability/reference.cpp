// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
#include "reliability/reference.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <unordered_map>

namespace bbs::reliability {

namespace {

// Without the unsigned cast, a byte of 128 or more could become negative and then a huge length.
std::uint8_t At(std::string_view image, std::size_t offset) { return static_cast<std::uint8_t>(image[offset]); }

// A string field: length byte and text; the bytes behind stay as they are.
void PutText(std::string& image, std::size_t offset, std::string_view text) {
  // Nothing is checked against the field's capacity, so callers must pass text that fits; a longer
  // one would run into the next field. "P" at offset 4 sets byte 4 to 1 and byte 5 to 'P'.
  image[offset] = static_cast<char>(text.size());
  image.replace(offset + 1, text.size(), text);
}

// The low byte goes first, whatever the machine's own order: 1000 is stored as E8 03 00 00.
void PutLong(std::string& image, std::size_t offset, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<char>(v >> (8 * i));
}

// A text copy between two string fields of a zeroed record: the length cut to
// both capacities, then that many characters.
void CopyText(std::string& out, std::size_t out_offset, std::size_t out_capacity, std::string_view in,
              std::size_t in_offset, std::size_t in_capacity) {
  // A text of 14 characters going from a capacity of 25 to one of 12 gets length 12 and keeps its
  // first 12 characters. A length byte above the input's capacity cannot pull in bytes of the next
  // field.
  const std::size_t n = std::min<std::size_t>({At(in, in_offset), in_capacity, out_capacity});
  out[out_offset] = static_cast<char>(n);
  for (std::size_t i = 0; i < n; ++i) out[out_offset + 1 + i] = in[in_offset + 1 + i];
}

void CopyBytes(std::string& out, std::size_t out_offset, std::string_view in, std::size_t in_offset, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[out_offset + i] = in[in_offset + i];
}

std::string Letters(Random& random, std::size_t n, std::string_view alphabet) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text.push_back(alphabet[random() % alphabet.size()]);
  return text;
}

constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigits = "0123456789";

// The result has 4 to 6 characters, so it fits the six-character fields without a cut.
std::string Callsign(Random& random) {
  return Letters(random, 2, kUpper) + Letters(random, 1, kDigits) + Letters(random, 1 + random() % 3, kUpper);
}

// Eight words of at most 7 letters and the 7 blanks between them make 63 characters, within the 80
// of the title field.
std::string Title(Random& random) {
  static const char* const kWords[] = {"QSL", "via", "bureau", "new", "node", "on", "2m", "70cm", "contest",
                                       "results", "for", "sale", "antenna", "rig", "meeting", "net", "tonight"};
  std::string title;
  const int words = 1 + static_cast<int>(random() % 8);
  for (int i = 0; i < words; ++i) {
    if (!title.empty()) title.push_back(' ');
    title += kWords[random() % std::size(kWords)];
  }
  return title;
}

// The remainder keeps the text at two digits even for a full random value, as the year in Date
// passes.
std::string TwoDigits(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u", v % 100);
  return text;
}

// Dates as the BBS versions wrote them: short ones, which msgdate lengthens,
// beside full ones.
std::string Date(Random& random) {
  // The first form has 3 to 5 characters, so ExpectedDated lengthens "3.4" but leaves "28.12" as
  // it is. "0512" and "none" have 4 and are lengthened too; the full form fills all 8.
  switch (random() % 4) {
    case 0: return std::to_string(1 + random() % 28) + "." + std::to_string(1 + random() % 12);
    case 1: return TwoDigits(1 + random() % 28) + TwoDigits(1 + random() % 12);
    case 2: return "none";
    default: return TwoDigits(1 + random() % 28) + "." + TwoDigits(1 + random() % 12) + "." + TwoDigits(random());
  }
}

std::string Time(Random& random) { return TwoDigits(random() % 24) + ":" + TwoDigits(random() % 60); }

}  // namespace

std::string RandomBytes(Random& random, std::size_t n) {
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Every text is kept within the smaller of its capacities in the two header layouts; the longest
// tag, "#", five digits, "_" and four letters, has 11 of 12. The empty type, bbs and tag exercise
// fields of length zero.
Header MakeHeader(Random& random, std::int32_t number) {
  Header h;
  h.number = number;
  static const char* const kTypes[] = {"P", "P", "B", " ", "T", ""};
  h.type = kTypes[random() % std::size(kTypes)];
  h.status = random() % 2 ? "N" : "Y";
  h.length = static_cast<std::int32_t>(random() % 20000);
  h.to = Callsign(random);
  h.bbs = random() % 3 ? Callsign(random) : "";
  h.from = Callsign(random);
  h.time = Time(random);
  h.date = Date(random);
  h.title = Title(random);
  h.tag = random() % 2 ? "#" + std::to_string(random() % 100000) + "_" + Letters(random, 4, kUpper) : "";
  h.byte = static_cast<std::uint8_t>(random());
  return h;
}

std::string HeaderImage280(const Header& h, Random& random) {
  // Starting from noise puts random bytes behind each text. A conversion that builds a zeroed
  // record must drop them, one that edits in place must keep them.
  std::string image = RandomBytes(random, kMsg280Size);
  PutLong(image, 0, h.number);
  PutText(image, 4, h.type);
  PutText(image, 6, h.status);
  PutLong(image, 8, h.length);
  PutText(image, 12, h.to);
  PutText(image, 19, h.bbs);
  PutText(image, 26, h.from);
  PutText(image, 33, h.time);
  PutText(image, 39, h.date);
  PutText(image, 48, h.title);
  PutText(image, 129, h.tag);
  image[155] = static_cast<char>(h.byte);
  return image;
}

// Against the 280 layout, bbs grows from 6 to 25 characters, which moves the fields from `from` to
// `tag` up by 19 bytes. The tag shrinks from 25 to 12, so the last byte moves by only 6, from 155
// to 161.
std::string HeaderImage(const Header& h, Random& random) {
  std::string image = RandomBytes(random, kMsgSize);
  PutLong(image, 0, h.number);
  PutText(image, 4, h.type);
  PutText(image, 6, h.status);
  PutLong(image, 8, h.length);
  PutText(image, 12, h.to);
  PutText(image, 19, h.bbs);
  PutText(image, 45, h.from);
  PutText(image, 52, h.time);
  PutText(image, 58, h.date);
  PutText(image, 67, h.title);
  PutText(image, 148, h.tag);
  image[161] = static_cast<char>(h.byte);
  return image;
}

User MakeUser(Random& random) {
  User u;
  u.call = Callsign(random);
  static const char* const kNames[] = {"Hans", "Maria", "Piet", "Jan", "Olga", "Giovanni", "Ann", "Ben"};
  u.name = std::string(kNames[random() % std::size(kNames)]) + " " + kNames[random() % std::size(kNames)];
  u.type = static_cast<std::uint8_t>(random());
  u.ucount = std::to_string(random() % 1000);
  u.mybbs = random() % 4 ? Callsign(random) : "";
  u.liststatus = static_cast<std::int32_t>(random());
  u.time = Time(random);
  u.date = Date(random);
  for (auto& k : u.kinds) k = static_cast<std::uint8_t>(random());
  return u;
}

// This layout has no place for `ucount`, so ExpectedUser3 cannot take it from the record and sets
// a fixed "1".
std::string UserImage280(const User& u, Random& random) {
  std::string image = RandomBytes(random, kUser280Size);
  PutText(image, 0, u.call);
  PutText(image, 7, u.name);
  image[41] = static_cast<char>(u.type);
  PutText(image, 42, u.mybbs.substr(0, 6));
  PutLong(image, 49, u.liststatus);
  PutText(image, 53, u.time);
  PutText(image, 59, u.date);
  for (int i = 0; i < 5; ++i) image[68 + i] = static_cast<char>(u.kinds[i]);
  return image;
}

// `ucount` takes a length byte and 3 characters at 42, and `mybbs` follows at 46 with room for 25.
std::string UserImage(const User& u, Random& random) {
  std::string image = RandomBytes(random, kUserSize);
  PutText(image, 0, u.call);
  PutText(image, 7, u.name);
  image[41] = static_cast<char>(u.type);
  PutText(image, 42, u.ucount);
  PutText(image, 46, u.mybbs);
  PutLong(image, 72, u.liststatus);
  PutText(image, 76, u.time);
  PutText(image, 82, u.date);
  for (int i = 0; i < 5; ++i) image[91 + i] = static_cast<char>(u.kinds[i]);
  return image;
}

std::string ForwardEntry250(std::string_view line, Random& random) {
  std::string image = RandomBytes(random, kFwd250Size);
  PutText(image, 0, line.substr(0, 80));
  return image;
}

// The date has its length at 58 and up to 8 characters from 59. "3.4" with the suffix "26" becomes
// "3.426", length 5. All other bytes stay, the noise behind the texts included.
std::string ExpectedDated(std::string_view image162, std::string_view suffix) {
  std::string out(image162);
  const std::size_t length = At(image162, 58);
  if (length >= 5) return out;
  // Lengths of 5 and more have returned above, so the subtraction cannot wrap and at least 4
  // characters are free.
  const std::size_t n = std::min(suffix.size(), 8 - length);
  out[58] = static_cast<char>(length + n);
  for (std::size_t i = 0; i < n; ++i) out[59 + length + i] = suffix[i];
  return out;
}

// Each pair of offsets and capacities must match HeaderImage280 on the input side and HeaderImage
// on the output side. Bytes that no copy touches stay zero.
std::string ExpectedMsg3(std::string_view in) {
  std::string out(kMsgSize, '\0');
  CopyBytes(out, 0, in, 0, 4);
  CopyText(out, 4, 1, in, 4, 1);
  CopyText(out, 6, 1, in, 6, 1);
  CopyBytes(out, 8, in, 8, 4);
  CopyText(out, 12, 6, in, 12, 6);
  CopyText(out, 19, 25, in, 19, 6);
  CopyText(out, 45, 6, in, 26, 6);
  CopyText(out, 52, 5, in, 33, 5);
  CopyText(out, 58, 8, in, 39, 8);
  CopyText(out, 67, 80, in, 48, 80);
  CopyText(out, 148, 12, in, 129, 25);
  CopyBytes(out, 161, in, 155, 1);
  return out;
}

std::string ExpectedUser3(std::string_view in) {
  std::string out(kUserSize, '\0');
  CopyText(out, 0, 6, in, 0, 6);
  CopyText(out, 7, 33, in, 7, 33);
  CopyBytes(out, 41, in, 41, 1);
  out[42] = 1;
  out[43] = '1';
  CopyText(out, 46, 25, in, 42, 6);
  CopyBytes(out, 72, in, 49, 4);
  CopyText(out, 76, 5, in, 53, 5);
  CopyText(out, 82, 8, in, 59, 8);
  CopyBytes(out, 91, in, 68, 5);
  return out;
}

// The first 96 bytes keep their offsets, yet this is no plain copy: the bytes behind each text
// become zero. The added field at 96 is a text of one blank.
std::string ExpectedUserZip(std::string_view in) {
  std::string out(kUserZipSize, '\0');
  CopyText(out, 0, 6, in, 0, 6);
  CopyText(out, 7, 33, in, 7, 33);
  CopyBytes(out, 41, in, 41, 1);
  CopyText(out, 42, 3, in, 42, 3);
  CopyText(out, 46, 25, in, 46, 25);
  CopyBytes(out, 72, in, 72, 4);
  CopyText(out, 76, 5, in, 76, 5);
  CopyText(out, 82, 8, in, 82, 8);
  CopyBytes(out, 91, in, 91, 5);
  out[96] = 1;
  out[97] = ' ';
  return out;
}

namespace {

// A rest shorter than a record is dropped: 400 bytes in records of 162 give two, and the last 76
// are ignored. `convert` may return another size, or nothing to leave the record out.
template <typename Convert>
std::string EachRecord(std::string_view file, std::size_t size, Convert convert) {
  std::string out;
  for (std::size_t at = 0; at + size <= file.size(); at += size) out += convert(file.substr(at, size));
  return out;
}

// The number rule on a text without blanks: a sign, then decimal digits or "$"
// and hex digits, all in 32 bits.
std::optional<std::int32_t> Number(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  // Text that is empty or has only a sign or a "$" is no number.
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
    // The check after each digit keeps the 64-bit value from overflowing on long input. The
    // negative limit is one higher, so "-2147483648" passes and "2147483648" does not; "$FFFFFFFF"
    // is refused, not read as -1.
    if (value > (negative ? 2147483648ll : 2147483647ll)) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

std::string ExpectedMsgdateFile(std::string_view file, std::string_view suffix) {
  return EachRecord(file, kMsgSize, [&](std::string_view r) { return ExpectedDated(r, suffix); });
}
std::string ExpectedConv3MsgFile(std::string_view file) { return EachRecord(file, kMsg280Size, ExpectedMsg3); }
std::string ExpectedConv3UserFile(std::string_view file) { return EachRecord(file, kUser280Size, ExpectedUser3); }
std::string ExpectedUserzipFile(std::string_view file) { return EachRecord(file, kUserSize, ExpectedUserZip); }

// Only the first 6 characters count, and blanks are removed before the parse. "12345 SP" gives
// "12345", but "1234 SP" gives "1234S", which is no number and so becomes 0.
std::int32_t WantedNumber(std::string_view entry) {
  const std::size_t length = std::min<std::size_t>(At(entry, 0), 80);
  std::string text;
  for (std::size_t i = 0; i < std::min<std::size_t>(length, 6); ++i)
    if (entry[1 + i] != ' ') text.push_back(entry[1 + i]);
  return Number(text).value_or(0);
}

std::string ExpectedQueue(std::string_view queue, std::string_view headers) {
  std::unordered_map<std::int32_t, std::size_t> positions;
  for (std::size_t at = 0; at + kMsg280Size <= headers.size(); at += kMsg280Size) {
    // The bytes are widened to 32 unsigned bits first, as a shift by 24 in a signed int could
    // reach the sign bit.
    const auto v = static_cast<std::uint32_t>(At(headers, at)) | static_cast<std::uint32_t>(At(headers, at + 1)) << 8 |
                   static_cast<std::uint32_t>(At(headers, at + 2)) << 16 |
                   static_cast<std::uint32_t>(At(headers, at + 3)) << 24;
    // emplace keeps the first entry, so of several headers with the same number the earliest
    // counts.
    positions.emplace(static_cast<std::int32_t>(v), at / kMsg280Size);
  }
  return EachRecord(queue, kFwd250Size, [&](std::string_view entry) {
    const auto it = positions.find(WantedNumber(entry));
    // An entry without a header adds nothing, so the converted queue can have fewer records than
    // the old one.
    if (it == positions.end()) return std::string();
    const std::size_t position = it->second;
    const std::string_view header = headers.substr(position * kMsg280Size, kMsg280Size);
    std::string out(kFwdSize, '\0');
    // The entry stores the header's index from 0, not its message number: with numbers 1000, 1002,
    // 1004 the entry for the third gets 2.
    PutLong(out, 0, static_cast<std::int32_t>(position));
    // A length byte of 0 gives an empty type, which takes the second branch like "B" and "T"; only
    // "P" and a blank carry the addressee over.
    const std::string type(header.substr(5, std::min<std::size_t>(At(header, 4), 1)));
    if (type == "P" || type == " ") {
      CopyText(out, 4, 6, header, 12, 6);
    } else {
      out[4] = 1;
      out[5] = ' ';
    }
    return out;
  });
}

// 2026 gives "26", and a year of one or two digits gives nothing. The result never exceeds 4
// characters, which ExpectedDated always has room for.
std::string YearSuffixOf(int year) {
  const std::string text = std::to_string(year);
  return text.size() > 2 ? text.substr(2, 4) : std::string();
}

void Digest::Word(std::uint64_t word) {
  // The result depends on the order of the words. Multiplying carries changes only towards the
  // high bits, so the shift in the next line brings them back down.
  hash_ = (hash_ ^ word) * 0x9E3779B97F4A7C15ull;
  hash_ ^= hash_ >> 29;
}

// The digest does not depend on how the data is split, so DigestOf and DigestOfFile agree. After 5
// bytes, a call with 11 first fills the word with 3 and then takes the other 8 whole. Between
// calls fewer than 8 bytes are pending.
void Digest::Add(std::string_view bytes) {
  length_ += bytes.size();
  while (pending_size_ > 0 && pending_size_ < 8 && !bytes.empty()) {
    pending_[pending_size_++] = static_cast<unsigned char>(bytes.front());
    bytes.remove_prefix(1);
  }
  if (pending_size_ == 8) {
    std::uint64_t word;
    std::memcpy(&word, pending_, 8);
    Word(word);
    pending_size_ = 0;
  }
  while (bytes.size() >= 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data(), 8);
    Word(word);
    bytes.remove_prefix(8);
  }
  // Either no bytes are left here or nothing is pending and at most 7 remain, so the buffer cannot
  // overflow.
  for (const char c : bytes) pending_[pending_size_++] = static_cast<unsigned char>(c);
}

std::string Digest::Text() const {
  // The pending bytes are mixed into a copy, so more data can be added after a call.
  std::uint64_t hash = hash_;
  for (std::size_t i = 0; i < pending_size_; ++i) hash = (hash ^ pending_[i]) * 1099511628211ull;
  char text[48];
  std::snprintf(text, sizeof text, "%016llx-%llu", static_cast<unsigned long long>(hash),
                static_cast<unsigned long long>(length_));
  return text;
}

// Empty content still gives a text, with length 0, so an empty file differs from an absent one.
std::string DigestOf(std::string_view bytes) {
  Digest d;
  d.Add(bytes);
  return d.Text();
}

std::string DigestOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  Digest d;
  std::string buffer(1 << 20, '\0');
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and fails the stream, so its bytes are added before the
    // loop tests it.
    d.Add(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  return d.Text();
}

}  // namespace bbs::reliability
