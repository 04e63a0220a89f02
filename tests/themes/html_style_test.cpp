/*
 * Feeds CSS declarations, old HTML attributes and whole inline elements through the style
 * functions and compares the cleaned results. Single declarations are filtered and rewritten
 * first, a style string is the joined result of its surviving declarations, and an element
 * combines its class, style and attributes into one style. Results are optional in several places,
 * so an empty string and no value mean different things. Colours come out either as packed RGBA or
 * as an index into the theme's text palette, which needs a theme to become a colour.
 */
#include <gtest/gtest.h>

#include "themes/html_style.h"
#include "themes/theme.h"

namespace kova {
namespace {

using namespace html_style;

TEST(DeclarationValue, FirstMatchTrimmedNameCaseInsensitive) {
  EXPECT_EQ(declaration_value("color: red; COLOR: blue", "color"), "red");
  // An empty value is still a match, unlike the missing colon below, which gives no value at all.
  EXPECT_EQ(declaration_value("color:", "color"), "");
  // Only the first colon separates name from value, so later ones stay in the value.
  EXPECT_EQ(declaration_value("font-family: a:b", "font-family"), "a:b");
  EXPECT_EQ(declaration_value(" Background-Color :  #fff ", "background-color"), "#fff");
  EXPECT_FALSE(declaration_value("color red", "color"));
  EXPECT_FALSE(declaration_value("", "color"));
  EXPECT_FALSE(declaration_value("xcolor: red", "color"));
}

TEST(InlineStyle, DeclarationsTable) {
  struct Case {
    const char* in;
    const char* out;  // "" = removed
  };
  // Colours become eight hex digits, so alpha 0.5 ends as 80 (127.5 rounded up). Lengths are
  // clamped, 0 to 1px, 5000px to 2400px and 150% to 100%, while a negative number or an em unit
  // removes the declaration. Of a font list only the first family stays, in quotes. The underscore
  // turns into the CSS escape \5f, and the space after it ends the escape and is not part of the
  // name.
  const Case cases[] = {
      {"color: RED !important", "color:#ff0000ff"},
      {"COLOR:#ABC", "color:#aabbccff"},
      {"color: #abcd", "color:#aabbccdd"},
      {"color: #12", ""},
      {"color: rgba(0, 0, 255, 0.5)", "color:#0000ff80"},
      {"color: hsl(120, 100%, 25%)", "color:#008000ff"},
      {"color: notacolor", ""},
      {"background: url(x)", ""},
      {"background-color: url(javascript:alert(1))", ""},
      {"color: expression(alert(1))", ""},
      {"background: @import x", ""},
      {"background: Gold", "background:#ffd700ff"},
      {"position: fixed", ""},
      {"Text-Align: Center", ""},
      {"text-align: center", "text-align:center"},
      {"width: 0", "width:1px"},
      {"width: 5000px", "width:2400px"},
      {"max-width: 150%", "max-width:100%"},
      {"width: 1.5em", ""},
      {"width: -3px", ""},
      {"width: px", ""},
      {"width:", "width:"},
      {"font-family: 'Noto Sans', serif", "font-family:\"Noto Sans\""},
      {"font-family: Foo_Bar", "font-family:\"Foo\\5f Bar\""},
      {"font-family: 思源黑体", "font-family:\"思源黑体\""},
      {"nocolon", ""},
  };
  // Here a removed declaration and an empty result look the same, because a missing value is
  // turned into an empty string for the comparison.
  for (const auto& c : cases) EXPECT_EQ(clean_declaration(c.in).value_or(""), c.out) << c.in;
  EXPECT_EQ(style_declarations("position: fixed; top: 0"), "");
  // The empty piece between the two semicolons is skipped, a width without a unit is taken as
  // pixels, and no semicolon follows the last declaration.
  EXPECT_EQ(style_declarations("color:red;;width:10; text-align: left;"), "color:#ff0000ff;width:10px;text-align:left");
}

TEST(InlineStyle, LegacyAttributes) {
  struct Case {
    const char* element;
    const char* attribute;
    const char* value;
    const char* out;  // nullptr: dropped
  };
  // A signed font size counts from 3 and is then held within 1 to 7: +2 gives 5, -1 gives 2, +10
  // gives 13 and so 7, -5 gives -2 and so 1. The text 99999 is dropped instead of clamped. Class
  // names keep their spelling but lose those without a palette prefix, and a colour loses its
  // alpha digits.
  const Case cases[] = {
      {"span", "class", "kova-fg-RED note kova-bg-gold", "kova-fg-RED kova-bg-gold"},
      {"span", "class", "note", nullptr},
      {"font", "size", "+10", "7"},
      {"font", "size", "-5", "1"},
      {"font", "size", "+2", "5"},
      {"font", "size", "-1", "2"},
      {"font", "size", "9", "7"},
      {"font", "size", "0", "1"},
      {"font", "size", "+", nullptr},
      {"font", "size", "99999", nullptr},
      {"font", "color", "#ABCDEF80", "#abcdef"},
      {"span", "color", "red", nullptr},
      {"font", "face", "'Noto Serif', serif", "Noto Serif"},
      {"span", "style", "position: fixed", ""},
      {"span", "onclick", "x", nullptr},
  };
  for (const auto& c : cases) {
    auto r = legacy_attribute_css(c.element, c.attribute, c.value);
    // A null expectation means the attribute is dropped. The style row expects an empty string
    // instead: the attribute is kept although none of its declarations survive.
    if (c.out) {
      EXPECT_EQ(r, c.out) << c.attribute << "=" << c.value;
    } else {
      EXPECT_FALSE(r) << c.attribute << "=" << c.value;
    }
  }
  // Letter case does not matter, and the class kova-fg-blue used below leads to the same index 4.
  EXPECT_EQ(palette_color_index("DodgerBlue"), 4);
  EXPECT_FALSE(palette_color_index("teal"));
}

TEST(InlineStyle, SpanStyleResolvesPaletteColoursAgainstTheTheme) {
  InlineElement span{"span", {{"class", "kova-fg-blue"}, {"style", "color:red;width:10"}}};
  const Theme theme = Theme::builtin_default();
  char expected[32];
  // The palette class beats the red in the style, and the colour is written after the other
  // declarations. Eight padded digits keep the leading zeros of a dark colour.
  std::snprintf(expected, sizeof expected, "width:10px;color:#%08x", color::pack_rgba32(theme.text_palette[4]));
  EXPECT_EQ(span_style(span, &theme), expected);
  // Without a theme the palette index cannot become a colour. The red it displaced does not come
  // back, so only the width is left.
  EXPECT_EQ(span_style(span, nullptr), "width:10px");
  InlineElement font{"font", {{"color", "#00ff00"}, {"size", "+1"}, {"face", "Mono"}}};
  // Only the colour reaches this string. Size and face are read from the parsed style below.
  EXPECT_EQ(span_style(font, nullptr), "color:#00ff00ff");
  auto parsed = parse_inline_style(font);
  EXPECT_EQ(parsed.font_size_permille, 1125);
  EXPECT_EQ(parsed.font_family, "Mono");
  EXPECT_EQ(parsed.kind, "font");
  // An unknown palette name ends the class scan.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      parse_inline_style({"span", {{"class", "kova-fg-teal kova-fg-red"}}}).text));
}

TEST(InlineStyle, ParseInlineStyleEdgeCases) {
  const InlineStyle classed = parse_inline_style({"span", {{"class", "note kova-fg-blue"}, {"style", "color: red"}}});
  // A class without the palette prefix, such as note, is passed over and the scan goes on to the
  // next one.
  EXPECT_EQ(classed.text, InlineColor(PaletteIndex{4}));
  // Classes separated by a tab or a line break are separate classes too.
  for (const char* classes : {"note\tkova-fg-blue", "note\n kova-fg-blue\r\n"}) {
    EXPECT_EQ(parse_inline_style({"span", {{"class", classes}, {"style", "color: red"}}}).text,
              InlineColor(PaletteIndex{4}))
        << classes;
  }
  // An unknown name after the prefix leaves the colour to the style.
  const InlineStyle unknown = parse_inline_style({"span", {{"class", "kova-fg-teal"}, {"style", "color: red"}}});
  // The explicit uint32_t selects the packed RGBA alternative of the colour, as opposed to a
  // palette index.
  EXPECT_EQ(unknown.text, InlineColor(uint32_t{0xff0000ff}));

  const InlineElement attrs{"font", {{"color", "#00ff00"}, {"face", "Serif"}, {"size", "+1"}}};
  const InlineStyle font = parse_inline_style(attrs);
  EXPECT_EQ(font.text, InlineColor(uint32_t{0x00ff00ff}));
  EXPECT_EQ(font.font_family, "Serif");
  EXPECT_EQ(font.font_size_permille, 1125);
  const InlineStyle span = parse_inline_style({"span", attrs.attributes});
  EXPECT_EQ(span.kind, "span");
  EXPECT_EQ(span.text, InlineColor(uint32_t{0x00ff00ff}));
  EXPECT_EQ(span.font_family, "Serif");
  // The same attributes on a span still give colour and face, but size counts on a font element
  // only.
  EXPECT_FALSE(span.font_size_permille);

  struct Size {
    const char* size;
    std::optional<uint16_t> permille;
  };
  // Size 3 is the normal size, 1000 permille. Values are resolved to 1 to 7 before the lookup: +1
  // is 4 and gives 1125, 9 becomes 7 and gives 3000, -5 becomes 1 and gives 625. Text that is not
  // a number leaves the size unset.
  for (const Size& c : {Size{"1", 625}, Size{"2", 813}, Size{"3", 1000}, Size{"+1", 1125}, Size{"5", 1500},
                        Size{"6", 2000}, Size{"9", 3000}, Size{"-5", 625}, Size{"big", std::nullopt}}) {
    EXPECT_EQ(parse_inline_style({"font", {{"size", c.size}}}).font_size_permille, c.permille) << c.size;
  }
  // The background is read from the style only.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      parse_inline_style({"span", {{"background", "red"}, {"background-color", "red"}}}).background));
  EXPECT_EQ(parse_inline_style({"span", {{"style", "background: #00f"}}}).background, InlineColor(uint32_t{0x0000ffff}));
  // A font-family declaration wins over face, even when it names nothing usable.
  EXPECT_EQ(parse_inline_style({"font", {{"style", "font-family: Mono"}, {"face", "Serif"}}}).font_family, "Mono");
}

}  // namespace
}  // namespace kova
