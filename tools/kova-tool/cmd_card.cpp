// card: paints one home folder or document card from a JSON model into a PNG.
#include <QImage>
#include <QPainter>

#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "library/document_card.h"
#include "library/folder_card.h"
#include "offscreen_app.h"
#include "themes/theme.h"
#include "tool.h"

namespace {

using json = nlohmann::json;
using namespace kova;

// Returns 2 so that a caller can write return usage(), which keeps a bad command line apart from
// the 1 given for a bad model, preview or output file.
int usage() {
  std::cerr << "usage: kova-tool card folder|document --width W [--emphasis E] [--hover H] [--motion a,b,c,d,e,f]"
               " [--reduce-motion] [--dark] --png OUT < model.json\n";
  return 2;
}

// std::stof stops at the first character it cannot use, so the count of used characters decides:
// "12.5" passes, "12px" is refused.
std::optional<float> number(const std::string& s) {
  try {
    size_t used = 0;
    const float v = std::stof(s, &used);
    if (used != s.size()) return std::nullopt;
    return v;
  } catch (...) {
    // Text without a leading number and a number outside float's range both arrive here as
    // exceptions.
    return std::nullopt;
  }
}

std::string text(const json& j, const char* key) {
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// Keeps a missing key or a non-string apart from an empty string, which text() would merge.
std::optional<std::string> optional_text(const json& j, const char* key) {
  if (!j.contains(key) || !j[key].is_string()) return std::nullopt;
  return j[key].get<std::string>();
}

// The preview PNG named by the model; none when absent, an error when it does not load.
bool load_preview(const json& j, std::shared_ptr<const QImage>& out) {
  const auto file = optional_text(j, "preview_png");
  if (!file) return true;
  QImage image;
  if (!image.load(QString::fromStdString(*file))) {
    std::cerr << "card: cannot read the preview " << *file << '\n';
    return false;
  }
  // out is set only after a successful load, so a model without a preview leaves the caller's
  // pointer null.
  out = std::make_shared<const QImage>(std::move(image));
  return true;
}

int run_card(const std::vector<std::string>& args) {
  if (args.empty() || (args[0] != "folder" && args[0] != "document")) return usage();
  const bool folder = args[0] == "folder";
  std::optional<float> width;
  float emphasis = 0, hover = 0;
  std::array<float, 6> motion{};
  bool reduce = false, dark = false;
  std::string png;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Advances i past the value, so the loop does not read it again as an option; none when the
    // option is the last word.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "--reduce-motion") {
      reduce = true;
    } else if (a == "--dark") {
      dark = true;
    } else if (a == "--width" || a == "--emphasis" || a == "--hover") {
      const auto v = value();
      const auto n = v ? number(*v) : std::nullopt;
      if (!n) return usage();
      (a == "--width" ? *(&width.emplace()) : a == "--emphasis" ? emphasis : hover) = *n;
    } else if (a == "--motion") {
      const auto v = value();
      if (!v) return usage();
      std::stringstream in(*v);
      std::string part;
      size_t k = 0;
      // Six parts fill motion[0] to motion[5]. A seventh is refused before it could be written
      // past the array, and fewer fail the count below. An empty part, as in "1,,3", is refused as
      // no number.
      while (std::getline(in, part, ',')) {
        const auto n = number(part);
        if (!n || k >= 6) return usage();
        motion[k++] = *n;
      }
      if (k != 6) return usage();
    } else if (a == "--png") {
      const auto v = value();
      if (!v) return usage();
      png = *v;
    } else {
      return usage();
    }
  }
  // The lower bound of 34 keeps w - 34 in the height formula from going negative.
  if (!width || *width < 34 || *width > 4096 || png.empty()) return usage();
  json model;
  try {
    const std::string input = tool::read_stdin();
    // Empty input counts as a model without fields, so a card can be painted from the defaults
    // alone.
    model = input.empty() ? json::object() : json::parse(input);
  } catch (const std::exception& e) {
    std::cerr << "card: the model is not JSON: " << e.what() << '\n';
    return 1;
  }
  if (!model.is_object()) {
    std::cerr << "card: the model must be an object\n";
    return 1;
  }

  tool::OffscreenApp offscreen;
  const Theme theme = Theme::builtin(dark);
  const float w = *width;
  // 34 units of the width stay out of the scaling by 384/448: width 482 gives 448 * 384 / 448 +
  // 116 = 500.
  const float h = (w - 34) * 384 / 448 + 116;
  // Rounded up so that a fractional size does not lose its last row; a document gets 3 more rows,
  // 503 for a width of 482.
  const int image_h = static_cast<int>(std::ceil(folder ? h : h + 3));
  QImage image(static_cast<int>(std::ceil(w)), image_h, QImage::Format_ARGB32_Premultiplied);
  image.fill(color::to_qcolor(theme.surface));
  {
    // The inner block ends the painter before the image is saved.
    QPainter p(&image);
    if (folder) {
      folder_card::FolderCardInfo info;
      info.name = text(model, "name");
      info.item_text = text(model, "item_text");
      info.preview_title = text(model, "preview_title");
      info.preview_error = optional_text(model, "preview_error");
      if (!load_preview(model, info.preview_image)) return 1;
      info.document_count = model.value("document_count", uint64_t{0});
      if (reduce) motion = {};  // the springs rest with reduced motion
      // emphasis and hover play no part in a folder card, just as motion plays none in a document
      // card.
      folder_card::render(p, QPointF(0, 0), info, w, h, folder_card::FolderCardMotion::from(motion), {}, theme);
    } else {
      document_card::DocumentCardModel m;
      m.label = text(model, "label");
      m.action_label = text(model, "action_label");
      m.is_favorite = model.value("is_favorite", false);
      m.show_star = model.value("show_star", false);
      m.star_scale = model.value("star_scale", 1.0f);
      m.preview_error = optional_text(model, "preview_error");
      if (!load_preview(model, m.preview_image)) return 1;
      m.preview_fade = model.value("preview_fade", 1.0f);
      document_card::render(p, QPointF(0, 0), m, w, h, emphasis, hover, reduce, theme);
    }
  }
  if (!image.save(QString::fromStdString(png), "PNG")) {
    std::cerr << "card: cannot write " << png << '\n';
    return 1;
  }
  // Reports the rounded pixel size of the image, not the width asked for.
  std::cout << json{{"width", image.width()}, {"height", image.height()}}.dump() << '\n';
  return 0;
}

const kova::tool::Registration card_reg{
    "card",
    "card folder|document --width W [--emphasis E] [--hover H] [--motion a,b,c,d,e,f] [--reduce-motion] [--dark]"
    " --png OUT   paints one home card from a JSON model",
    run_card};

}  // namespace
