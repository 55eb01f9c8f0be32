// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// bbsgen: writes sample BBS data of any size in every layout, for timing the
// tools (bench/run.sh) and for trying them on files that look like a real
// station's. The same arguments always give the same bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/system_platform.h"
#include "common/record_file.h"
#include "common/splitmix.h"
#include "datafiles/fwdrec.h"
#include "datafiles/msgrec.h"
#include "datafiles/userrec.h"

namespace {

// Turns KIND=COUNT arguments into files of pseudo-random BBS records, area directories and a few
// fixed texts. main reads the whole command line first, refuses kinds that share an output,
// creates the directory and then runs one Write function per kind in the given order. Each of
// these seeds its own Random through Mix, so its content doesn't change with the other kinds in
// the run, except that fwd= may take its header count from them. Headers and queues meet in
// Numbering, which computes a message number from seed and position, so bbs.msg is not read back.
constexpr const char* kUsage =
    "usage: bbsgen [options] KIND=COUNT...\n"
    "Writes sample BBS data into a directory; the same arguments give the same bytes.\n"
    "kinds:\n"
    "  msg=N       bbs.msg, 3.xx layout (MSGREC, 162 bytes a header)\n"
    "  msg280=N    bbs.msg, 2.80 layout (MSGREC280, 156 bytes a header)\n"
    "  user280=N   user.fil, 2.80 layout (USERREC280, 73 bytes a user)\n"
    "  user=N      user.fil, 3.xx layout (USERREC, 96 bytes a user)\n"
    "  userzip=N   user.fil, ZIP layout (USER_REC, 109 bytes a user)\n"
    "  fwd=N       forward queues *.FWD (FWDREC250, 81 bytes an entry), N entries in all,\n"
    "              naming messages of the header numbering, most of them present;\n"
    "              beside them DEST.FWD and BBS.FWD, which the converter leaves alone\n"
    "  area=N      file areas ascii/ and bin/ with N listed entries in all, and DIRQRY.IN\n"
    "options:\n"
    "  --dir DIR      output directory (created if missing; default .)\n"
    "  --seed N       varies every value (default 1)\n"
    "  --headers N    header count that fwd= names numbers of (default: the msg/msg280 count)\n"
    "  --queues N     number of forward queue files (default 10)\n"
    "  --areas 1|2    ascii/ alone, or ascii/ and bin/ (default 2)\n"
    "  --subdirs N    subdirectories in each area's top directory (default 50)";

// The generator, with a pick from a list of values.
class Random : public bbs::SplitMix64 {
 public:
  using SplitMix64::SplitMix64;
  // N comes from the array, so a list can grow without touching callers, but its new length
  // changes the values picked for a given seed.
  template <std::size_t N>
  std::string_view Pick(const std::array<std::string_view, N>& list) {
    return list[Below(static_cast<std::uint32_t>(N))];
  }
};

// A pure function of its two arguments: a fresh generator is seeded and its first output taken.
// The multiplication wraps modulo 2^64, which is well defined for unsigned values. Callers use it
// both to start a separate sequence per kind and to hash a group number.
std::uint64_t Mix(std::uint64_t seed, std::uint64_t stream) { return Random(seed * 0x2545F4914F6CDD1Dull + stream).Next(); }

constexpr std::array<std::string_view, 16> kPrefixes = {"DL", "DK", "DB", "DF", "DH", "DJ", "DO", "OE",
                                                        "PA", "ON", "SM", "OK", "SP", "EA", "OZ", "LA"};
constexpr std::array<std::string_view, 12> kRegions = {"#BAY", "#NRW", "#HES", "#BW", "#SAX", "#NDS",
                                                       "#W",   "#OOE", "#ZH",  "#NH", "#BRU", "#STH"};
// Repeats act as weights: DEU fills three of ten places, so it is picked about three times in ten.
constexpr std::array<std::string_view, 10> kCountries = {"DEU", "DEU", "DEU", "AUT", "CHE",
                                                         "NLD", "BEL", "SWE", "CZE", "POL"};
constexpr std::array<std::string_view, 12> kBulletinTo = {"ALL",  "SALE", "WX",   "DX",   "AMSAT", "PACKET",
                                                          "TCPIP", "ARDF", "HELP", "KEPS", "CONTST", "LINUX"};
constexpr std::array<std::string_view, 8> kDistribution = {"EU", "WW", "DL", "OE", "HB9", "DEU", "BAY", "LOCAL"};
constexpr std::array<std::string_view, 24> kWords = {
    "Antenna", "for",    "sale",  "TNC2",   "firmware", "new",   "update", "Re:",
    "meeting", "relay",  "link",  "down",   "QSL",      "via",   "bureau", "contest",
    "results", "2m",     "70cm",  "beacon", "solar",    "flux",  "weekly", "news"};
constexpr std::array<std::string_view, 16> kNames = {"Hans",  "Peter", "Klaus", "Maria",  "Juergen", "Anna",
                                                     "Wolfgang", "Ute", "Dieter", "Sabine", "Stefan", "Eva",
                                                     "Bernd", "Karin", "Thomas", "Gerhard"};
constexpr std::array<std::string_view, 10> kExtensions = {"TXT", "ZIP", "LZH", "ARC", "EXE",
                                                          "DOC", "BIN", "GIF", "ARJ", "COM"};
constexpr std::array<std::string_view, 12> kStems = {"PKT", "TNC", "ANT", "SAT", "WX", "DX",
                                                     "QSL", "BBS", "LOG", "FW", "HAM", "RIG"};
constexpr std::array<std::string_view, 20> kSubdirs = {"HAMRADIO", "PACKET", "TNC",    "SATELLIT", "ANTENNA",
                                                       "CONTEST",  "DXPED",  "SOFTWARE", "DOCS",   "MAPS",
                                                       "WEATHER",  "KEPLER", "QSL",    "MODES",    "BAYCOM",
                                                       "TCPIP",    "FIRMWARE", "NEWS", "LOGBOOK",  "UTIL"};

// Pads on the left but never cuts: 7 at width 2 gives "07", while 123 at width 2 stays "123".
// Callers that need a fixed width must keep the value in range.
std::string Number(std::uint64_t value, int width, char fill = '0') {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), fill);
  return text;
}

