/*
 * Two tables pin the two readings of an image width: parse_width gives an ImageWidth or nothing,
 * while image_width_spec gives a WidthSpec and falls back to a default one for text it refuses.
 * Both drop surrounding blanks and refuse percentages above 100 and infinite values. They part
 * over zero, which the first refuses and the second keeps.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "objects/image_properties.h"

namespace kova {
namespace {

using Unit = ImageWidth::Unit;

TEST(ImageWidth, ParseWidthTable) {
  struct Case {
    const char* text;
    std::optional<ImageWidth> want;
  };
  // A number without a unit counts as pixels. The unit must touch the number and be in lower case,
  // so "300px" passes but "300 px" and "300PX" do not.
  const Case cases[] = {
      {"50%", ImageWidth{Unit::Percent, 50}},
      {"100%", ImageWidth{Unit::Percent, 100}},
      {"100.5%", std::nullopt},
      {" 300px ", ImageWidth{Unit::Px, 300}},
      {"\u3000300px\t", ImageWidth{Unit::Px, 300}},  // Unicode white space
      {"300", ImageWidth{Unit::Px, 300}},
      {"1e3", ImageWidth{Unit::Px, 1000}},
      {"+12.5", ImageWidth{Unit::Px, 12.5f}},
      {".5", ImageWidth{Unit::Px, 0.5f}},
      {"0.5px", ImageWidth{Unit::Px, 0.5f}},
      {"0", std::nullopt},
      {"-0", std::nullopt},
      {"-5px", std::nullopt},
      {"px", std::nullopt},
      {"%", std::nullopt},
      {"", std::nullopt},
      {"inf", std::nullopt},
      {"nan%", std::nullopt},
      {"1e39", std::nullopt},  // beyond a float: infinite
      {"1e999", std::nullopt},
      {"300PX", std::nullopt},
      {"50 %", std::nullopt},
      {"300 px", std::nullopt},
      {"++3", std::nullopt},
      {"+-3", std::nullopt},
      {"0x10", std::nullopt},
      {"3px%", std::nullopt},
      {"12abc", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image_properties::parse_width(c.text), c.want) << c.text;
  }
}

TEST(ImageWidth, WidthSpecOfImageTags) {
  struct Case {
    const char* text;
    WidthSpec want;
  };
  const Case cases[] = {
      {"320", {WidthMode::Pixels, 320}},
      {" 320px ", {WidthMode::Pixels, 320}},
      {"50%", {WidthMode::Percent, 50}},
      {"100%", {WidthMode::Percent, 100}},
      {"0", {WidthMode::Pixels, 0}},  // an HTML image may be zero wide
      {"-0", {WidthMode::Pixels, 0}},
      {"0%", {WidthMode::Percent, 0}},
      {"101%", {}},
      {"-1", {}},
      {"", {}},
      {"   ", {}},
      {"wide", {}},
      {"inf", {}},
      {"1e40px", {}},
  };
  for (const auto& c : cases) {
    const WidthSpec got = image_width_spec(c.text);
    EXPECT_EQ(got, c.want) << c.text;
    // Negative zero compares equal to zero, so the equality above cannot tell them apart; the sign
    // bit shows that "-0" comes out as plain zero.
    EXPECT_FALSE(std::signbit(got.value)) << c.text;
  }
}

}  // namespace
}  // namespace kova
