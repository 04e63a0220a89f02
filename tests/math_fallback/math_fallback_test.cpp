// Formula font fallback over the installed fonts (the Noto CJK families of install-deps).
#include <gtest/gtest.h>

#include "app/font_database.h"
#include "app/math_fallback.h"
#include "mathwright/layout/walk.h"
#include "mathwright/parser/parse.h"
#include "mathwright/svg/svg.h"

namespace mf = kova::math_fallback;
namespace fonts = kova::fonts;

namespace {

// The answer must hold a glyph, since std::get throws otherwise. Its face id is looked up in the
// context's own database, so c must be the context that produced a.
const fonts::FaceInfo& face_of(const mf::MathFallbackContext& c, const mf::Answer& a) {
  return *c.database->face(std::get<mf::FallbackGlyph>(a).face);
}

// A case-sensitive substring match on any of the face's family names, so "Serif CJK" accepts "Noto
// Serif CJK SC".
bool has_family(const fonts::FaceInfo& f, std::string_view part) {
  for (const auto& fam : f.families) {
    if (fam.find(part) != std::string::npos) return true;
  }
  return false;
}

// Compares the adapter's metrics, in em, with the raw answer in font units, then lays out whole
// formulas through the adapter.
TEST(FallbackGlyphCache, MetricsInEmAndFormulasWithCjkText) {
  namespace mw = kova::mathwright;
  auto cache = std::make_shared<mf::FallbackGlyphCache>();
  auto g = cache->fallback_glyph(U'中', 0);
  ASSERT_TRUE(g.ok() && g.value());
  // Asking the adapter's own context for the same character and variant gives the raw record
  // behind g, so the outline can be compared as well as the numbers.
  const mf::Answer raw = mf::resolve_fonts(cache->context(), U'中', 0);
  const auto& units = std::get<mf::FallbackGlyph>(raw);
  EXPECT_EQ(g.value()->advance, mw::dim::normalise(units.advance, units.units_per_em));
  EXPECT_EQ(g.value()->height, mw::dim::normalise(units.height, units.units_per_em));
  EXPECT_EQ(g.value()->outline_path, units.outline_path);  // shared, not copied
  EXPECT_TRUE(has_family(face_of(cache->context(), raw), "CJK")) << face_of(cache->context(), raw).families[0];
  // A full-width ideograph is about one em wide.
  const double advance = double(g.value()->advance.num) / double(g.value()->advance.den);
  EXPECT_NEAR(advance, 1.0, 0.05);

  const auto& face = mw::math_font_face().value();
  for (std::string_view src : {"\\text{中文 ok}", "\\text{日本語}", "x+\\text{漢}"}) {
    auto tree = mw::parse_formula(src);
    ASSERT_TRUE(tree.ok()) << src;
    // A new cache for each formula starts with no searches, so a count above zero shows that this
    // very formula went to the fallback.
    auto fallback = std::make_shared<mf::FallbackGlyphCache>();
    auto box = mw::layout_formula(tree.value(), face, mw::kDisplay, mw::LayoutOptions{}, fallback);
    ASSERT_TRUE(box.ok()) << src << ": " << box.error().to_text();
    auto svg = mw::write_formula_svg(box.value(), face, mw::svg::svg_options_default());
    ASSERT_TRUE(svg.ok()) << src;
    EXPECT_GT(fallback->context().searches, 0u) << src;
  }
  // Without the adapter the same text has no glyph.
  auto tree = mw::parse_formula("\\text{中文}");
  EXPECT_EQ(mw::layout_formula(tree.value(), face, mw::kDisplay, mw::LayoutOptions{}, nullptr).error().to_text(),
            "missing glyph for 中");
}

// Variants 11 and 255 give the same style as 0: upright serif at weight 400. The variant is cast
// to int in the messages because a uint8_t would print as a character.
TEST(MathFallback, VariantsChooseWeightStyleAndGenericFamily) {
  struct Case {
    uint8_t variant;
    uint16_t weight;
    bool italic;
    std::string_view generic;
  };
  const Case cases[] = {{0, 400, false, "serif"},      {1, 700, false, "serif"}, {2, 400, true, "serif"},
                        {3, 400, false, "sans-serif"}, {4, 400, false, "monospace"}, {9, 700, false, "serif"},
                        {10, 700, false, "serif"},     {11, 400, false, "serif"}, {255, 400, false, "serif"}};
  for (const Case& c : cases) {
    const mf::VariantStyle s = mf::variant_style(c.variant);
    EXPECT_EQ(s.weight, c.weight) << int(c.variant);
    EXPECT_EQ(s.italic, c.italic) << int(c.variant);
    EXPECT_EQ(s.generic, c.generic) << int(c.variant);
  }
}

// Loading is paid for once and serving on every call. With an outline of 500 bytes, ten calls
// serve 10 * (500 + 128) = 6280 bytes but load only 500 + 240 = 740.
TEST(MathFallback, RepeatedCharacterIsSearchedOnceAndChargedEachTime) {
  mf::MathFallbackContext c;
  size_t length = 0;
  for (int i = 0; i < 10; ++i) {
    mf::Answer a = mf::resolve_fonts(c, U'汉', 0);
    ASSERT_TRUE(std::holds_alternative<mf::FallbackGlyph>(a)) << i;
    const auto& g = std::get<mf::FallbackGlyph>(a);
    EXPECT_GT(g.outline_length(), 20u);
    EXPECT_GT(g.advance, 0);
    EXPECT_GT(g.units_per_em, 0);
    length = g.outline_length();
  }
  EXPECT_EQ(c.searches, 1u);
  EXPECT_EQ(c.served_bytes, 10 * (length + 128));
  EXPECT_EQ(c.loaded_bytes, length + 240);
}

// Variants 0, 3 and 1 ask for serif, sans-serif and bold serif, so one character has to resolve to
// different faces within a single context.
TEST(MathFallback, SerifAndSansVariantsTakeTheirCjkFamilies) {
  mf::MathFallbackContext c;
  const mf::Answer serif = mf::resolve_fonts(c, U'汉', 0);
  const mf::Answer sans = mf::resolve_fonts(c, U'汉', 3);
  ASSERT_TRUE(std::holds_alternative<mf::FallbackGlyph>(serif));
  ASSERT_TRUE(std::holds_alternative<mf::FallbackGlyph>(sans));
  EXPECT_TRUE(has_family(face_of(c, serif), "Serif CJK")) << face_of(c, serif).families[0];
  EXPECT_TRUE(has_family(face_of(c, sans), "Sans CJK")) << face_of(c, sans).families[0];
  const mf::Answer bold = mf::resolve_fonts(c, U'汉', 1);
  ASSERT_TRUE(std::holds_alternative<mf::FallbackGlyph>(bold));
  EXPECT_EQ(face_of(c, bold).weight, 700);
}

// U+10FFFD is a private-use code point. The miss itself is remembered: the second call gives None
// again without another search, and neither byte count moves.
TEST(MathFallback, CharacterNoFaceHasIsNoneAndCostsNothingAgain) {
  mf::MathFallbackContext c;
  EXPECT_TRUE(std::holds_alternative<mf::None>(mf::resolve_fonts(c, 0x10FFFD, 0)));
  EXPECT_TRUE(std::holds_alternative<mf::None>(mf::resolve_fonts(c, 0x10FFFD, 0)));
  EXPECT_EQ(c.searches, 1u);
  EXPECT_EQ(c.served_bytes, 0u);
  EXPECT_EQ(c.loaded_bytes, 0u);
}

TEST(MathFallback, FullCacheRefusesNewKeysButAnswersCachedOnes) {
  mf::MathFallbackContext c;
  // Fills the cache with 1,024 remembered misses. The shift leaves the low eight bits of each key
  // zero, which is what a lookup with variant 0 finds.
  for (uint32_t i = 0; i < 1'024; ++i) c.cache[(uint64_t{0x100000 + i} << 8)] = std::nullopt;
  EXPECT_EQ(std::get<std::string>(mf::resolve_fonts(c, U'汉', 0)), mf::kBudgetError);
  // 0x100005 is the entry made with i = 5, so it is answered from the full cache. The search count
  // stays at zero, so the new character was refused before any search.
  EXPECT_TRUE(std::holds_alternative<mf::None>(mf::resolve_fonts(c, 0x100005, 0)));
  EXPECT_EQ(c.searches, 0u);
  EXPECT_EQ(std::string(mf::kBudgetError).size(), 42u);
}

TEST(MathFallback, ByteBudgetsRefuseWithoutKeepingTheCharge) {
  mf::MathFallbackContext loaded;
  // Ten bytes of room are less than the fixed 240 charged for loading a glyph, so the load is
  // refused whatever the outline's length. The total must return to its old value, or refused
  // requests would use up the budget.
  loaded.loaded_bytes = mf::Limits::max_loaded_bytes - 10;
  EXPECT_EQ(std::get<std::string>(mf::resolve_fonts(loaded, U'汉', 0)), mf::kBudgetError);
  EXPECT_TRUE(loaded.cache.empty());  // nothing cached
  EXPECT_EQ(loaded.loaded_bytes, mf::Limits::max_loaded_bytes - 10);

  // The glyph is resolved once first, so the second call finds it cached and only the serving
  // budget can refuse it: the fixed 128 bytes already exceed the ten left.
  mf::MathFallbackContext served;
  ASSERT_TRUE(std::holds_alternative<mf::FallbackGlyph>(mf::resolve_fonts(served, U'汉', 0)));
  served.served_bytes = mf::Limits::max_served_bytes - 10;
  EXPECT_EQ(std::get<std::string>(mf::resolve_fonts(served, U'汉', 0)), mf::kBudgetError);
  EXPECT_EQ(served.served_bytes, mf::Limits::max_served_bytes - 10);
}

// Each database holds a single copy of a real CJK face under a changed name, so the refusal rests
// on the name and no other face can step in. The two family names show that the match ignores case
// and surrounding words.
TEST(MathFallback, LastResortFacesAreNeverChosen) {
  const fonts::SystemFontDatabase& real = fonts::system_font_database();
  const auto id = real.query("Noto Serif CJK SC", 400, false);
  ASSERT_TRUE(id);
  for (const char* name : {"LastResort", "Apple LASTRESORT Font"}) {
    fonts::FaceInfo f = *real.face(*id);
    f.families = {name};
    auto db = std::make_shared<const fonts::SystemFontDatabase>(std::vector<fonts::FaceInfo>{f});
    mf::MathFallbackContext c;
    // The lambda holds its own shared_ptr, so the database lives as long as the context can ask
    // for it.
    c.database_source = [db] { return db; };
    EXPECT_TRUE(std::holds_alternative<mf::None>(mf::resolve_fonts(c, U'汉', 0))) << name;
  }
  // Here the family name is harmless and only the PostScript name gives the face away, so both
  // have to be examined.
  fonts::FaceInfo plain = *real.face(*id);
  plain.families = {"Plain"};
  plain.postscript_name = "LastResort-Regular";
  auto db = std::make_shared<const fonts::SystemFontDatabase>(std::vector<fonts::FaceInfo>{plain});
  mf::MathFallbackContext c;
  c.database_source = [db] { return db; };
  EXPECT_TRUE(std::holds_alternative<mf::None>(mf::resolve_fonts(c, U'汉', 0)));
}

// Needs more than ten installed faces. An unknown family gives an empty result, not a substitute,
// while the generic "serif" is resolved through the aliases.
TEST(FontDatabase, QueriesByFamilyAliasAndWeight) {
  const fonts::SystemFontDatabase& db = fonts::system_font_database();
  ASSERT_GT(db.faces().size(), 10u);
  EXPECT_FALSE(db.query("SimSun", 400, false));
  EXPECT_FALSE(db.query("No Such Family", 400, false));
  const auto serif = db.query("serif", 400, false);
  ASSERT_TRUE(serif);
  EXPECT_TRUE(has_family(*db.face(*serif), "Liberation Serif"));  // "Times New Roman" through the aliases
  const auto bold = db.query("Noto Serif CJK SC", 700, false);
  ASSERT_TRUE(bold);
  EXPECT_EQ(db.face(*bold)->weight, 700);
  // The family name in lower case still finds the face, so the lookup ignores case; the weight
  // then separates regular from bold.
  const auto regular = db.query("noto serif cjk sc", 400, false);
  ASSERT_TRUE(regular);
  EXPECT_EQ(db.face(*regular)->weight, 400);
}

}  // namespace
