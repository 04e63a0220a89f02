// kova-tool preview FILE [--png OUT] [--svg] [--dark] [--lang L] [--known FP] [--data DIR]:
// loads the home card preview of FILE in the built-in light (or dark) theme and language L
// (default zh-CN), with DIR as the library's data folder, and prints one JSON line:
//   {"outcome":"ready"|"unchanged"|"failed","title":...,"fingerprint":...}  ("error":KEY when failed)
// --png writes the page; --svg prints the page's SVG text instead of drawing it.
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "embeds/mermaid_renderer.h"
#include "library/thumbnail.h"
#include "tool.h"

namespace {

namespace th = kova::thumbnail;
using nlohmann::ordered_json;

// The replace handler swaps invalid UTF-8 for the replacement character; the default handler would
// throw from dump instead.
std::string preview_json(const ordered_json& j) { return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace); }

// QImage wraps the pixel buffer without copying it, so page has to outlive image, which it does as
// saving ends before the return. A row is width * 4 bytes of RGBA with no padding: 300 pixels take
// 1200 bytes.
bool write_png(const th::PreviewBitmap& page, const std::string& out) {
  const QImage image(page.pixels.data(), static_cast<int>(page.width), static_cast<int>(page.height),
                     static_cast<qsizetype>(page.width) * 4, QImage::Format_RGBA8888);
  return image.save(QString::fromStdString(out), "PNG");
}

int run_preview(const std::vector<std::string>& args) {
  std::string file, png, lang = "zh-CN";
  std::optional<std::string> known;
  bool svg = false, dark = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--png" && has_value) {
      png = args[++i];
    } else if (a == "--svg") {
      svg = true;
    } else if (a == "--dark") {
      dark = true;
    } else if (a == "--lang" && has_value) {
      lang = args[++i];
    } else if (a == "--known" && has_value) {
      known = args[++i];
    } else if (a == "--data" && has_value) {
      // Set during parsing, so the variable is in place before the theme, the application or the
      // preview code runs. It replaces a value inherited from the environment.
      setenv("KOVA_DATA_DIR", args[++i].c_str(), 1);
    } else if (file.empty() && !a.starts_with("--")) {
      file = a;
    } else {
      // Reached by an unknown option, an option lacking its value, or a second file name. Clearing
      // file sends them all to the one usage check below, even when a file was already given.
      file.clear();
      break;
    }
  }
  if (file.empty()) {
    std::cerr << "usage: kova-tool preview FILE [--png OUT] [--svg] [--dark] [--lang L] [--known FP] [--data DIR]\n";
    return 2;
  }
  // Has to precede the QGuiApplication, which picks its platform plugin while being constructed.
  // Offscreen needs no display; a platform already set in the environment wins.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QGuiApplication keeps references to argc and argv, so they are locals declared before app and
  // outlive it.
  int argc = 1;
  char name[] = "kova-tool";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  kova::embeds::install_mermaid_renderer();

  const th::PreviewStyle style = th::preview_style(kova::Theme::builtin(dark), lang);
  // Nothing here sets the flag; it exists because the preview calls take one.
  std::atomic<bool> cancel{false};
  ordered_json line;
  // Returns the exit code so that callers can print and leave in one statement. The text is the
  // zh-CN wording even when --lang names another language.
  const auto failed = [&](const kova::LocalizedMessage& m) {
    line["outcome"] = "failed";
    line["error"] = std::string(m.key());
    line["text"] = m.to_zh_cn_text();
    std::cout << preview_json(line) << "\n";
    return 1;
  };

  // This path stops at the composed SVG, so --png and --known have no effect on it. Success prints
  // bare SVG rather than a JSON line, while failures still print JSON.
  if (svg) {
    auto source = th::read_preview_source(file, style, cancel);
    if (!source) return failed(source.error());
    auto page = th::compose_preview(source->blocks, style, cancel);
    if (!page) return failed(kova::LocalizedMessage::raw(page.error()));
    std::cout << page->svg << "\n";
    return 0;
  }

  auto out = th::load_preview(file, style, known, cancel);
  if (auto* m = std::get_if<kova::LocalizedMessage>(&out)) return failed(*m);
  if (std::holds_alternative<th::Unchanged>(out)) {
    line["outcome"] = "unchanged";
    // Echoes the --known value, so known must hold one whenever the loader answers Unchanged.
    line["fingerprint"] = *known;
  } else {
    auto& ready = std::get<th::DocumentPreview>(out);
    line["outcome"] = "ready";
    line["title"] = ready.title;
    line["fingerprint"] = ready.fingerprint;
    // The PNG is written before the JSON line, so a failed write leaves standard output empty and
    // exits 1.
    if (!png.empty() && !write_png(ready.pixels, png)) {
      std::cerr << "cannot write " << png << "\n";
      return 1;
    }
  }
  std::cout << preview_json(line) << "\n";
  return 0;
}

const kova::tool::Registration preview_reg{
    "preview",
    "preview FILE [--png OUT] [--svg] [--dark] [--lang L] [--known FP] [--data DIR]   a document's home card page",
    run_preview};

}  // namespace
