// The status cluster in the document column's lower right corner: the zoom, writing statistics
// and lint triggers, their popups, and the rules the render follows each frame.
//
//   StatusCountRoll roll;
//   roll.update({.key = 1, .has_value = true, .value = 56, .has_document_total = true,
//                .document_total = 1234, .scope = CountScope::Selection}, now);   // 1234 rolls out
//   RollingCount c = status::render_rolling_count(roll, "—", now);   // sizer "0000", two layers
//   float s = status::zoom_pop_scale(0.04, false);           // the zoom chip's pop
//
// The pure parts (roll, pop, values, coverage) are free functions so tests read them directly;
// the widgets mirror the `StatusBarState` kept by the workspace. The workspace owns a
// `StatusBar`, hands it a `StatusContext` each frame and answers its `StatusBarHooks`:
//
//   StatusBar bar(model.status_bar, hooks);
//   bool animating = bar.render({host, view, home_shown, reduced, zoom}, column, window, now);
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "components/motion.h"
#include "framework/clock.h"

class QKeyEvent;
class QWidget;

namespace kova::markdown_lint {
struct LintReport;
}
namespace kova::host {
class DocumentHost;
struct LintState;
}

namespace kova::workspace_panels {

// The triggers and their popups by kind; a kind is also the trigger's index in the cluster.
enum StatusPopupKind : uint8_t { kStatusZoom = 0, kStatusStatistics = 1, kStatusLint = 2, kStatusNone = 255 };

// The slots of `StatusBarState::motions`: the triggers by kind, the statistic rows by index, then
// the zoom popup's buttons and slider.
enum StatusMotionSlot : size_t {
  kTriggerMotion = 0,
  kStatisticRowMotion = 3,
  kZoomOutMotion = 7,
  kZoomInMotion = 8,
  kSliderMotion = 9,
  kStatusMotionCount = 10,
};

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
enum class CountScope : uint8_t { Document = 0, Selection = 1 };

// One frame's reading of the statistic for the roll.
struct StatusCountReading {
  uint64_t key = 0;  // the statistic shown
  bool has_value = false;
  uint64_t value = 0;
  bool has_document_total = false;
  uint64_t document_total = 0;
  CountScope scope = CountScope::Document;
  bool without_animation = false;
};

struct StatusCountRoll {
  bool initialised = false;
  uint64_t key = 0;
  bool has_value = false;
  uint64_t value = 0;
  uint64_t previous_value = 0;
  std::optional<framework::Instant> roll_start;
  uint64_t width = 0;  // the widest digit count seen under this key
  CountScope scope = CountScope::Document;

  void update(const StatusCountReading& reading, framework::Instant now);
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
    bool operator==(const Layer&) const = default;
  };
  QString sizer;                  // empty: the plain text alone
  std::vector<Layer> layers;      // outgoing first while a roll runs
  bool operator==(const RollingCount&) const = default;
};

namespace status {

RollingCount render_rolling_count(const StatusCountRoll& roll, const QString& no_value_text, framework::Instant now);
// The zoom chip's scale `seconds` after the pop started (1 once it has ended).
float zoom_pop_scale(double seconds, bool reduced_motion);
// The pop's length in seconds.
double zoom_pop_duration(bool reduced_motion);
// The zoom slider's fraction as a percent: 17 stops from 80 to 160, halves rounded away from zero.
int zoom_slider_percent(double fraction);
// The lint trigger's catalogue key for the active host's lint state (none: no document).
std::string_view lint_trigger_key(const host::LintState* lint);
// How many rules of the set the popup counts as covered: 53 for "default", 38 relaxed.
uint32_t lint_rule_count(bool default_rule_set);
// "MD001" for rule 1.
std::string lint_rule_id(uint16_t rule);
// The detail line of an issue in `language`: the blank-line rules' "Above" and "Below" from the
// catalogue, any other detail as the rules wrote it.
std::string lint_issue_detail(std::string_view language, std::string_view detail);
// The setting's statistic index: "lines" 0, "visibleChars" 2, "chars" 3, anything else 1.
uint8_t metric_index(std::string_view value);

}  // namespace status

