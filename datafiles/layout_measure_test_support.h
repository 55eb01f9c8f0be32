// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// For the measurement tests of the layout guard: files made record by record
// as the guard reads them, and the run that judges every record count of
// every kind of file and counts the verdicts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/platform.h"
#include "common/splitmix.h"
#include "datafiles/layout_guess.h"

namespace bbs::testing {

using Random = SplitMix64;

inline std::uint64_t Hash(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0) {
  Random r(a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full ^ c * 0x165667B19E3779F9ull);
  return r.Next();
}

// Record i of a file of some kind, from the file's seed and i alone.
using Maker = std::function<void(std::uint64_t seed, std::uint64_t index, std::uint8_t* image)>;

// The records made so far of the file being read, kept from file to file
// so that thousands of files reuse the same memory.
struct RecordCache {
  std::vector<std::int32_t> slot;  // where record i is in `store`, or -1
  std::vector<std::uint8_t> store;
};

// One file: `records` whole records, then `tail` bytes of the next one.
struct FileRecipe {
  std::size_t record_size = 0;
  std::uint64_t records = 0;
  std::uint64_t tail = 0;
  std::uint64_t seed = 0;
  const Maker* make = nullptr;
  RecordCache* cache = nullptr;  // null: one of the file's own
  std::uint64_t size() const { return records * record_size + tail; }
};

// The file's bytes, each record made once, when it is first read.
class GeneratedFile : public File {
 public:
  explicit GeneratedFile(const FileRecipe& recipe) : recipe_(recipe), cache_(recipe.cache ? *recipe.cache : own_) {
    cache_.slot.assign(static_cast<std::size_t>(recipe_.records + 1), -1);
    cache_.store.clear();
  }
  int ReadAt(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
    *got = 0;
    auto* out = static_cast<std::uint8_t*>(buf);
    while (*got < n && offset < recipe_.size()) {
      const std::uint64_t index = offset / recipe_.record_size;
      const std::size_t within = static_cast<std::size_t>(offset % recipe_.record_size);
      const std::size_t take = static_cast<std::size_t>(
          std::min<std::uint64_t>({recipe_.record_size - within, n - *got, recipe_.size() - offset}));
      std::memcpy(out + *got, Record(index) + within, take);
      *got += take;
      offset += take;
    }
    return 0;
  }
  int WriteAt(std::uint64_t, const void*, std::size_t) override { return 5; }
  int Size(std::uint64_t* size) override {
    *size = recipe_.size();
    return 0;
  }
  int Sync() override { return 0; }
  int Info(FileInfo* info) override {
    *info = FileInfo{};
    return Size(&info->size);
  }
  int AdoptPermissions(const FileInfo&) override { return 5; }
  int LockExclusive() override { return 0; }
  int Close() override { return 0; }

 private:
  const std::uint8_t* Record(std::uint64_t index) {
    std::vector<std::uint8_t>& store = cache_.store;
    std::int32_t& slot = cache_.slot[static_cast<std::size_t>(index)];
    if (slot < 0) {
      slot = static_cast<std::int32_t>(store.size() / recipe_.record_size);
      store.resize(store.size() + recipe_.record_size);
      (*recipe_.make)(recipe_.seed, index, store.data() + store.size() - recipe_.record_size);
    }
    return store.data() + static_cast<std::size_t>(slot) * recipe_.record_size;
  }

  const FileRecipe& recipe_;
  RecordCache own_;
  RecordCache& cache_;
};

// A file system that holds one generated file, whatever the name, and allows
// nothing but reading it.
class OneFileSystem : public FileSystem {
 public:
  explicit OneFileSystem(const FileRecipe& recipe) : recipe_(recipe) {}
  int Open(std::string_view, OpenMode mode, std::unique_ptr<File>* file) override {
    if (mode != OpenMode::kRead) return 5;
    *file = std::make_unique<GeneratedFile>(recipe_);
    return 0;
  }
  int Delete(std::string_view) override { return 5; }
  int Rename(std::string_view, std::string_view, const FileInfo*) override { return 5; }
  int Replace(std::string_view, std::string_view, const FileInfo*) override { return 5; }
  int Link(std::string_view, std::string_view) override { return 5; }
  int Search(std::string_view, std::uint8_t, std::unique_ptr<DirSearch>*) override { return 5; }
  int Info(std::string_view, FileInfo*) override { return 5; }
  int SyncDirectory(std::string_view) override { return 5; }
  int LockDirectory(std::string_view, std::unique_ptr<DirectoryLock>*) override { return 5; }

