// Records of fetched data: release metadata and the emoji data with its cache file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/api.h"

namespace kova::records {

struct ReleaseAsset {
  std::string name;
  std::string browser_download_url;
  uint64_t size = 0;
  std::optional<std::string> digest;
  bool operator==(const ReleaseAsset&) const = default;
};

struct Release {
  std::string tag_name;
  std::string html_url;
  std::optional<std::string> body;
  std::optional<std::string> published_at;
  std::vector<ReleaseAsset> assets;
  bool operator==(const Release&) const = default;
};

// The emoji cache file: the complete texts of the downloaded data files.
struct CachedCatalog {
  std::string version;
  std::vector<std::string> files;
  bool operator==(const CachedCatalog&) const = default;
};

// One emoji of the compact emoji data; skin-tone variants are full records.
struct Compact {
  std::string hexcode;
  std::string unicode;
  std::string label;
  std::optional<uint8_t> group;
  std::optional<uint64_t> order;
  std::vector<std::string> tags;
  std::vector<Compact> skins;
  bool operator==(const Compact&) const = default;
};

}  // namespace kova::records

KOVA_RECORD_READ_API(kova::records::Release);
KOVA_RECORD_READ_API(kova::records::ReleaseAsset);
KOVA_RECORD_READ_API(kova::records::CachedCatalog);
KOVA_RECORD_WRITE_API(kova::records::CachedCatalog);
KOVA_RECORD_READ_API(kova::records::Compact);
KOVA_RECORD_READ_API(std::vector<kova::records::Compact>);
