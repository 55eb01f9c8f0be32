// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// For the tests of each system's file system: a directory's entries as a list
// that tests compare, from Find's listing or taken one by one from a search.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/platform.h"

namespace bbs::testing {

struct Listed {
  std::string name;
  std::uint64_t size;
  bool directory;
  bool operator==(const Listed&) const = default;
};

inline std::vector<Listed> AllOf(const DirListing& listing) {
  std::vector<Listed> all;
  for (std::size_t i = 0; i < listing.size(); ++i)
    all.push_back({std::string(listing.name(i)), listing.file_size(i), listing.is_directory(i)});
  return all;
}

inline std::vector<Listed> AllOf(DirSearch& search) {
  std::vector<Listed> all;
  Listed entry;
  while (search.Next(&entry.name, &entry.size, &entry.directory)) all.push_back(entry);
  EXPECT_EQ(search.error(), 0);
  return all;
}

}  // namespace bbs::testing
