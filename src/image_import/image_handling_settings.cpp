/*
 * Turns the stored image handling value into a record of strings and back, driven by one table
 * that pairs each JSON key with a member. from_json walks the table and picks a stored or fallback
 * text for each row, and to_json writes the same members out as they are. The width rule also
 * stands alone and reduces free text to a pixel or percent width.
 */
#include "image_import/image_handling_settings.h"

#include <charconv>
#include <cstdint>

#include "app/settings.h"
#include "common/white_space.h"

namespace kova::image_import {

using Json = nlohmann::ordered_json;

// A field without a row here is neither read nor written, and the order of the rows is the key
// order of to_json.
const std::array<ImageHandlingField, 7> kImageHandlingFields = {{
    {"imageInsertStrategy", &ImageHandlingSettings::image_insert_strategy},
    {"uploadProvider", &ImageHandlingSettings::upload_provider},
    {"picgoServerUrl", &ImageHandlingSettings::picgo_server_url},
    {"picgoCoreCommand", &ImageHandlingSettings::picgo_core_command},
    {"picgoCoreConfigPath", &ImageHandlingSettings::picgo_core_config_path},
    {"defaultImageWidth", &ImageHandlingSettings::default_image_width},
    {"defaultImageAlign", &ImageHandlingSettings::default_image_align},
}};

namespace {

bool is_align(std::string_view s) { return s == "none" || s == "left" || s == "center" || s == "right"; }

}  // namespace

// The settings store owns the default object; the record reads its defaults from there.
Json ImageHandlingSettings::default_json() { return settings::default_image_handling(); }

ImageHandlingSettings ImageHandlingSettings::from_json(const Json& value) {
  const Json defaults = default_json();
  ImageHandlingSettings s;
  for (const auto& f : kImageHandlingFields) {
    const Json* stored = nullptr;
    if (value.is_object()) {
      auto it = value.find(f.key);
      // A number, a null or a missing key leaves `stored` null, so the field gets its fallback.
      if (it != value.end() && it->is_string()) stored = &*it;
    }
    std::string& out = s.*f.member;
    if (f.key == "defaultImageWidth") {
      if (stored) out = normalize_image_width(stored->get_ref<const std::string&>()).value_or("");
    } else if (f.key == "defaultImageAlign") {
      out = stored && is_align(stored->get_ref<const std::string&>()) ? stored->get<std::string>() : "none";
    } else {
      // A stored empty string is kept, not replaced by the default; at() throws if the default
      // object lacks the key.
      out = stored ? stored->get<std::string>() : defaults.at(std::string(f.key)).get<std::string>();
    }
  }
  return s;
}

Json ImageHandlingSettings::to_json() const {
  Json o = Json::object();
  for (const auto& f : kImageHandlingFields) o[std::string(f.key)] = this->*f.member;
  return o;
}

std::optional<std::string> normalize_image_width(std::string_view text) {
  std::string_view t = white_space::trim(text);
  if (t.empty()) return std::string();
  bool percent = false;
  std::string_view digits = t;
  if (t.back() == '%') {
    percent = true;
    digits.remove_suffix(1);
  } else if (t.size() > 1 && t.ends_with("px")) {
    digits.remove_suffix(2);
  }
  // A lone "%" or "px" ends here.
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A number too large for 64 bits gives nothing; it is not clamped.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // Other numbers move to the nearest limit: "0" gives "1px", "150%" gives "100%" and "5000" gives
  // "2400px".
  if (n == 0) n = 1;
  if (percent && n > 100) n = 100;
  if (!percent && n > 2400) n = 2400;
  return std::to_string(n) + (percent ? "%" : "px");
}

}  // namespace kova::image_import
