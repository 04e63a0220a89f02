/*
 * Resolves the selected theme for a given system appearance and checks the installed record and
 * what is shown while one theme blends into the next. Settings and catalogue decide the target,
 * resolving installs it as the Theme global, and theme::current() gives the colours to paint,
 * which may still be a mix of old and new. Time comes from a manual clock, so the tests step
 * through a blend exactly and without sleeping. The globals and the clock are shared by the whole
 * application, so each fixture test sets them up and clears them again.
 */
#include <gtest/gtest.h>

#include "framework/app.h"
#include "framework/clock.h"
#include "app/settings.h"
#include "themes/catalog.h"
#include "themes/resolve.h"
#include "themes/transition.h"
#include "app/motion.h"

namespace kova {
namespace {

using theme::Appearance;
using namespace std::chrono_literals;

// Fills the catalogue global directly with the built-in themes, so no event loop has to run before
// a test can resolve.
class ResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is set first, so that whatever reads the time during a test sees the manual one.
    app().set_clock(&clock_);
    app().set_global<Theme>(Theme::builtin_default());
    app().set_global<Settings>(Settings::from_document(std::nullopt));
    ThemeCatalog catalog;
    catalog.themes = ThemeCatalog::builtin_themes();
    app().set_global<ThemeCatalog>(std::move(catalog));
    ThemeTransition::install();
  }
  void TearDown() override {
    // Globals go before the clock is taken away. The clock is a member of the fixture, so the
    // application must not keep its address after the test.
    app().clear_globals();
    app().set_clock(nullptr);
  }
  static framework::App& app() { return framework::App::get(); }
  Settings& settings() { return app().global<Settings>(); }
  const Theme& installed() { return app().global<Theme>(); }
  const ThemeTransition& transition() { return app().global<ThemeTransition>(); }

  framework::ManualClock clock_;
};

TEST_F(ResolveTest, TheFirstResolutionAlwaysInstallsANewRecord) {
  const Theme light = Theme::builtin_default();
  theme::resolve_theme(Appearance::Light);
  // Even the light appearance replaces the start-up record: the resolved one carries a fingerprint
  // and takes its colours from the catalogue's variant.
  EXPECT_FALSE(installed() == light);
  EXPECT_NE(installed().variant_fingerprint, 0u);
  // The alpha is a whole number of 255ths, here 245, about 0.961, where the start-up record has 1.
  EXPECT_FLOAT_EQ(installed().dropdown_background.a, 245.0f / 255);  // rgba alpha goes through a byte
  EXPECT_EQ(light.dropdown_background.a, 1.0f);
  EXPECT_FLOAT_EQ(light.border_subtle.a, 0.76f);
  EXPECT_EQ(installed().accent_alt, installed().accent);
  EXPECT_EQ(installed().accent_strong_alt, installed().accent_strong);
  EXPECT_EQ(installed().mermaid_colors[0], 0xffffffu);  // documentBackground
  EXPECT_TRUE(transition().started.has_value());
}

TEST_F(ResolveTest, ASecondIdenticalResolveChangesNothing) {
  theme::resolve_theme(Appearance::Dark);
  const auto generation = settings::render_style_generation();
  const auto started = transition().started;
  // Time has to move here, or a transition that wrongly restarted would get the same start time
  // and go unnoticed.
  clock_.advance(50ms);
  theme::resolve_theme(Appearance::Dark);
  EXPECT_EQ(settings::render_style_generation(), generation);
  EXPECT_EQ(transition().started, started);
}

TEST_F(ResolveTest, ThemeModeDecidesOverTheAppearance) {
  struct Case {
    const char* mode;
    Appearance appearance;
    bool dark;
  };
  // The two vibrant appearances count as dark and light under the system mode. The mode is
  // compared with its letter case, so "Dark" does not force the dark variant on a light
  // appearance.
  const Case cases[] = {{"light", Appearance::Dark, false}, {"dark", Appearance::Light, true},
                        {"system", Appearance::VibrantDark, true}, {"Dark", Appearance::Light, false},
                        {"system", Appearance::VibrantLight, false}};
  for (const auto& c : cases) {
    settings().set_value("themeMode", c.mode, false);
    theme::resolve_theme(c.appearance);
    EXPECT_EQ(installed().dark, c.dark) << c.mode;
  }
}

