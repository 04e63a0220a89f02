/*
 * Checks how formulas and diagrams become SVG and then bitmaps, along with the refusals and
 * messages on the way. Formula tests run the real formula renderer, while diagram tests install a
 * fake that records its input and returns a chosen outcome. The fake is installed process-wide, so
 * a guard removes it at the end of each test that uses it. Deadlines run on a manual clock, and
 * the numbering of SVG ids is checked in a child process because it depends on what ran earlier in
 * the process.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "embeds/render.h"
#include "framework/clock.h"
#include "subprocess.h"

namespace kova::embeds {
namespace {

// Records what the renderer was given and answers with an SVG of a fixed size.
class FakeRenderer final : public DiagramRenderer {
 public:
  // Guards the recorded fields, which are mutable because render() is const. It does not cover
  // `answer`, so set that before a render starts.
  mutable std::mutex mutex;
  mutable std::vector<std::string> prefixes, configurations;
  // Holds the measurer of the latest call only, unlike the two lists above, which grow with each
  // call.
  mutable const TextMeasurer* measurer = nullptr;
  std::function<DiagramOutput(const DiagramInput&)> answer;

  DiagramOutput render(const DiagramInput& in) const override {
    {
      // The lock ends with this block, so `answer` runs without it and may take as long as it
      // likes.
      std::lock_guard lock(mutex);
      // Builds an owned string, so the record stays valid after the input is gone.
      prefixes.emplace_back(in.id_prefix);
      configurations.emplace_back(in.configuration);
      measurer = in.measurer;
    }
    if (answer) return answer(in);
    return DiagramSvg{"<svg xmlns='http://www.w3.org/2000/svg' width='120' height='40'/>"};
  }
};

// Keeps its own shared pointer to the fake, so a test can still read the records after the
// renderer has been cleared or replaced.
struct Installed {
  std::shared_ptr<FakeRenderer> fake = std::make_shared<FakeRenderer>();
  Installed() { set_diagram_renderer(fake); }
  ~Installed() { set_diagram_renderer(nullptr); }
};

// std::to_string writes six decimals, so 0.5 becomes "0.500000", which is still a valid SVG
// length.
std::string svg_of(double width, double height) {
  return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(width) + "' height='" +
         std::to_string(height) + "'><rect width='10' height='10' fill='red'/></svg>";
}

TEST(FormulaSvg, SourceBudgetIsCheckedBeforeParsing) {
  // One letter followed by 65,535 spaces reaches the limit exactly while staying a formula that
  // parses.
  std::string exact = "x" + std::string(kSourceBudget - 1, ' ');
  ASSERT_EQ(exact.size(), 65'536u);
  EXPECT_TRUE(render_formula_svg(exact, false, 0));
  const std::string over = exact + " ";
  auto out = render_formula_svg(over, false, 0);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text, kFormulaTooLarge);
  // Even a source that would not parse is refused by size first.
  EXPECT_EQ(render_formula_svg("\\frac{" + std::string(kSourceBudget, 'x'), false, 0).error().text, kFormulaTooLarge);
}

TEST(FormulaSvg, MessagesOfFailures) {
  struct Case {
    std::string source;
    std::string begins;
  };
  // The third source is a code point for which no font is expected to have a glyph. Only the start
  // of each message is compared, because what follows depends on the error's details.
  const std::vector<Case> cases = {
      {"\\frac{a}", "公式解析失败："},
      {"\\nosuchcommand", "公式解析失败："},
      {"\U0010FFFD", "公式缺少可用字形（已尝试系统字体）：Font(MissingGlyph { ch: '"},
  };
  for (const Case& c : cases) {
    auto out = render_formula_svg(c.source, false, 0);
    ASSERT_FALSE(out) << c.source;
    // rfind with position 0 can match only at the start, so the result is 0 for a matching prefix
    // and npos otherwise.
    EXPECT_EQ(out.error().text.rfind(c.begins, 0), 0u) << out.error().text;
  }
}

TEST(FormulaSvg, ErrorTextsByKind) {
  namespace mw = kova::mathwright;
  // A missing glyph has a sentence of its own, and the other kinds share the general failure text.
  // A parse error converted here also gets the general text, while one met in render_formula_svg
  // reads 公式解析失败. Quotes inside a message come out escaped.
  const std::vector<std::pair<mw::MathError, std::string>> cases = {
      {mw::MathError::from_font({mw::FontError::Kind::MissingGlyph, U'x'}),
       "公式缺少可用字形（已尝试系统字体）：Font(MissingGlyph { ch: 'x' })"},
      {mw::MathError::from_font({mw::FontError::Kind::InvalidFace, 0}), "公式渲染失败：Font(InvalidFace)"},
      {mw::MathError::unsupported("a \"b\""), "公式渲染失败：Unsupported { what: \"a \\\"b\\\"\" }"},
      {mw::MathError::malformed("m"), "公式渲染失败：Malformed { what: \"m\" }"},
      {mw::MathError::invalid_option("o"), "公式渲染失败：InvalidOption { what: \"o\" }"},
      {mw::MathError::from_parse(mw::ParseError::trailing_backslash()), "公式渲染失败：Parse(TrailingBackslash)"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(formula_error_text(error), text);
}

TEST(FormulaSvg, BaselineRatio) {
  auto empty = render_formula_svg("\\quad", false, 0);  // no height, no depth
  ASSERT_TRUE(empty);
  // With no height and no depth there is nothing to divide by, and the ratio must be 0 rather than
  // NaN.
  EXPECT_EQ(empty->baseline_ratio, 0.0f);
  auto low = render_formula_svg("y", false, 0);
  ASSERT_TRUE(low);
  EXPECT_GT(low->baseline_ratio, 0.0f);
  // The tail of "y" is shorter than the part above the baseline, so a ratio under one half fits
  // the share below the baseline and not the share above it.
  EXPECT_LT(low->baseline_ratio, 0.5f);
  auto colored = render_formula_svg("y", false, 0x0000ff);  // red in the low byte
  ASSERT_TRUE(colored);
  EXPECT_NE(colored->svg.find("#ff0000"), std::string::npos) << colored->svg.substr(0, 400);
}

TEST(RenderJob, FontSizeSixteenIsScaleOneAtTwiceThePixels) {
  EmbedRequest r{"\\frac{a}{b}", EmbedKind::formula(true), 16, false, {}};
  auto one = render_job(r);
  ASSERT_TRUE(one) << one.error().text;
  r.font_size = 32;
  auto two = render_job(r);
  ASSERT_TRUE(two);
  EXPECT_EQ(one->bitmap.format(), QImage::Format_ARGB32_Premultiplied);
  // A fraction of a pixel is rounded up so the edge is not cut off: a width of 10.3 gives 20.6,
  // and so 21 pixels.
  EXPECT_EQ(one->bitmap.width(), static_cast<int>(std::ceil(one->width * 2)));
  EXPECT_EQ(one->bitmap.height(), static_cast<int>(std::ceil(one->height * 2)));
  EXPECT_NEAR(two->width, one->width * 2, 1e-3);
  EXPECT_NEAR(two->baseline, one->baseline * 2, 1e-3);
  EXPECT_GT(one->baseline, 0);
  EXPECT_EQ(one->bytes, static_cast<uint64_t>(one->bitmap.sizeInBytes()));
}

TEST(RasterizeSvg, SizesAndRefusals) {
  struct Case {
    std::string svg;
    float scale;
    int width, height;  // 0: fails with `message`
    std::string_view message;
  };
  // A side that would pass 4096 pixels lowers the factor for both sides: 3000 by 100 would double
  // to 6000, so the factor is 1.365 and the height 136.5 rounds up to 137. The empty check looks
  // at the scaled size before doubling: 0.5 is refused although it would give one whole pixel, and
  // so is 100 at scale 0.005. A picture with only a viewBox takes its size from it, so 30 by 20
  // gives 60 by 40.
  const std::vector<Case> cases = {
      {svg_of(100, 50), 1, 200, 100, {}},
      {svg_of(3000, 100), 1, 4096, 137, {}},  // factor 4096 / 3000
      {svg_of(100, 3000), 1, 137, 4096, {}},
      {svg_of(0.5, 100), 1, 0, 0, kEmptyPicture},
      {svg_of(100, 100), 0.005f, 0, 0, kEmptyPicture},
      {"<svg xmlns='http://www.w3.org/2000/svg' width='12pt' height='6pt'/>", 1, 32, 16, {}},  // 96 / 72 px per pt
      {"<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 30 20'/>", 1, 60, 40, {}},
  };
  for (const Case& c : cases) {
    auto out = rasterize_svg(c.svg, c.scale, false);
    if (c.width == 0) {
      ASSERT_FALSE(out) << c.svg;
      EXPECT_EQ(out.error().text, c.message);
      continue;
    }
    ASSERT_TRUE(out) << c.svg << ": " << out.error().text;
    EXPECT_EQ(out->bitmap.width(), c.width) << c.svg;
    EXPECT_EQ(out->bitmap.height(), c.height) << c.svg;
    EXPECT_EQ(out->baseline, 0);
  }
  auto bad = rasterize_svg("not an svg", 1, false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text.rfind("SVG 解析失败：", 0), 0u);
}

TEST(RasterizeSvg, PixelsAreBlueGreenRedAlphaInMemory) {
  auto out = rasterize_svg(
      "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><rect width='4' height='4' fill='#ff0000'/></svg>",
      1, false);
  ASSERT_TRUE(out);
  // The format stores each pixel as one 32-bit word with alpha in the top byte, so on a
  // little-endian machine blue comes first in memory.
  const uchar* p = out->bitmap.constBits();
  EXPECT_EQ(p[0], 0);    // blue
  EXPECT_EQ(p[2], 255);  // red
  EXPECT_EQ(p[3], 255);  // alpha
}

TEST(MermaidSvg, ConfigurationSendsThemeVariablesOnlyForTheBaseTheme) {
  MermaidThemeColors colors;
  // Gives each slot its own grey, from #101010 for the first to #909090 for the ninth, so the text
  // expected below shows which slot feeds which variable.
  for (uint32_t i = 0; i < 9; ++i) colors.colors[i] = 0x101010 * (i + 1);
  EXPECT_EQ(mermaid_configuration(false, std::nullopt),
            R"({"theme":"default","darkMode":false,"fontFamily":"Microsoft YaHei"})");
  EXPECT_EQ(mermaid_configuration(true, std::nullopt), R"({"theme":"dark","darkMode":true,"fontFamily":"Microsoft YaHei"})");
  // Given colours, their theme number picks the name: 0 is default, 1 is dark and 2 is base.
  // darkMode still follows the flag, so the two can disagree, as the next checks show.
  colors.theme = 1;
  EXPECT_EQ(mermaid_configuration(false, colors), R"({"theme":"dark","darkMode":false,"fontFamily":"Microsoft YaHei"})");
  colors.theme = 0;
  EXPECT_EQ(mermaid_configuration(true, colors), R"({"theme":"default","darkMode":true,"fontFamily":"Microsoft YaHei"})");
  colors.theme = 2;
  // Nine colours fill fourteen variables, so some are used more than once. The second, #202020, is
  // both primaryColor and mainBkg, and the third colours both kinds of text.
  EXPECT_EQ(mermaid_configuration(false, colors),
            R"({"theme":"base","darkMode":false,"fontFamily":"Microsoft YaHei","themeVariables":{)"
            R"("background":"#101010","primaryColor":"#202020","primaryTextColor":"#303030",)"
            R"("primaryBorderColor":"#404040","lineColor":"#505050","secondaryColor":"#606060",)"
            R"("tertiaryColor":"#707070","mainBkg":"#202020","nodeBorder":"#808080","clusterBkg":"#606060",)"
            R"("clusterBorder":"#404040","edgeLabelBackground":"#101010","textColor":"#303030","titleColor":"#909090"}})");
}

TEST(MermaidSvg, RendererOutcomes) {
  Installed installed;
  struct Case {
    DiagramOutput output;
    bool ok;
    std::string text;
  };
  const std::vector<Case> cases = {
      {DiagramSvg{"<svg/>"}, true, "<svg/>"},
      {NotADiagram{}, false, std::string(kNotADiagram)},
      {DiagramError{"bad arrow"}, false, "Mermaid 渲染失败：bad arrow"},
  };
  for (const Case& c : cases) {
    // Replaced on every pass. It captures `c` by reference, which works because the render has
    // finished before the loop moves on.
    installed.fake->answer = [&](const DiagramInput&) { return c.output; };
    auto out = render_mermaid_svg("graph TD; A-->B", false, std::nullopt, std::nullopt);
    EXPECT_EQ(out.ok(), c.ok);
    EXPECT_EQ(out ? *out : out.error().text, c.text);
  }
  // Clears the renderer while the guard is still alive, so the next call finds none. The guard's
  // destructor then clears it once more.
  set_diagram_renderer(nullptr);
  EXPECT_EQ(render_mermaid_svg("graph TD", false, std::nullopt, std::nullopt).error().text,
            "Mermaid 渲染失败：" + std::string(kNoRenderer));
}

TEST(MermaidSvg, TextIsMeasuredWithTheCjkFace) {
  Installed installed;
  (void)render_mermaid_svg("graph TD", false, std::nullopt, std::nullopt);
  // Checked before the skip because it holds without a face too: both sides are then null.
  EXPECT_EQ(installed.fake->measurer, mermaid_fonts());
  if (cjk_font_path().empty()) GTEST_SKIP() << "no face for Microsoft YaHei here";
  ASSERT_TRUE(mermaid_fonts());
  const TextMeasurer::Size one = mermaid_fonts()->measure("中文", 16);
  const TextMeasurer::Size two = mermaid_fonts()->measure("中文\n中文中文", 16);
  EXPECT_NEAR(one.width, 32, 2);  // ideographs are one em wide
  // The width is that of the widest line: four ideographs on the second line against two in `one`,
  // so about 64 against 32.
  EXPECT_NEAR(two.width, 2 * one.width, 0.01);
  EXPECT_NEAR(two.height, 2 * one.height, 0.01);
}

TEST(MermaidSvg, ExportAndEditorBudgets) {
  Installed installed;
  const std::string exact(kSourceBudget, 'a');
  // A run of 'a' is no diagram, but the fake accepts any source, so only the size decides here.
  EXPECT_TRUE(render_mermaid_for_export(exact, false, std::nullopt));
  EXPECT_EQ(render_mermaid_for_export(exact + "a", false, std::nullopt).error().text, kExportTooLarge);
  EmbedRequest r{exact + "a", EmbedKind::mermaid(), 16, false, {}};
  // The export and the editor share one limit but report it in different words.
  EXPECT_EQ(render_job(r).error().text, kDiagramTooLarge);
  r.source = exact;
  auto ok = render_job(r);
  ASSERT_TRUE(ok) << ok.error().text;
  // The fake's default picture is 120 wide, drawn at two pixels per unit.
  EXPECT_EQ(ok->bitmap.width(), 240);
  EXPECT_EQ(ok->baseline, 0);
}

TEST(MermaidSvg, DeadlinesOfExportEditorAndThumbnail) {
  Installed installed;
  framework::ManualClock clock;
  // A renderer that needs 200 ms of the clock and gives up once its deadline passes.
  installed.fake->answer = [&](const DiagramInput& in) -> DiagramOutput {
    if (!in.deadline) return DiagramError{"no deadline"};
    // The manual clock stands still during the render, so this is the full time the caller
    // allowed.
    const auto left = *in.deadline - clock.now();
    if (left < std::chrono::milliseconds(200)) return DiagramError{"deadline exceeded"};
    return DiagramSvg{"<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/>"};
  };
  // The thumbnail allows less than 200 ms. The export and the editor allow at least that much, so
  // the same renderer succeeds for them.
  EXPECT_EQ(render_mermaid_thumbnail("graph TD", false, &clock).error().text, "Mermaid 渲染失败：deadline exceeded");
  EXPECT_TRUE(render_mermaid_for_export("graph TD", false, std::nullopt, &clock));
  EXPECT_TRUE(render_job(EmbedRequest{"graph TD", EmbedKind::mermaid(), 16, false, {}}, &clock));
  EXPECT_EQ(installed.fake->configurations.back(), mermaid_configuration(false, std::nullopt));
}

// Run alone in a child process by the test below.
TEST(MermaidSvg, DISABLED_TwoRendersOfAFreshProcess) {
  Installed installed;
  (void)render_mermaid_svg("graph TD", false, std::nullopt, std::nullopt);
  (void)render_mermaid_svg("graph TD", false, std::nullopt, std::nullopt);
  // Numbering starts at 0 only if nothing in the process has rendered before, which is why this
  // test is disabled in normal runs.
  const std::vector<std::string> want = {"kova-mermaid-0", "kova-mermaid-1"};
  EXPECT_EQ(installed.fake->prefixes, want);
}

TEST(MermaidSvg, PrefixesCountFromZeroInAFreshProcess) {
  // Starts this same test binary again through the Linux /proc link, with a filter that picks the
  // disabled test alone.
  const auto r = test::run_process(std::filesystem::read_symlink("/proc/self/exe").string(), {"--gtest_also_run_disabled_tests",
                                                      "--gtest_filter=MermaidSvg.DISABLED_TwoRendersOfAFreshProcess"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // gtest also exits with 0 when a filter matches nothing, so the summary line is what proves that
  // the test ran.
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kova::embeds
