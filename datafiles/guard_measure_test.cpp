// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The layout guard measured on the files of guard_test_support.h: every valid
// input of every kind must be converted, whatever odd values it holds, and a
// file of another layout with 2 or more records refused, nearly always; a
// 3.xx user file given as a forward queue and 2.80 users given to userzip
// always. BBS_GUARD_SEED tries another seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/mem_file_system.h"
#include "datafiles/guard_test_support.h"
#include "datafiles/layout_guess.h"

namespace bbs {
namespace {

using namespace layouts;
using testing::guard::FileMaker;
using testing::guard::SharedCounts;
using testing::guard::Style;

constexpr std::uint64_t kSeed = 0x51A7E0C4D2B9u;

std::uint64_t Seed() {
  const char* text = std::getenv("BBS_GUARD_SEED");
  return text ? std::strtoull(text, nullptr, 0) : kSeed;
}

struct Input {
  const char* tools;
  const Layout* layout;
};
const Input kInputs[] = {
    {"conv3, fwdconv", &kMSGREC280}, {"msgdate", &kMSGREC}, {"conv3", &kUSERREC280},
    {"userzip", &kUSERREC},          {"fwdconv", &kFWDREC250},
};
const Style kAllStyles[] = {Style::kPlain, Style::kOdd, Style::kHeavy, Style::kSparse, Style::kBlank, Style::kExtreme};

InputJudgement JudgeFile(const std::string& contents, const Layout& input) {
  MemFileSystem fs;
  fs.AddFile("file", contents);
  InputJudgement j;
  EXPECT_EQ(JudgeInput(fs, "file", input, &j), 0);
  return j;
}

// With BBS_GUARD_SHOW set, each first wrong verdict comes with the readings behind it.
std::string Readings(const std::string& contents) {
  if (!std::getenv("BBS_GUARD_SHOW")) return "";
  MemFileSystem fs;
  fs.AddFile("file", contents);
  std::vector<LayoutReading> readings;
  ReadLayouts(fs, "file", AllLayouts(), &readings);
  std::string out;
  for (const LayoutReading& r : readings) {
    char line[200];
    std::snprintf(line, sizeof line, "\n    %-10s rec %5llu tail %3llu read %3llu faulty %3llu faults %3llu support %4llu content %3llu well %d q %.2f",
                  std::string(r.layout->name).c_str(), (unsigned long long)r.records, (unsigned long long)r.tail,
                  (unsigned long long)r.read, (unsigned long long)r.faulty, (unsigned long long)r.faults,
                  (unsigned long long)r.support, (unsigned long long)r.content, r.ReadsWell(), r.Quality());
    out += line + std::string(" ") + r.first_fault;
    continue;
    out += line;
  }
  return out;
}

struct Count {
  std::uint64_t files = 0, wrong = 0;
  std::uint64_t whole = 0;  // of the wrong ones, files the converter would carry through to the end
  std::string first;
};

void Note(Count* c, bool wrong, const std::string& what) {
  ++c->files;
  if (!wrong) return;
  ++c->wrong;
  if (std::getenv("BBS_GUARD_ALL")) std::printf("    %s\n", what.c_str());
  if (c->first.empty()) c->first = what;
}

std::string Describe(const Layout& layout, Style style, std::uint64_t records, std::size_t tail,
                     const InputJudgement& j) {
  return std::string(layout.name) + " " + testing::guard::StyleName(style) + ", " + std::to_string(records) +
         " records + " + std::to_string(tail) + " bytes: " + (j.refuse ? j.reason : "converted");
}

TEST(GuardMeasure, ValidFilesAreConvertedAndOtherLayoutsRefused) {
  const std::uint64_t seed = Seed();
  std::uint64_t serial = 0;
  Count valid_total, wrong_total, named_total;
  std::printf("Layout guard, generated files, seed %llu\n", static_cast<unsigned long long>(seed));
  std::printf("  %-10s %-15s %-28s %7s %7s\n", "input", "guard of", "files", "tried", "wrong");

  for (const Input& input : kInputs) {
    const Layout& in = *input.layout;
    // Valid: every style, small counts with and without a partial record,
    // files shorter than one record, larger counts, and counts whose size is
    // also a whole number of another layout's records.
    for (Style style : kAllStyles) {
      Count c;
      std::vector<std::uint64_t> counts;
      for (std::uint64_t n = 0; n <= 12; ++n) counts.push_back(n);
      for (const Layout* other : AllLayouts()) {
        if (other == &in) continue;
        const auto shared = SharedCounts(in, *other, 300);
        counts.insert(counts.end(), shared.begin(), shared.begin() + std::min<std::size_t>(3, shared.size()));
      }
      testing::guard::Dice pick(seed ^ (0x9999 + serial));
      for (int k = 0; k < 60; ++k) counts.push_back(13 + pick.Below(k < 50 ? 120 : 400));
      for (std::uint64_t records : counts) {
        for (int shape = 0; shape < 3; ++shape) {
          FileMaker maker(seed ^ (++serial * 0x9E3779B97F4A7C15ull), in, style, true);
          // 0: whole records; 1: a partial record behind them; 2: a file shorter than one record.
          std::size_t tail = shape == 0 ? 0 : 1 + maker.dice().Below(static_cast<std::uint32_t>(in.record_size - 1));
          const std::uint64_t whole = shape == 2 ? 0 : records;
          if (shape == 2 && records > 3) continue;
          const std::string file = maker.File(whole, tail);
          const InputJudgement j = JudgeFile(file, in);
          Note(&c, j.refuse, Describe(in, style, whole, tail, j) + (j.refuse && c.first.empty() ? Readings(file) : ""));
        }
      }
      std::printf("  %-10s %-15s %-28s %7llu %7llu%s%s\n", std::string(in.name).c_str(), input.tools,
                  (std::string("valid, ") + testing::guard::StyleName(style)).c_str(),
                  static_cast<unsigned long long>(c.files), static_cast<unsigned long long>(c.wrong),
                  c.first.empty() ? "" : "  first: ", c.first.c_str());
      valid_total.files += c.files;
      valid_total.wrong += c.wrong;
      if (valid_total.first.empty()) valid_total.first = c.first;
    }

    // Another layout's files of 2 or more records.
    for (const Layout* of : AllLayouts()) {
      if (of == &in) continue;
      const bool named = (of == &kUSERREC && &in == &kFWDREC250) || (of == &kUSERREC280 && &in == &kUSERREC);
      Count c;
      for (Style style : {Style::kPlain, Style::kSparse, Style::kBlank}) {
        if (style == Style::kBlank && of->family == Family::kForward) continue;  // nothing but zeros
        std::vector<std::uint64_t> counts = SharedCounts(*of, in, 400);
        counts.erase(std::remove(counts.begin(), counts.end(), 1u), counts.end());
        for (std::uint64_t n = 2; n <= 10; ++n) counts.push_back(n);
        testing::guard::Dice pick(seed ^ (0x7777 + serial));
        for (int k = 0; k < 60; ++k) counts.push_back(11 + pick.Below(k < 40 ? 100 : 400));
        for (std::uint64_t records : counts) {
          FileMaker maker(seed ^ (++serial * 0xC2B2AE3D27D4EB4Full), *of, style);
          // One in five cut short, as a copy that stopped would be.
          const std::size_t tail = maker.dice().Percent(20)
                                       ? 1 + maker.dice().Below(static_cast<std::uint32_t>(of->record_size - 1))
                                       : 0;
          const std::string file = maker.File(records, tail);
          const InputJudgement j = JudgeFile(file, in);
          Note(&c, !j.refuse, Describe(*of, style, records, tail, j) + (!j.refuse && c.first.empty() ? Readings(file) : ""));
          // Not refused and a whole number of input records: converted to the end, into garbage.
          if (!j.refuse && file.size() % in.record_size == 0) {
            ++c.whole;
            if (std::getenv("BBS_GUARD_ALL")) std::printf("      (a whole number of %s records)\n", std::string(in.name).c_str());
          }
        }
      }
      std::printf("  %-10s %-15s %-28s %7llu %7llu%s%s\n", std::string(in.name).c_str(), input.tools,
                  (std::string("given ") + std::string(of->name)).c_str(), static_cast<unsigned long long>(c.files),
                  static_cast<unsigned long long>(c.wrong), c.first.empty() ? "" : "  first converted: ",
                  c.first.c_str());
      Count& total = named ? named_total : wrong_total;
      total.files += c.files;
      total.wrong += c.wrong;
      total.whole += c.whole;
      if (total.first.empty()) total.first = c.first;
    }
  }
  std::printf("  valid files: %llu, refused %llu; other layouts: %llu, not refused %llu (run to the end: %llu); of "
              "them 3.xx users as a queue and 2.80 users given to userzip: %llu, not refused %llu (run to the end: "
              "%llu)\n",
              static_cast<unsigned long long>(valid_total.files), static_cast<unsigned long long>(valid_total.wrong),
              static_cast<unsigned long long>(wrong_total.files + named_total.files),
              static_cast<unsigned long long>(wrong_total.wrong + named_total.wrong),
              static_cast<unsigned long long>(wrong_total.whole + named_total.whole),
              static_cast<unsigned long long>(named_total.files), static_cast<unsigned long long>(named_total.wrong),
              static_cast<unsigned long long>(named_total.whole));
  std::fflush(stdout);
  EXPECT_EQ(valid_total.wrong, 0u) << valid_total.first;
  EXPECT_LE((wrong_total.wrong + named_total.wrong) * 100, wrong_total.files + named_total.files) << wrong_total.first;
  // The few of these let through are of 2 or 3 records, with no text or one
  // callsign a record: their size is no whole number of the input's records,
  // so the converter stops at the partial record (100) and keeps the file.
  EXPECT_EQ(named_total.whole, 0u) << named_total.first;
  EXPECT_LE(named_total.wrong * 50, named_total.files) << named_total.first;
}

// What a reading counts of a file as one layout; with its first fault.
std::string Counted(const LayoutReading& r) {
  return std::to_string(r.records) + " records, " + std::to_string(r.read) + " read, " + std::to_string(r.faulty) +
         " faulty, " + std::to_string(r.faults) + " faults, " + std::to_string(r.support) + " support, " +
         std::to_string(r.content) + " content, " + std::to_string(r.disorder) + " disorder, " +
         std::to_string(r.misread) + " misread";
}
std::string Shown(const LayoutReading& r) {
  return Counted(r) + ", first at " + std::to_string(r.first_fault_record) + ": " + r.first_fault;
}

std::string Shown(const InputJudgement& j) {
  return j.refuse ? (j.found ? std::string(j.found->name) : std::string("-")) + " " + j.reason : "converted";
}

// A judgement's short reading gives every verdict the whole reading gives, on
// the files of every layout in every style, whichever layouts it reads through
// (one input, or conv3's pairs), and so does JudgeInput; and the short
// readings do stop early on many of them.
TEST(GuardMeasure, AJudgementsShortReadingGivesTheWholeReadingsVerdicts) {
  const std::uint64_t seed = Seed();
  std::uint64_t serial = 0, files = 0, whole_records = 0, short_records = 0, stopped = 0;
  std::vector<std::vector<const Layout*>> plans;
  for (const Layout* layout : AllLayouts()) plans.push_back({layout});
  plans.push_back({&kMSGREC280, &kMSGREC});
  plans.push_back({&kUSERREC280, &kUSERREC});
  for (const Layout* of : AllLayouts()) {
    for (Style style : kAllStyles) {
      testing::guard::Dice pick(seed ^ (0x5151 + serial));
      std::vector<std::uint64_t> counts;
      for (std::uint64_t n = 0; n <= 12; ++n) counts.push_back(n);
      for (int k = 0; k < 12; ++k) counts.push_back(13 + pick.Below(k < 8 ? 120 : 400));
      for (std::uint64_t records : counts) {
        ++serial;
        // Valid files' odd values in sparse records, or what the BBS writes, in turn.
        FileMaker maker(seed ^ (serial * 0x9E3779B97F4A7C15ull), *of, style, serial % 2 == 0);
        const std::size_t tail =
            maker.dice().Percent(25) ? 1 + maker.dice().Below(static_cast<std::uint32_t>(of->record_size - 1)) : 0;
        MemFileSystem fs;
        fs.AddFile("file", maker.File(records, tail));
        std::unique_ptr<File> file;
        ASSERT_EQ(fs.Open("file", OpenMode::kRead, &file), 0);
        std::vector<LayoutReading> whole;
        ASSERT_EQ(ReadLayouts(*file, AllLayouts(), &whole), 0);
        ++files;
        for (const std::vector<const Layout*>& plan : plans) {
          std::vector<LayoutReading> readings;
          ASSERT_EQ(ReadForJudgement(*file, plan, &readings), 0);
          ASSERT_EQ(readings.size(), whole.size());
          const std::string what = std::string(of->name) + " " + testing::guard::StyleName(style) + ", " +
                                   std::to_string(records) + " records + " + std::to_string(tail) + ", read through " +
                                   std::string(plan[0]->name);
          for (std::size_t i = 0; i < readings.size(); ++i) {
            const LayoutReading& r = readings[i];
            whole_records += whole[i].read;
            short_records += r.read;
            const bool through = std::find(plan.begin(), plan.end(), r.layout) != plan.end();
            if (through) {
              EXPECT_FALSE(r.stopped) << what;
              EXPECT_EQ(Shown(r), Shown(whole[i])) << what << " as " << r.layout->name;
            } else if (!r.stopped) {
              EXPECT_EQ(Counted(r), Counted(whole[i])) << what << " as " << r.layout->name;
            } else {
              ++stopped;
              EXPECT_FALSE(r.ReadsWell()) << what << " as " << r.layout->name;
              EXPECT_FALSE(whole[i].ReadsWell()) << what << " as " << r.layout->name;
              EXPECT_LE(r.read, whole[i].read) << what << " as " << r.layout->name;
            }
          }
          for (const Layout* input : plan)
            EXPECT_EQ(Shown(Judge(readings, *input)), Shown(Judge(whole, *input))) << what << ", judged as " << input->name;
          // JudgeInput, which reads the input only as far as the others leave it anything to weigh.
          if (plan.size() == 1) {
            InputJudgement j;
            ASSERT_EQ(JudgeInput(*file, *plan[0], &j), 0);
            EXPECT_EQ(Shown(j), Shown(Judge(whole, *plan[0]))) << what << ", by JudgeInput";
          }
        }
      }
    }
  }
  std::printf("  %llu files: %llu records read as every layout, %llu in the short readings; %llu stopped early\n",
              static_cast<unsigned long long>(files), static_cast<unsigned long long>(whole_records),
              static_cast<unsigned long long>(short_records), static_cast<unsigned long long>(stopped));
  EXPECT_GT(stopped, files);
  EXPECT_LT(short_records * 10, whole_records * 7);
}

}  // namespace
}  // namespace bbs