 private:
  const FileRecipe& recipe_;
};

// A kind of file.
struct Source {
  std::string name;
  const Layout* layout;  // what its records are
  Maker make;
  std::uint64_t max_records;  // counts from 0 (or 2) up to this one are tried
};

// A converter's guard, its input layout, and the files it is given.
struct Guard {
  std::string tools;
  const Layout* input;
  std::vector<Source> valid;   // never to be refused, of any record count
  std::vector<Source> refuse;  // to be refused, from 2 records on
};

struct Figures {
  std::uint64_t files = 0, refused = 0, wrong = 0, errors = 0;
  std::string first_wrong;
};

// Judges a file of every record count; one valid file in eight, chosen by
// the seed, ends in a partial record.
inline Figures Measure(std::uint64_t seed, const Guard& guard, const Source& source, bool must_refuse) {
  Figures f;
  RecordCache cache;
  for (std::uint64_t count = must_refuse ? 2 : 0; count <= source.max_records; ++count) {
    FileRecipe recipe;
    recipe.record_size = source.layout->record_size;
    recipe.records = count;
    recipe.seed = Hash(seed, count, std::hash<std::string>{}(source.name));
    recipe.make = &source.make;
    recipe.cache = &cache;
    Random r(Hash(recipe.seed, 0x7A11));
    if (!must_refuse && count > 0 && count < source.max_records && r.Below(8) == 0)
      recipe.tail = 1 + r.Below(static_cast<std::uint32_t>(recipe.record_size - 1));
    OneFileSystem fs(recipe);
    InputJudgement j;
    if (JudgeInput(fs, "file", *guard.input, &j) != 0) {
      ++f.errors;
      continue;
    }
    ++f.files;
    if (j.refuse) ++f.refused;
    if (j.refuse == must_refuse) continue;
    ++f.wrong;
    if (f.first_wrong.empty()) {
      f.first_wrong = source.name + ", " + std::to_string(count) + " records + " + std::to_string(recipe.tail) +
                      " bytes: " + (j.refuse ? j.reason : "not refused");
    }
  }
  return f;
}

// Measures every file kind of every guard, one thread for each, prints a line
// for each and the totals, and gives the totals: valid files and the false
// refusals among them, files to refuse and the misses among them.
struct Totals {
  Figures valid, refuse;
};
inline Totals MeasureAll(std::string_view title, std::uint64_t seed, const std::vector<Guard>& guards) {
  struct Job {
    const Guard* guard;
    const Source* source;
    bool must_refuse;
    Figures figures;
  };
  std::vector<Job> jobs;
  for (const Guard& g : guards) {
    for (const Source& s : g.valid) jobs.push_back({&g, &s, false, {}});
    for (const Source& s : g.refuse) jobs.push_back({&g, &s, true, {}});
  }
  {
    std::vector<std::jthread> threads;
    for (Job& job : jobs)
      threads.emplace_back([&job, seed] { job.figures = Measure(seed, *job.guard, *job.source, job.must_refuse); });
  }
  std::printf("%.*s, seed %llu\n", static_cast<int>(title.size()), title.data(), static_cast<unsigned long long>(seed));
  std::printf("  %-10s %-16s %-38s %6s %8s %6s\n", "input", "guard of", "file", "tried", "refused", "wrong");
  Totals totals;
  for (const Job& job : jobs) {
    const Figures& f = job.figures;
    std::printf("  %-10s %-16s %-38s %6llu %8llu %6llu%s%s\n", std::string(job.guard->input->name).c_str(),
                job.guard->tools.c_str(), ((job.must_refuse ? "to refuse: " : "valid: ") + job.source->name).c_str(),
                static_cast<unsigned long long>(f.files), static_cast<unsigned long long>(f.refused),
                static_cast<unsigned long long>(f.wrong), f.first_wrong.empty() ? "" : "; first: ",
                f.first_wrong.c_str());
    Figures& t = job.must_refuse ? totals.refuse : totals.valid;
    t.files += f.files;
    t.refused += f.refused;
    t.wrong += f.wrong;
    t.errors += f.errors;
    if (t.first_wrong.empty()) t.first_wrong = f.first_wrong;
  }
  std::printf("  valid inputs: %llu files, %llu refused (false refusals); converted or misplaced: %llu files, "
              "%llu refused, %llu misses\n",
              static_cast<unsigned long long>(totals.valid.files), static_cast<unsigned long long>(totals.valid.refused),
              static_cast<unsigned long long>(totals.refuse.files),
              static_cast<unsigned long long>(totals.refuse.refused),
              static_cast<unsigned long long>(totals.refuse.wrong));
  std::fflush(stdout);
  return totals;
}

}  // namespace bbs::testing