// The status bar's state, one per workspace (UI thread only).
struct StatusBarState {
  uint8_t popup = kStatusNone;       // the open popup: zoom, writing statistics, lint or none
  bool zoom_change_pending = false;  // the zoom slider is being dragged
  bool lint_fix_refused = false;     // the last issue chosen could not be shown
  std::optional<int64_t> last_seen_zoom;
  StatusCountRoll count_roll;
  framework::Instant popup_opened_at{};
  std::array<components::motion::Fade, kStatusMotionCount> motions{};  // by `StatusMotionSlot`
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

class StatusCluster;
class StatusPopup;
struct PopupLook;

// What the cluster shows in one frame.
struct StatusContext {
  host::DocumentHost* host = nullptr;  // the active document's; none on the home screen
  const void* view = nullptr;          // the active editor view: a new one closes the popups
  bool home_shown = false;
  bool reduced_motion = false;
  int zoom = 100;
};

// What the cluster asks of its workspace, and where the users' actions go.
struct StatusBarHooks {
  std::function<void()> notify;                       // the workspace draws a new frame
  std::function<void()> focus_editor;                 // the active document takes the keyboard
  std::function<host::DocumentHost*()> active_host;   // the active tab's host, the home screen aside
  std::function<bool()> home_shown;
  std::function<int()> zoom;
  std::function<void(int, bool)> set_zoom;            // percent, persist
  std::function<void()> on_edit_lock;                 // the edit-lock button was clicked or keyed
};

// The cluster's controller: it builds and updates the triggers and the open popup from the
// state and the context, and keeps the popups' opening, closing and keyboard rules.
class StatusBar : public QObject {
 public:
  StatusBar(StatusBarState& state, StatusBarHooks hooks);
  ~StatusBar();
  StatusBar(const StatusBar&) = delete;
  StatusBar& operator=(const StatusBar&) = delete;

  // Builds or updates the cluster in `column` and the popup over `window`; true while something
  // animates.
  bool render(const StatusContext& context, QWidget* column, QWidget* window, framework::Instant now);
  void focus_trigger(uint8_t kind);
  // The cluster's widget, while it is built.
  QWidget* cluster_widget() const;
  bool popup_key(uint8_t kind, QKeyEvent* event);
  bool popup_passing_key(uint8_t kind, QKeyEvent* event, bool in_popup);
  void outside_press(uint8_t kind, QPoint global);
  void toggle_popup(uint8_t kind);
  void close_popups();
  void set_metric(uint8_t index);
  // The zoom popup's buttons: a step in percent (0 resets to 100 %), and its slider, which acts
  // only while the zoom popup is open (a drag keeps the change pending, written on release).
  void step_zoom(int step);
  void slide_zoom(double fraction, bool dragging);
  // The lint popup's retry: the lint runs again even when revision and rule set are unchanged.
  void retry_lint();
  void open_lint_issue(const std::shared_ptr<const markdown_lint::LintReport>& report, uint64_t index);
  float chips_inset() const;
  static double pop_scale_of(const StatusBarState& state, framework::Instant now, bool reduced);

 private:
  host::DocumentHost* shown_host() const;
  // The frame's steps, in order; each reads and adds to the frame's shared record.
  struct RenderFrame;
  void ensure_cluster(QWidget* column);
  void check_context(RenderFrame& f);
  void step_trigger_motions(RenderFrame& f);
  void step_zoom_pop(RenderFrame& f);
  void read_statistic(RenderFrame& f);
  void sync_cluster(RenderFrame& f);
  void sync_popup(RenderFrame& f);
  void create_popup(uint8_t kind);
  void zoom_popup_look(RenderFrame& f, PopupLook& look);
  void statistics_popup_look(RenderFrame& f, PopupLook& look);
  void lint_popup_look(RenderFrame& f, PopupLook& look);
  void place_popup(RenderFrame& f, uint8_t kind, bool fresh);

  StatusBarState& st_;
  StatusBarHooks hooks_;
  QWidget* window_ = nullptr;
  QPointer<StatusCluster> cluster_;
  QPointer<StatusPopup> popup_;
  uint64_t popup_generation_ = 0;
  bool focus_popup_ = false;   // the popup takes the focus once it is built
  bool popup_from_pointer_ = false;  // a click opened it
  bool focus_placed_ = false;  // the focus was placed by the step that closed the popup
};

}  // namespace kova::workspace_panels