// A callsign: two-letter prefix, a digit, two or three letters.
std::string Callsign(Random& r) {
  std::string call(r.Pick(kPrefixes));
  call.push_back(static_cast<char>('0' + r.Below(10)));
  // Three letters make a call of six characters, two make one of five.
  const int letters = r.Percent(70) ? 3 : 2;
  for (int i = 0; i < letters; ++i) call.push_back(static_cast<char>('A' + r.Below(26)));
  return call;
}

// The i-th user's callsign, different for every i below 16 * 10 * 26^3.
std::string UserCallsign(std::uint64_t i) {
  // One digit covers 17576 suffixes and one prefix covers ten digits. So i = 0 gives DL0AAA, i =
  // 17576 gives DL1AAA and i = 175760 gives DK0AAA. No random value is drawn, so the calls are the
  // same for every seed.
  constexpr std::uint64_t kSuffixes = 26 * 26 * 26;
  const std::uint64_t suffix = (i * 7919) % kSuffixes;  // 7919 is prime to 26^3: a permutation
  std::string call(kPrefixes[(i / (kSuffixes * 10)) % kPrefixes.size()]);
  call.push_back(static_cast<char>('0' + (i / kSuffixes) % 10));
  // The suffix is split into three base-26 digits. For i = 1 it is 7919, which gives 11, 18 and
  // 15, thus DL0LSP.
  call.push_back(static_cast<char>('A' + suffix / 676));
  call.push_back(static_cast<char>('A' + suffix / 26 % 26));
  call.push_back(static_cast<char>('A' + suffix % 26));
  return call;
}

// The result has six characters on both paths, prefix, digit and three letters. The 2.80 header's
// route, the 12-character bulletin ID and the queue file names all count on that length.
std::string BbsCall(Random& r) {
  std::string call = "DB0";
  if (r.Percent(30)) call = std::string(r.Pick(kPrefixes)) + static_cast<char>('0' + r.Below(10));
  for (int i = 0; i < 3; ++i) call.push_back(static_cast<char>('A' + r.Below(26)));
  return call;
}

// At most 18 characters, as in DB0ABC.#BAY.DEU.EU. Region and country are picked independently, so
// a pair need not match geographically.
std::string Hierarchical(Random& r) {
  std::string route = BbsCall(r);
  route.append(".").append(r.Pick(kRegions)).append(".").append(r.Pick(kCountries)).append(".EU");
  return route;
}

std::string Time(Random& r) { return Number(r.Below(24), 2) + ":" + Number(r.Below(60), 2); }

