// kova-tool math-box: the laid-out box tree of the formula on standard input.
#include <iostream>
#include <string>

#include "mathwright/layout/walk.h"
#include "mathwright/parser/parse.h"
#include "tool.h"

namespace mw = kova::mathwright;

namespace {

// The arguments and the font are checked before standard input is read, so a setup problem is
// reported without waiting for a formula. Setup problems go to standard error, and errors about
// the formula itself go to standard output.
int run(const std::vector<std::string>& args) {
  mw::MathStyle style = mw::kDisplay;
  for (const std::string& a : args) {
    if (a == "--inline") {
      style = mw::kText;
    } else {
      std::cerr << "unknown argument: " << a << "\n";
      return 2;
    }
  }
  const auto& face = mw::math_font_face();
  if (!face) {
    std::cerr << face.error() << "\n";
    return 1;
  }
  auto tree = mw::parse_formula(kova::tool::read_stdin());
  if (!tree) {
    std::cout << tree.error().display() << "\n";
    return 1;
  }
  // Default layout options and a null last argument: unlike laid_out in cmd_math_layout.cpp, no
  // fallback glyph cache is handed over here.
  auto box = mw::layout_formula(tree.value(), face.value(), style, mw::LayoutOptions{}, nullptr);
  if (!box) {
    std::cout << box.error().to_text() << "\n";
    return 1;
  }
  std::cout << mw::engine::debug_print(box.value());
  return 0;
}

const kova::tool::Registration reg{"math-box", "math-box [--inline]: the laid-out box tree of a formula (display style unless --inline)",
                                   run};

}  // namespace
