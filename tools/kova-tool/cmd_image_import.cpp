// kova-tool image-import DOC [--strategy S] [--data NAME=FILE]... [FILE...]: imports the files
// and the in-memory images (NAME with FILE's bytes) into DOC's image folder, or uploads them,
// with the default image handling settings and strategy S; prints
// {"inserted":[{"target","name"}],"errors":[...],"failed":N}, or {"error": text} and exits 1.
// DOC "" is a document never saved.
#include <filesystem>
#include <iostream>

#include <nlohmann/json.hpp>

#include "image_import/import.h"
#include "image_upload/upload.h"
#include "platform/files.h"
#include "tool.h"

namespace image_import_cmd {

using Json = nlohmann::ordered_json;
namespace ii = kova::image_import;

// Invalid UTF-8 in a name or message is replaced, because dump() would throw on it by default.
void print(const Json& line) { std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n"; }

// The first argument is taken as DOC whatever it looks like, so options are recognised only after
// it. Exits with 2 for bad usage and 1 when a --data file cannot be read or the import as a whole
// fails.
int run_image_import(const std::vector<std::string>& args) {
  const char* usage = "usage: kova-tool image-import DOC [--strategy S] [--data NAME=FILE]... [FILE...]\n";
  if (args.empty()) {
    std::cerr << usage;
    return 2;
  }
  auto settings = ii::ImageHandlingSettings::from_json(Json());
  std::vector<ii::ImageImportItem> items;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--strategy" && has_value) {
      // The settings are used only after the loop, so the strategy covers items named before it
      // too, and the last one given wins. The text is not checked here.
      settings.image_insert_strategy = args[++i];
    } else if (a == "--data" && has_value) {
      const std::string& spec = args[++i];
      // The first '=' ends the name, so the file's path may contain others: "a.png=/tmp/x=1.png"
      // reads "/tmp/x=1.png" under the name "a.png".
      const auto eq = spec.find('=');
      if (eq == std::string::npos) {
        std::cerr << usage;
        return 2;
      }
      // Read while the arguments are still being parsed, so an unreadable file ends the run before
      // anything is imported.
      auto bytes = kova::platform::read_file(spec.substr(eq + 1));
      if (!bytes) {
        print(Json{{"error", bytes.error().message}});
        return 1;
      }
      // An option that comes last without its value falls through to here and gets the usage text,
      // instead of being taken as a file name.
      items.push_back(ii::ImageImportItem::data(spec.substr(0, eq), std::move(*bytes)));
    } else if (a.starts_with("--")) {
      std::cerr << usage;
      return 2;
    } else {
      items.push_back(ii::ImageImportItem::file(std::filesystem::absolute(a)));
    }
  }
  // An empty DOC stays an empty path, which stands for the unsaved document, and is never resolved
  // against the current folder.
  const std::filesystem::path doc = args[0].empty() ? std::filesystem::path() : std::filesystem::absolute(args[0]);
  ii::ImageImportControl control;
  const ii::Uploader upload = [](const std::filesystem::path& p, const ii::ImageHandlingSettings& s,
                                 const ii::ImageImportControl& c) { return kova::image_upload::upload_image(p, s, c); };
  auto outcome = ii::import_images(items, doc, settings, control, upload);
  if (!outcome) {
    print(Json{{"error", outcome.message()}});
    return 1;
  }
  Json inserted = Json::array();
  for (const auto& e : outcome->inserted) inserted.push_back(Json{{"target", e.target}, {"name", e.name}});
  // Failures of single items are reported in this line while the exit code stays 0, so a caller
  // has to look at "failed" and "errors" as well.
  print(Json{{"inserted", inserted}, {"errors", outcome->errors}, {"failed", outcome->failed}});
  return 0;
}

const kova::tool::Registration image_import_reg{"image-import",
                                   "image-import DOC [--strategy S] [--data NAME=FILE]... [FILE...]: imports images beside DOC",
                                   run_image_import};

}  // namespace image_import_cmd