// "DD.MM.YY"; one in three in the short form of old BBS versions ("D.M." up to
// 4 characters), which msgdate lengthens.
std::string Date(Random& r, bool short_forms) {
  // Stopping at day 28 keeps the date valid in every month without a table of month lengths.
  const std::uint32_t day = 1 + r.Below(28), month = 1 + r.Below(12);
  if (short_forms && r.Below(3) == 0) {
    std::string d = std::to_string(day) + "." + std::to_string(month);
    // 3.7 has three characters and becomes "3.7."; 13.7 and 3.12 already have four and get no
    // closing dot.
    if (d.size() < 4) d.push_back('.');
    return d;
  }
  // The year runs from 88 to 99, so it has two digits already and substr removes nothing.
  return Number(day, 2) + "." + Number(month, 2) + "." + Number(88 + r.Below(12), 2).substr(0, 2);
}

std::string Title(Random& r) {
  std::string title;
  // Two to ten words, repeats allowed. Ten words of eight letters with nine blanks come to 89
  // characters, so this function sets no limit that matches the title field.
  const std::uint32_t words = 2 + r.Below(9);
  for (std::uint32_t i = 0; i < words; ++i) {
    if (i) title.push_back(' ');
    title.append(r.Pick(kWords));
  }
  return title;
}

// Message numbers: strictly ascending with irregular gaps (killed messages),
// computed for any position so the forward queues can name them.
// number(i) = 1 + i + 2g + h(g) % 3 - h(0) % 3 for the group g = i / 25: within
// a group the numbers run on by one, between groups 0 to 4 numbers are missing.
class Numbering {
 public:
  explicit Numbering(std::uint64_t seed) : seed_(seed) {}
  // Position 0 always gives 1, because both hash terms cancel in group 0. Position 24 gives 25,
  // and position 25 gives 28 plus a difference of -2 to 2, thus 26 to 30. From group 1 on, 2g is
  // at least 2 and outweighs the subtraction, so the unsigned sum can't wrap below zero.
  std::int64_t At(std::uint64_t i) const {
    const std::uint64_t g = i / kGroup;
    return static_cast<std::int64_t>(1 + i + 2 * g + Mix(seed_, g) % 3 - Mix(seed_, 0) % 3);
  }
  // The first position whose number is at least `number` (or `count`).
  std::uint64_t LowerBound(std::int64_t number, std::uint64_t count) const {
    // Binary search, valid because At strictly ascends. If 25 is followed by 28, asking for 26
    // returns position 25, whose number is 28; callers must compare the number themselves to learn
    // whether it exists. A count of 0 returns 0.
    std::uint64_t low = 0, high = count;
    while (low < high) {
      const std::uint64_t mid = low + (high - low) / 2;
      if (At(mid) < number) low = mid + 1; else high = mid;
    }
    return low;
  }

 private:
  // Each group adds two missing numbers on average, so numbers run about 8 percent ahead of
  // positions. Changing this moves all later numbers and the upper bound the test expects.
  static constexpr std::uint64_t kGroup = 25;
  std::uint64_t seed_;
};

struct Options {
  std::string dir = ".";
  std::uint64_t seed = 1;
  // -1 means not given, which differs from 0, a valid count of no headers. main fills it from msg=
  // or msg280= if the option is absent.
  std::int64_t headers = -1;
  std::uint64_t queues = 10;
  std::uint64_t areas = 2;
  std::uint64_t subdirs = 50;
};

// Being noreturn lets callers go on without a return value after a failed check. std::exit doesn't
// unwind the stack, so a Writer still open in a caller is not destroyed, and files written so far
// are left in place.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bbsgen: %s\n", what.c_str());
  std::exit(1);
}

void Check(int code, const std::string& what) {
  if (code != 0) Fail(what + ": DOS error " + std::to_string(code));
}

// An empty directory yields the bare name, thus the current directory, and an existing trailing
// slash isn't doubled.
std::string Join(const std::string& dir, std::string_view name) {
  return dir.empty() || dir.back() == '/' ? dir + std::string(name) : dir + "/" + std::string(name);
}

// Record files go through the platform layer, as the tools read them.
class Writer {
 public:
  Writer(const std::string& path, std::size_t record_size) : file_(record_size, 1 << 20), path_(path) {
    Check(file_.Create(*fs_, path), "cannot create " + path);
  }
  // No length is passed, so the image must hold a whole record of the size given to the
  // constructor.
  void Put(const std::uint8_t* image) { Check(file_.Write(image), "cannot write " + path_); }
  // Must follow the last Put: an error that shows up only on closing is reported here and nowhere
  // else in this class.
  void Close() {
    Check(file_.Close(), "cannot close " + path_);
  }

 private:
  // Declared before file_ so that it is built first and destroyed last; file_ is created on this
  // file system.
  std::unique_ptr<bbs::FileSystem> fs_ = bbs::NewSystemFileSystem();
  bbs::RecordFile file_;
  std::string path_;
};

