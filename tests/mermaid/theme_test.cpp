// Configuration: themes, the fourteen variables and what is derived from them.
#include <nlohmann/json.hpp>

#include "mermaid/theme.h"
#include "support.h"

namespace kova::mermaid {
namespace {

// Hands back the parsed configuration for JSON that a test expects to be valid. The message is
// evaluated only when the expectation fails, so the std::get for the string never runs on a good
// result, where it would throw. After a failure the last std::get throws, which ends the test
// instead of letting it go on with no Config.
Config config(const std::string& json) {
  auto parsed = parse_config(json);
  EXPECT_TRUE(std::holds_alternative<Config>(parsed)) << json << ": " << std::get<std::string>(parsed);
  return std::get<Config>(parsed);
}

TEST(MermaidTheme, ColourTexts) {
  struct Case {
    const char* text;
    const char* hex;
    double alpha;
  };
  // The short form doubles each digit, so f96 becomes ff 99 66. In the eight-digit form the last
  // pair is the alpha: 80 is 128, and 128 / 255 is about 0.502. hex() leaves the alpha out, which
  // is why that case expects the plain six digits.
  const Case cases[] = {{"#f96", "#ff9966", 1},
                        {"#FF9966", "#ff9966", 1},
                        {"#ff996680", "#ff9966", 128 / 255.0},
                        {"rgb(1, 2, 3)", "#010203", 1},
                        {"rgba(255,0,0,0.5)", "#ff0000", 0.5},
                        {"hsl(120, 100%, 50%)", "#00ff00", 1},
                        {"Red", "#ff0000", 1},
                        {" white ", "#ffffff", 1}};
  for (auto& c : cases) {
    auto color = parse_color(c.text);
    // Has to be an ASSERT: the lines below dereference the optional.
    ASSERT_TRUE(color.has_value()) << c.text;
    EXPECT_EQ(color->hex(), c.hex) << c.text;
    EXPECT_NEAR(color->alpha, c.alpha, 1e-9) << c.text;
  }
  // None of these may fall back to a default colour: wrong digit counts, digits that are not hex,
  // a missing third component or closing parenthesis, unknown words and function calls all give an
  // empty optional.
  for (const char* bad :
       {"", "#12", "#ggg", "url(#x)", "rgb(1,2)", "expression(alert(1))", "notacolour", "rgb(1,2,3"})
    EXPECT_FALSE(parse_color(bad).has_value()) << bad;
}

TEST(MermaidTheme, BadConfigurationsAreErrors) {
  struct Case {
    const char* json;
    const char* error;
  };
  // The last entry uses the raw-string delimiter j because its JSON contains a parenthesis
  // followed by a quote, which would end a plain raw string early.
  const Case cases[] = {
      {"[1]", "configuration: not a JSON object"},
      {"{", "configuration: not a JSON object"},
      {R"({"theme":"forest"})", "configuration: unknown theme \"forest\""},
      {R"({"darkMode":"yes"})", "configuration: \"darkMode\" is not a boolean"},
      {R"j({"theme":"base","themeVariables":{"primaryColor":"url(x)"}})j",
       "configuration: themeVariables.primaryColor is not a colour"},
  };
  for (auto& c : cases) {
    auto parsed = parse_config(c.json);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.json;
    EXPECT_EQ(std::get<std::string>(parsed), c.error);
  }
  // The same text has to come out of render() unchanged, as the error of the whole call.
  RenderResult r = render("graph TD\nA", "{", nullptr, "p");
  EXPECT_EQ(r.outcome, Outcome::Error);
  EXPECT_EQ(r.error, "configuration: not a JSON object");
}

TEST(MermaidTheme, BaseTakesAllFourteenVariables) {
  ASSERT_EQ(kThemeVariables.size(), 14u);
  nlohmann::json vars = nlohmann::json::object();
  // Each variable gets its own red channel, from #0a141e for index 0 to #17141e for index 13, so a
  // key wired to the wrong field shows up as a mismatch.
  for (size_t i = 0; i < kThemeVariables.size(); ++i) {
    // Seven characters and the terminating null; snprintf would cut off anything longer.
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", static_cast<unsigned>(10 + i), 20u, 30u);
    vars[std::string(kThemeVariables[i].key)] = hex;
  }
  Config c = config(nlohmann::json{{"theme", "base"}, {"themeVariables", vars}}.dump());
  // The table pairs each key with a pointer to a Theme member, so one loop reads back all the
  // fields.
  for (size_t i = 0; i < kThemeVariables.size(); ++i)
    EXPECT_EQ((c.colors.*kThemeVariables[i].field).hex(), vars[std::string(kThemeVariables[i].key)])
        << kThemeVariables[i].key;
  // The twelve pie colours follow from the first three slice colours.
  EXPECT_EQ(c.colors.pie[0], c.colors.primaryColor);
  EXPECT_EQ(c.colors.pie[1], c.colors.secondaryColor);
  EXPECT_EQ(c.colors.pie[2], c.colors.tertiaryColor);
}

TEST(MermaidTheme, BaseDerivesWhatIsMissing) {
  // Only two variables are given, so the other colours checked here have to be derived, some in
  // two steps: nodeBorder follows primaryBorderColor, which itself comes from primaryColor.
  Config c = config(R"({"theme":"base","themeVariables":{"primaryColor":"#336699","background":"#ffffff"}})");
  const Theme& t = c.colors;
  EXPECT_EQ(t.mainBkg, t.primaryColor);
  EXPECT_EQ(t.nodeBorder, t.primaryBorderColor);
  EXPECT_EQ(t.primaryBorderColor, adjust(t.primaryColor, 0, -40, -10));
  EXPECT_EQ(t.secondaryColor, adjust(t.primaryColor, -120, 0, 0));
  EXPECT_EQ(t.clusterBkg, t.tertiaryColor);
  EXPECT_EQ(t.edgeLabelBackground, t.background);
  EXPECT_EQ(t.titleColor, t.textColor);
  EXPECT_EQ(t.primaryTextColor.hex(), "#e0dfdf");  // light text on a dark fill
  EXPECT_EQ(t.lineColor.hex(), "#333333");         // dark lines on a white page
  // Variables are read under "base" only.
  Config d = config(R"({"theme":"dark","themeVariables":{"primaryColor":"#ff0000"}})");
  // The red primaryColor is ignored without an error, and the built-in dark colour stays.
  EXPECT_EQ(d.colors.primaryColor, built_in_theme(ThemeName::Dark, false).primaryColor);
}

TEST(MermaidTheme, ThemesColourTheDrawing) {
  const char* src = "flowchart TD\nA --> B\n";
  auto def = test::render_ok(src, R"({"theme":"default"})");
  auto dark = test::render_ok(src, R"({"theme":"dark","darkMode":true})");
  auto base = test::render_ok(
      src, R"({"theme":"base","themeVariables":{"mainBkg":"#123456","lineColor":"#abcdef"}})");
  EXPECT_NE(def.svg.find("fill=\"#ececff\""), std::string::npos);
  EXPECT_NE(dark.svg.find("fill=\"#1f2020\""), std::string::npos);
  EXPECT_NE(base.svg.find("fill=\"#123456\""), std::string::npos);
  EXPECT_NE(base.svg.find("stroke=\"#abcdef\""), std::string::npos);
  // Compares the whole SVG text, so this also needs rendering the same source twice to give
  // identical bytes.
  EXPECT_EQ(test::render_ok(src).svg, def.svg);  // an empty configuration is the default
}

}  // namespace
}  // namespace kova::mermaid

namespace kova::mermaid {
namespace {

// Pie slices of the built-in themes stand out against the page, a white one in the light
// theme and both the diagram's and a near-black page in the dark one, while their labels
// still read on them; neighbouring slices differ.
TEST(MermaidTheme, BuiltInPieSlicesStandOutFromThePage) {
  struct Case {
    ThemeName name;
    bool dark;
    // Every slice has to reach kPieContrast against each of these backgrounds, so the closest one
    // decides.
    std::vector<Color> pages;
  };
  const std::vector<Case> cases = {
      {ThemeName::Default, false, {Color{255, 255, 255}}},
      {ThemeName::Dark, true, {Color{0x33, 0x33, 0x33}, Color{0x1e, 0x1e, 0x1e}}},
  };
  for (const auto& c : cases) {
    const Theme t = built_in_theme(c.name, c.dark);
    for (size_t i = 0; i < t.pie.size(); ++i) {
      for (const Color& page : c.pages)
        EXPECT_GE(contrast_ratio(t.pie[i], page), kPieContrast) << c.dark << " slice " << i << " " << t.pie[i].hex();
      // One label colour serves all slices, which limits how far a slice may move away from the
      // page colour.
      EXPECT_GE(contrast_ratio(t.pie[i], t.pieSectionTextColor), kPieLabelContrast) << c.dark << " slice " << i;
      // Slice 0 has no predecessor to compare with.
      if (i > 0) EXPECT_NE(t.pie[i], t.pie[i - 1]) << c.dark << " slice " << i;
    }
  }
}

}  // namespace
}  // namespace kova::mermaid
