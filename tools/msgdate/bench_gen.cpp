// Writes a message header file of N records for timing msgdate: one date in
// three is short, so the run changes a third of the records.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "datafiles/msgrec.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: msgdate_bench_gen FILE RECORDS\n");
    return 2;
  }
  // Text that is not a number counts as 0, and a count of 0 or less leaves an empty file.
  const long records = std::atol(argv[2]);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  // The fixed seed gives the same lengths on every run, so timings compare equal input.
  std::mt19937 random(1);
  bbs::MSGREC record;
  record.MSGTYPE.Assign("P");
  record.MSGSTATUS.Assign("N");
  record.MSGTO.Assign("ALL");
  record.MSGBBS.Assign("DB0XYZ.#BAY.DEU.EU");
  record.MSGFROM.Assign("DL1ABC");
  record.MSGTIME.Assign("12:00");
  record.MSGTITLE.Assign("Generated header");
  std::vector<std::uint8_t> block;
  block.reserve(4096 * bbs::MSGREC::kSize);
  bbs::MSGREC::Image image;
  for (long i = 0; i < records; ++i) {
    record.MSGNUM = static_cast<std::int32_t>(i + 1);
    record.MSGLONG = static_cast<std::int32_t>(random() % 20000);
    // Indexes 0, 3, 6 and 9 get the short date, so 10 records hold 4 of them.
    record.MSGDATE.Assign(i % 3 == 0 ? "1.1" : "01.01.90");
    record.Encode(image.data());
    block.insert(block.end(), image.begin(), image.end());
    // The second test writes out the last, partly filled block: 5000 records go out as 4096 and
    // then 904.
    if (block.size() >= 4096 * bbs::MSGREC::kSize || i + 1 == records) {
      if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
        std::perror(argv[1]);
        return 1;
      }
      block.clear();
    }
  }
  // Closing flushes what stdio still buffers, so a write error may show only here.
  return std::fclose(out) == 0 ? 0 : 1;
}
