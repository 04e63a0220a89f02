#include "snapshots.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "settings.h"

namespace kova::snapshots {

namespace fs = std::filesystem;


Outcome copy_before_save(const fs::path& path) {
  auto dir = settings::snapshots_dir();
  if (!dir) return Outcome("无法确定快照目录");
  return copy_before_save_in(*dir, path);
}

Outcome copy_before_save_in(const fs::path& snapshots_dir, const fs::path& path) {
  std::string name = path.filename().string();
  // A name that would step out of the snapshot folder cannot come from a file name, but guard.
  name = name.empty() || name == "." || name == ".." ? "untitled" : settings::lossy_text(name);
  fs::path folder = snapshots_dir / name;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Outcome(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  if (ms < 0) ms = 0;
  fs::copy_file(path, folder / (std::to_string(ms) + ".md"), fs::copy_options::overwrite_existing,
                ec);
  if (ec) return Outcome(ec.message() + " (os error " + std::to_string(ec.value()) + ")");

  std::vector<fs::path> entries;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  if (entries.size() <= kKeptCopies) return {};
  // Names of equal length sort by time, so the oldest come first.
  std::sort(entries.begin(), entries.end());
  for (size_t i = 0; i + kKeptCopies < entries.size(); ++i) {
    std::error_code ignored;
    fs::remove(entries[i], ignored);
  }
  return {};
}

}  // namespace kova::snapshots
