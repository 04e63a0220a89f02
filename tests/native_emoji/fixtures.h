// The committed emoji data files, read once per test program.
#pragma once

#include <array>
#include <filesystem>
#include <string>

#include "kova_mark/native_emoji/catalog.h"
#include "temp_dir.h"

namespace kova::native_emoji::testing {

// The static is filled on the first call, safely across threads, and the reference stays valid
// until the program ends.
inline const std::array<std::string, 3>& data_files() {
  static const std::array<std::string, 3> files = [] {
    std::array<std::string, 3> out;
    const std::filesystem::path root = std::filesystem::path(KOVA_SOURCE_DIR) / "resources" / "emoji";
    // Slot i holds the file of kDataFiles[i]; the tests rely on that order when they index by
    // file.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = test::read_file(root / std::string(kDataFiles[i].path));
    return out;
  }();
  return files;
}

inline records::CachedCatalog real_catalog() {
  const auto& f = data_files();
  return {std::string(kDataVersion), {f[0], f[1], f[2]}};
}

}  // namespace kova::native_emoji::testing
