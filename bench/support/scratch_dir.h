// A scratch folder for a benchmark's big files under the system's temporary folder, made on
// first use and removed at exit.
//
//   const auto path = kova::bench::scratch_dir() / "corpus.md";
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kova::bench {

inline const std::filesystem::path& scratch_dir() {
  namespace fs = std::filesystem;
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "kova-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return fs::path(tmpl);
  }();
  // Registered once the path exists, so the removal runs before the path itself is destroyed.
  static const bool removal = [] {
    return std::atexit([] {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }) == 0;
  }();
  (void)removal;
  return dir;
}

}  // namespace kova::bench