// The values of one header, for either layout. Strings are assigned into one
// record that lives for the whole run, so the bytes behind a shorter value are
// left from earlier headers, as the BBS leaves them.
template <typename Rec>
void FillHeader(Random& r, std::int32_t number, bool wide_bbs, Rec* h) {
  h->MSGNUM = number;
  const std::uint32_t kind = r.Below(100);
  const bool personal = kind < 35;
  // One draw decides the type: 0 to 34 is P, 35 to 94 is B, 95 to 97 is T, and 98 and 99 leave a
  // blank.
  h->MSGTYPE.Assign(personal ? "P" : kind < 95 ? "B" : kind < 98 ? "T" : " ");
  // The draws are nested, so for non-personal messages K takes 10 percent and F and $ share the
  // remaining 90 evenly, 45 each.
  h->MSGSTATUS.Assign(personal ? (r.Percent(60) ? "Y" : "N") : (r.Percent(10) ? "K" : r.Percent(50) ? "F" : "$"));
  h->MSGLONG = static_cast<std::int32_t>(200 + r.Below(20000));
  h->MSGTO.Assign(personal ? Callsign(r) : std::string(r.Pick(kBulletinTo)));
  // The narrow layout gets a bare six-character call for personal mail, the wide one a full
  // hierarchical route. Distribution names are short enough for both.
  if (wide_bbs)
    h->MSGBBS.Assign(personal ? Hierarchical(r) : std::string(r.Pick(kDistribution)));
  else
    h->MSGBBS.Assign(personal ? BbsCall(r) : std::string(r.Pick(kDistribution)));
  h->MSGFROM.Assign(Callsign(r));
  h->MSGTIME.Assign(Time(r));
  h->MSGDATE.Assign(Date(r, true));
  h->MSGTITLE.Assign(Title(r));
  // A bulletin ID: number and origin, at most 12 characters.
  h->MSGTAG.Assign(personal && r.Percent(50) ? std::string() : Number(number % 1000000, 6) + BbsCall(r));
  h->MSGBYTE = static_cast<std::uint8_t>(r.Percent(90) ? 0 : 1 + r.Below(8));
}

void WriteHeaders(const Options& o, std::uint64_t count, bool layout3) {
  // Separate streams give the two layouts different contents, but Numbering takes the plain seed,
  // so both carry the same message numbers, and WriteQueues can recompute them.
  Random r(Mix(o.seed, layout3 ? 1 : 2));
  const Numbering numbers(o.seed);
  const std::string path = Join(o.dir, "bbs.msg");
  Writer out(path, layout3 ? bbs::MSGREC::kSize : bbs::MSGREC280::kSize);
  bbs::MSGREC h3;
  bbs::MSGREC280 h280;
  // Sized for the larger layout, 162 bytes, so the 156-byte record fits too.
  std::array<std::uint8_t, bbs::MSGREC::kSize> image{};
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::int64_t n = numbers.At(i);
    // Checked before the narrowing casts below. Gaps use up numbers as well, so this stops the run
    // somewhat short of 2^31 headers.
    if (n > INT32_MAX) Fail("more headers than 32-bit message numbers");
    if (layout3) {
      FillHeader(r, static_cast<std::int32_t>(n), true, &h3);
      h3.Encode(image.data());
    } else {
      FillHeader(r, static_cast<std::int32_t>(n), false, &h280);
      h280.Encode(image.data());
    }
    out.Put(image.data());
  }
  out.Close();
  // With a count of 0, count - 1 would wrap to the largest position, hence the zeros printed
  // instead.
  std::printf("%s: %llu %s headers, numbers %lld to %lld\n", path.c_str(), static_cast<unsigned long long>(count),
              layout3 ? "MSGREC" : "MSGREC280", count ? static_cast<long long>(numbers.At(0)) : 0LL,
              count ? static_cast<long long>(numbers.At(count - 1)) : 0LL);
}

