#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace kova::test {

// A folder under the system temp folder, removed with everything in it on destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "kova-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Writes bytes to a file inside the folder (parents created) and returns its path.
  std::filesystem::path write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

// The names of a folder's entries.
std::set<std::string> names_in(const std::filesystem::path& dir);

// The data folder the current test runs with (a fresh one per test, also in KOVA_DATA_DIR).
std::filesystem::path data_dir();

}  // namespace kova::test
