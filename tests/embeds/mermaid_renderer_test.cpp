/*
 * Renders real Mermaid sources through the embed layer and checks size, label measurement, font
 * limits and error texts. The render tests hold a guard that installs the library as the
 * process-wide diagram renderer and clears it on exit; the font tests call the measurer loader
 * directly. Several tests run the library twice, once directly and once through the embed layer,
 * and compare the two results. Where no CJK face can be found, the tests that need one skip
 * instead of failing.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QRegularExpression>

#include <cmath>
#include <map>
#include <string>

#include "embeds/mermaid_renderer.h"
#include "embeds/render.h"
#include "mermaid/mermaid.h"

namespace kova::embeds {
namespace {

// The renderer is process-wide state, so the destructor clears it even when an ASSERT leaves the
// test early. Without that, later tests in the same process would still find the library
// installed.
struct LibraryInstalled {
  LibraryInstalled() { install_mermaid_renderer(); }
  ~LibraryInstalled() { set_diagram_renderer(nullptr); }
};

// Reads one numeric attribute from the first svg tag. The [^>]* keeps the match inside that tag,
// and the \s before the name stops "width" from matching "stroke-width". A missing attribute gives
// NaN, which fails every ordered comparison, so the ASSERT_GT checks catch it.
double svg_root_number(const std::string& svg, const char* name) {
  const QRegularExpression re(QString("<svg[^>]*\\s%1=\"([0-9.]+)").arg(name));
  const auto m = re.match(QString::fromStdString(svg));
  return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
}

TEST(InstalledMermaid, FlowchartAndPieGiveSvgAndBitmapOfTheirSize) {
  LibraryInstalled installed;
  const std::string sources[] = {
      "flowchart TD\n  A[开始] --> B{判断}\n  B -->|是| C[结果一]\n  B -->|否| D[结果二]\n",
      "pie title 示例\n  \"A\" : 40\n  \"B\" : 35\n  \"C\" : 25\n",
  };
  for (const std::string& source : sources) {
    auto svg = render_mermaid_svg(source, false, std::nullopt, std::nullopt);
    ASSERT_TRUE(svg) << svg.error().text;
    EXPECT_EQ(svg->rfind("<svg", 0), 0u) << *svg;
    EXPECT_NE(svg->find("id=\"kova-mermaid-"), std::string::npos);
    const double w = svg_root_number(*svg, "width"), h = svg_root_number(*svg, "height");
    ASSERT_GT(w, 10);
    ASSERT_GT(h, 10);
    // Size 16 is scale 1 and size 32 is scale 2. A root 100 wide therefore gives a width of 200 at
    // size 32, and a bitmap of 400 pixels because the bitmap has two pixels per unit.
    for (float font_size : {16.0f, 32.0f}) {
      const EmbedRequest request{source, EmbedKind::mermaid(), font_size, false, {}};
      auto out = render_job(request);
      ASSERT_TRUE(out) << out.error().text;
      const double scale = font_size / 16.0;
      EXPECT_NEAR(out->width, w * scale, 0.01);
      EXPECT_NEAR(out->height, h * scale, 0.01);
      // The product is narrowed to float before it is doubled and rounded up. Computed in double,
      // it could fall on the other side of a whole number and differ by one pixel.
      EXPECT_EQ(out->bitmap.width(), static_cast<int>(std::ceil(static_cast<float>(w * scale) * 2)));
      EXPECT_EQ(out->bitmap.height(), static_cast<int>(std::ceil(static_cast<float>(h * scale) * 2)));
      EXPECT_EQ(out->baseline, 0);
    }
  }
}

TEST(InstalledMermaid, LabelsAreMeasuredWithTheFontNotEstimated) {
  if (!mermaid_fonts()) GTEST_SKIP() << "no face for Microsoft YaHei here";
  LibraryInstalled installed;
  // Narrow and wide Latin letters: the estimate gives both the same advance, the face does not.
  const std::string source = "flowchart LR\n  A[iiiiiiiiiiiiiiiiiiii] --> B[WWWWWWWWWWWWWWWWWWWW]\n";
  const std::string config = mermaid_configuration(false, std::nullopt);
  // A null measurer makes the library use its own estimate, which gives the width to compare
  // against.
  const auto estimated = mermaid::render(source, config, nullptr, "x");
  ASSERT_EQ(estimated.outcome, mermaid::Outcome::Svg);
  auto svg = render_mermaid_svg(source, false, std::nullopt, std::nullopt);
  ASSERT_TRUE(svg) << svg.error().text;
  // With a gap of more than 5 units, rounding cannot explain the difference, so the installed path
  // must have measured with the face.
  EXPECT_GT(std::abs(svg_root_number(*svg, "width") - estimated.width), 5);
}

// Bold runs take the bold face's advances, so a bold label gets the room it is drawn in.
TEST(InstalledMermaid, BoldLabelsAreMeasuredBoldAndFitTheirShapes) {
  const TextMeasurer* fonts = mermaid_fonts();
  if (!fonts) GTEST_SKIP() << "no face for Microsoft YaHei here";
  const std::string words = "Heavy words 粗体标签 WWW";
  const float bold = fonts->measure(words, 16, true).width, regular = fonts->measure(words, 16, false).width;
  // The margin of 2 fails if the bold flag is ignored, since both calls would then return the same
  // width.
  EXPECT_GT(bold, regular + 2) << "bold " << bold << ", regular " << regular;
  const auto measurer = library_measurer(*fonts);
  // A and B hold the same words in the same shape, one bold and one regular, so their boxes may
  // differ only by the label widths. C and D put the bold label into a rhombus and a circle, where
  // fitting the label takes more than a wider rectangle.
  const std::string source = "flowchart TD\n  A[\"`**" + words + "**`\"]\n  B[\"" + words + "\"]\n  C{\"`**" +
                             words + "**`\"}\n  D((\"`**" + words + "**`\"))\n";
  const auto r = mermaid::render(source, mermaid_configuration(false, std::nullopt), measurer.get(), "x");
  ASSERT_EQ(r.outcome, mermaid::Outcome::Svg) << r.error;
  std::map<std::string, mermaid::LayoutItem> nodes;
  for (const auto& item : r.layout)
    if (item.kind == "node") nodes[item.id] = item;
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_NEAR(nodes["A"].label_box.w, bold, 0.01);
  EXPECT_NEAR(nodes["B"].label_box.w, regular, 0.01);
  EXPECT_NEAR(nodes["A"].box.w - nodes["B"].box.w, bold - regular, 0.01);
  // B is left out because its label is regular. The 0.01 slack absorbs rounding in the layout.
  for (const char* id : {"A", "C", "D"}) {
    const mermaid::Box& box = nodes[id].box;
    const mermaid::Box& label = nodes[id].label_box;
    EXPECT_GE(label.w, bold - 0.01) << id;
    EXPECT_GE(label.x, box.x - 0.01) << id;
    EXPECT_LE(label.x + label.w, box.x + box.w + 0.01) << id;
    EXPECT_GE(label.y, box.y - 0.01) << id;
    EXPECT_LE(label.y + label.h, box.y + box.h + 0.01) << id;
  }
}

// Without a bold face, each glyph is widened by one 24th of the size, as emboldening does.
TEST(FontMeasurer, SyntheticBoldWithoutABoldFace) {
  if (cjk_font_path().empty()) GTEST_SKIP() << "no face for Microsoft YaHei here";
  std::string error;
  auto synthetic = load_font_measurer(cjk_font_path(), mermaid::FontLimits{}, error);
  ASSERT_TRUE(synthetic) << error;
  EXPECT_FALSE(synthetic->has_bold_face());
  struct Case {
    std::string text;
    int advancing;  // glyphs with an advance
  } cases[] = {{"abc", 3}, {"中文字", 3}, {"a b", 3}, {"", 0}, {"ab\nabcd", 4}};
  for (const Case& c : cases) {
    const float regular = synthetic->measure(c.text, 24, false).width;
    // At size 24 one 24th is exactly 1, so "abc" must grow by 3.
    EXPECT_NEAR(synthetic->measure(c.text, 24, true).width, regular + c.advancing * 1.0f, 0.01) << c.text;
  }
  // A bold file that cannot be used falls back to the same widening.
  auto unusable = load_font_measurer(cjk_font_path(), mermaid::FontLimits{}, error, "/nonexistent/bold.ttc");
  ASSERT_TRUE(unusable) << error;
  EXPECT_FALSE(unusable->has_bold_face());
  EXPECT_EQ(unusable->measure("abc", 24, true).width, synthetic->measure("abc", 24, true).width);
  // This is a plain return and not a skip, because the synthetic widening above has already been
  // checked.
  if (cjk_bold_font_path().empty()) return;
  auto real = load_font_measurer(cjk_font_path(), mermaid::FontLimits{}, error, cjk_bold_font_path());
  ASSERT_TRUE(real) << error;
  EXPECT_TRUE(real->has_bold_face());
  // Adding a bold file must leave regular widths exactly as they were.
  EXPECT_EQ(real->measure("abc", 24, false).width, synthetic->measure("abc", 24, false).width);
  EXPECT_NE(real->measure("abc", 24, true).width, synthetic->measure("abc", 24, true).width);
}

TEST(InstalledMermaid, OverTheLibraryBudgetGivesItsError) {
  LibraryInstalled installed;
  std::string nodes = "graph TD\n";
  // The loop includes kMaxNodes itself, so the source has one node too many.
  for (size_t i = 0; i <= mermaid::kMaxNodes; ++i) nodes += "n" + std::to_string(i) + "\n";
  // Past the source budget the embed layer would refuse the text by size, and the library's own
  // error would never be reached.
  ASSERT_LT(nodes.size(), kSourceBudget);
  const std::string label = "graph TD\n  A[" + std::string(mermaid::kMaxLabelChars + 1, 'x') + "]\n";
  const std::string config = mermaid_configuration(false, std::nullopt);
  for (const std::string& source : {nodes, label}) {
    const auto direct = mermaid::render(source, config, nullptr, "x");
    ASSERT_EQ(direct.outcome, mermaid::Outcome::Error);
    const EmbedRequest request{source, EmbedKind::mermaid(), 16, false, {}};
    auto out = render_job(request);
    ASSERT_FALSE(out);
    // The embed layer puts its prefix in front of the library's message and leaves the rest
    // unchanged.
    EXPECT_EQ(out.error().text, "Mermaid 渲染失败：" + direct.error);
  }
  // Not a diagram stays the embed layer's own message.
  EXPECT_EQ(render_mermaid_svg("journey\n  title x\n", false, std::nullopt, std::nullopt).error().text, kNotADiagram);
}

TEST(FontMeasurer, LimitsRefuseFontsAndTexts) {
  if (cjk_font_path().empty()) GTEST_SKIP() << "no face for Microsoft YaHei here";
  std::string error;
  auto fonts = load_font_measurer(cjk_font_path(), mermaid::FontLimits{}, error);
  ASSERT_TRUE(fonts) << error;
  EXPECT_GT(fonts->measure("abc", 16).width, 0);
  EXPECT_GT(fonts->extents(16).ascent, 0);

  struct FontCase {
    const char* name;
    mermaid::FontLimits limits;
  };
  // Starts from the default limits and changes one field, so a refusal can be put down to that
  // field alone.
  auto with = [](auto set) {
    mermaid::FontLimits l;
    set(l);
    return l;
  };
  const FontCase refused[] = {
      {"file bytes", with([](auto& l) { l.max_font_file_bytes = 1000; })},
      {"glyphs per face", with([](auto& l) { l.max_glyphs_per_face = 10; })},
      {"tables per face", with([](auto& l) { l.max_tables_per_face = 2; })},
      {"table bytes", with([](auto& l) { l.max_table_bytes = 16; })},
      {"total bytes", with([](auto& l) { l.max_total_bytes_read = 1000; })},
      {"cmap ranges", with([](auto& l) { l.max_cmap_ranges = 1; })},
      {"faces", with([](auto& l) { l.max_faces_in_collection = 0; })},
  };
  for (const FontCase& c : refused) {
    // A fresh string for each case, so a message left by an earlier refusal cannot satisfy the
    // check below.
    std::string e;
    EXPECT_FALSE(load_font_measurer(cjk_font_path(), c.limits, e)) << c.name;
    EXPECT_FALSE(e.empty()) << c.name;
  }

  struct TextCase {
    const char* name;
    mermaid::FontLimits limits;
    std::string text;
    float size;
  };
  // The glyph limit covers the whole text and not one line: "ab\ncde" has five glyphs against a
  // limit of 4, though its longest line has three.
  const TextCase texts[] = {
      {"text bytes", with([](auto& l) { l.max_text_bytes = 4; }), "abcde", 16},
      {"glyphs per text", with([](auto& l) { l.max_glyphs_per_text = 4; }), "ab\ncde", 16},
      {"font size", mermaid::FontLimits{}, "a", 1025},
      {"zero size", mermaid::FontLimits{}, "a", 0},
  };
  for (const TextCase& c : texts) {
    // These limits do not stop the face from loading. They are applied when a text is measured,
    // and a refusal shows as a NaN width.
    auto m = load_font_measurer(cjk_font_path(), c.limits, error);
    ASSERT_TRUE(m) << c.name;
    EXPECT_TRUE(std::isnan(m->measure(c.text, c.size).width)) << c.name;
    // One under the limit still measures.
    EXPECT_FALSE(std::isnan(m->measure(c.text.substr(1), c.size > 1024 ? 1024 : 16).width)) << c.name;
  }
}

}  // namespace
}  // namespace kova::embeds
