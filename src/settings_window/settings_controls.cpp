/*
 * Turns setting values into what the row controls show, and control input back into values to
 * store. The slider functions form a loop: slider_value makes the stored number from a knob
 * position, while slider_fraction_of and slider_text both read a stored number through
 * slider_current, so knob and label agree. The segment functions share the estimates of
 * segment_estimate, and segment_control_width asks segments_per_line whether the column is already
 * wide enough. Nothing here keeps state, so the calls need no order.
 */
#include "settings_window/settings_controls.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "editing/quick_insert.h"
#include "image_import/image_handling_settings.h"
#include "shell/updates.h"

namespace kova::settings_window {

using settings_pages::SettingItem;

Json slider_value(double min, double max, double step, double f) {
  const double k = std::round(f * (max - min) / step);  // std::round: half away from zero
  const double v = min + k * step;
  // Rounding to two decimals drops the residue of the multiplication. With min 1, max 3, step 0.1
  // and f 0.33, k is round(6.6) = 7 and the stored value is 1.7.
  if (step < 1) return Json(std::round(v * 100) / 100);
  const double r = std::round(v);
  // NaN must be caught before the limits: it compares false with both and would reach the integer
  // cast, which is undefined for it.
  if (std::isnan(r)) return Json(std::int64_t{0});
  constexpr double kTop = 9223372036854775807.0;  // 2^63, the first double past the limit
  if (r >= kTop) return Json(std::numeric_limits<std::int64_t>::max());
  if (r <= -kTop) return Json(std::numeric_limits<std::int64_t>::min());
  return Json(static_cast<std::int64_t>(r));
}

double slider_current(const SettingItem& item, const Json& value) {
  return settings::number_in_use(item.key, value);
}

double slider_fraction_of(const SettingItem& item, const Json& value) {
  const auto& c = item.control;
  // Written as a negation so that NaN limits are caught along with an empty range; the division
  // below then has a positive divisor.
  if (!(c.max > c.min)) return 0;
  const double x = slider_current(item, value);
  // Clamping would pass NaN through, so it is turned into the left end here.
  if (std::isnan(x)) return 0;
  return std::clamp((x - c.min) / (c.max - c.min), 0.0, 1.0);
}

QString slider_text(const SettingItem& item, const Json& value) {
  const auto& c = item.control;
  const double x = slider_current(item, value);
  const QString unit = QString::fromUtf8(c.unit.data(), static_cast<qsizetype>(c.unit.size()));
  if (item.key == "outlineDefaultExpandLevel") return "H" + QString::number(std::llround(x));
  if (c.step < 1) return QString::number(x, 'f', 2) + unit;
  return QString::number(std::llround(x)) + unit;
}

int segment_estimate(const QString& label) {
  int w = 24;
  // Counted by code point, so a character outside the basic plane counts once, not as two
  // surrogates. "Auto" gives 24 + 4 * 7 = 52.
  for (char32_t c : label.toUcs4()) w += c < 0x80 ? 7 : 13;
  return w;
}

std::size_t segments_per_line(std::size_t choices, double width, int widest) {
  const double w = std::max(widest, 1);
  // With width 300 and widest 90 this is 3; four choices then drop to 2 and five keep 3. A width
  // too small for one segment still yields 1.
  std::size_t n = width > 0 ? static_cast<std::size_t>(std::floor(width / w)) : 0;
  if (n == 0) n = 1;
  n = std::min(n, choices == 4 ? std::size_t{2} : std::max<std::size_t>(choices, 1));
  return n;
}

double segment_control_width(std::size_t choices, double control, double room, int widest) {
  const std::size_t full = std::min(choices, choices == 4 ? std::size_t{2} : std::max<std::size_t>(choices, 1));
  if (segments_per_line(choices, control, widest) >= full) return control;
  // Three choices of 80 in a column of 200 fit two to a line, so 240 is needed: a room of 260
  // grants it, a room of 230 leaves the column at 200 and the segments wrap.
  const double needed = static_cast<double>(full) * std::max(widest, 1);
  return needed <= room ? std::max(control, needed) : control;
}

double text_width(const SettingItem& item, double control) {
  if (item.key == "quickInsertTrigger") return std::min(control, 64.0);
  if (item.control.compact) return std::min(control, 180.0);
  return control;
}

TextCheck check_text(std::string_view key, std::string_view text) {
  if (key == "quickInsertTrigger") {
    if (!quick_insert::is_trigger_char(text)) return {false, {}, "settings.invalidTrigger"};
    return {true, std::string(text), {}};
  }
  if (key == "imageHandlingSettings.defaultImageWidth") {
    auto width = image_import::normalize_image_width(text);
    if (!width) return {false, {}, "settings.invalidWidth"};
    return {true, std::move(*width), {}};
  }
  return {true, std::string(text), {}};
}

std::string number_text(const Json& value) {
  // The unsigned test comes first because is_number_integer is also true for unsigned numbers, and
  // one above the signed limit would be misread by the signed branch.
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  return "0";
}

UpdateButton update_button(const updates::Updates* u, std::string_view action_label) {
  // The first state that applies wins, so a running download hides a ready update or a check.
  // Without an updater the plain action label remains.
  if (u && u->download) return {"settings.downloading", static_cast<int>(u->download->percent), true};
  // Nothing downloaded is run here: a verified update offers its release page.
  if (u && u->ready) return {"nativeViewRelease", -1, true, true};
  if (u && u->is_checking()) return {"settings.checking", -1, false};
  return {std::string(action_label), -1, true};
}

int theme_columns(double window_width) {
  return settings_pages::row_widths(window_width, "colorThemeId").content <= 380 ? 1 : 2;
}

}  // namespace kova::settings_window
