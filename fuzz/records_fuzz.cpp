// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The record codecs and conversions on images of any bytes: decoding and
// encoding gives every image back byte for byte, and each conversion writes
// what the layout tables say (the reference built byte by byte in reliability/).
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "datafiles/fwdrec.h"
#include "datafiles/msgconv.h"
#include "datafiles/msgrec.h"
#include "datafiles/userrec.h"
#include "fuzz/require.h"
#include "reliability/reference.h"

namespace {

// The input, repeated as needed, from `offset` on: every layout gets bytes.
template <typename Image>
Image Take(std::string_view input, std::size_t offset) {
  Image image{};
  if (input.empty()) return image;
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(input[(offset + i) % input.size()]);
  return image;
}

template <typename Image>
std::string_view View(const Image& image) {
  return std::string_view(reinterpret_cast<const char*>(image.data()), image.size());
}

template <typename Record>
void RoundTrip(const typename Record::Image& image) {
  Record record;
  record.Decode(image.data());
  typename Record::Image out{};
  record.Encode(out.data());
  FUZZ_REQUIRE(out == image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  namespace ref = bbs::reliability;

  const auto msg280 = Take<bbs::MSGREC280::Image>(input, 0);
  const auto msg = Take<bbs::MSGREC::Image>(input, 1);
  const auto user280 = Take<bbs::USERREC280::Image>(input, 2);
  const auto user = Take<bbs::USERREC::Image>(input, 3);
  const auto user_zip = Take<bbs::USER_REC::Image>(input, 4);
  const auto fwd250 = Take<bbs::FWDREC250::Image>(input, 5);
  const auto fwd = Take<bbs::FWDREC::Image>(input, 6);
  RoundTrip<bbs::MSGREC280>(msg280);
  RoundTrip<bbs::MSGREC>(msg);
  RoundTrip<bbs::USERREC280>(user280);
  RoundTrip<bbs::USERREC>(user);
  RoundTrip<bbs::USER_REC>(user_zip);
  RoundTrip<bbs::FWDREC250>(fwd250);
  RoundTrip<bbs::FWDREC>(fwd);

  bbs::MSGREC::Image converted_msg{};
  bbs::CONVMSG280(msg280, converted_msg);
  FUZZ_REQUIRE(View(converted_msg) == ref::ExpectedMsg3(View(msg280)));
  bbs::USERREC::Image converted_user{};
  bbs::CONVUSER280(user280, converted_user);
  FUZZ_REQUIRE(View(converted_user) == ref::ExpectedUser3(View(user280)));
  bbs::USER_REC::Image zipped{};
  bbs::ISO(user, zipped);
  FUZZ_REQUIRE(View(zipped) == ref::ExpectedUserZip(View(user)));
  return 0;
}