template <typename Rec>
void FillUser(Random& r, std::uint64_t i, Rec* u) {
  // Taken from the position rather than drawn, since random calls could repeat within one file.
  u->USERCALL.Assign(UserCallsign(i));
  std::string name(r.Pick(kNames));
  if (r.Percent(30)) name.append(" ").append(r.Pick(kNames)).append("son");
  u->USERNAME.Assign(name);
  // The second draw splits the remaining 5 percent, so S and the zero byte each get about 2.5
  // percent.
  u->USERTYPE = static_cast<std::uint8_t>(r.Percent(95) ? 'U' : r.Percent(50) ? 'S' : 0);
  // One in ten gets -1, the others 0 to 1999999.
  u->LISTSTATUS = r.Percent(10) ? -1 : static_cast<std::int32_t>(r.Next() % 2000000);
  u->LASTLOGINT.Assign(Time(r));
  u->LASTLOGIND.Assign(Date(r, false));
  u->USERKIND1 = static_cast<std::uint8_t>(r.Percent(50) ? 'Y' : 'N');
  u->USERKIND2 = static_cast<std::uint8_t>(r.Percent(20) ? 'Y' : 'N');
  u->USERKIND3 = static_cast<std::uint8_t>(r.Below(256));
  u->USERKIND4 = 0;
  u->USERKIND5 = static_cast<std::uint8_t>(r.Percent(5) ? 0xFF : ' ');
}

// The record size doubles as the selector: it chooses the branch, sets the Writer's record length
// and picks the random stream. Callers must pass the kSize of one of the three record types,
// because any value other than the first two lands in the USER_REC branch.
void WriteUsers(const Options& o, std::uint64_t count, std::size_t layout) {
  Random r(Mix(o.seed, 10 + layout));
  const std::string path = Join(o.dir, "user.fil");
  Writer out(path, layout);
  bbs::USERREC280 u280;
  bbs::USERREC u3;
  bbs::USER_REC uzip;
  std::array<std::uint8_t, bbs::USER_REC::kSize> image{};
  for (std::uint64_t i = 0; i < count; ++i) {
    if (layout == bbs::USERREC280::kSize) {
      FillUser(r, i, &u280);
      u280.MYBBS.Assign(BbsCall(r));
      u280.Encode(image.data());
    } else if (layout == bbs::USERREC::kSize) {
      FillUser(r, i, &u3);
      u3.UCOUNT.Assign(std::to_string(1 + r.Below(999)));
      u3.MYBBS.Assign(Hierarchical(r));
      u3.Encode(image.data());
    } else {
      FillUser(r, i, &uzip);
      uzip.UCOUNT.Assign(std::to_string(1 + r.Below(999)));
      uzip.MYBBS.Assign(Hierarchical(r));
      // A missing code is one blank, not an empty string. Otherwise the range 1000 to 99999 is
      // padded to five digits, so the smallest is D-01000.
      uzip.ZIP.Assign(r.Percent(40) ? " " : "D-" + Number(1000 + r.Below(99000), 5));
      uzip.Encode(image.data());
    }
    out.Put(image.data());
  }
  out.Close();
  std::printf("%s: %llu users of %zu bytes\n", path.c_str(), static_cast<unsigned long long>(count), layout);
}

// Binary mode keeps the \r\n in the texts as written on every platform. fclose is part of the
// check because buffered bytes may fail only when they are flushed.
void WriteTextFile(const std::string& path, std::string_view text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
    Fail("cannot write " + path);
}

// The first six characters of an entry hold the number, in the ways a sysop's
// editor and older BBS versions wrote it; the rest is the route.
std::string EntryNumberText(Random& r, std::int64_t number) {
  // Needs a number from 1 to 999999: with more than six digits the padding counts below would
  // wrap. WriteQueues keeps to that range. For 4711 the forms are "  4711", "4711  ", "004711" and
  // "4 711 ", each six characters.
  const std::string digits = std::to_string(number);
  const std::uint32_t form = r.Below(100);
  if (form < 80) return Number(static_cast<std::uint64_t>(number), 6, ' ');
  if (form < 90) return digits + std::string(6 - digits.size(), ' ');
  if (form < 96) return Number(static_cast<std::uint64_t>(number), 6, '0');
  // The inner blank needs a spare place, so a six-digit number falls through and is written plain.
  // Dropping the blanks gives the number back.
  if (digits.size() < 6) return digits.substr(0, 1) + " " + digits.substr(1) + std::string(5 - digits.size(), ' ');
  return digits;
}

