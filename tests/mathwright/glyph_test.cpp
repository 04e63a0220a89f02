/*
 * Checks the wording of the library's errors, then the layout of single characters into boxes. A
 * character goes through the math font first, with a script alternate and a scale chosen by style;
 * if the font lacks it, the optional fallback provider in the context is asked. Most expected
 * values are computed beside the call from the face and constants, while the provider test uses
 * fixed fractions. The fake provider is changed between calls, so the steps of that test depend on
 * their order.
 */
#include <gtest/gtest.h>
#include <hb.h>

#include "mathwright/dim/constants.h"
#include "mathwright/error.h"
#include "mathwright/layout/glyph.h"
#include "mathwright/text.h"

namespace kova::mathwright {
namespace {

// The display form prints the text as it is, while the debug form quotes it and escapes
// backslashes, quotes and newlines. A single backslash in \foo thus appears doubled in the debug
// form.
TEST(MathErrorTexts, DisplayAndDebugForms) {
  struct Case {
    MathError error;
    std::string display, debug;
  } cases[] = {
      {MathError::from_parse(ParseError::trailing_backslash()), "trailing backslash", "Parse(TrailingBackslash)"},
      {MathError::from_parse(ParseError::row_break_outside()), "row break \\\\ outside an environment",
       "Parse(RowBreakOutside)"},
      {MathError::from_parse(ParseError::unknown("\\foo")), "unknown command: \\foo", "Parse(Unknown(\"\\\\foo\"))"},
      {MathError::from_parse(ParseError::unmatched_delimiter()), "unmatched delimiter", "Parse(UnmatchedDelimiter)"},
      {MathError::from_font({FontError::Kind::MissingGlyph, U'x'}), "missing glyph for x",
       "Font(MissingGlyph { ch: 'x' })"},
      {MathError::from_font({FontError::Kind::MissingGlyph, U'\''}), "missing glyph for '",
       "Font(MissingGlyph { ch: '\\'' })"},
      {MathError::from_font({FontError::Kind::MissingGlyph, U'\u2211'}), "missing glyph for \u2211",
       "Font(MissingGlyph { ch: '\u2211' })"},
      {MathError::from_font({FontError::Kind::InvalidFace, 0}), "invalid OpenType face", "Font(InvalidFace)"},
      {MathError::unsupported("a \"b\""), "unsupported: a \"b\"", "Unsupported { what: \"a \\\"b\\\"\" }"},
      {MathError::unsupported(""), "unsupported: ", "Unsupported { what: \"\" }"},
      {MathError::malformed("line\nbreak"), "malformed: line\nbreak", "Malformed { what: \"line\\nbreak\" }"},
      {MathError::invalid_option("em_size_pt must be positive"), "invalid option: em_size_pt must be positive",
       "InvalidOption { what: \"em_size_pt must be positive\" }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_text(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

// Takes the value without looking at the load result, so a test that wants a clear failure has to
// check math_font_face() first.
const MathFontFace& face() { return math_font_face().value(); }
MathConstants constants() { return *dim::math_constants(face()); }

// Glyph 0 is what fonts use for a missing character, so a result of 0 means the font does not map
// it.
uint16_t nominal(char32_t ch) {
  hb_codepoint_t g = 0;
  hb_font_get_nominal_glyph(face().font.get(), ch, &g);
  return static_cast<uint16_t>(g);
}

// A provider that records its calls and answers as told.
struct FakeFallback : GlyphFallback {
  // Having nothing is a successful answer with an empty optional, distinct from an error, and
  // layout must treat the two differently.
  enum class Answer { glyph, nothing, error } answer = Answer::glyph;
  FallbackGlyph glyph;
  int calls = 0;
  // Starts at a value no test passes, so a recorded style of 0 could not be mistaken for a
  // provider that was never asked.
  uint8_t last_style = 255;
  Result<std::optional<FallbackGlyph>, MathError> fallback_glyph(char32_t, uint8_t font_style) override {
    ++calls;
    last_style = font_style;
    if (answer == Answer::error) return MathError::unsupported("fallback budget exhausted");
    if (answer == Answer::nothing) return std::optional<FallbackGlyph>{};
    return std::optional<FallbackGlyph>{glyph};
  }
};

constexpr char32_t kAbsent = U'\u4E00';  // not in the math font

TEST(LayoutChar, ScriptAlternatesOnlyInScriptStylesAndScaled) {
  ASSERT_TRUE(math_font_face().ok());
  LayoutContext ctx{face(), constants()};
  // Characters whose glyphs have script alternates in the stored font, and one without.
  int with_alternates = 0;
  for (char32_t ch : {U'0', U'2', U'x', U'\u2032', U'\u2211', U'(', U'f'}) {
    const uint16_t base = nominal(ch);
    ASSERT_NE(base, 0) << static_cast<uint32_t>(ch);
    const ScriptAlternate* alt = face().alternate(base);
    // Counts the characters that really have an alternate. The check after the loop needs at least
    // two, or the substitution branch might go untested without notice.
    if (alt && alt->script) ++with_alternates;
    for (MathStyle style = 0; style < 8; ++style) {
      auto r = engine::layout_char(ctx, ch, 0, style);
      ASSERT_TRUE(r.ok()) << r.error().to_text();
      const MathBox& b = r.value();
      uint16_t want = base;
      // Each level has its own optional alternate. If the one for the current level is missing,
      // the base glyph is kept; the smallest styles do not borrow the script alternate.
      if (style >= kScript && alt) {
        const auto& pick = style >= kScriptScript ? alt->scriptscript : alt->script;
        if (pick) want = *pick;
      }
      EXPECT_EQ(b.kind, BoxKind::Glyph);
      EXPECT_EQ(b.glyph, want) << static_cast<uint32_t>(ch) << " style " << int(style);
      EXPECT_EQ(b.ch, ch);
      // A glyph from the math font is identified by its id alone; an outline is carried just by
      // fallback glyphs.
      EXPECT_FALSE(b.outline);
      const Dimension s = dim::style_scale(ctx.constants, style);
      EXPECT_EQ(b.scale, s);
      if (style < kScript) {
        EXPECT_EQ(b.scale, dim::from_integer(1));
      }
      // The metrics belong to the glyph finally picked, not to the base, and are then scaled. An
      // alternate 600 units wide in a script style would give 3/5 * 7/10 = 21/50.
      auto m = math_font::glyph_metrics(face(), ch, want);
      ASSERT_TRUE(m.ok());
      EXPECT_EQ(b.width, dim::mul(m->width, s));
      EXPECT_EQ(b.height, dim::mul(m->height, s));
      EXPECT_EQ(b.depth, dim::mul(m->depth, s));
      EXPECT_TRUE(b.shift.is_zero());
      // The italic correction also follows the picked glyph, converted from font units to em and
      // scaled; a missing entry means zero.
      auto italic = math_font::glyph_info_value(*face().math, 0, want);
      EXPECT_EQ(b.italic, italic ? dim::mul(dim::normalise(*italic, face().units_per_em), s) : dim::from_integer(0));
    }
  }
  EXPECT_GE(with_alternates, 2);
  EXPECT_EQ(dim::style_scale(ctx.constants, kScript), dim::normalise(7, 10));
}

TEST(LayoutChar, ItalicCorrectionOfAnItalicLetter) {
  LayoutContext ctx{face(), constants()};
  auto f = engine::layout_char(ctx, U'\U0001D453', 0, kText);  // mathematical italic f
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(dim::compare(f->italic, dim::from_integer(0)), Order::greater);
  auto one = engine::layout_char(ctx, U'1', 0, kText);
  ASSERT_TRUE(one.ok());
  EXPECT_TRUE(one->italic.is_zero());
}

// With no provider in the context, the lookup ends in a font error that names the character
// itself, not its code point number.
TEST(LayoutChar, MissingCharacterWithoutProvider) {
  LayoutContext ctx{face(), constants()};
  auto r = engine::layout_char(ctx, kAbsent, 0, kText);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_text(), "missing glyph for " + text_util::utf8(kAbsent));
  EXPECT_EQ(r.error().debug(), "Font(MissingGlyph { ch: '" + text_util::utf8(kAbsent) + "' })");
}

TEST(LayoutChar, FallbackProviderAnswers) {
  auto fake = std::make_shared<FakeFallback>();
  LayoutContext ctx{face(), constants(), fake};
  const auto outline = std::make_shared<const std::string>("M0 0L10 0L10 10Z");
  // The values are outline, width, height, depth and units per em. The dimensions are already in
  // em; 2048 describes the coordinates inside the outline.
  fake->glyph = {outline, dim::normalise(1, 2), dim::normalise(3, 4), dim::normalise(1, 4), 2048};

  // The math font's own glyph never asks the provider.
  ASSERT_TRUE(engine::layout_char(ctx, U'x', 3, kText).ok());
  EXPECT_EQ(fake->calls, 0);

  auto r = engine::layout_char(ctx, kAbsent, 11, kScript);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(fake->calls, 1);
  // The font style reaches the provider unchanged, separate from the math style that sets the
  // scale.
  EXPECT_EQ(fake->last_style, 11);
  const MathBox& b = *r;
  EXPECT_EQ(b.kind, BoxKind::Glyph);
  EXPECT_EQ(b.outline.get(), outline.get());  // shared, not copied
  EXPECT_EQ(b.glyph, 0);
  // 7/10 times 1000/2048 = 7/10 times 125/256
  EXPECT_EQ(b.scale, dim::mul(dim::normalise(7, 10), dim::normalise(125, 256)));
  // Dimensions take the style scale alone, since they are in em: 1/2 * 7/10 = 7/20. Applying the
  // 1000/2048 factor here as well would shrink the box twice.
  EXPECT_EQ(b.width, dim::normalise(7, 20));
  EXPECT_EQ(b.height, dim::normalise(21, 40));
  EXPECT_EQ(b.depth, dim::normalise(7, 40));
  EXPECT_TRUE(b.italic.is_zero());

  // An empty outline leaves only the advance, as a kern.
  fake->glyph.outline_path = std::make_shared<const std::string>();
  // The provider still reports a height of 3/4, but a kern has no vertical extent, so that is
  // dropped.
  auto k = engine::layout_char(ctx, kAbsent, 0, kText);
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(k->kind, BoxKind::Kern);
  EXPECT_EQ(k->amount, dim::normalise(1, 2));
  EXPECT_EQ(k->width, dim::normalise(1, 2));
  EXPECT_TRUE(k->height.is_zero());

  const std::string missing = "missing glyph for " + text_util::utf8(kAbsent);
  fake->glyph.outline_path = outline;
  // The scale divides by this number, so zero cannot be used and the character is reported as
  // missing. The real outline is put back first because an empty one would end in the kern case.
  fake->glyph.units_per_em = 0;
  auto zero = engine::layout_char(ctx, kAbsent, 0, kText);
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().to_text(), missing);

  fake->answer = FakeFallback::Answer::nothing;
  auto none = engine::layout_char(ctx, kAbsent, 0, kText);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().to_text(), missing);

  fake->answer = FakeFallback::Answer::error;
  // A provider's own error is passed on as it is, so its cause is not hidden behind the
  // missing-glyph message.
  auto err = engine::layout_char(ctx, kAbsent, 0, kText);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().to_text(), "unsupported: fallback budget exhausted");
  // The test, the provider and the first box hold it; the failed attempts left none.
  EXPECT_EQ(outline.use_count(), 3);
}

}  // namespace
}  // namespace kova::mathwright
