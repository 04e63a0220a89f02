/*
 * Checks how a run's text and background colours become opaque RGB values. Translucent text is
 * blended over the run's own background, or over the page when it has none, and a run without
 * colours yields nothing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "document_export/run_colors.h"
#include "themes/color.h"

namespace kova::test {
namespace {

namespace de = document_export;
namespace m = document_export::model;

TEST(RunColors, BlendsTextOverItsBackgroundOrThePage) {
  const Theme theme = Theme::builtin_default();  // page #ffffff
  m::RunStyle plain;
  EXPECT_EQ(de::run_text_rgb(plain, theme), std::nullopt);
  EXPECT_EQ(de::run_background_rgb(plain, theme), std::nullopt);

  // An alpha of 0x80 is 128/255, about 0.502. Black over white keeps 0.498 × 255 = 127, and white
  // over black gives 128, so the two halves differ by one.
  struct Case {
    html_style::InlineColor color, background;
    std::optional<de::Rgb> text;
  } cases[] = {
      {uint32_t{0x336699ff}, {}, de::Rgb{0x33, 0x66, 0x99}},                      // opaque: unchanged
      {uint32_t{0x336699ff}, uint32_t{0x000000ff}, de::Rgb{0x33, 0x66, 0x99}},    // whatever the background
      {uint32_t{0x00000080}, {}, de::Rgb{127, 127, 127}},                          // half black over white
      {uint32_t{0xffffff80}, uint32_t{0x000000ff}, de::Rgb{128, 128, 128}},        // half white over black
  };
  for (const auto& c : cases) {
    m::RunStyle s;
    s.color = c.color;
    s.background = c.background;
    EXPECT_EQ(de::run_text_rgb(s, theme), c.text);
  }
  m::RunStyle high;
  // An index past the palette ends on entry 6, so index 9 must give the same results as index 6
  // below.
  high.color = html_style::PaletteIndex{9};
  high.background = html_style::PaletteIndex{9};
  const auto seventh = color::rgba_from_hsla(theme.text_palette[6]);
  const auto text = de::run_text_rgb(high, theme);
  ASSERT_TRUE(text);
  // A translucent palette colour would be blended first, and its raw channel would no longer
  // match.
  if (seventh.a >= 1.0f)
    EXPECT_EQ((*text)[0], static_cast<uint8_t>(std::round(seventh.r * 255))) << "index 9 takes the seventh colour";
  m::RunStyle six = high;
  six.color = html_style::PaletteIndex{6};
  six.background = html_style::PaletteIndex{6};
  EXPECT_EQ(de::run_text_rgb(six, theme), text);
  EXPECT_EQ(de::run_background_rgb(six, theme), de::run_background_rgb(high, theme));
}

}  // namespace
}  // namespace kova::test