TEST_F(ResolveTest, AmberPaperUsesTheBaseDiagramThemeAndGruvbox) {
  settings().set_value("colorThemeId", "kova-amber-paper", false);
  theme::resolve_theme(Appearance::Dark);
  EXPECT_EQ(installed().id_text(), "kova-amber-paper");
  EXPECT_EQ(installed().mermaid_theme, MermaidTheme::Base);
  EXPECT_EQ(color::pack_rgb24(installed().syntax_plain), 0xebdbb2u);
  EXPECT_EQ(installed().radius_md, 10);
  // Built-in fields stay those of the appearance's palette.
  const Theme dark = Theme::builtin_default_variant();
  EXPECT_EQ(installed().gold_wash, dark.gold_wash);
  EXPECT_EQ(installed().shade_medium, dark.shade_medium);
  EXPECT_EQ(installed().text_palette, dark.text_palette);
  EXPECT_EQ(installed().highlight_palette, dark.highlight_palette);
  // An unknown id falls back to the first theme.
  settings().set_value("colorThemeId", "user-gone", false);
  theme::resolve_theme(Appearance::Dark);
  EXPECT_EQ(installed().id_text(), "kova-default");
}

TEST_F(ResolveTest, WithoutACatalogueThePaletteOfTheAppearance) {
  app().remove_global<ThemeCatalog>();
  theme::resolve_theme(Appearance::Dark);
  // The installed record equals the built-in dark palette as it stands, since there is no
  // catalogue variant to apply to it.
  EXPECT_TRUE(installed() == Theme::builtin_default_variant());
}

TEST_F(ResolveTest, FontListsKeepOnlyInstalledFamiliesInTokenOrder) {
  theme::set_installed_families_for_testing({"monospace", "SEGOE UI", "Noto Sans"});
  const auto& v = ThemeCatalog::builtin_themes()[0]->variants.at("light");
  auto lists = theme::font_family_lists(v, {"monospace", "SEGOE UI", "Noto Sans"});
  // Family names match without regard to case, and the result has the spelling of the theme's
  // token, not that of the installed list. Noto Sans is installed but missing here because only
  // families named by the token are kept.
  EXPECT_EQ(lists[0], (std::vector<std::string>{"Segoe UI"}));
  EXPECT_EQ(lists[2], (std::vector<std::string>{"monospace"}));
  EXPECT_TRUE(theme::font_family_lists(v, {"Nothing"})[1].empty());
  // Empties the list set above, so later tests do not see these families.
  theme::set_installed_families_for_testing({});
}

TEST_F(ResolveTest, TheChangeBlendsOverTheTwoCurves) {
  theme::resolve_theme(Appearance::Light);
  // One second is well past the longest curve, so the next change starts from the plain light
  // theme and not from a blend.
  clock_.advance(1s);
  const Theme light = installed();
  theme::resolve_theme(Appearance::Dark);
  const Theme dark = installed();
  ASSERT_TRUE(ThemeTransition::is_animating());
  Theme at0 = theme::current();
  EXPECT_EQ(at0.background, light.background);
  clock_.advance(130ms);  // between the short and the long curve
  Theme mid = theme::current();
  // At 130 ms the short curve has ended and the foreground is mixed at 1.0. The comparison uses
  // the mix itself, because its conversions need not return the exact floats of the dark colour.
  EXPECT_EQ(mid.foreground, color::mix_hsla(light.foreground, dark.foreground, 1.0f));
  EXPECT_FALSE(mid.background == dark.background);
  EXPECT_TRUE(mid.dark);  // non-colour fields switch at once
  // The 130 ms and 30 ms add up to 160 ms, the end of the long curve, where the installed theme is
  // returned unmixed.
  clock_.advance(30ms);   // 0.16 s
  EXPECT_TRUE(theme::current() == dark);
  EXPECT_FALSE(ThemeTransition::is_animating());
}

