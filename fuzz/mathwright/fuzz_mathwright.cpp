// libFuzzer target: the first byte picks the depth limit and the options, the
// rest is the formula. Parses, prints, copies, prints the copy (which must read
// the same) and releases both; then lays the tree out (inline when the lowest
// bit is set) and writes its SVG, which must be a whole document.
//   fuzz_mathwright -dict=fuzz/mathwright/latex.dict -timeout=1
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mathwright/layout/walk.h"
#include "mathwright/parser/parse.h"
#include "mathwright/svg/svg.h"

namespace mw = kova::mathwright;

// The one-time tables and the font load before the first unit, so that the
// 1 s timeout measures formulas and not start-up.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const auto& face = mw::math_font_face();
  if (!face) std::abort();
  auto parsed = mw::parse::parse_with_limits("\\sqrt{x^2}+\\alpha", mw::ParseLimits{});
  if (!parsed) std::abort();
  auto box = mw::layout_formula(parsed->tree, face.value(), mw::kDisplay, {}, nullptr);
  if (!box || !mw::write_formula_svg(box.value(), face.value(), mw::svg::svg_options_default())) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  mw::ParseLimits limits;
  uint8_t bits = data[0];
  limits.max_depth = (bits & 0x0F) == 0x0F ? 4096 : 32;
  limits.ascii_relations = bits & 0x10;
  limits.word_operators = bits & 0x20;
  limits.unicode_symbols = bits & 0x40;
  limits.prime_symbol = bits & 0x80;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto parsed = mw::parse::parse_with_limits(text, limits);
  if (!parsed) {
    if (parsed.error().display().empty()) std::abort();
    return 0;
  }
  std::string printed = parsed->tree.debug_print();
  mw::MathNode copy = parsed->tree.clone_tree();
  if (copy.debug_print() != printed) std::abort();

  const auto& face = mw::math_font_face();
  if (!face) std::abort();
  auto box = mw::layout_formula(parsed->tree, face.value(), (bits & 1) ? mw::kText : mw::kDisplay, {}, nullptr);
  if (!box) {
    if (box.error().to_text().empty()) std::abort();
    return 0;
  }
  auto svg = mw::write_formula_svg(box.value(), face.value(), mw::svg::svg_options_default());
  if (svg && (svg->size() < 7 || svg->compare(svg->size() - 7, 7, "</svg>\n") != 0)) std::abort();
  return 0;
}
