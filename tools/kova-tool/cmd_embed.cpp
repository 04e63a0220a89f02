// kova-tool embed formula|mermaid: one formula or diagram of standard input rendered as the
// embed store's job renders it; prints {"width","height","baseline","bytes"} (logical pixels
// and bitmap bytes) or {"error"} with exit code 1. --png writes the bitmap.
#include <QGuiApplication>

#include <cstdlib>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "embeds/mermaid_renderer.h"
#include "embeds/render.h"
#include "tool.h"

namespace {

int run(const std::vector<std::string>& args) {
  if (args.empty() || (args[0] != "formula" && args[0] != "mermaid")) {
    std::cerr << "embed formula|mermaid [--display] [--font-size N] [--dark] [--png OUT]\n";
    return 2;
  }
  kova::embeds::EmbedRequest request;
  const bool formula = args[0] == "formula";
  bool display = false;
  std::string png;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--display") {
      display = true;
    } else if (a == "--dark") {
      request.dark = true;
    } else if (a == "--font-size" && i + 1 < args.size()) {
      char* end = nullptr;
      request.font_size = std::strtof(args[++i].c_str(), &end);
      if (*end || !(request.font_size > 0)) {
        std::cerr << "--font-size needs a positive number\n";
        return 2;
      }
    } else if (a == "--png" && i + 1 < args.size()) {
      png = args[++i];
    } else {
      std::cerr << "unknown argument: " << a << "\n";
      return 2;
    }
  }
  request.kind = formula ? kova::embeds::EmbedKind::formula(display) : kova::embeds::EmbedKind::mermaid();
  // The editor's text colours of the built-in light and dark themes.
  request.text_color = request.dark ? kova::embeds::Rgb{0xd7, 0xdc, 0xe1} : kova::embeds::Rgb{0x20, 0x24, 0x28};
  request.source = kova::tool::read_stdin();

  // Diagram text needs the platform's fonts.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "kova-tool";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);

  kova::embeds::install_mermaid_renderer();
  const auto out = kova::embeds::render_job(request);
  nlohmann::ordered_json line;
  if (!out) {
    line["error"] = out.error().text;
    std::cout << line.dump() << "\n";
    return 1;
  }
  line["width"] = out->width;
  line["height"] = out->height;
  line["baseline"] = out->baseline;
  line["bytes"] = out->bytes;
  if (!png.empty() && !out->bitmap.save(QString::fromStdString(png), "PNG")) {
    std::cerr << "cannot write " << png << "\n";
    return 2;
  }
  std::cout << line.dump() << "\n";
  return 0;
}

const kova::tool::Registration embed_reg{
    "embed",
    "embed formula|mermaid [--display] [--font-size N] [--dark] [--png OUT]: one formula or diagram of standard "
    "input rendered to a bitmap; prints {\"width\",\"height\",\"baseline\",\"bytes\"} or {\"error\"}",
    run};

}  // namespace
