// kova-tool picgo upload FILE [options]: uploads one image through PicGo and prints {"url"}.
// kova-tool picgo test [options]: the settings window's connection test; prints {"ok":true}.
// Options over the default image handling settings: --provider P, --server URL, --command TEXT,
// --config PATH, and --limit-ms N for the request and run time limits. A failure prints
// {"error": text} and exits 1.
// kova-tool image-settings: the imageHandlingSettings value as JSON on standard input (empty:
// none stored), the record it reads as, as JSON.
#include <charconv>
#include <chrono>
#include <iostream>
#include <optional>

#include <nlohmann/json.hpp>

#include "image_import/image_handling_settings.h"
#include "image_upload/upload.h"
#include "tool.h"

namespace {

using Json = nlohmann::ordered_json;
using kova::image_import::ImageHandlingSettings;

void print(const Json& line) { std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n"; }

int fail(const std::string& text) {
  print(Json{{"error", text}});
  return 1;
}

int run_picgo(const std::vector<std::string>& args) {
  const char* usage =
      "usage: kova-tool picgo upload FILE [--provider P] [--server URL] [--command TEXT] [--config PATH] [--limit-ms N]\n"
      "       kova-tool picgo test [--provider P] [--server URL] [--command TEXT] [--config PATH] [--limit-ms N]\n";
  if (args.empty() || (args[0] != "upload" && args[0] != "test")) {
    std::cerr << usage;
    return 2;
  }
  auto settings = ImageHandlingSettings::from_json(Json());
  kova::image_upload::UploadLimits limits;
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--provider" && has_value) {
      settings.upload_provider = args[++i];
    } else if (a == "--server" && has_value) {
      settings.picgo_server_url = args[++i];
    } else if (a == "--command" && has_value) {
      settings.picgo_core_command = args[++i];
    } else if (a == "--config" && has_value) {
      settings.picgo_core_config_path = args[++i];
    } else if (a == "--limit-ms" && has_value) {
      const std::string& v = args[++i];
      long long ms = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), ms);
      if (ec != std::errc() || end != v.data() + v.size() || ms <= 0) {
        std::cerr << usage;
        return 2;
      }
      limits.request_timeout = limits.run_time = std::chrono::milliseconds(ms);
    } else if (a.starts_with("--")) {
      std::cerr << usage;
      return 2;
    } else {
      rest.push_back(a);
    }
  }
  const bool upload = args[0] == "upload";
  if (rest.size() != (upload ? 1u : 0u)) {
    std::cerr << usage;
    return 2;
  }
  kova::image_import::ImageImportControl control;
  if (upload) {
    auto url = kova::image_upload::upload_image(rest[0], settings, control, limits);
    if (!url) return fail(url.message());
    print(Json{{"url", *url}});
    return 0;
  }
  auto ok = kova::image_upload::test_connection(settings, control, limits);
  if (!ok) return fail(ok.message());
  print(Json{{"ok", true}});
  return 0;
}

int run_image_settings(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::cerr << "usage: kova-tool image-settings < VALUE.json\n";
    return 2;
  }
  const std::string input = kova::tool::read_stdin();
  Json value;
  if (input.find_first_not_of(" \t\r\n") != std::string::npos) {
    try {
      value = Json::parse(input);
    } catch (const Json::exception&) {
      return fail("standard input is not JSON");
    }
  }
  print(ImageHandlingSettings::from_json(value).to_json());
  return 0;
}

const kova::tool::Registration picgo_reg{"picgo", "upload FILE|test [options]  image upload through PicGo", run_picgo};
const kova::tool::Registration image_settings_reg{"image-settings", "  imageHandlingSettings JSON -> the record",
                                                  run_image_settings};

}  // namespace
