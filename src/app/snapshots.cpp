/*
 * Copies a document into a folder of its own under the snapshot directory, then deletes that
 * folder's oldest entries beyond kKeptCopies. copy_before_save finds the directory through the
 * settings and hands on to copy_before_save_in, which gets the folder from copy_folder, writes the
 * copy and sorts by age_key to choose what goes. A failure up to and including the copy comes back
 * as an Outcome with a text; trouble while listing or deleting old copies is not reported, since
 * the new copy already exists.
 */
#include "app/snapshots.h"

#include <algorithm>
#include <chrono>
#include <tuple>
#include <vector>

#include "common/utf8_char.h"
#include "records/digest.h"
#include "app/atomic_file.h"
#include "app/settings.h"

namespace kova::snapshots {

namespace fs = std::filesystem;

namespace {

std::string os_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// (ms, sequence) of "<ms>.md" or "<ms>-<n>.md"; names of another form sort first.
std::tuple<uint64_t, uint64_t, std::string> age_key(const fs::path& p) {
  const std::string stem = p.stem().string();
  const auto dash = stem.find('-');
  const std::string ms = stem.substr(0, dash);
  const std::string seq = dash == std::string::npos ? "0" : stem.substr(dash + 1);
  auto number = [](const std::string& s, uint64_t* out) {
    // At most 19 digits, because the largest such number, 9999999999999999999, still fits
    // uint64_t, so std::stoull cannot throw.
    if (s.empty() || s.size() > 19 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    *out = std::stoull(s);
    return true;
  };
  uint64_t a = 0, b = 0;
  // Compared as numbers, "5-10.md" comes after "5-2.md", which text order would reverse; "5.md"
  // counts as sequence 0 and precedes both.
  if (!number(ms, &a) || !number(seq, &b)) return {0, 0, p.filename().string()};
  return {a, b, p.filename().string()};
}

}  // namespace

fs::path copy_folder(const fs::path& snapshots_dir, const fs::path& path) {
  std::string name = path.filename().string();
  // A name that would step out of the snapshot folder cannot come from a file name, but guard.
  name = name.empty() || name == "." || name == ".." ? "untitled" : utf8::lossy_text(name);
  // With "-" and 16 digits after it the folder's name stays within 255 bytes.
  name = atomic_file::short_file_name(name, 200);
  // Normalised as text, so "a/../b.md" and "b.md" share one folder; symbolic links are not
  // resolved.
  const std::string full = fs::absolute(path).lexically_normal().string();
  return snapshots_dir / (name + "-" + records::sha256_hex(full).substr(0, 16));
}

Outcome copy_before_save(const fs::path& path) {
  auto dir = settings::snapshots_dir();
  if (!dir) return Outcome("无法确定快照目录");
  return copy_before_save_in(*dir, path);
}

Outcome copy_before_save_in(const fs::path& snapshots_dir, const fs::path& path) {
  const fs::path folder = copy_folder(snapshots_dir, path);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Outcome(os_text(ec));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  if (ms < 0) ms = 0;
  // Two saves within one millisecond keep two copies.
  for (int seq = 0;; ++seq) {
    const std::string name = std::to_string(ms) + (seq ? "-" + std::to_string(seq) : "") + ".md";
    fs::copy_file(path, folder / name, fs::copy_options::none, ec);
    if (!ec) break;
    // A taken name moves on to the next number; another error, or a collision at "-1000", ends the
    // save's copy.
    if (ec != std::errc::file_exists || seq >= 1000) return Outcome(os_text(ec));
  }

  std::vector<fs::path> entries;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  if (entries.size() <= kKeptCopies) return {};
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) { return age_key(a) < age_key(b); });
  // With 23 entries and 20 kept, i takes 0, 1 and 2, the three oldest.
  for (size_t i = 0; i + kKeptCopies < entries.size(); ++i) {
    std::error_code ignored;
    fs::remove(entries[i], ignored);
  }
  return {};
}

}  // namespace kova::snapshots
