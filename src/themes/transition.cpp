/*
 * Keeps one ThemeTransition record among the application's globals and works out from it the
 * colours to paint at the present clock time. install has to run first, since begin and reset do
 * nothing without a record. A change is timed by its start alone: painting compares the record's
 * target with the Theme global and blends while the two agree and time is left.
 */
#include "themes/transition.h"

#include <algorithm>

#include "framework/app.h"
#include "app/motion.h"

namespace kova {

namespace {
framework::App& app() { return framework::App::get(); }

Theme installed_theme() {
  if (const Theme* t = app().try_global<Theme>()) return *t;
  return Theme::builtin_default();
}

float seconds_since(framework::Instant start) {
  const auto d = app().clock().now() - start;
  return std::chrono::duration<float>(d).count();
}
}  // namespace

bool theme::reduce_motion() {
  const auto* m = app().try_global<kova::MotionPreference>();
  return m && m->reduce_motion;
}

void ThemeTransition::install() {
  if (app().try_global<ThemeTransition>()) return;
  Theme t = installed_theme();
  app().set_global<ThemeTransition>(ThemeTransition{t, t, std::nullopt});
}

void ThemeTransition::reset() {
  auto* tr = app().try_global<ThemeTransition>();
  if (!tr) return;
  Theme t = installed_theme();
  app().update_global<ThemeTransition>([&](ThemeTransition& r) { r = ThemeTransition{t, t, std::nullopt}; });
}

bool ThemeTransition::is_animating() {
  // The preference is read on each call, here and in theme::current, so turning it on stops a
  // change already running.
  if (theme::reduce_motion()) return false;
  const auto* tr = app().try_global<ThemeTransition>();
  if (!tr || !tr->started) return false;
  // This must equal kLongCurveSeconds: if it were shorter, views would stop requesting frames
  // while colours are still mixed.
  return app().clock().now() - *tr->started < std::chrono::milliseconds(160);
}

// Call it after the new Theme is installed, because the target is read from the global here.
void ThemeTransition::begin(Theme from) {
  auto* tr = app().try_global<ThemeTransition>();
  if (!tr) return;
  std::optional<framework::Instant> started;
  if (!theme::reduce_motion()) started = app().clock().now();
  app().update_global<ThemeTransition>(
      [&](ThemeTransition& r) { r = ThemeTransition{std::move(from), installed_theme(), started}; });
}

Theme theme::blend(const Theme& from, const Theme& to, float elapsed) {
  // Both curves start together and min holds the finished one at its end: 0.14 s in, the long
  // curve gets 0.875 and the short one 1.
  const float t_long = color::solve_easing_curve(std::min(elapsed / kLongCurveSeconds, 1.0f));
  const float t_short = color::solve_easing_curve(std::min(elapsed / kShortCurveSeconds, 1.0f));
  Theme out = to;
  for (const auto& f : theme_color_fields()) {
    const float t = f.curve == ThemeCurve::Long ? t_long : t_short;
    out.*f.member = color::mix_hsla(from.*f.member, to.*f.member, t);
  }
  for (size_t i = 0; i < 7; ++i) {
    out.highlight_palette[i] = color::mix_hsla(from.highlight_palette[i], to.highlight_palette[i], t_long);
    out.text_palette[i] = color::mix_hsla(from.text_palette[i], to.text_palette[i], t_short);
  }
  return out;
}

Theme theme::current() {
  const Theme* global = app().try_global<Theme>();
  Theme installed = global ? *global : Theme::builtin_default();
  const auto* tr = app().try_global<ThemeTransition>();
  if (!tr || !tr->started) return installed;
  // A Theme installed without recording a change shows at once.
  if (!(tr->to == installed) || reduce_motion()) return installed;
  const float e = seconds_since(*tr->started);
  // A finished change stays in the record until the next begin or reset; this test is what ends
  // the blending.
  if (e >= kLongCurveSeconds) return installed;
  return blend(tr->from, tr->to, e);
}

}  // namespace kova
