// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The guard measured on a second, differently made kind of data: the files
// that the real bbsgen writes to look like a station's (callsigns, routes,
// dates, titles of words, bytes behind values left from earlier records),
// cut to every record count from 0 to 2,000, and what the suite's conversions
// make of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "datafiles/fwdrec.h"
#include "datafiles/layout_guess.h"
#include "datafiles/layout_measure_test_support.h"
#include "datafiles/msgconv.h"
#include "datafiles/msgrec.h"
#include "datafiles/userrec.h"

namespace bbs {
namespace {

using testing::Guard;
using testing::RunProcess;
using testing::Source;
using testing::TempDir;

constexpr std::uint64_t kRecords = 2000;
// Drawn once, after the guard was designed; BBS_MEASURE_SEED tries another.
constexpr const char* kSeed = "2864148593";

std::string Seed() {
  const char* text = std::getenv("BBS_MEASURE_SEED");
  return text ? text : kSeed;
}

// A whole file of records; a file of n of them is its first n (and a partial
// tail the first bytes of the next).
Source Prefixes(std::string name, const Layout& layout, std::string bytes) {
  const std::uint64_t records = bytes.size() / layout.record_size;
  auto data = std::make_shared<const std::string>(std::move(bytes));
  return {std::move(name), &layout,
          [data, size = layout.record_size](std::uint64_t, std::uint64_t i, std::uint8_t* p) {
            std::memcpy(p, data->data() + i * size, size);
          },
          records};
}

// Every record of `from` carried through `convert` into records of `to`.
template <class Convert>
std::string ConvertAll(const std::string& from, std::size_t from_size, std::size_t to_size, Convert convert) {
  std::string out(from.size() / from_size * to_size, '\0');
  for (std::size_t i = 0; i < from.size() / from_size; ++i)
    convert(reinterpret_cast<const std::uint8_t*>(from.data() + i * from_size),
            reinterpret_cast<std::uint8_t*>(out.data() + i * to_size));
  return out;
}

// The forward entries that the conversion of a 2.50 queue gives: each entry
// whose message number has a header becomes its position and addressee.
std::string ConvertQueue(const std::string& queue, const std::string& headers) {
  std::vector<std::int32_t> numbers;
  for (std::size_t i = 0; i + MSGREC280::kSize <= headers.size(); i += MSGREC280::kSize)
    numbers.push_back(MSGREC280::NumberOf(reinterpret_cast<const std::uint8_t*>(headers.data() + i)));
  std::string out;
  for (std::size_t i = 0; i + FWDREC250::kSize <= queue.size(); i += FWDREC250::kSize) {
    FWDREC250 line;
    line.FWDLINE.Decode(reinterpret_cast<const std::uint8_t*>(queue.data() + i));
    std::string digits;
    for (char c : line.FWDLINE.value().substr(0, 6))
      if (c != ' ') digits.push_back(c);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto at = std::lower_bound(numbers.begin(), numbers.end(), std::stoi(digits));
    if (at == numbers.end() || *at != std::stoi(digits)) continue;
    MSGREC280 h;
    h.Decode(reinterpret_cast<const std::uint8_t*>(headers.data() + (at - numbers.begin()) * MSGREC280::kSize));
    FWDREC e;
    e.FWDINDEX = static_cast<std::int32_t>(at - numbers.begin());
    e.FWDTO.Assign(h.MSGTYPE == "P" || h.MSGTYPE == " " ? h.MSGTO.value() : " ");
    FWDREC::Image image{};
    e.Encode(image.data());
    out.append(image.begin(), image.end());
  }
  return out;
}

TEST(LayoutMeasureE2e, StationLikeFilesOfEveryCount) {
  const std::string count = std::to_string(kRecords);
  TempDir old_bbs, new_bbs, zip_bbs;
  for (const auto& [dir, kinds] : std::vector<std::pair<const TempDir*, std::vector<std::string>>>{
           {&old_bbs, {"msg280=" + count, "user280=" + count, "fwd=" + count}},
           {&new_bbs, {"msg=" + count, "user=" + count}},
           {&zip_bbs, {"userzip=" + count}}}) {
    std::vector<std::string> args = {"--seed", Seed(), "--queues", "1"};
    args.insert(args.end(), kinds.begin(), kinds.end());
    const auto r = RunProcess(BBSGEN_BIN, args, dir->path());
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
  }
  std::string queue;
  for (const std::string& name : old_bbs.Names())
    if (name != "bbs.msg" && name != "user.fil" && name != "DEST.FWD" && name != "BBS.FWD") queue = old_bbs.Read(name);
  const std::string msg280 = old_bbs.Read("bbs.msg");
  const std::string user280 = old_bbs.Read("user.fil");
  const std::string msg = new_bbs.Read("bbs.msg");
  const std::string user = new_bbs.Read("user.fil");
  const std::string userzip = zip_bbs.Read("user.fil");
  ASSERT_EQ(msg280.size(), kRecords * MSGREC280::kSize);
  ASSERT_EQ(queue.size(), kRecords * FWDREC250::kSize);
  ASSERT_EQ(userzip.size(), kRecords * USER_REC::kSize);

  using namespace layouts;
  const auto conv_msg = ConvertAll(msg280, MSGREC280::kSize, MSGREC::kSize,
                                   [](const std::uint8_t* a, std::uint8_t* b) { CONVMSG280(a, b); });
  const auto conv_user = ConvertAll(user280, USERREC280::kSize, USERREC::kSize,
                                    [](const std::uint8_t* a, std::uint8_t* b) { CONVUSER280(a, b); });
  const auto iso_conv = ConvertAll(conv_user, USERREC::kSize, USER_REC::kSize,
                                   [](const std::uint8_t* a, std::uint8_t* b) { ISO(a, b); });
  const auto iso_user = ConvertAll(user, USERREC::kSize, USER_REC::kSize,
                                   [](const std::uint8_t* a, std::uint8_t* b) { ISO(a, b); });
  const auto entries = ConvertQueue(queue, msg280);
  ASSERT_GT(entries.size(), kRecords / 2 * FWDREC::kSize);

  const std::vector<Guard> guards = {
      {"msgdate", &kMSGREC,
       {Prefixes("bbsgen MSGREC", kMSGREC, msg), Prefixes("MSGREC by CONVMSG280", kMSGREC, conv_msg)},
       {Prefixes("bbsgen MSGREC280", kMSGREC280, msg280)}},
      {"conv3, fwdconv", &kMSGREC280,
       {Prefixes("bbsgen MSGREC280", kMSGREC280, msg280)},
       {Prefixes("MSGREC by CONVMSG280", kMSGREC, conv_msg), Prefixes("bbsgen MSGREC", kMSGREC, msg)}},
      {"conv3", &kUSERREC280,
       {Prefixes("bbsgen USERREC280", kUSERREC280, user280)},
       {Prefixes("USERREC by CONVUSER280", kUSERREC, conv_user),
        Prefixes("USER_REC by CONVUSER280 and ISO", kUSER_REC, iso_conv), Prefixes("bbsgen USERREC", kUSERREC, user),
        Prefixes("bbsgen USER_REC", kUSER_REC, userzip)}},
      {"userzip", &kUSERREC,
       {Prefixes("bbsgen USERREC", kUSERREC, user), Prefixes("USERREC by CONVUSER280", kUSERREC, conv_user)},
       {Prefixes("USER_REC by ISO", kUSER_REC, iso_user), Prefixes("bbsgen USER_REC", kUSER_REC, userzip),
        Prefixes("bbsgen USERREC280", kUSERREC280, user280)}},
      {"fwdconv", &kFWDREC250,
       {Prefixes("bbsgen FWDREC250", kFWDREC250, queue)},
       {Prefixes("FWDREC by the conversion", kFWDREC, entries)}},
  };
  const testing::Totals t = testing::MeasureAll("bbsgen's station-like files", std::strtoull(Seed().c_str(), nullptr, 0), guards);
  EXPECT_EQ(t.valid.errors + t.refuse.errors, 0u);
  EXPECT_GT(t.valid.files, 7u * kRecords);
  EXPECT_EQ(t.valid.refused, 0u) << t.valid.first_wrong;
  EXPECT_GT(t.refuse.files, 12u * (kRecords / 2));
  // A file of two or three records of another layout may read too much alike
  // to tell; the converter then runs, as it always did.
  EXPECT_LE(t.refuse.wrong * 1000, t.refuse.files) << t.refuse.first_wrong;
}

}  // namespace
}  // namespace bbs
