// The image handling settings: how an inserted image reaches its document (copied beside it or
// uploaded through PicGo) and the width and alignment written into its markup.
//
//   auto s = image_import::ImageHandlingSettings::from_json(settings.value("imageHandlingSettings"));
//   if (s.image_insert_strategy == "upload") ...
//   image_import::normalize_image_width(" 640px ");  // "640px"; "640PX" gives nothing
//
// Reading never fails: unusable values fall back to the defaults, an invalid width to none,
// an unknown alignment to "none". Strategy and provider texts are kept as stored; their users
// refuse unknown ones.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kova::image_import {

struct ImageHandlingSettings {
  std::string image_insert_strategy;
  std::string upload_provider;
  std::string picgo_server_url;
  std::string picgo_core_command;
  std::string picgo_core_config_path;
  std::string default_image_width;  // empty or normalised
  std::string default_image_align;  // "none", "left", "center" or "right"

  // The record from the value stored under imageHandlingSettings (any JSON value).
  static ImageHandlingSettings from_json(const nlohmann::ordered_json& value);
  // The default object, keys in the order a written config.json shows them.
  static nlohmann::ordered_json default_json();
  // The record as a JSON object in the same key order.
  nlohmann::ordered_json to_json() const;

  bool operator==(const ImageHandlingSettings&) const = default;
};

// The record's fields by JSON key, in the default object's order.
struct ImageHandlingField {
  std::string_view key;
  std::string ImageHandlingSettings::*member;
};
extern const std::array<ImageHandlingField, 7> kImageHandlingFields;

// The normalised width ("640px", "50%"), the empty text for an empty input, or nothing when
// the text is not a width: digits followed by "px", "%" or nothing, clamped to 1..2400 px
// and 1..100 %.
std::optional<std::string> normalize_image_width(std::string_view text);

}  // namespace kova::image_import