TEST_F(ResolveTest, AChangeDuringAChangeStartsFromTheBlendOnScreen) {
  theme::resolve_theme(Appearance::Light);
  clock_.advance(1s);
  theme::resolve_theme(Appearance::Dark);
  clock_.advance(40ms);
  const Theme on_screen = theme::current();
  theme::resolve_theme(Appearance::Light);
  // The new change begins from the colours visible at 40 ms. Starting from the installed dark
  // theme would make the screen jump.
  EXPECT_TRUE(transition().from == on_screen);
  EXPECT_EQ(theme::current().background, on_screen.background);
}

TEST_F(ResolveTest, ReducedMotionShowsTheNewThemeAtOnce) {
  app().set_global<kova::MotionPreference>(kova::MotionPreference{true});
  theme::resolve_theme(Appearance::Dark);
  // With reduced motion set beforehand, no start time is recorded at all.
  EXPECT_FALSE(transition().started.has_value());
  EXPECT_FALSE(ThemeTransition::is_animating());
  EXPECT_TRUE(theme::current() == installed());
  // Switched on mid-change, it stops the blend.
  app().global<kova::MotionPreference>().reduce_motion = false;
  // Motion is allowed again, so this change back to light does blend, and 20 ms later the colours
  // shown are still on their way.
  theme::resolve_theme(Appearance::Light);
  clock_.advance(20ms);
  EXPECT_FALSE(theme::current() == installed());
  // The flag is written straight into the global and no theme is resolved, so the very next read
  // of the current theme must take it into account.
  app().global<kova::MotionPreference>().reduce_motion = true;
  EXPECT_TRUE(theme::current() == installed());
  ThemeTransition::reset();
  EXPECT_FALSE(transition().started.has_value());
}

TEST_F(ResolveTest, AThemeInstalledWithoutAChangeShowsAtOnce) {
  theme::resolve_theme(Appearance::Dark);
  // Bypasses the resolver while the change to dark is still running. The blend belongs to the dark
  // theme, so the record installed here is shown without mixing.
  app().set_global<Theme>(Theme::builtin_default());
  EXPECT_TRUE(theme::current() == Theme::builtin_default());
  EXPECT_TRUE(ThemeTransition::is_animating());  // elapsed time alone decides
}

TEST(ThemeHelpers, PalettesAndShadows) {
  // Colours are written as six lower-case digits with leading zeros kept, so 0x0000ff becomes
  // #0000ff.
  EXPECT_EQ(theme::mermaid_theme_variables({0x0000ff, 0xABCDEF, 0, 0, 0, 0, 0, 0, 0xffffff})[0], "#0000ff");
  EXPECT_EQ(theme::mermaid_theme_variables({0x0000ff, 0xABCDEF, 0, 0, 0, 0, 0, 0, 0xffffff})[1], "#abcdef");
  // An unknown palette name falls back to the github-light palette.
  EXPECT_EQ(theme::syntax_palette("monokai"), theme::syntax_palette("github-light"));
  const Theme light = Theme::builtin_default();
  const Theme dark = Theme::builtin_default_variant();
  EXPECT_EQ(theme::floating_shadow(light, 0.5f, true), theme::floating_shadow(light, 3, true));
  // The lowest byte is the alpha: black at 0x6b, which is 107/255 or about 0.42.
  EXPECT_EQ(color::pack_rgba32(theme::floating_shadow(dark, 0, true).color), 0x0000006bu);
  BoxShadow normal = theme::floating_shadow(light, 1, false);
  EXPECT_EQ(normal.y, 14);
  EXPECT_EQ(normal.blur, 34);
  // An index past the end of the palette gives entry 6 and does not read beyond the array.
  EXPECT_EQ(light.text_color(9), light.text_palette[6]);
}

TEST(ThemeHelpers, FingerprintSeesEveryByte) {
  // The fingerprint covers the text itself, so added white space changes it although the JSON
  // means the same.
  EXPECT_NE(theme::variant_fingerprint("{}"), theme::variant_fingerprint("{ }"));
  EXPECT_EQ(theme::variant_fingerprint("abc"), theme::variant_fingerprint("abc"));
  // Even empty text must not give 0, so a computed fingerprint for it stays distinct from a zero
  // field.
  EXPECT_NE(theme::variant_fingerprint(""), 0u);
}

}  // namespace
}  // namespace kova