void WriteQueues(const Options& o, std::uint64_t entries, std::uint64_t headers) {
  // The shares below divide by the number of queues.
  if (o.queues == 0) Fail("--queues must be at least 1");
  Random r(Mix(o.seed, 20));
  const Numbering numbers(o.seed);
  // LowerBound finds the only position that could hold n; the number is present if that position
  // lies within the headers and matches exactly.
  const auto exists = [&](std::int64_t n) {
    const std::uint64_t i = numbers.LowerBound(n, headers);
    return i < headers && numbers.At(i) == n;
  };
  // Six characters hold at most 999999: only headers up to that number can be named.
  const std::uint64_t nameable = std::min<std::uint64_t>(numbers.LowerBound(1000000, headers), UINT32_MAX);
  // Without headers this is 0, the range below becomes 10, and any number drawn from 1 to 10
  // counts as missing. With a last number of 3240 the range is 3240 + 324 + 10 = 3574.
  const std::int64_t last = headers ? numbers.At(headers - 1) : 0;
  // Missing numbers come from the gaps and from just above the last header.
  const std::int64_t missing_range = std::min<std::int64_t>(999999, last + last / 10 + 10);
  std::vector<std::string> names;
  for (std::uint64_t q = 0; q < o.queues; ++q) {
    std::string name;
    // Redrawn until unused, as a second queue of the same name would replace the first file. A
    // six-character call can't collide with DEST.FWD or BBS.FWD.
    do name = BbsCall(r) + ".FWD";
    while (std::find(names.begin(), names.end(), name) != names.end());
    names.push_back(name);
  }
  std::uint64_t present = 0;
  bbs::FWDREC250 entry;
  std::array<std::uint8_t, bbs::FWDREC250::kSize> image{};
  for (std::uint64_t q = 0; q < o.queues; ++q) {
    // The remainder goes to the first queues, one entry each: 3001 entries in 4 queues make 751,
    // 750, 750 and 750.
    const std::uint64_t share = entries / o.queues + (q < entries % o.queues ? 1 : 0);
    // A queue grows as messages arrive, so its numbers mostly ascend; 0 stands
    // for an entry whose text holds no number.
    std::vector<std::int64_t> wanted;
    wanted.reserve(share);
    for (std::uint64_t e = 0; e < share; ++e) {
      const std::uint32_t kind = r.Below(100);
      std::int64_t number = 0;
      // With nothing to name, these draws fall into the next branch, so entries without headers
      // still get numbers that are missing. Picks may repeat, and one message can then stand in
      // several queues.
      if (kind < 85 && nameable > 0) {
        number = numbers.At(r.Below(static_cast<std::uint32_t>(nameable)));
        ++present;
      } else if (kind < 99) {
        // A killed message: a number in a gap, or above the last header.
        for (int tries = 0; tries < 1000; ++tries) {
          const std::int64_t v = 1 + r.Below(static_cast<std::uint32_t>(missing_range));
          if (!exists(v)) {
            number = v;
            break;
          }
        }
        if (number == 0) number = -1;  // none to be found: a text without a number
      } else {
        number = -1;
      }
      wanted.push_back(number);
    }
    // Entries without a number are -1 here and therefore sort to the front.
    std::sort(wanted.begin(), wanted.end());
    // Swaps positions 0 and 1, 17 and 18, 34 and 35 and so on, leaving the order slightly
    // disturbed. Writing the bound as e + 1 avoids an unsigned underflow on an empty queue.
    for (std::size_t e = 0; e + 1 < wanted.size(); e += 17) std::swap(wanted[e], wanted[e + 1]);
    Writer out(Join(o.dir, names[q]), bbs::FWDREC250::kSize);
    for (const std::int64_t number : wanted) {
      // Looked up as 0, which no header has.
      std::string text = number < 0 ? std::string("  ----") : EntryNumberText(r, number);
      // The number cell is exactly six characters on both paths, so the route starts at the same
      // column in each entry.
      text.append(" ").append(Callsign(r)).append(" @").append(Hierarchical(r));
      entry.FWDLINE.Assign(text);
      entry.Encode(image.data());
      out.Put(image.data());
    }
    out.Close();
  }
  WriteTextFile(Join(o.dir, "DEST.FWD"), "; destinations\r\nDB0AAA DB0BBB DB0CCC\r\n");
  WriteTextFile(Join(o.dir, "BBS.FWD"), "; neighbours\r\nDB0AAA\r\nDB0BBB\r\n");
  std::printf("%s: %llu forward entries in %llu queues, %llu naming present headers (of %llu)\n", o.dir.c_str(),
              static_cast<unsigned long long>(entries), static_cast<unsigned long long>(o.queues),
              static_cast<unsigned long long>(present), static_cast<unsigned long long>(headers));
}

}  // namespace

