// kova-tool shadow --size WxH [--gap X,W] [--inset N] [--dark] --png OUT: draws the workspace
// surface's drop shadow alone on a transparent (W + 30) x (H + 30) image, the surface region
// at (15, 15), the raised part X from its left edge and W wide, the tab band N high (30 by
// default), in the light or dark built-in palette; prints {"bitmap":[w,h],"tiles":n}.
#include <QGuiApplication>

#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>

#include <nlohmann/json.hpp>

#include "themes/theme.h"
#include "tool.h"
#include "workspace_surface/surface.h"

namespace {

using namespace kova;

// Turns command-line options into one drawing call: run_shadow collects size, gap, inset, palette
// and output path, draw_shadow_alone paints with them, and the image goes to disk before a JSON
// line reports on it. Number options pass through shadow_number, directly or by way of
// shadow_pair, and it gives no value unless the entire text is one finite number. Bad arguments
// end with exit code 2 before Qt starts, a failed write with 1.
std::optional<float> shadow_number(std::string_view s) {
  float v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars also reads "inf" and "nan", hence the isfinite test. The end test refuses trailing
  // text: "12px" stops at the p and gives no value.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// "A<sep>B" as two numbers.
std::optional<std::pair<float, float>> shadow_pair(const std::string& s, char sep) {
  const auto at = s.find(sep);
  if (at == std::string::npos) return std::nullopt;
  // The split is at the first separator, so "800x600x2" gives 800 and "600x2", and the second is
  // refused. A separator at either end leaves an empty view, which is no number.
  auto a = shadow_number(std::string_view(s).substr(0, at)), b = shadow_number(std::string_view(s).substr(at + 1));
  if (!a || !b) return std::nullopt;
  return std::pair(*a, *b);
}

int run_shadow(const std::vector<std::string>& args) {
  const char* usage = "usage: kova-tool shadow --size WxH [--gap X,W] [--inset N] [--dark] --png OUT\n";
  std::optional<std::pair<float, float>> size, gap;
  float inset = 30;
  bool dark = false;
  std::string png;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--size" && has_value) {
      size = shadow_pair(args[++i], 'x');
      if (!size || size->first <= 0 || size->second <= 0 || size->first > 20000 || size->second > 20000) {
        std::cerr << "bad --size\n" << usage;
        return 2;
      }
    } else if (a == "--gap" && has_value) {
      gap = shadow_pair(args[++i], ',');
      if (!gap) {
        std::cerr << "bad --gap\n" << usage;
        return 2;
      }
    } else if (a == "--inset" && has_value) {
      auto v = shadow_number(args[++i]);
      if (!v || *v < 0) {
        std::cerr << "bad --inset\n" << usage;
        return 2;
      }
      inset = *v;
    } else if (a == "--dark") {
      dark = true;
    } else if (a == "--png" && has_value) {
      png = args[++i];
    } else {
      std::cerr << usage;
      return 2;
    }
  }
  if (!size || png.empty()) {
    std::cerr << usage;
    return 2;
  }
  // The platform plugin is chosen when QGuiApplication is constructed, so the variable has to be
  // set by then. A platform the caller named is kept; otherwise offscreen lets the command run
  // without a display.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  // QGuiApplication keeps a reference to argc and needs argv to stay valid, so these locals are
  // declared before app and outlive it.
  int argc = 1;
  char name[] = "kova-tool";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  std::optional<workspace_surface::GapSpan> span;
  if (gap) span = workspace_surface::GapSpan{true, gap->first, gap->second};
  const auto picture = workspace_surface::draw_shadow_alone(size->first, size->second, span, inset, Theme::builtin(dark));
  if (!picture.image.save(QString::fromStdString(png), "PNG")) {
    std::cerr << "cannot write " << png << "\n";
    return 1;
  }
  nlohmann::ordered_json out;
  out["bitmap"] = {picture.bitmap.width(), picture.bitmap.height()};
  out["tiles"] = picture.tiles;
  std::cout << out.dump() << "\n";
  return 0;
}

const kova::tool::Registration shadow_reg{
    "shadow", "shadow --size WxH [--gap X,W] [--inset N] [--dark] --png OUT  the workspace surface's shadow alone",
    run_shadow};

}  // namespace
