#include <gtest/gtest.h>

#include <QImage>

#include <string>

#include "assets/embedded_files.h"
#include "policies.h"

using namespace kova::policies;

TEST(Policies, SharedViewportPolicyHoldsTheCompiledInValues) {
  const ViewportPolicy& p = shared_viewport_policy();
  EXPECT_EQ(p, (ViewportPolicy{3, 6, 3, 300, 4, 32768, 64}));
  EXPECT_EQ(&p, &shared_viewport_policy());
  std::string_view text = kova::assets::viewport_policy_json();
  EXPECT_EQ(text.size(), 155u);
  EXPECT_NE(text.find("\r\n"), std::string_view::npos);
}

TEST(Policies, SharedResidentLimits) {
  const ResidentLimits& l = shared_resident_limits();
  EXPECT_EQ(l.views, 32u);
  EXPECT_EQ(l.sourceBytes, 1'048'576u);
  EXPECT_EQ(l.residentBytes, 67'108'864u);
}

TEST(Policies, ViewportPolicyReader) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: reads
  };
  const Case cases[] = {
      {R"({"baseScreens":1,"forwardScreens":2,"retainScreens":3,"quietMs":4,"batchMs":5,"groupBytes":6,"groupBlocks":7,"extra":true})", nullptr},
      {"[1,2,3,4,5,6,7]\n", nullptr},
      {R"({"baseScreens":1,"retainScreens":3})", "missing field `forwardScreens`"},
      {R"({"baseScreens":-1,"forwardScreens":2,"retainScreens":3,"quietMs":4,"batchMs":5,"groupBytes":6,"groupBlocks":7})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"baseScreens":2.5,"forwardScreens":2,"retainScreens":3,"quietMs":4,"batchMs":5,"groupBytes":6,"groupBlocks":7})",
       "invalid type: floating point `2.5`, expected u64"},
      {"[1,2,3]", "invalid length 3, expected struct ViewportPolicy with 7 elements"},
      {"[1,2,3,4,5,6,7,8]", "trailing characters"},
      {"\"x\"", "invalid type: string \"x\", expected struct ViewportPolicy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    ReadResult<ViewportPolicy> r = read_viewport_policy(c.json);
    if (c.error) {
      EXPECT_FALSE(r.value);
      EXPECT_EQ(r.error, c.error);
    } else {
      ASSERT_TRUE(r.value) << r.error;
      EXPECT_EQ(r.value->baseScreens, 1u);
      EXPECT_EQ(r.value->groupBlocks, 7u);
    }
  }
  // Syntax errors and trailing text are refused too.
  EXPECT_FALSE(read_viewport_policy("").value);
  EXPECT_FALSE(read_viewport_policy("[1,2,3,4,5,6,7] x").value);
}

TEST(Policies, ResidentLimitsReader) {
  EXPECT_FALSE(read_resident_limits(R"({"views":32})").value);
  EXPECT_EQ(read_resident_limits(R"({"resident":{"views":32}})").error, "missing field `sourceBytes`");
  EXPECT_FALSE(read_resident_limits(R"({"resident":{"views":-3,"sourceBytes":1}})").value);
  ReadResult<ResidentLimits> r = read_resident_limits(R"({"resident":{"views":0,"sourceBytes":9,"other":1}})");
  ASSERT_TRUE(r.value);
  EXPECT_EQ(*r.value, (ResidentLimits{0, 9, kResidentBytesLimit}));
}

TEST(Policies, MathFontIsTheEmbeddedStixTwoMath) {
  const MathFont& font = math_font();
  EXPECT_EQ(font.bytes.size(), 838'652u);
  EXPECT_FALSE(font.error) << *font.error;
  EXPECT_EQ(&font, &math_font());

  std::string bytes(font.bytes);
  EXPECT_TRUE(check_math_font(bytes.substr(0, 8)));
  EXPECT_TRUE(check_math_font(bytes.substr(0, 100)));  // directory cut short
  std::string no_math = bytes;
  for (size_t at = no_math.find("MATH"); at != std::string::npos; at = no_math.find("MATH", at + 1)) {
    if (at >= 12 && at < 12 + 16 * 32 && (at - 12) % 16 == 0) no_math.replace(at, 4, "XATH");
  }
  EXPECT_EQ(check_math_font(no_math), std::optional<std::string>("font has no MATH table"));
  std::string truetype = bytes;
  truetype.replace(0, 4, std::string("\0\1\0\0", 4));
  EXPECT_TRUE(check_math_font(truetype));
}

TEST(Policies, UpdateLogosAreDistinct96PixelImagesBuiltOnce) {
  const QImage& light = update_logo(false);
  const QImage& dark = update_logo(true);
  EXPECT_EQ(light.size(), QSize(96, 96));
  EXPECT_EQ(dark.size(), QSize(96, 96));
  EXPECT_NE(light, dark);
  EXPECT_EQ(&light, &update_logo(false));
  EXPECT_GT(qAlpha(light.pixel(48, 48)), 0);
  EXPECT_EQ(text_field_fallback_fonts(), std::vector<std::string>{"Microsoft YaHei"});
}
