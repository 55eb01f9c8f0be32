// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// Power cuts on a real file system: ext4 on a loop device, shut down without
// flushing its journal at moments spread over a run of each converter, then
// checked by e2fsck and mounted again. Every data file must be whole, old or
// new, and a run that ended with 0 must have its new files on disk. And on an
// ext4 of whole-second time stamps, another program's same-size write at
// moments spread over each run: found in the result, or the run refused.
// Needs root and loop devices; elsewhere it skips and says why.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "common/text.h"
#include "reliability/invariant.h"
#include "reliability/real_runs.h"
#include "reliability/reference.h"

#ifndef FS_IOC_SHUTDOWN
#define FS_IOC_SHUTDOWN _IOR('X', 125, std::uint32_t)
#endif

namespace bbs::reliability {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::ProcessResult;
using testing::RunProcess;
using testing::TempDir;
using testing::WithInput;

constexpr std::uint32_t kNoLogFlush = 2;  // FS_SHUTDOWN_FLAGS_NOLOGFLUSH: the journal's tail is lost

ProcessResult Shell(const std::string& command, const fs::path& dir) {
  return RunProcess("/bin/sh", {"-c", command}, dir);
}

// An ext4 file system in an image file, on a loop device, mounted at
// `mount`; unmounted and detached when it goes.
class LoopFileSystem {
 public:
  // `options` go to mkfs.ext4 ("-I 128": inodes without room for
  // sub-second time stamps).
  explicit LoopFileSystem(const TempDir& top, std::string options = "")
      : top_(top.path()), image_(top / "ext4.img"), mount_(top / "mnt"), options_(std::move(options)) {}
  ~LoopFileSystem() { Detach(); }
  LoopFileSystem(const LoopFileSystem&) = delete;
  LoopFileSystem& operator=(const LoopFileSystem&) = delete;

  // Empty when it is mounted, else why it cannot be.
  std::string Make() {
    if (::geteuid() != 0) return "not root";
    fs::create_directories(mount_);
    const ProcessResult made = Shell("truncate -s 384M ext4.img && mkfs.ext4 -q -F " + options_ + " ext4.img", top_);
    if (made.status != 0) return "mkfs.ext4: " + made.errors;
    return Attach();
  }

  const fs::path& mount() const { return mount_; }

