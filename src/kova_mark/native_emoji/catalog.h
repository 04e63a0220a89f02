// The emoji data set the editor's emoji features rest on: one fixed edition of three files,
// checked byte for byte before anything reads them.
//
//   auto catalog = native_emoji::validate_catalog(cached);  // version, three digests, three parses
//   if (catalog) build_from(catalog->english, catalog->chinese, catalog->shortcodes);
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/outcome.h"
#include "records/catalog_records.h"

namespace kova::native_emoji {

inline constexpr std::string_view kDataVersion = "17.0.0";

struct DataFile {
  std::string_view path;    // inside the package, appended to a mirror's base URL
  std::string_view digest;  // SHA-256 of the published bytes, lower-case hexadecimal
};

// In file order; the position is the file number everywhere.
inline constexpr std::array<DataFile, 3> kDataFiles{{
    {"en/compact.json", "1c7cf539328563743c2b2adff7117ccff0ae6852d591366f4363f50503d5e398"},
    {"zh/compact.json", "f2eac1880c74d7c5ececc24672aac23f951df00f0966c98cf39081fe0a395515"},
    {"en/shortcodes/github.json", "d6bb7101e7bab1e52b30f4b3562da2319b484a6266352a1119f0d1ba52db23db"},
}};

// Nothing larger is hashed: a download and each file of the cache stay within it.
inline constexpr std::size_t kMaxFileBytes = 2'097'152;

inline constexpr std::string_view kVersionMismatch = "Emoji cache version mismatch";
inline constexpr std::string_view kIntegrityFailed = "Emoji data integrity check failed";

// The validated data set; its documents' entry formats are checked by the index build.
struct EmojiCatalog {
  nlohmann::ordered_json english;
  nlohmann::ordered_json chinese;
  nlohmann::ordered_json shortcodes;
  std::string version;
};

// Version and file count first, then every digest, then every parse; the first failure wins.
Expected<EmojiCatalog> validate_catalog(const records::CachedCatalog& cached);

// Succeeds only when the lower-case SHA-256 of `bytes` equals `expected` byte for byte;
// data above kMaxFileBytes fails without being hashed.
Outcome verify_digest(std::string_view bytes, std::string_view expected);

// One file text as a JSON document whose objects keep their key order. The caller passes
// 0, 1 or 2 after checking that `files` holds three texts.
Expected<nlohmann::ordered_json> parse_file(const std::vector<std::string>& files, std::size_t file);

}  // namespace kova::native_emoji
