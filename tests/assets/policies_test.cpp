/*
 * Pins the limits, math font and logos that are built into the program, so that a changed asset or
 * default shows up as a failed test. Comparing addresses of repeated calls shows that the shared
 * objects are built once.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <string>

#include "assets/embedded_files.h"
#include "app/policies.h"

using namespace kova::policies;

TEST(Policies, SharedViewportPolicyHoldsTheCompiledInValues) {
  const ViewportPolicy& p = shared_viewport_policy();
  EXPECT_EQ(p.base_screens, 3u);
  EXPECT_EQ(p.forward_screens, 6u);
  EXPECT_EQ(p.retain_screens, 3u);
  EXPECT_EQ(p.quiet_ms, 300u);
  EXPECT_EQ(p.batch_ms, 4u);
  EXPECT_EQ(p.group_bytes, 32768u);
  EXPECT_EQ(p.group_blocks, 64u);
  EXPECT_EQ(&p, &shared_viewport_policy());
  std::string_view text = kova::assets::viewport_policy_json();
  EXPECT_EQ(text.size(), 155u);
  // The line endings are CRLF; turning them into LF would also break the byte count above.
  EXPECT_NE(text.find("\r\n"), std::string_view::npos);
}

TEST(Policies, SharedResidentLimits) {
  const ResidentLimits& l = shared_resident_limits();
  EXPECT_EQ(l.views, 32u);
  EXPECT_EQ(l.source_bytes, 1'048'576u);
  EXPECT_EQ(l.resident_bytes, 67'108'864u);
}

TEST(Policies, ResidentLimitsReader) {
  EXPECT_FALSE(read_resident_limits(R"({"views":32})").value);
  EXPECT_EQ(read_resident_limits(R"({"resident":{"views":32}})").error, "missing field `sourceBytes`");
  EXPECT_FALSE(read_resident_limits(R"({"resident":{"views":-3,"sourceBytes":1}})").value);
  // Zero is a valid count, unknown fields are ignored, and a missing residentBytes falls back to
  // kResidentBytesLimit.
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
  // The result holds the error text, so a true value means the font was refused.
  EXPECT_TRUE(check_math_font(bytes.substr(0, 8)));
  EXPECT_TRUE(check_math_font(bytes.substr(0, 100)));  // directory cut short
  std::string no_math = bytes;
  for (size_t at = no_math.find("MATH"); at != std::string::npos; at = no_math.find("MATH", at + 1)) {
    // Table records start at byte 12 and take 16 bytes each, tag first. Only a hit on such a
    // start, like 12 or 28, is renamed; the same letters elsewhere stay.
    if (at >= 12 && at < 12 + 16 * 32 && (at - 12) % 16 == 0) no_math.replace(at, 4, "XATH");
  }
  EXPECT_EQ(check_math_font(no_math), std::optional<std::string>("font has no MATH table"));
  std::string truetype = bytes;
  // The length is given because the literal begins with a NUL, where a C string would end.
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
  // An opaque enough centre shows that something was drawn.
  EXPECT_GT(qAlpha(light.pixel(48, 48)), 0);
  EXPECT_EQ(text_field_fallback_fonts(), std::vector<std::string>{"Microsoft YaHei"});
}