  // The power cut: from here on, nothing more reaches the disk.
  bool Cut() {
    const int fd = ::open(mount_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    std::uint32_t flags = kNoLogFlush;
    const bool done = ::ioctl(fd, FS_IOC_SHUTDOWN, &flags) == 0;
    ::close(fd);
    return done;
  }

  // What a reboot does: the journal replayed, the file system checked, mounted again.
  std::string Reboot() {
    Detach();
    const ProcessResult checked = Shell("e2fsck -fy ext4.img", top_);
    // 0: clean, 1: errors corrected; anything else leaves a damaged file system.
    if (checked.status > 1) return "e2fsck ended with " + std::to_string(checked.status) + ": " + checked.output;
    return Attach();
  }

 private:
  std::string Attach() {
    const ProcessResult attached = Shell("losetup -f --show ext4.img", top_);
    if (attached.status != 0) return "losetup: " + attached.errors;
    device_ = attached.output.substr(0, attached.output.find('\n'));
    const ProcessResult mounted = Shell("mount -t ext4 " + device_ + " mnt", top_);
    if (mounted.status != 0) {
      Detach();
      return "mount: " + mounted.errors;
    }
    mounted_ = true;
    return "";
  }

  void Detach() {
    if (mounted_) Shell("umount mnt", top_);
    mounted_ = false;
    if (!device_.empty()) Shell("losetup -d " + device_, top_);
    device_.clear();
  }

  fs::path top_, image_, mount_;
  std::string options_;
  std::string device_;
  bool mounted_ = false;
};

void CutDuringRuns(const Job& job) {
  TempDir top;
  LoopFileSystem disk(top);
  if (const std::string why = disk.Make(); !why.empty())
    GTEST_SKIP() << "no ext4 on a loop device here (" << why << "); the power-cut test needs root and loop devices";
  const fs::path dir = disk.mount() / "bbs";

  // The usual time of a whole run on this file system.
  Prepare(job, dir, true);
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult first = Child(job.binary, {}, dir, WithInput(job.input)).Result();
  const double whole = SecondsSince(started);
  ASSERT_EQ(first.status, 0) << first.errors;

  // 12 moments over the run, 6 after its file events, 2 after its end: 20 cuts.
  const std::vector<Moment> moments =
      MomentsOf(job, 12, {0, 20e-6, 200e-6, 0.002, 0.02, 0.1}, {0, 0.05});
  int cuts = 0, succeeded = 0, violations = 0;
  std::vector<std::string> examples;
  for (const Moment& moment : moments) {
    Prepare(job, dir, true);
    ::sync();
    DirectoryEvents events(dir);
    const auto start = std::chrono::steady_clock::now();
    Child run(job.binary, {}, dir, WithInput(job.input));
    WaitForMoment(moment, run, events, start, whole);
    ASSERT_TRUE(disk.Cut()) << "FS_IOC_SHUTDOWN failed";
    ++cuts;
    if (!run.WaitFor(60)) run.Signal(SIGKILL);
    const ProcessResult result = run.Result();
    ASSERT_EQ(disk.Reboot(), "");

    std::vector<std::string> found = CheckInvariant(ViewOf(dir, job.data), job.data);
    // Status 0 promises the conversion is on disk; conv3 also ends with 0
    // when a file does not open (the cut came first), having changed nothing.
    const bool not_found = result.output.find("file not found.") != std::string::npos;
    if (result.status == 0) {
      if (!not_found) ++succeeded;
      for (const std::string& v : CheckState(ViewOf(dir, job.data), job.data, !not_found)) found.push_back(v);
    }
    violations += static_cast<int>(found.size());
    for (const std::string& f : found)
      if (examples.size() < 8) examples.push_back(moment.Text() + ", status " + std::to_string(result.status) + ": " + f);
  }
  std::cout << "power cut | " << job.program << " | run " << whole << " s | cuts " << cuts << " | runs ended with 0 "
            << succeeded << " | violations " << violations << "\n";
  EXPECT_EQ(violations, 0) << [&] {
    std::string text;
    for (const std::string& e : examples) text += "\n  " + e;
    return text;
  }();
  // The cuts must have met runs in the middle as well as finished ones.
  EXPECT_LT(succeeded, cuts);
  EXPECT_GT(succeeded, 0);
}

TEST(PowerCutOnExt4, Msgdate) { CutDuringRuns(MsgdateJob(150000 / kRealScale, 31)); }
TEST(PowerCutOnExt4, Userzip) { CutDuringRuns(UserzipJob(250000 / kRealScale, 32)); }
TEST(PowerCutOnExt4, Conv3) { CutDuringRuns(Conv3Job(100000 / kRealScale, 150000 / kRealScale, 33)); }
TEST(PowerCutOnExt4, Fwdconv) { CutDuringRuns(FwdconvJob(200000 / kRealScale, 4, 50000 / kRealScale, 34)); }

}  // namespace
}  // namespace bbs::reliability

