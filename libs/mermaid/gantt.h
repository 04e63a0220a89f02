// Gantt charts: tasks on a time axis, grouped by section. Times are civil
// instants in UTC, held as milliseconds since 1970-01-01T00:00:00Z; nothing
// reads the clock, so the same source always gives the same chart.
//
//   GanttChart c = parse_gantt(source, *detect(source), budget);  // throws Abort
//   GanttGeometry g = lay_out_gantt(c, sizer, budget);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mermaid/budget.h"
#include "mermaid/detect.h"
#include "mermaid/graph_layout.h"
#include "mermaid/label.h"
#include "mermaid/text_block.h"

namespace kova::mermaid {

inline constexpr size_t kMaxTasks = 1000;
inline constexpr int kMaxSpanYears = 100;
inline constexpr size_t kMaxTicks = 500;

inline constexpr int64_t kSecond = 1000;
inline constexpr int64_t kMinute = 60 * kSecond;
inline constexpr int64_t kHour = 60 * kMinute;
inline constexpr int64_t kDay = 24 * kHour;

// Civil dates (proleptic Gregorian) to days since 1970-01-01 and back.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d);
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d);
// 0 Monday … 6 Sunday.
int weekday(int64_t days);
// "2026-06-04T00:00:00Z", with ".mmm" before the Z when there are milliseconds.
std::string iso_text(int64_t ms);
// The same instant `years` civil years later (29 February to 1 March).
int64_t add_years(int64_t ms, int years);

// dateFormat: YYYY, MM, DD, HH, mm and ss, everything else not a letter taken
// literally. A field the format lacks is 1970-01-01 00:00:00. An empty result:
// the text does not match.
std::optional<int64_t> parse_date(std::string_view text, std::string_view format);
// Empty when the format is good, else what is wrong with it.
std::string check_date_format(std::string_view format);
// axisFormat: %Y, %m, %d, %H, %M, %b and %%; everything else literal.
std::string format_axis(int64_t ms, std::string_view format);
std::string check_axis_format(std::string_view format);

struct GanttTask {
  std::string name;
  std::string id;  // as written, or "task1", "task2", … by position
  int section = 0;
  bool done = false, active = false, crit = false, milestone = false;
  bool vert = false;  // a vertical marker at its start, across the rows, in no row of its own
  int64_t start = 0, end = 0;
  int line = 0;
};

struct GanttChart {
  std::string title;
  std::string date_format = "YYYY-MM-DD";
  std::string axis_format = "%Y-%m-%d";
  bool exclude_weekends = false;
  std::vector<int64_t> excluded_days;  // days since 1970-01-01, sorted
  std::vector<std::string> sections;   // the first is unnamed, for tasks before any section
  std::vector<GanttTask> tasks;
  // tickInterval: ticks at this step instead of the finest one whose labels fit.
  std::optional<int64_t> tick_ms;
  int tick_months = 0;
};

GanttChart parse_gantt(std::string_view source, const Detected& detected, StepBudget& budget);

struct Tick {
  int64_t at = 0;
  std::string label;
};
// Ticks at whole steps of `step_ms` (or, with months > 0, at the first of every
// months-th month) from the first at or after t0 to t1; more than kMaxTicks is
// an Abort.
std::vector<Tick> axis_ticks(int64_t t0, int64_t t1, int64_t step_ms, int months, std::string_view format,
                             StepBudget& budget);
// Tick steps, finest first: seconds, minutes, hours, days, weeks (from
// Mondays), then months and years (a step of months, step_ms 0).
struct TickStep {
  int64_t step_ms;
  int months;
};
const std::vector<TickStep>& tick_steps();
// The finest step that gives at most ten ticks over the span.
size_t tick_step(int64_t span_ms);

struct GanttTaskGeo {
  Box bar;    // the bar, or the diamond's bounding box
  Box label;  // the name
  bool label_inside = false;
  TextBlock text;
};

struct GanttSectionGeo {
  Box band;
  Box label;
  TextBlock text;
};

struct GanttGeometry {
  std::vector<GanttTaskGeo> tasks;
  std::vector<GanttSectionGeo> sections;  // empty sections get no band (zero size)
  std::vector<Tick> ticks;
  std::vector<Box> tick_labels;
  std::vector<TextBlock> tick_texts;
  std::vector<Box> excluded;  // shaded excluded days, when a day is wide enough to see
  double axis_x0 = 0, axis_x1 = 0, axis_y = 0, rows_top = 0;
  int64_t t0 = 0, t1 = 0;
  bool has_title = false;
  Box title_box;
  TextBlock title_text;
  double width = 0, height = 0;
  double x_of(int64_t t) const {
    return axis_x0 + (axis_x1 - axis_x0) * static_cast<double>(t - t0) / static_cast<double>(t1 - t0);
  }
};

GanttGeometry lay_out_gantt(const GanttChart& c, const TextSizer& sizer, StepBudget& budget);

}  // namespace kova::mermaid
