// Helpers for end-to-end tests that run the real programs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bbs::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes a file (parents created) and gives its path.
  std::filesystem::path Write(std::string_view name, std::string_view contents) const;
  // The file's bytes; "" when it does not exist.
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // The names in the directory (or a subdirectory), sorted.
  std::vector<std::string> Names(std::string_view subdirectory = "") const;

 private:
  std::filesystem::path path_;
};

struct ProcessResult {
  int status = -1;     // exit status; on POSIX 128 + n when ended by signal n
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs `program` with `args` in `directory`, `input` on its standard input
// (closed when empty), and waits for it.
ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& directory, std::string_view input = "");

}  // namespace bbs::testing