namespace bbs::reliability {
namespace {

// A data file of a job, the converter's rule for it, and where in a record a
// 4-byte field lies that the conversion copies as it is.
struct Written {
  std::string file;
  std::size_t record_size, field;
  std::function<std::string(const std::string&)> convert;
};

std::string PatchedAt(std::string content, std::size_t at) {
  if (at + 4 <= content.size()) content.replace(at, 4, "ZZZZ");
  return content;
}

// Another program, without a lock, overwrites 4 bytes of a record in the
// middle of the file (same size) at moments spread over a run, on an ext4
// whose time stamps have whole seconds, so that the size and the time stamp
// alone cannot show it. Each write must be found: converted with the rest
// (it came before the run read that record), in the new file (after the
// replacement), or the run refused with 75 or 76 and the write kept in a
// file of the directory. Status 0 with the write nowhere is a loss.
void SameSizeWritesOnWholeSeconds(const Job& job, const std::vector<Written>& writes) {
  TempDir top;
  LoopFileSystem disk(top, "-I 128");
  if (const std::string why = disk.Make(); !why.empty())
    GTEST_SKIP() << "no ext4 on a loop device here (" << why << "); the test needs root and loop devices";
  const fs::path dir = disk.mount() / "bbs";
  Prepare(job, dir);
  {
    struct stat st {};
    ASSERT_EQ(::stat((dir / job.files[0].first).c_str(), &st), 0);
    ASSERT_EQ(st.st_mtim.tv_nsec, 0) << "the file system keeps sub-second time stamps";
  }
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult first = Child(job.binary, {}, dir, WithInput(job.input)).Result();
  const double whole = SecondsSince(started);
  ASSERT_EQ(first.status, 0) << first.errors;
  const std::vector<Moment> moments =
      MomentsOf(job, 24, {0, 0, 10e-6, 20e-6, 50e-6, 100e-6, 200e-6, 500e-6, 0.001, 0.002, 0.005, 0.02}, {0, 0.01});
  for (const Written& w : writes) {
    std::string old;
    for (const auto& [name, content] : job.files)
      if (name == w.file) old = content;
    const std::size_t at = (old.size() / w.record_size / 2) * w.record_size + w.field;
    const std::string converted_old = w.convert(old);
    const std::string written_old = DigestOf(PatchedAt(old, at));
    const std::string converted_written = DigestOf(w.convert(PatchedAt(old, at)));
    const std::string written_new = DigestOf(PatchedAt(converted_old, at));
    int converted = 0, after = 0, refused = 0, lost = 0;
    std::vector<std::string> examples;
    for (const Moment& moment : moments) {
      Prepare(job, dir);
      DirectoryEvents events(dir);
      const auto start = std::chrono::steady_clock::now();
      Child run(job.binary, {}, dir, WithInput(job.input));
      WaitForMoment(moment, run, events, start, whole);
      // Whatever file has the name now, as a host that opens it by name finds it.
      const int fd = ::open((dir / w.file).c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, "ZZZZ", 4, static_cast<off_t>(at)), 4);
      ::close(fd);
      const ProcessResult result = run.Result();
      std::string now;
      for (const std::string& entry : NamesIn(dir))
        if (EqualsIgnoreCase(entry, w.file)) now = DigestOfFile((dir / entry).string());
      if (result.status == 75 || result.status == 76) {
        ++refused;
        bool kept = false;
        for (const std::string& entry : NamesIn(dir)) kept |= DigestOfFile((dir / entry).string()) == written_old;
        if (!kept) examples.push_back(moment.Text() + ": refused, and the write is in no file");
      } else if (result.status != 0) {
        examples.push_back(moment.Text() + ": status " + std::to_string(result.status) + " " + result.errors);
      } else if (now == converted_written) {
        ++converted;
      } else if (now == written_new) {
        ++after;
      } else {
        ++lost;
        examples.push_back(moment.Text() + ": status 0, the write lost");
      }
    }
    std::cout << "whole-second writer | " << job.program << " | " << w.file << " | run " << whole << " s | moments "
              << moments.size() << " | converted " << converted << " | in the new file " << after << " | refused "
              << refused << " | lost " << lost << "\n";
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(examples.empty()) << [&] {
      std::string text;
      for (const std::string& e : examples) text += "\n  " + e;
      return text;
    }();
    EXPECT_GT(refused, 0) << "no write met a run in the middle";
  }
}

std::string TodaysSuffix() {
  const std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  return YearSuffixOf(local.tm_year + 1900);
}

// MSGNUM (offset 0 of both header layouts) and LISTSTATUS (offset 72 of the
// 3.xx user record, 49 of the 2.80 one) are copied as they are.
TEST(WholeSecondTimeStamps, MsgdateFindsEverySameSizeWrite) {
  SameSizeWritesOnWholeSeconds(MsgdateJob(150000 / kRealScale, 41),
                               {{"BBS.MSG", 162, 0, [](const std::string& f) { return ExpectedMsgdateFile(f, TodaysSuffix()); }}});
}
TEST(WholeSecondTimeStamps, UserzipFindsEverySameSizeWrite) {
  SameSizeWritesOnWholeSeconds(UserzipJob(250000 / kRealScale, 42),
                               {{"user.fil", 96, 72, [](const std::string& f) { return ExpectedUserzipFile(f); }}});
}
TEST(WholeSecondTimeStamps, Conv3FindsEverySameSizeWrite) {
  SameSizeWritesOnWholeSeconds(Conv3Job(100000 / kRealScale, 150000 / kRealScale, 43),
                               {{"BBS.MSG", 156, 0, [](const std::string& f) { return ExpectedConv3MsgFile(f); }},
                                {"USER.FIL", 73, 49, [](const std::string& f) { return ExpectedConv3UserFile(f); }}});
}

}  // namespace
}  // namespace bbs::reliability
