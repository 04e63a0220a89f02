/*
 * Checks the SVG text written for a box tree, the glyph paths it draws and the number format of
 * its coordinates. The writer walks the tree from the root's baseline, turning em sizes into
 * points at 12 per em here and flipping the upward box axis into SVG's downward one. Small
 * hand-built trees with their own outlines pin exact output, while the later tests lay out real
 * formulas with the shared font and compare the picture with the ink. Glyph paths go through a
 * cache passed in by the caller, and a glyph without a path fails the whole document.
 */
#include <cmath>
#include <sstream>
#include <thread>

#include "layout_support.h"
#include "mathwright/svg/svg.h"

namespace kova::mathwright {
namespace {

using namespace test;

// The box carries its own outline, so the writer copies this path as it stands and needs no glyph
// from the face.
MathBox own_glyph(Dimension scale, std::string path) {
  MathBox g;
  g.kind = BoxKind::Glyph;
  g.scale = scale;
  g.outline = std::make_shared<const std::string>(std::move(path));
  return g;
}

// Only the units per em matter here: a glyph of scale 1 is drawn at 12 / 1000 = 0.012.
MathFontFace thousand_units() {
  MathFontFace f;
  f.units_per_em = 1000;
  return f;
}

SvgOptions options() {
  SvgOptions o = svg::svg_options_default();
  // Three different channels, written as #1a2b3c, so that a swapped pair would show in the
  // expected text.
  o.color = Rgb{26, 43, 60};
  return o;
}

TEST(SvgWriter, WorkedDocument) {
  MathBox root = sized("0.5", "0.5", "0");
  // The height of 0.5 em puts the baseline at y = 6. The negative y scale turns the outline, drawn
  // upwards in font units, the right way up.
  root.children.push_back(own_glyph(dim::from_integer(1), "M 0.0 0.0 L 100.0 0.0 Z"));
  auto svg = write_formula_svg(root, thousand_units(), options());
  ASSERT_TRUE(svg.ok());
  EXPECT_EQ(svg.value(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"6.0pt\" height=\"6.0pt\" viewBox=\"0 0 6.0 6.0\">\n"
            "<g fill=\"#1a2b3c\">\n"
            "<path d=\"M 0.0 0.0 L 100.0 0.0 Z\" transform=\"translate(0.0 6.0) scale(0.012 -0.012)\"/>\n"
            "</g>\n"
            "</svg>\n");
}

// Places one box of each drawn kind in a row whose baseline is y = 12. The comments give the x
// reached after each child, which is where the next one starts.
TEST(SvgWriter, EveryKind) {
  MathBox root = sized("4", "1", "0.5");
  root.children.push_back(engine::kern_box(q(3, 4)));  // x = 9
  MathBox rule = engine::rule_box(dim::from_integer(1), q(1, 20), q(1, 20));
  // A positive shift raises the rule: its baseline is 12 - 3 = 9, and its top lies 0.6 above that,
  // at 8.4.
  rule.shift = q(1, 4);
  root.children.push_back(std::move(rule));  // x = 21
  MathBox red;
  red.kind = BoxKind::Colored;
  red.colour = Rgb{255, 0, 0};
  red.width = q(1, 2);
  MathBox small = own_glyph(q(7, 10), "M 1.0 2.0 Z");
  // The negative shift lowers the glyph to 12 + 6 = 18, and its scale multiplies the font's: 0.7 *
  // 0.012 = 0.0084.
  small.shift = q(-1, 2);
  red.child = std::make_unique<MathBox>(std::move(small));
  root.children.push_back(std::move(red));  // x = 27
  MathBox framed = sized("0.5", "0.5", "0.1", BoxKind::Empty);
  // The frame adds no width. Its stroke of 0.48 is centred on the rectangle, so the rectangle is
  // inset by 0.24 on each side to keep the ink within the box: 6 wide becomes 5.52. With no colour
  // of its own it takes the current one.
  root.children.push_back(engine::frame_box(q(1, 25), std::nullopt, std::move(framed)));  // x = 33
  root.children.push_back(engine::kern_box(q(1, 2)));  // x = 39
  MathBox line;
  line.kind = BoxKind::Line;
  // Line ends are measured from the current x and the baseline, with y upwards, so -1/4 comes out
  // as 12 + 3 = 15.
  line.x1 = dim::from_integer(0), line.y1 = q(-1, 4), line.x2 = dim::from_integer(1), line.y2 = q(3, 4);
  line.thickness = q(1, 25);
  root.children.push_back(std::move(line));
  // A rule of zero width writes nothing, so the expected text has no element for it.
  root.children.push_back(engine::rule_box(dim::from_integer(0), dim::from_integer(1), dim::from_integer(0)));
  auto svg = write_formula_svg(root, thousand_units(), options());
  ASSERT_TRUE(svg.ok());
  // The 19 skipped characters are the opening group tag and its newline; its closing tag stays in
  // the body.
  const std::string body = svg.value().substr(svg.value().find("<g fill=\"#1a2b3c\">\n") + 19);
  EXPECT_EQ(body,
            "<rect x=\"9.0\" y=\"8.4\" width=\"12.0\" height=\"1.2\"/>\n"
            "<g fill=\"#ff0000\">\n"
            "<path d=\"M 1.0 2.0 Z\" transform=\"translate(21.0 18.0) scale(0.0084 -0.0084)\"/>\n"
            "</g>\n"
            "<rect x=\"27.24\" y=\"6.24\" width=\"5.52\" height=\"6.72\" fill=\"none\" stroke=\"#1a2b3c\" "
            "stroke-width=\"0.48\"/>\n"
            "<line x1=\"39.0\" y1=\"15.0\" x2=\"51.0\" y2=\"3.0\" stroke=\"#1a2b3c\" stroke-width=\"0.48\"/>\n"
            "</g>\n"
            "</svg>\n");
}

TEST(SvgWriter, EdgeCases) {
  // Overlay shifts, VBox baselines, the root's own shift, undefined sizes.
  MathBox overlay = sized("1", "1", "1", BoxKind::Overlay);
  // Both children start at x = 0, since an overlay does not advance between them.
  for (Dimension s : {q(1, 2), q(-1, 2)}) {
    MathBox r = engine::rule_box(dim::from_integer(1), dim::from_integer(1), dim::from_integer(0));
    r.shift = s;
    overlay.children.push_back(std::move(r));
  }
  auto o = write_formula_svg(overlay, thousand_units(), options());
  EXPECT_NE(o->find("<rect x=\"0.0\" y=\"-6.0\""), std::string::npos);  // baseline 12 - 6, top 12 above
  EXPECT_NE(o->find("<rect x=\"0.0\" y=\"6.0\""), std::string::npos);

  MathBox vbox = sized("1", "0", "0", BoxKind::VBox);
  vbox.children.push_back(engine::rule_box(dim::from_integer(1), dim::from_integer(0), q(1, 10)));
  vbox.children.push_back(engine::rule_box(dim::from_integer(1), q(1, 3), dim::from_integer(0)));
  auto v = write_formula_svg(vbox, thousand_units(), options());
  // The second baseline lies 5.2 below the first (at 0); its top is 4 above it.
  EXPECT_NE(v->find("<rect x=\"0.0\" y=\"1.2\" width=\"12.0\" height=\"4.0\"/>"), std::string::npos) << v.value();

  MathBox shifted = sized("1", "0.5", "0");
  shifted.shift = q(1, 3);
  shifted.children.push_back(engine::rule_box(dim::from_integer(1), q(1, 2), dim::from_integer(0)));
  auto sh = write_formula_svg(shifted, thousand_units(), options());
  // The shifted rule reaches 4 above the box; the picture grows to hold it.
  EXPECT_NE(sh->find("height=\"10.0pt\" viewBox=\"0 -4.0 12.0 10.0\""), std::string::npos) << sh.value();
  EXPECT_NE(sh->find("<rect x=\"0.0\" y=\"-4.0\" width=\"12.0\" height=\"6.0\"/>"), std::string::npos);

  SvgOptions undefined = options();
  // An undefined size is no error: the document is still written, with NaN wherever the size
  // enters, while the x of 0 stays a number.
  undefined.em_size_pt = dim::undefined();
  MathBox glyph_root = sized("1", "1", "0");
  glyph_root.children.push_back(own_glyph(dim::from_integer(1), ""));
  auto nan = write_formula_svg(glyph_root, thousand_units(), undefined);
  EXPECT_NE(nan->find("width=\"NaNpt\""), std::string::npos);
  EXPECT_NE(nan->find("<path d=\"\" transform=\"translate(0.0 NaN) scale(NaN NaN)\"/>"), std::string::npos);
  auto zero_units = write_formula_svg(glyph_root, MathFontFace{}, options());
  EXPECT_NE(zero_units->find("scale(NaN NaN)"), std::string::npos);

  // The stroke would be 24 points thick on a box 6 points wide, leaving an inset rectangle of
  // negative size, so the frame is left out.
  MathBox thick = engine::frame_box(dim::from_integer(2), Rgb{1, 2, 3}, engine::rule_box(q(1, 2), q(1, 2), dim::from_integer(0)));
  auto f = write_formula_svg(thick, thousand_units(), options());
  EXPECT_EQ(f->find("fill=\"none\""), std::string::npos);
  EXPECT_NE(f->find("<rect x=\"0.0\""), std::string::npos);  // the child still
}

// Pins the number format at its limits. Negative zero loses its sign, and decimals are cut after
// 24 places, not rounded: 0.1f ends in 765, though its next digits are 625. Infinity, 2^127 and
// 2^-104 become NaN, while 2^-103 is still accepted and prints as 0.0. The pen leaves a space
// after every command, even the last.
TEST(SvgPen, ExactCoordinates) {
  svg::SvgPathPen pen;
  svg::pen_move_to(pen, 0.0f, -0.0f);
  svg::pen_line_to(pen, 512.0f, -12.5f);
  svg::pen_quad_to(pen, 0.1f, 1e30f, INFINITY, NAN);
  svg::pen_curve_to(pen, 3.0f, std::ldexp(1.0f, -103), std::ldexp(1.0f, -104), std::ldexp(1.0f, 126),
                    std::ldexp(1.0f, 127), -1.5f);
  svg::pen_close(pen);
  EXPECT_EQ(pen.text,
            "M 0.0 0.0 L 512.0 -12.5 Q 0.100000001490116119384765 1000000015047466219876688855040.0 NaN NaN "
            "C 3.0 0.0 NaN 85070591730234615865843651857942052864.0 NaN -1.5 Z ");
}

TEST(SvgPen, FontGlyphsAndErrors) {
  Context c;
  auto x = engine::layout_char(c.ctx, U'x', 0, kText);
  svg::GlyphPathCache cache;
  auto path = svg::glyph_path(*x, face(), cache);
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path->substr(0, 2), "M ");
  // The finished path has lost the trailing space that the pen leaves after Z.
  EXPECT_EQ(path->back(), 'Z');
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(svg::glyph_path(*x, face(), cache).value(), path.value());

  MathBox beyond = engine::clone_box_tree(*x);
  // Glyph numbers start at 0, so the count is the first one out of range. The path already cached
  // for x must not answer for it.
  beyond.glyph = face().glyph_count;
  EXPECT_EQ(svg::glyph_path(beyond, face(), cache).error().to_text(), "missing glyph for \uFFFD");
  auto space = engine::layout_char(c.ctx, U' ', 0, kText);
  ASSERT_TRUE(space.ok());
  // The second round asks again with the same cache: a failed lookup must keep failing, not turn
  // into an empty path.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(svg::glyph_path(*space, face(), cache).error().to_text(), "missing glyph for  ");
  // The writer passes the error on and returns no text.
  MathBox root = sized("1", "1", "0");
  root.children.push_back(std::move(space.value()));
  EXPECT_FALSE(write_formula_svg(root, face(), options()).ok());
}

// The numbers of an attribute's text, in order.
std::vector<double> numbers_in(const std::string& text, const std::string& attr) {
  std::vector<double> out;
  // Takes the first match, so width finds the one on the svg element, ahead of any stroke-width
  // further down. A missing attribute gives an empty list.
  const size_t at = text.find(attr + "=\"");
  if (at == std::string::npos) return out;
  std::istringstream in(text.substr(at + attr.size() + 2, text.find('"', at + attr.size() + 2) - at - attr.size() - 2));
  // Reading ends at the first text that is not a number, such as a unit suffix.
  for (double v; in >> v;) out.push_back(v);
  return out;
}

TEST(SvgWriter, ViewBoxHoldsEveryGlyphsInk) {
  for (std::string_view src : {"\\text{j}", "\\hat{A}", "\\ddddot{x}", "A", "X", "\\widehat{xyz}", "f",
                               "\\color{red}{\\frac{1}{2}}"}) {
    auto box = lay(src, kText);
    ASSERT_TRUE(box.ok()) << src;
    const std::string svg = write_formula_svg(*box, face(), svg::svg_options_default()).value();
    const std::vector<double> view = numbers_in(svg, "viewBox");
    ASSERT_EQ(view.size(), 4u) << svg;
    // The box itself keeps its origin and size inside the picture.
    const double w = 12 * em(box->width), h = 12 * (em(box->height) + em(box->depth));
    EXPECT_LE(view[0], 0.0);
    EXPECT_LE(view[1], 0.0);
    EXPECT_GE(view[0] + view[2], w - 1e-9);
    EXPECT_GE(view[1] + view[3], h - 1e-9);
    // Exact comparison works because both numbers are read back from printed text.
    EXPECT_EQ(numbers_in(svg, "width")[0], view[2]);
    const double baseline = 12 * em(box->height);
    for (const auto& [ch, ink] : ink_by_char(*box)) {
      // Ink is in ems from the box's left edge and baseline, with y upwards, hence the factor 12
      // and the subtraction from the baseline. The small tolerance covers rounding in doubles.
      EXPECT_GE(12 * ink.left, view[0] - 1e-6) << src;
      EXPECT_LE(12 * ink.right, view[0] + view[2] + 1e-6) << src;
      EXPECT_GE(baseline - 12 * ink.top, view[1] - 1e-6) << src;
      EXPECT_LE(baseline - 12 * ink.bottom, view[1] + view[3] + 1e-6) << src;
    }
  }
  // A rule drawn in colour is filled, never stroked.
  const std::string red = write_formula_svg(*lay("\\color{red}{\\frac{1}{2}}"), face(), svg::svg_options_default()).value();
  EXPECT_EQ(red.find("stroke"), std::string::npos) << red;
}

TEST(SvgWriter, SameTextAcrossRunsAndThreads) {
  const char* formula = "\\frac{a}{b} + \\sqrt{x^2} \\color{red}{\\boxed{y}} \\cancel{z}";
  auto box = lay(formula);
  ASSERT_TRUE(box.ok());
  auto first = write_formula_svg(*box, face(), svg::svg_options_default());
  ASSERT_TRUE(first.ok()) << first.error().to_text();
  // Sized before the threads start, so each thread writes its own element and the vector never
  // reallocates under them.
  std::vector<std::string> texts(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < texts.size(); ++i)
    threads.emplace_back([&, i] {
      // Each thread lays out its own tree, so layout and writing both run concurrently over the
      // shared face.
      auto b = lay(formula);
      texts[i] = write_formula_svg(*b, face(), svg::svg_options_default()).value();
    });
  // All threads must be joined before their texts are read.
  for (auto& t : threads) t.join();
  for (const std::string& s : texts) EXPECT_EQ(s, first.value());
}

}  // namespace
}  // namespace kova::mathwright
