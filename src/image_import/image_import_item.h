// One image to insert: a file by its path, or in-memory bytes (a pasted image) under a name.
// The bytes are shared and never changed, so an import hands them on without copying.
//
//   auto a = image_import::ImageImportItem::file("/home/u/photo.png");
//   auto b = image_import::ImageImportItem::data("pasted-image.png", std::move(png));
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace kova::image_import {

struct ImageImportItem {
  std::filesystem::path path;                 // a file item
  std::string name;                           // a data item's name
  std::shared_ptr<const std::string> bytes;   // set for a data item

  static ImageImportItem file(std::filesystem::path path) { return {std::move(path), {}, nullptr}; }
  static ImageImportItem data(std::string name, std::string bytes) {
    return {{}, std::move(name), std::make_shared<const std::string>(std::move(bytes))};
  }
  bool is_data() const { return bytes != nullptr; }
};

}  // namespace kova::image_import
