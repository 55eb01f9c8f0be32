// Times dirinfo on an area of many entries next to `ls -l` on the same tree.
// Not a test: build the target dirinfo_bench and run it by hand.
//   dirinfo_bench [ENTRIES]   (default 100000)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace {

using bbs::testing::RunProcess;
using bbs::testing::TempDir;

// Sets the size without writing any data, which is enough here because both programs only list
// sizes, and it keeps building a large tree quick.
void MakeFile(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::ftruncate(fd, size) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

// Best of three runs, in seconds.
double Time(const std::string& program, const std::vector<std::string>& args, const TempDir& dir,
            const std::string& request) {
  // Starts above any real time, so the first run replaces it.
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    // dirinfo deletes its request, so each run needs a new one; it is written before the clock
    // starts. For ls the request is empty and none is made.
    if (!request.empty()) dir.Write("DIRQRY.IN", request);
    const auto start = std::chrono::steady_clock::now();
    const auto result = RunProcess(program, args, dir.path());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (result.status != 0) {
      std::fprintf(stderr, "%s failed with status %d\n", program.c_str(), result.status);
      std::exit(1);
    }
    best = std::min(best, took.count());
  }
  return best;
}

void Compare(const char* what, const TempDir& dir, const std::string& area, const char* ls_options) {
  // The empty third argument leaves out the Ascii area, so only the Bin listing is timed. The
  // slash is added because dirinfo joins paths and names as they stand.
  const double dirinfo = Time(DIRINFO_BIN, {"N0CALL", "./", "", area + "/"}, dir, "SP X < DL1ABC\r\n");
  // ls also writes its listing to a file, and the C locale makes it sort by plain bytes. The start
  // of the shell is part of its time.
  const double ls =
      Time("/bin/sh", {"-c", std::string("LC_ALL=C ls ") + ls_options + " " + area + " >ls.out"}, dir, "");
  std::printf("%-44s dirinfo %7.3f s   ls %-4s %7.3f s   reply %zu bytes\n", what, dirinfo, ls_options, ls,
              dir.Read("DIRQRY.OUT").size());
}

}  // namespace

int main(int argc, char** argv) {
  const long entries = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
  {
    TempDir dir;
    ::mkdir((dir.path() / "flat").c_str(), 0755);
    // Sizes run from 1 to 5000000 and are never 0, since dirinfo takes an empty file for a
    // subdirectory.
    for (long i = 0; i < entries; ++i)
      MakeFile((dir.path() / "flat" / ("F" + std::to_string(1000000 + i) + ".ZIP")).string(), 1 + i * 7919 % 5000000);
    Compare((std::to_string(entries) + " files in one directory").c_str(), dir, "flat", "-l");
  }
  {
    TempDir dir;
    ::mkdir((dir.path() / "tree").c_str(), 0755);
    for (long i = 0; i < entries; ++i) {
      const std::string sub = (dir.path() / "tree" / ("D" + std::to_string(1000000 + i))).string();
      ::mkdir(sub.c_str(), 0755);
      // Every tenth directory gets one file, so 100000 directories hold 10000 files and the others
      // are listed empty.
      if (i % 10 == 0) MakeFile(sub + "/README.TXT", 1 + i);
    }
    Compare((std::to_string(entries) + " subdirectories, each listed").c_str(), dir, "tree", "-lR");
  }
  return 0;
}
