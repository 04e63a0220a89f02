// kova-tool math-box and math-svg: the formula on standard input laid out, as
// its box tree or as an SVG document.
#include <iostream>
#include <string>

#include "app/math_fallback.h"
#include "mathwright/layout/walk.h"
#include "mathwright/parser/parse.h"
#include "mathwright/svg/svg.h"
#include "tool.h"

namespace mw = kova::mathwright;

namespace {

// The initial values are what a command uses when an option is absent. Both commands share the
// struct, but read_args lets only math-svg change em, color and metrics, so math-box always lays
// out at 12.
struct Args {
  mw::MathStyle style = mw::kDisplay;
  mw::Dimension em = mw::dim::from_integer(12);
  mw::Rgb color;
  bool metrics = false;
};

// Takes exactly six digits in either case, without a leading number sign. The result is assigned
// only after all six have passed, so a refused string leaves out untouched. For example, "ff8000"
// gives 255, 128 and 0.
bool hex_color(const std::string& s, mw::Rgb& out) {
  if (s.size() != 6) return false;
  uint8_t v[3];
  for (int i = 0; i < 3; ++i) {
    unsigned byte = 0;
    for (int j = 0; j < 2; ++j) {
      const char c = s[2 * i + j];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      // The first digit of a pair is the high one: "1f" gives 1, then 1 * 16 + 15 = 31. Two digits
      // reach at most 255, so the cast to uint8_t below loses nothing.
      byte = byte * 16 + static_cast<unsigned>(d);
    }
    v[i] = static_cast<uint8_t>(byte);
  }
  out = mw::Rgb{v[0], v[1], v[2]};
  return true;
}

// Reads the options; false after printing the complaint.
bool read_args(const std::vector<std::string>& args, bool svg, Args& out) {
  // With svg false the tests for --metrics, --em and --color cannot match, so math-box reports
  // them as unknown arguments. An option that lacks its value ends up there as well.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--inline") {
      out.style = mw::kText;
    } else if (svg && a == "--metrics") {
      out.metrics = true;
    } else if (svg && a == "--em" && i + 1 < args.size()) {
      out.em = mw::dim::parse_decimal(args[++i]);
      // parse_decimal marks a bad number with a flag inside the value, so it must be tested here,
      // before the size reaches the layout.
      if (out.em.undefined) {
        std::cerr << "--em needs a number of points\n";
        return false;
      }
    } else if (svg && a == "--color" && i + 1 < args.size()) {
      if (!hex_color(args[++i], out.color)) {
        std::cerr << "--color needs six hexadecimal digits (RRGGBB)\n";
        return false;
      }
    } else {
      std::cerr << "unknown argument: " << a << "\n";
      return false;
    }
  }
  return true;
}

// The laid-out formula of standard input; prints the error and gives nothing on failure.
std::optional<mw::MathBox> laid_out(const Args& a) {
  // The font is looked up before standard input is read, so a missing font is reported at once. It
  // goes to standard error, while errors about the formula go to standard output; in both cases
  // the callers only see an empty result and exit with 1.
  const auto& face = mw::math_font_face();
  if (!face) {
    std::cerr << face.error() << "\n";
    return std::nullopt;
  }
  auto tree = mw::parse_formula(kova::tool::read_stdin());
  if (!tree) {
    std::cout << tree.error().display() << "\n";
    return std::nullopt;
  }
  // Characters the math font lacks come from the system's fonts, as in documents.
  auto box = mw::layout_formula(tree.value(), face.value(), a.style, mw::LayoutOptions{a.em},
                                std::make_shared<kova::math_fallback::FallbackGlyphCache>());
  if (!box) {
    std::cout << box.error().to_text() << "\n";
    return std::nullopt;
  }
  // The box is moved out of the local result, which is about to be destroyed, so the tree need not
  // be copied.
  return std::move(box.value());
}

int run_box(const std::vector<std::string>& args) {
  Args a;
  if (!read_args(args, false, a)) return 2;
  auto box = laid_out(a);
  if (!box) return 1;
  std::cout << mw::engine::debug_print(*box);
  return 0;
}

int run_svg(const std::vector<std::string>& args) {
  Args a;
  if (!read_args(args, true, a)) return 2;
  auto box = laid_out(a);
  if (!box) return 1;
  // The measurements come from the laid-out box alone, so this answers before any SVG is written.
  // The color has no effect on this output.
  if (a.metrics) {
    std::cout << "width " << mw::dim::to_decimal_text(box->width) << " height "
              << mw::dim::to_decimal_text(box->height) << " depth " << mw::dim::to_decimal_text(box->depth) << "\n";
    return 0;
  }
  mw::SvgOptions options = mw::svg::svg_options_default();
  // This must be the same size that laid_out passed to the layout, or the drawing would be scaled
  // for another em than the one the box was built with.
  options.em_size_pt = a.em;
  options.color = a.color;
  // Taking the font's value without a test is fine at this point: laid_out returns a box only
  // after the same call has succeeded.
  auto svg = mw::write_formula_svg(*box, mw::math_font_face().value(), options);
  if (!svg) {
    std::cout << svg.error().to_text() << "\n";
    return 1;
  }
  std::cout << svg.value();
  return 0;
}

const kova::tool::Registration box_reg{
    "math-box", "math-box [--inline]: the laid-out box tree of a formula (display style unless --inline)", run_box};
const kova::tool::Registration svg_reg{
    "math-svg",
    "math-svg [--inline] [--em N] [--color RRGGBB] [--metrics]: the SVG of a formula, or its width, height and "
    "depth in em",
    run_svg};

}  // namespace
