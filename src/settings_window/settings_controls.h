// The rules behind the row controls of the settings pages: what a slider stores for a
// fraction and what it shows, how many segments share a line, which texts the two checked
// fields accept, what the read-only number and the update button read, how many columns the
// theme grid has.
//
//   Json v = settings_window::slider_value(80, 160, 5, 0.53);          // 120
//   auto check = settings_window::check_text("quickInsertTrigger", "ab");  // refused
//
// All pure: the window draws from them and tests check them without pixels.
#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "settings_window/settings_pages.h"

namespace kova::updates {
class Updates;
}

namespace kova::settings_window {

// The value a slider stores at fraction `f`: k = round(f (max - min) / step) half away from
// zero, v = min + k step; below step 1 a floating-point number of two decimals, else an
// integer (NaN 0, saturated at the 64-bit limits).
Json slider_value(double min, double max, double step, double f);
// The value a slider shows: the one the document uses (settings::number_in_use), which may lie
// beyond the slider's own range; the knob then sits at that end.
double slider_current(const settings_pages::SettingItem& item, const Json& value);
// Where the knob sits: (x - min) / (max - min) within 0..1, 0 when the range is empty.
double slider_fraction_of(const settings_pages::SettingItem& item, const Json& value);
// "H2" for the outline level, "1.75" below step 1, else "16px".
QString slider_text(const settings_pages::SettingItem& item, const Json& value);

// A segment's width estimate: 24, plus 7 per ASCII character and 13 per other character.
int segment_estimate(const QString& label);
// How many segments of `choices` go on one line of a control `width` wide whose widest
// estimate is `widest`: at least 1, at most the choices, at most 2 for exactly four.
std::size_t segments_per_line(std::size_t choices, double width, int widest);
// The width a segmented control takes in a column `control` wide when the row has `room` px
// for it: wider than the column, up to the room, when that puts a line's full share of
// segments (all of them; two of four) on one line instead of wrapping one or two alone.
double segment_control_width(std::size_t choices, double control, double room, int widest);

// The width of a text control in a column `control` wide.
double text_width(const settings_pages::SettingItem& item, double control);

// The outcome of a text field's change: what is stored, or the message of the refusal.
struct TextCheck {
  bool valid = true;
  std::string stored;      // the text to store when valid
  std::string_view error;  // message key when refused
};
// quickInsertTrigger takes one punctuation or symbol character, the default image width a
// width the image import accepts (stored normalised); every other key anything as typed.
TextCheck check_text(std::string_view key, std::string_view text);

// The read-only number: a JSON integer in decimal, "0" for anything else.
std::string number_text(const Json& value);

// The update button's label key with its progress (when downloading) and whether it takes a
// click: downloading, then ready to install, then checking (no click), else the action label.
struct UpdateButton {
  std::string label_key;
  int progress = -1;  // the download's whole percent; -1 when none
  bool clickable = true;
  bool toolbar_key = false;  // `label_key` names a toolbar text, not an application one
};
UpdateButton update_button(const updates::Updates* updates, std::string_view action_label);

// The theme grid's columns in a window `window_width` wide: 1 when the content width is at
// most 380, else 2.
int theme_columns(double window_width);

}  // namespace kova::settings_window
