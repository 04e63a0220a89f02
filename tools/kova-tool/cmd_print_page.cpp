// kova-tool print-page PDF N --size WxH [--png OUT]: the preview bitmap of page N (1-based) of
// PDF for a W x H box, the page's own size as its description (all of it imageable); prints
// {"width":w,"height":h,"dpi":d} of the bitmap and writes it as PNG. An invalid page or size
// prints {"error":"E_INVALIDARG"} and exits 1.
#include <QGuiApplication>

#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>

#include <nlohmann/json.hpp>

#include "print_page/page_render.h"
#include "print_page/pdf_print_source.h"
#include "tool.h"

namespace {

using namespace kova;

// The whole text must be one finite number. "12px" fails because parsing stops at the p, and the
// isfinite test is needed because from_chars accepts "inf" and "nan".
std::optional<float> print_page_number(std::string_view s) {
  float v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Prints the failure by name and returns the exit code for the caller to pass on. Only codes other
// than kEInvalidArg carry a message.
int print_page_error(const platform::HResultError& e) {
  nlohmann::ordered_json out;
  if (e.code == platform::kEInvalidArg) {
    out["error"] = "E_INVALIDARG";
  } else {
    out["error"] = e.code == platform::kEFail ? "E_FAIL" : "E_UNEXPECTED";
    out["message"] = e.message;
  }
  std::cout << out.dump() << "\n";
  return 1;
}

int run_print_page(const std::vector<std::string>& args) {
  const char* usage = "usage: kova-tool print-page PDF N --size WxH [--png OUT]\n";
  if (args.size() < 2) {
    std::cerr << usage;
    return 2;
  }
  const std::string pdf_path = args[0];
  int page = 0;
  {
    const std::string& n = args[1];
    auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), page);
    // Unreadable text such as "12a" becomes page 0, which no 1-based page has, so it is treated as
    // an invalid page rather than a usage mistake.
    if (ec != std::errc() || end != n.data() + n.size()) page = 0;
  }
  std::optional<std::pair<float, float>> box;
  // Keeps a malformed --size apart from an absent one: the first prints E_INVALIDARG and exits 1,
  // the second prints the usage and exits 2.
  bool bad_size = false;
  std::string png;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--size" && has_value) {
      const std::string s = args[++i];
      const auto x = s.find('x');
      std::optional<float> w, h;
      if (x != std::string::npos) {
        w = print_page_number(std::string_view(s).substr(0, x));
        h = print_page_number(std::string_view(s).substr(x + 1));
      }
      // "800x600" splits at the first x into 800 and 600, while "800x" fails on its empty height.
      // Zero passes here, negatives do not. A later good --size does not undo bad_size.
      if (!w || !h || *w < 0 || *h < 0) bad_size = true;
      else box = std::pair(*w, *h);
    } else if (a == "--png" && has_value) {
      png = args[++i];
    } else {
      std::cerr << usage;
      return 2;
    }
  }
  if (!box && !bad_size) {
    std::cerr << usage;
    return 2;
  }
  // Must run before the QGuiApplication is constructed. An empty variable counts as unset and
  // becomes offscreen.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  int argc = 1;
  char name[] = "kova-tool";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  // Checked before the PDF is opened, so a bad size is reported even if the path or page is also
  // wrong.
  if (bad_size) return print_page_error(platform::HResultError::from_code(platform::kEInvalidArg));
  auto pdf = print_page::open_pdf_reader();
  if (auto loaded = print_page::load_pdf(*pdf, pdf_path); !loaded) return print_page_error(loaded.error());
  auto size = print_page::pdf_page_size(*pdf, page);
  if (!size) return print_page_error(size.error());
  // The sheet is described as exactly the page's own size with all of it imageable, so the
  // description adds no margins.
  print_page::PageDescription description;
  description.width = static_cast<float>(size->width());
  description.height = static_cast<float>(size->height());
  description.imageable = QRectF(0, 0, size->width(), size->height());
  // box holds a value by now: a missing size left with the usage text and a malformed one with
  // E_INVALIDARG.
  auto preview = print_page::render_preview_page(*pdf, page, description, box->first, box->second);
  if (!preview) return print_page_error(preview.error());
  // Saved before the JSON is printed, so a line on standard output means the requested PNG was
  // written.
  if (!png.empty() && !preview->image.save(QString::fromStdString(png), "PNG")) {
    std::cerr << "cannot write " << png << "\n";
    return 1;
  }
  nlohmann::ordered_json out;
  out["width"] = preview->image.width();
  out["height"] = preview->image.height();
  out["dpi"] = preview->dpi;
  std::cout << out.dump() << "\n";
  return 0;
}

const kova::tool::Registration print_page_reg{
    "print-page", "print-page PDF N --size WxH [--png OUT]  the print preview bitmap of page N", run_print_page};

}  // namespace
