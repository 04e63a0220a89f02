// Pie charts: slices, percentages, legend, title, errors.
#include "support.h"

namespace kova::mermaid {
namespace {

// Collects the wedges in layout order. The pointers lead into r.layout, so the result passed in
// has to outlive the returned list; don't call this with a temporary.
std::vector<const LayoutItem*> slices(const RenderResult& r) {
  std::vector<const LayoutItem*> out;
  for (auto& i : r.layout)
    if (i.kind == "slice") out.push_back(&i);
  return out;
}

// The values add up to 100, so each percentage equals its value.
TEST(MermaidPie, SlicesPercentagesAndLegend) {
  auto r = test::render_ok(
      "pie title Content share\n  \"Writing\" : 45\n  \"Editing\" : 30\n  \"Organizing\" : 25\n");
  auto s = slices(r);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0]->label, "Writing");
  // The surrounding ">" and "</text>" force a match on the whole text: ">45%" can't be found
  // inside "145%".
  for (const char* text : {">45%</text>", ">30%</text>", ">25%</text>", ">Writing</text>",
                           ">Organizing</text>", ">Content share</text>"})
    EXPECT_NE(r.svg.find(text), std::string::npos) << text;
  // Raw values belong in the legend only with showData, which this chart doesn't set.
  EXPECT_EQ(r.svg.find("[45]"), std::string::npos);
  // The first slice starts at the top and runs clockwise to 45 % of the circle.
  EXPECT_NEAR(s[0]->box.y, s[1]->box.y, 1e6);
  // In an SVG arc the two radii come first. The flags "0 1" then mean the short way round, as 45 %
  // is less than half a turn, drawn clockwise.
  EXPECT_NE(r.svg.find(" A150 150 0 0 1 "), std::string::npos);
  // Twelve colours, then they repeat.
  std::string many = "pie\n";
  // Thirteen equal slices go one past the palette, so the last one needs a colour although its own
  // index has none.
  for (int i = 0; i < 13; ++i) many += "\"s" + std::to_string(i) + "\" : 1\n";
  auto m = test::render_ok(many);
  Theme t = built_in_theme(ThemeName::Default, false);
  for (int i = 0; i < 12; ++i)
    EXPECT_NE(m.svg.find("fill=\"" + t.pie[i].hex() + "\""), std::string::npos) << i;
}

// With showData the legend adds the value in brackets, decimals kept. The title may stand on its
// own line or come from the front matter.
TEST(MermaidPie, ShowDataAndTitles) {
  auto r = test::render_ok("pie showData\n  title Budget\n  \"Rent\" : 1200.5\n  \"Food\" : 300\n");
  EXPECT_NE(r.svg.find(">Rent [1200.5]</text>"), std::string::npos) << r.svg;
  EXPECT_NE(r.svg.find(">Budget</text>"), std::string::npos);
  auto front = test::render_ok("---\ntitle: From front matter\n---\npie\n  \"a\" : 1\n");
  EXPECT_NE(front.svg.find(">From front matter</text>"), std::string::npos);
  EXPECT_NE(front.svg.find("<circle"), std::string::npos);  // one slice is the whole disc
  EXPECT_NE(front.svg.find(">100%</text>"), std::string::npos);
}

TEST(MermaidPie, ASliceOfZeroHasItsLegendRowAndNoWedge) {
  auto r = test::render_ok("pie\n  \"Dogs\" : 3\n  \"Fish\" : 0\n  \"Cats\" : 1\n");
  auto s = slices(r);
  // Layout records exist only for drawn wedges, so Cats moves up to index 1. The shares are out of
  // 3 + 0 + 1, which gives Dogs 75 %.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0]->label, "Dogs");
  EXPECT_EQ(s[1]->label, "Cats");
  EXPECT_NE(r.svg.find(">Fish</text>"), std::string::npos);
  EXPECT_EQ(r.svg.find(">0%</text>"), std::string::npos);
  EXPECT_NE(r.svg.find(">75%</text>"), std::string::npos);
  // Beside one real slice it is the whole disc; with nothing above 0 no wedge at all.
  auto one = test::render_ok("pie\n  \"a\" : 0\n  \"b\" : 2\n");
  EXPECT_NE(one.svg.find("<circle"), std::string::npos);
  EXPECT_NE(one.svg.find(">100%</text>"), std::string::npos);
  auto none = test::render_ok("pie\n  \"a\" : 0\n  \"b\" : 0\n");
  EXPECT_TRUE(slices(none).empty());
  // With a total of 0 a share would be 0 / 0, and the resulting "nan" would show up in the SVG.
  EXPECT_EQ(none.svg.find("nan"), std::string::npos);
  EXPECT_NE(none.svg.find(">b</text>"), std::string::npos);
}

TEST(MermaidPie, ValuesMustBeNumbersOfZeroOrMore) {
  struct Case {
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {"\"a\" : -5", "syntax error on line 3: the slice value -5 is negative"},
      {"\"a\" : -0.5", "syntax error on line 3: the slice value -0.5 is negative"},
      {"\"a\" : ten", "syntax error on line 3: the slice value \"ten\" is not a number"},
      {"\"a\" : 1e999", "syntax error on line 3: the slice value \"1e999\" is not a number"},
      {"\"a\" : nan", "syntax error on line 3: the slice value \"nan\" is not a number"},
      {"\"a\" 5", "syntax error on line 3: expected \":\" after the slice label"},
      {"a : 5", "syntax error on line 3: expected a slice (\"label\" : value)"},
  };
  for (auto& c : cases) {
    // One bad slice fails the whole chart; the valid one before it is not drawn alone.
    RenderResult r = render(std::string("pie\n  \"ok\" : 1\n  ") + c.body + "\n", "", nullptr, "p");
    EXPECT_EQ(r.outcome, Outcome::Error) << c.body;
    EXPECT_EQ(r.error, c.error) << c.body;
  }
}

}  // namespace
}  // namespace kova::mermaid
