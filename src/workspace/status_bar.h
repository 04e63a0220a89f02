// The status cluster in the document column's lower right corner: the zoom, writing statistics
// and lint triggers, their popups, and the rules the render follows each frame.
//
//   StatusCountRoll roll;
//   roll.update(1, true, 56, true, 1234, 1, false, now);   // a selection: 1234 rolls out
//   RollingCount c = status::render_rolling_count(roll, "—", now);   // sizer "0000", two layers
//   float s = status::zoom_pop_scale(0.04, false);           // the zoom chip's pop
//
// The pure parts (roll, pop, values, coverage) are free functions so tests read them directly;
// the widgets mirror the `StatusBarState` kept by the workspace.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "components/motion.h"
#include "framework/clock.h"

class QWidget;

namespace kova::markdown_lint {
struct LintReport;
}
namespace kova::host {
struct LintState;
}

namespace kova::workspace {

class Workspace;

inline constexpr uint8_t kStatusZoom = 0, kStatusStatistics = 1, kStatusLint = 2, kStatusNone = 255;

// The statistic choices by index: setting value, row label key and unit key (toolbar catalogue).
struct StatsMetricInfo {
  std::string_view value;
  std::string_view label_key;
  std::string_view unit_key;
};
inline constexpr std::array<StatsMetricInfo, 4> kStatsMetrics{{
    {"lines", "status_lines", "status_line_unit"},
    {"words", "status_words", "status_word_unit"},
    {"visibleChars", "status_visible_chars", "status_visible_char_unit"},
    {"chars", "status_chars", "status_char_unit"},
}};

// The statistics trigger's rolling count. A roll needs a change of scope (a selection starts or
// ends) with a different number on both sides, so typing and a change of statistic never roll.
struct StatusCountRoll {
  bool initialised = false;
  uint64_t key = 0;
  bool has_value = false;
  uint64_t value = 0;
  uint64_t previous_value = 0;
  std::optional<framework::Instant> roll_start;
  uint64_t width = 0;  // the widest digit count seen under this key
  uint8_t scope = 0;   // 1 a selection, 0 the whole document

  void update(uint64_t key, bool has_value, uint64_t value, bool has_document_total, uint64_t document_total,
              uint8_t scope, bool without_animation, framework::Instant now);
  bool rolling(framework::Instant now) const;
  void reset() { *this = StatusCountRoll{}; }
};

inline constexpr framework::Millis kCountRollDuration{160};

// What the count element draws: the sizer that fixes its width and the numbers over it, each
// moved vertically by `offset` px at `opacity`.
struct RollingCount {
  struct Layer {
    QString text;
    float offset = 0;
    float opacity = 1;
  };
  QString sizer;                  // empty: the plain text alone
  std::vector<Layer> layers;      // outgoing first while a roll runs
};

namespace status {

RollingCount render_rolling_count(const StatusCountRoll& roll, const QString& no_value_text, framework::Instant now);
// The zoom chip's scale `seconds` after the pop started (1 once it has ended).
float zoom_pop_scale(double seconds, bool reduced_motion);
// The pop's length in seconds.
double zoom_pop_duration(bool reduced_motion);
// The lint trigger's catalogue key for the active host's lint state (none: no document).
std::string_view lint_trigger_key(const host::LintState* lint);
// How many rules of the set the popup counts as covered: 53 for "default", 38 relaxed.
uint32_t lint_rule_count(bool default_rule_set);
// "MD001" for rule 1.
std::string lint_rule_id(uint16_t rule);
// The setting's statistic index: "lines" 0, "visibleChars" 2, "chars" 3, anything else 1.
uint8_t metric_index(std::string_view value);

}  // namespace status

// The status bar's state, one per workspace (UI thread only).
struct StatusBarState {
  std::optional<int64_t> last_seen_zoom;
  StatusCountRoll count_roll;
  framework::Instant popup_opened_at{};
  // 0-2 the triggers, 3-6 the statistic rows, 7 zoom-out, 8 zoom-in, 9 the slider.
  std::array<components::motion::Fade, 10> motions{};
  std::optional<framework::Instant> zoom_pop_start;
  std::array<std::optional<QRectF>, 3> trigger_bounds;  // window coordinates, while valid
  uint64_t popup_generation = 0;
  uint64_t highlighted_row = 0;
  std::array<bool, 4> row_hover{};
  std::array<bool, 2> step_hover{};
  std::array<bool, 3> trigger_hover{};
  bool slider_hover = false;
  bool keyboard_navigation = false;
  // The context the bar last checked: the active editor view and the `status_stats` text.
  bool context_checked = false;
  const void* context_view = nullptr;
  std::string context_language_text;
};

}  // namespace kova::workspace
