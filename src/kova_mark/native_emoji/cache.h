// The emoji cache file: the three data files as downloaded, kept in the temporary folder
// between runs and validated again on every read.
//
//   auto at = native_emoji::default_cache();              // $TMPDIR/kova-control-resources/emoji/catalog-v1.json
//   if (auto cached = native_emoji::read_cache(at)) ...   // then validate_catalog
//
// The temporary folder is shared with other users, so the folders between it and the file are
// made private (mode 0700) and used only while each is a real directory of this user that no
// one else may write; the file is replaced whole through a uniquely named sibling.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "app/outcome.h"
#include "records/catalog_records.h"

namespace kova::native_emoji {

// The file, and the folder it is placed under: every folder below `root` on the way to the
// file is private to this user.
struct CacheLocation {
  std::filesystem::path root;
  std::filesystem::path file;
};

// The program's cache in the system's temporary folder.
CacheLocation default_cache();
// A cache file whose own folder is the only private one (the tools' --cache FILE).
CacheLocation cache_at(const std::filesystem::path& file);

inline constexpr std::size_t kMaxCacheBytes = 4'194'304;
inline constexpr std::string_view kCacheOverBudget = "Emoji cache exceeds budget";
inline constexpr std::string_view kInvalidCachePath = "Invalid cache path";

// Checks the folders (without creating any), then reads at most kMaxCacheBytes.
Expected<records::CachedCatalog> read_cache(const CacheLocation& at);
// Creates the missing folders with mode 0700, checks them, then replaces the file atomically.
Outcome write_cache(const CacheLocation& at, const records::CachedCatalog& cached);

}  // namespace kova::native_emoji
