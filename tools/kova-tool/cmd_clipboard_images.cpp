// kova-tool clipboard-images: reads the images on the system clipboard as a paste would and
// prints {"images":[{"name","path","size","sha256"}]} (path null for image bytes), or
// {"error": text} and exits 1. Needs a display (QT_QPA_PLATFORM as for the application).
#include <array>
#include <iostream>

#include <QGuiApplication>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "platform/clipboard.h"
#include "tool.h"

namespace clipboard_images_cmd {

using Json = nlohmann::ordered_json;

std::string sha256_hex(const std::string& bytes) {
  std::array<unsigned char, 32> d{};
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d.data(), &n, EVP_sha256(), nullptr);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : d) (out += digits[b >> 4]) += digits[b & 15];
  return out;
}

int run(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::cerr << "usage: kova-tool clipboard-images\n";
    return 2;
  }
  int argc = 1;
  char name[] = "kova-tool";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  const auto found = kova::platform::clipboard().read_images();
  if (found.error) {
    std::cout << Json{{"error", *found.error}}.dump() << "\n";
    return 1;
  }
  Json images = Json::array();
  for (const auto& image : found.images) {
    Json item{{"name", image.name}, {"path", image.path ? Json(*image.path) : Json()}};
    if (!image.path) {
      item["size"] = image.bytes.size();
      item["sha256"] = sha256_hex(image.bytes);
    }
    images.push_back(std::move(item));
  }
  std::cout << Json{{"images", images}}.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
  return 0;
}

const kova::tool::Registration clipboard_images_reg{"clipboard-images", "clipboard-images: the images a paste would take from the clipboard",
                                   run};

}  // namespace clipboard_images_cmd
