#include "tools/msgdate/msgdate.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/errors.h"
#include "common/record_file.h"
#include "datafiles/msgrec.h"

namespace bbs {

namespace {

constexpr Location kModule = 0x0002u << 16;
constexpr Location kBanner = kModule | 1;
constexpr Location kCreateScratch = kModule | 2;
constexpr Location kOpenHeaders = kModule | 3;
constexpr Location kEndTest = kModule | 4;
constexpr Location kReadRecord = kModule | 5;
constexpr Location kWriteRecord = kModule | 6;
constexpr Location kSyncScratch = kModule | 7;
constexpr Location kCloseScratch = kModule | 8;
constexpr Location kCloseHeaders = kModule | 9;
constexpr Location kReplace = kModule | 10;

}  // namespace

ShortString<4> YearSuffix(int year) {
  const std::string text = std::to_string(year);
  return ShortString<4>(std::string_view(text).substr(std::min<std::size_t>(2, text.size())));
}

int RunMsgdate(Platform& platform, const Params&) {
  return RunProgram(*platform.console, [&] {
    Console& console = *platform.console;
    FileSystem& fs = *platform.fs;
    Check(console.ClearScreen(), kBanner);
    Check(console.Write("Conversion of MSG file from v2.50 to v2.80.\r\n"), kBanner);

    const ShortString<4> suffix = YearSuffix(platform.clock->Today().year);

    // The scratch file comes first, so a missing header file leaves it empty.
    RecordFile scratch(MSGREC::kSize);
    Check(scratch.Create(fs, "msg.bak"), kCreateScratch);
    RecordFile headers(MSGREC::kSize);
    Check(headers.Open(fs, "bbs.msg"), kOpenHeaders);

    MSGREC record;
    for (;;) {
      bool at_end = false;
      Check(headers.AtEnd(&at_end), kEndTest);
      if (at_end) break;
      // A run of headers goes from the one buffer straight into the other; it
      // ends where either buffer does.
      std::uint8_t* room = nullptr;
      std::size_t free = 0;
      Check(scratch.PrepareWriteRun(&room, SIZE_MAX, &free), kWriteRecord);
      const std::uint8_t* old_images = nullptr;
      std::size_t count = 0;
      if (const int e = headers.ReadRunInPlace(&old_images, free, &count)) {
        // A partial tail: what was converted so far goes to disk for the sysop to see.
        scratch.Close();
        RaiseRuntimeError(e, kReadRecord);
      }
      std::memcpy(room, old_images, count * MSGREC::kSize);
      for (std::size_t i = 0; i < count; ++i) {
        // Only a short date changes a record; every other one goes out as it came.
        std::uint8_t* image = room + i * MSGREC::kSize;
        if (image[MSGREC::kMSGDATE] < 5) {
          record.Decode(image);
          record.MSGDATE.Append(suffix.value());
          record.Encode(image);
        }
      }
      Check(scratch.CommitWrites(count), kWriteRecord);
    }

    // The new file is durable before it takes the old one's name in one step.
    Check(scratch.Sync(), kSyncScratch);
    Check(scratch.Close(), kCloseScratch);
    Check(headers.Close(), kCloseHeaders);
    Check(fs.Replace("msg.bak", "bbs.msg"), kReplace);
    return 0;
  });
}

}  // namespace bbs
