// The rules of the row controls: what a slider stores and shows, how segments share lines,
// which texts the two checked fields take, the read-only number, the update button, the
// theme grid's columns.
#include <gtest/gtest.h>

#include "settings_window/settings_controls.h"
#include "shell/updates.h"

namespace kova::settings_window {
namespace {

// Runs the pure rules behind the row controls through tables of cases, without opening a window.
// The slider, text and width rules are called with rows that item() fetches from the page table by
// key, so a changed range, step or clamp in the table shows up here as a changed result. The
// segment, number, update button and theme grid rules take plain values instead. Several checks
// tie two rules together, such as a widened segment control that must then hold a whole line by
// the line rule.
const settings_pages::SettingItem& item(std::string_view key) {
  const auto* found = settings_pages::find_item(key);
  EXPECT_TRUE(found) << key;
  return *found;
}

// A fraction f is turned into a count of steps, rounded, and added to the minimum. For
// zoomPercent, 80 to 160 by 5, f = 0.53 gives 0.53 * 80 / 5 = 8.48, so 8 steps and 80 + 40 = 120.
// For autoSaveDelayMs, 0.0333 * 4500 / 100 = 1.4985 rounds to 1 step, so 600.
TEST(SliderRule, StoredValuesFromFractions) {
  struct Case {
    const char* key;
    double f;
    Json stored;
  } cases[] = {
      {"zoomPercent", 0.53, 120},        // round(8.48) = 8
      {"lineHeight", 0.5, 1.75},         // round(5 / 0.05 * 0.7 ...) = 7
      {"lineHeight", 0.0, 1.4},
      {"lineHeight", 1.0, 2.1},
      {"fontSize", 1.0, 22},
      {"fontSize", 0.0, 14},
      {"fontSize", 0.0625, 15},          // 0.5 step: half away from zero
      {"autoSaveDelayMs", 0.01, 500},
      {"autoSaveDelayMs", 0.0333, 600},
  };
  for (const auto& c : cases) {
    const auto& it = item(c.key);
    const Json v = slider_value(it.control.min, it.control.max, it.control.step, c.f);
    EXPECT_EQ(v, c.stored) << c.key << " " << c.f;
    // JSON compares 120 and 120.0 as equal, so the number's type needs its own check: steps below
    // 1 store a float, whole steps an integer.
    EXPECT_EQ(v.is_number_float(), it.control.step < 1) << c.key;
  }
  // Every lineHeight step has at most two decimals.
  for (int k = 0; k <= 14; ++k) {
    // The range holds (2.1 - 1.4) / 0.05 = 14 steps, so the fractions k / 14 land on each of its
    // 15 stops.
    const double v = slider_value(1.4, 2.1, 0.05, k / 14.0).get<double>();
    EXPECT_DOUBLE_EQ(v, std::round(v * 100) / 100);
  }
  // Integers saturate; NaN is 0.
  EXPECT_EQ(slider_value(0, 1e30, 1, 1), Json(std::numeric_limits<std::int64_t>::max()));
  // Converting a double outside the 64-bit range to an integer is undefined in C++, so the limits
  // have to be applied before the conversion.
  EXPECT_EQ(slider_value(-1e30, 0, 1, 0), Json(std::numeric_limits<std::int64_t>::min()));
  EXPECT_EQ(slider_value(0, 1, 1, std::nan("")), Json(0));
}

// Text and knob are clamped separately: the text by the document's limits, the knob by the
// slider's. A stored font size of 40 reads 28px with the knob at 1, since 28 lies past the
// slider's 22; 13 reads 13px with the knob at 0. The text "abc" gives the default 16, so (16 - 14)
// / 8 = 0.25. Outline level 3.6 becomes 3, so (3 - 1) / 5 = 0.4.
TEST(SliderRule, ShownTextAndKnob) {
  struct Case {
    const char* key;
    Json stored;
    const char* text;
    double fraction;
  } cases[] = {
      // What the document uses: its clamps beyond the slider's range, its default for a
      // value of another type, its whole outline levels.
      {"fontSize", 40, "28px", 1},
      {"fontSize", 1000, "28px", 1},
      {"fontSize", 13, "13px", 0},
      {"fontSize", 5, "12px", 0},
      {"fontSize", "abc", "16px", 0.25},
      {"fontSize", "huge", "16px", 0.25},
      {"fontSize", nullptr, "16px", 0.25},
      {"lineHeight", 1.75, "1.75", 0.5},
      {"lineHeight", nullptr, "1.75", 0.5},
      {"lineHeight", 9, "2.40", 1},
      {"zoomPercent", 500, "200%", 1},
      {"autoSaveDelayMs", 100, "300ms", 0},
      {"outlineDefaultExpandLevel", 3.6, "H3", 0.4},
      {"outlineDefaultExpandLevel", 0.5, "H1", 0},
      {"outlineDefaultExpandLevel", 40, "H6", 1},
      {"outlineDefaultExpandLevel", 2, "H2", 0.2},
      {"autoSaveDelayMs", 1000, "1000ms", 500.0 / 4500},
      {"contentWidthPercent", 60, "60%", 15.0 / 45},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(slider_text(item(c.key), c.stored).toStdString(), c.text) << c.key;
    EXPECT_NEAR(slider_fraction_of(item(c.key), c.stored), c.fraction, 1e-9) << c.key;
  }
}

// The estimates fit 24 px of fixed width plus 7 px for each Latin character or space and 13 px for
// each Chinese one: "2 spaces" is 24 + 8 * 7 = 80, the two-character Chinese label 24 + 2 * 13 =
// 50. Segments per line are the whole segments that fit, from 1 up to the number of choices: 159 /
// 80 gives 1, 160 / 80 gives 2. A widest segment of 0 must not end in a division by zero.
TEST(SegmentRule, EstimatesAndLines) {
  EXPECT_EQ(segment_estimate("2 spaces"), 80);
  EXPECT_EQ(segment_estimate("Tab"), 45);
  EXPECT_EQ(segment_estimate(QString::fromUtf8("缩进")), 50);
  EXPECT_EQ(segment_estimate(""), 24);
  struct Case {
    std::size_t choices;
    double width;
    int widest;
    std::size_t per_line;
  } cases[] = {
      {3, 257, 80, 3},   // codeBlockIndent in English
      {3, 159, 80, 1},
      {3, 160, 80, 2},
      {4, 664, 60, 2},   // four choices: never more than two a line
      {4, 300, 200, 1},
      {2, 300, 50, 2},
      {3, 10, 80, 1},    // none fits: still one
      {3, 0, 0, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(segments_per_line(c.choices, c.width, c.widest), c.per_line) << c.choices << " " << c.width;
}

// The wanted width is the widest segment times the segments of a whole line. Three of 115 need
// 345, which fits a room of 456 but not one of 340, where the control stays at 300. Two of 120
// need only 240, so 300 is kept.
TEST(SegmentControl, GrowsToKeepALineWholeWhenTheRowHasRoom) {
  struct Case {
    std::size_t choices;
    double control, room;
    int widest;
    double width;
  } cases[] = {
      {3, 300, 456, 115, 345},  // "Follow system", "Light", "Dark": the third no longer wraps alone
      {3, 300, 340, 115, 300},  // no room for it: the column stays and the line wraps
      {3, 257, 456, 80, 257},   // three fit already
      {4, 300, 456, 200, 400},  // four choices: two a line is whole
      {4, 300, 456, 120, 300},
      {2, 80, 456, 50, 100},
  };
  for (const auto& c : cases) {
    const double w = segment_control_width(c.choices, c.control, c.room, c.widest);
    EXPECT_EQ(w, c.width) << c.choices << " " << c.control << " " << c.widest;
    const std::size_t whole = c.choices == 4 ? 2 : c.choices;
    // A widened control must also satisfy the line rule, or the extra width would be taken from
    // the row and the line would still wrap.
    if (w > c.control) EXPECT_EQ(segments_per_line(c.choices, w, c.widest), whole);
  }
}

// The trigger must be exactly one punctuation mark or symbol, full-width ones included. A width
// may have blanks around it but not inside; bare digits mean px, pixels are held to 1 to 2400 and
// percentages to at most 100, and an empty text is valid. Other keys are stored exactly as typed,
// blanks included.
TEST(TextRule, TriggerAndWidth) {
  struct Case {
    const char* key;
    const char* text;
    bool valid;
    const char* stored;
  } cases[] = {
      {"quickInsertTrigger", "//", false, ""},
      {"quickInsertTrigger", "a", false, ""},
      {"quickInsertTrigger", "1", false, ""},
      {"quickInsertTrigger", " ", false, ""},
      {"quickInsertTrigger", "", false, ""},
      {"quickInsertTrigger", "/", true, "/"},
      {"quickInsertTrigger", "@", true, "@"},
      {"quickInsertTrigger", "$", true, "$"},
      {"quickInsertTrigger", "+", true, "+"},
      {"quickInsertTrigger", "\xEF\xBC\x89", true, "\xEF\xBC\x89"},  // full-width )
      {"imageHandlingSettings.defaultImageWidth", "480", true, "480px"},
      {"imageHandlingSettings.defaultImageWidth", " 50% ", true, "50%"},
      {"imageHandlingSettings.defaultImageWidth", "0", true, "1px"},
      {"imageHandlingSettings.defaultImageWidth", "2401px", true, "2400px"},
      {"imageHandlingSettings.defaultImageWidth", "150%", true, "100%"},
      {"imageHandlingSettings.defaultImageWidth", "", true, ""},
      {"imageHandlingSettings.defaultImageWidth", "+5", false, ""},
      {"imageHandlingSettings.defaultImageWidth", "-5", false, ""},
      {"imageHandlingSettings.defaultImageWidth", "1.5px", false, ""},
      {"imageHandlingSettings.defaultImageWidth", "5 px", false, ""},
      {"imageHandlingSettings.defaultImageWidth", "px", false, ""},
      {"imageHandlingSettings.defaultImageWidth", "wide", false, ""},
      {"imageHandlingSettings.picgoCoreCommand", "", true, ""},
      {"defaultCodeBlockLanguage", " any thing ", true, " any thing "},
  };
  for (const auto& c : cases) {
    const TextCheck check = check_text(c.key, c.text);
    EXPECT_EQ(check.valid, c.valid) << c.key << " '" << c.text << "'";
    if (c.valid) EXPECT_EQ(check.stored, c.stored) << c.text;
    if (!c.valid)
      EXPECT_EQ(check.error, std::string_view(c.key) == "quickInsertTrigger" ? "settings.invalidTrigger"
                                                                              : "settings.invalidWidth");
  }
  // The first two fields have fixed widths of 64 and 180, while the server address takes the whole
  // width it is offered.
  EXPECT_EQ(text_width(item("quickInsertTrigger"), 300), 64);
  EXPECT_EQ(text_width(item("defaultCodeBlockLanguage"), 300), 180);
  EXPECT_EQ(text_width(item("imageHandlingSettings.picgoServerUrl"), 300), 300);
}

// Only a JSON integer is printed. A fraction, a text that looks like a number and null each read
// as "0".
TEST(NumberRule, IntegersOnly) {
  EXPECT_EQ(number_text(500000), "500000");
  EXPECT_EQ(number_text(-3), "-3");
  EXPECT_EQ(number_text(1.5), "0");
  EXPECT_EQ(number_text("12"), "0");
  EXPECT_EQ(number_text(nullptr), "0");
}

// The states are ranked, not exclusive: checking stays true throughout, yet a download and then a
// ready update each take over the label. With no update state at all the caller's own label key is
// used.
TEST(UpdateButtonRule, DownloadReadyCheckingIdle) {
  updates::Updates u;
  EXPECT_EQ(update_button(nullptr, "settings.updateCheck.action").label_key, "settings.updateCheck.action");
  u.checking = true;
  auto b = update_button(&u, "x");
  EXPECT_EQ(b.label_key, "settings.checking");
  EXPECT_FALSE(b.clickable);
  u.download.emplace();
  u.download->percent = 42;
  b = update_button(&u, "x");
  EXPECT_EQ(b.label_key, "settings.downloading");
  EXPECT_EQ(b.progress, 42);
  EXPECT_TRUE(b.clickable);
  // A verified update offers its release page (a toolbar text): nothing downloaded is run.
  u.download.reset();
  u.ready.emplace("0.7.4", installer::CachedFile(), platform::UniqueFd());
  b = update_button(&u, "x");
  EXPECT_EQ(b.label_key, "nativeViewRelease");
  EXPECT_TRUE(b.toolbar_key);
  EXPECT_TRUE(b.clickable);
}

// The window's least width is 760, so two columns hold at each size it can take; 400 is below that
// and shows the single column.
TEST(ThemeGrid, TwoColumnsAtEveryWindowWidth) {
  EXPECT_EQ(theme_columns(1000), 2);
  EXPECT_EQ(theme_columns(760), 2);
  EXPECT_EQ(theme_columns(400), 1);
}

}  // namespace
}  // namespace kova::settings_window
