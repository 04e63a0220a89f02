// Theme file records (ColorTheme, Variant, Mermaid) and the viewport policy.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/api.h"

namespace kova::records {

struct Mermaid {
  std::string theme;
  bool operator==(const Mermaid&) const = default;
};

struct Variant {
  std::map<std::string, std::string> tokens;
  std::map<std::string, std::string> style_tokens;
  std::string shiki_theme;
  Mermaid mermaid;
  bool operator==(const Variant&) const = default;
};

struct ColorTheme {
  uint32_t schema_version = 1;
  std::string id;
  std::string version;
  std::string author;
  std::map<std::string, std::string> localized_names;
  std::string style_profile;
  std::map<std::string, Variant> variants;
  bool operator==(const ColorTheme&) const = default;
};

// Bytes of the theme as compact JSON; 2,097,152 when it cannot be written.
uint64_t color_theme_json_size(const ColorTheme& theme);

// First theme of the list whose id equals `id` byte for byte, passing over user
// themes (ids beginning "user-"); null when there is none.
std::shared_ptr<const ColorTheme> find_builtin_theme(std::span<const std::shared_ptr<const ColorTheme>> themes,
                                                     std::string_view id);

struct ViewportPolicy {
  uint64_t base_screens = 0;
  uint64_t forward_screens = 0;
  uint64_t retain_screens = 0;
  uint64_t quiet_ms = 0;
  uint64_t batch_ms = 0;
  uint64_t group_bytes = 0;
  uint64_t group_blocks = 0;
  bool operator==(const ViewportPolicy&) const = default;
};

using VariantMap = std::map<std::string, Variant>;

}  // namespace kova::records

KOVA_RECORD_READ_API(kova::records::ColorTheme);
KOVA_RECORD_WRITE_API(kova::records::ColorTheme);
KOVA_RECORD_READ_API(std::vector<kova::records::ColorTheme>);
KOVA_RECORD_READ_API(kova::records::Variant);
KOVA_RECORD_WRITE_API(kova::records::Variant);
KOVA_RECORD_READ_API(kova::records::VariantMap);
KOVA_RECORD_READ_API(kova::records::Mermaid);
KOVA_RECORD_READ_API(kova::records::ViewportPolicy);