namespace {

// Fills from the right, so 37 at width 5 gives 00011. Digits beyond the width are dropped, which
// at width 5 makes names repeat after 36^5 = 60466176 values.
std::string Base36(std::uint64_t value, int width) {
  std::string text(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i, value /= 36)
    text[static_cast<std::size_t>(i)] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[value % 36];
  return text;
}

// A directory that already exists is no error, which lets main walk an existing path. Only one
// level is created, so the parent must be there.
void MakeDirectory(const std::string& path) {
  std::error_code e;
  std::filesystem::create_directory(path, e);
  if (e) Fail("cannot create " + path + ": " + e.message());
}

// A file of the given size that takes no room: the listing only sees its size.
void SparseFile(const std::string& path, std::uint64_t size) {
  std::error_code e;
  // The temporary stream creates the file and closes it at the end of this condition, before the
  // resize. Streams report no error code of their own, so one is supplied for the message.
  if (!std::ofstream(path, std::ios::binary | std::ios::trunc)) e = std::make_error_code(std::errc::io_error);
  if (!e) std::filesystem::resize_file(path, size, e);
  if (e) Fail("cannot create " + path + ": " + e.message());
}

// Mostly a few kilobytes, now and then megabytes, rarely over 10 MB (a wider
// cell); never 0, which the listing would take for a directory.
std::uint64_t FileSize(Random& r) {
  // The exponent is 7 to 23, and once in a thousand draws one higher. The mask then gives 1 to
  // 2^bits: at most 128 bytes for 7, 8 MiB for 23 and 16 MiB for 24.
  const std::uint32_t bits = 7 + r.Below(17) + (r.Below(1000) == 0 ? 1 : 0);
  return 1 + (r.Next() & ((std::uint64_t{1} << bits) - 1));
}

// The first 20 names are used whole; later ones keep six letters and add the round, so 20 gives
// HAMRAD01 and 45 gives CONTES02. Names must stay distinct, because MakeDirectory would accept a
// repeat silently and the area would hold too few entries.
std::string SubdirName(std::uint64_t k) {
  const std::string_view base = kSubdirs[k % kSubdirs.size()];
  if (k < kSubdirs.size()) return std::string(base);
  return std::string(base.substr(0, 6)) + Number(k / kSubdirs.size(), 2);
}

void FillDirectory(Random& r, const std::string& dir, std::uint64_t entries, bool nested) {
  for (std::uint64_t i = 0; i < entries; ++i) {
    // The directory replaces a file rather than adding to it, so the entry count is unchanged.
    if (nested && i == 0) {
      MakeDirectory(Join(dir, "OLD"));  // a third level, shown only as a cell
      continue;
    }
    // The position in the name keeps files in one directory distinct whatever stem and extension
    // are drawn. Stems have at most three letters, so the names fit the 8.3 form until the counter
    // repeats.
    const std::string name = std::string(r.Pick(kStems)) + Base36(i, 5) + "." + std::string(r.Pick(kExtensions));
    SparseFile(Join(dir, name), FileSize(r));
  }
}

void WriteAreas(const Options& o, std::uint64_t entries) {
  if (o.areas < 1 || o.areas > 2) Fail("--areas must be 1 or 2");
  Random r(Mix(o.seed, 30));
  constexpr std::array<std::string_view, 2> kAreas = {"ascii", "bin"};
  std::uint64_t made = 0;
  for (std::uint64_t a = 0; a < o.areas; ++a) {
    const std::string top = Join(o.dir, kAreas[a]);
    std::error_code e;
    // Old entries left in the area would add to the requested count, so an existing one is
    // refused, unlike the output directory itself.
    if (std::filesystem::exists(top, e)) Fail(top + " exists already; give an empty directory");
    MakeDirectory(top);
    const std::uint64_t share = entries / o.areas + (a < entries % o.areas ? 1 : 0);
    // Each subdirectory is a listed entry too, so there can't be more of them than the share.
    const std::uint64_t subdirs = std::min(o.subdirs, share);
    // The rest is spread evenly over the top directory and its subdirectories.
    const std::uint64_t rest = share - subdirs;
    // The top directory counts as one more place. A share of 501 with 7 subdirectories leaves 494,
    // thus 61 for each of 8 places.
    const std::uint64_t each = rest / (subdirs + 1);
    for (std::uint64_t s = 0; s < subdirs; ++s) {
      const std::string sub = Join(top, SubdirName(s));
      MakeDirectory(sub);
      // Every eighth subdirectory gets a nested one, provided it has an entry to give up for it.
      FillDirectory(r, sub, each, each > 0 && s % 8 == 7);
    }
    // The top takes its part plus the remainder of the division: 494 - 7 * 61 = 67. With the 7
    // subdirectories and their 427 entries that makes 501.
    FillDirectory(r, top, rest - each * subdirs, false);
    made += share;
  }
  WriteTextFile(Join(o.dir, "DIRQRY.IN"),
                "SP DIRINFO @ DB0BBS < DL1ABC $REQDIR\r\n@DB0XYZ.#BAY.DEU.EU\r\nPlease send the file list\r\n"
                "de DL1ABC\r\n");
  std::printf("%s: %llu listed entries in %llu area(s) of %llu subdirectories, and DIRQRY.IN\n", o.dir.c_str(),
              static_cast<unsigned long long>(made), static_cast<unsigned long long>(o.areas),
              static_cast<unsigned long long>(o.subdirs));
}

bool ParseCount(std::string_view text, std::uint64_t* value) {
  // Eighteen digits stay below 10^18, so neither the sum below nor the later cast to a signed
  // 64-bit count can overflow.
  if (text.empty() || text.size() > 18) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::pair<std::string, std::uint64_t>> kinds;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::puts(kUsage);
      return 0;
    }
    if (arg.starts_with("--")) {
      if (i + 1 >= argc) Fail(std::string(arg) + " needs a value");
      const std::string_view value = argv[++i];
      std::uint64_t n = 0;
      // Handled before the number check because its value is text. Every other option must have a
      // count, which is checked before the option's name is.
      if (arg == "--dir") {
        o.dir = value;
        continue;
      }
      if (!ParseCount(value, &n)) Fail("not a count: " + std::string(value));
      if (arg == "--seed") o.seed = n;
      else if (arg == "--headers") o.headers = static_cast<std::int64_t>(n);
      else if (arg == "--queues") o.queues = n;
      else if (arg == "--areas") o.areas = n;
      else if (arg == "--subdirs") o.subdirs = n;
      else Fail("unknown option " + std::string(arg) + "\n" + kUsage);
      continue;
    }
    const std::size_t eq = arg.find('=');
    std::uint64_t n = 0;
    if (eq == std::string_view::npos || !ParseCount(arg.substr(eq + 1), &n)) Fail("expected KIND=COUNT, got " + std::string(arg) + "\n" + kUsage);
    kinds.emplace_back(std::string(arg.substr(0, eq)), n);
  }
  if (kinds.empty()) Fail(std::string("nothing to write\n") + kUsage);

  // Two kinds that write the same file would leave only the second.
  const std::map<std::string, std::string> file_of = {{"msg", "bbs.msg"},      {"msg280", "bbs.msg"},
                                                      {"user280", "user.fil"}, {"user", "user.fil"},
                                                      {"userzip", "user.fil"}, {"fwd", "*.FWD"},
                                                      {"area", "areas"}};
  std::map<std::string, std::string> written;
  for (const auto& [kind, n] : kinds) {
    const auto f = file_of.find(kind);
    if (f == file_of.end()) Fail("unknown kind " + kind + "\n" + kUsage);
    // emplace leaves an existing entry alone, so the lookup still names the earlier kind. Giving
    // the same kind twice is refused as well.
    if (!written.emplace(f->second, kind).second) Fail(kind + " and " + written[f->second] + " write the same file");
    // Done before anything is written, so fwd= may stand before msg= on the command line. An
    // explicit --headers has priority.
    if ((kind == "msg" || kind == "msg280") && o.headers < 0) o.headers = static_cast<std::int64_t>(n);
  }

  std::string path;
  // Creates each prefix in turn: a/b/c makes a, then a/b, then a/b/c. The first search starts at 1
  // so that a leading slash stays part of the first name.
  for (std::size_t start = 0; start <= o.dir.size();) {
    std::size_t slash = o.dir.find('/', start == 0 ? 1 : start);
    if (slash == std::string::npos) slash = o.dir.size();
    path = o.dir.substr(0, slash);
    if (!path.empty()) MakeDirectory(path);
    start = slash + 1;
  }

  for (const auto& [kind, n] : kinds) {
    if (kind == "msg") WriteHeaders(o, n, true);
    else if (kind == "msg280") WriteHeaders(o, n, false);
    else if (kind == "user280") WriteUsers(o, n, bbs::USERREC280::kSize);
    else if (kind == "user") WriteUsers(o, n, bbs::USERREC::kSize);
    else if (kind == "userzip") WriteUsers(o, n, bbs::USER_REC::kSize);
    else if (kind == "fwd") {
      if (o.headers < 0) Fail("fwd= needs --headers N or msg=/msg280= in the same run");
      WriteQueues(o, n, static_cast<std::uint64_t>(o.headers));
    } else if (kind == "area") WriteAreas(o, n);
  }
  return 0;
}
