// Gantt layout: a name column for the sections, a linear time axis of fixed
// width, one row per task in section order, the axis and its labels below.
#include <algorithm>
#include <cmath>

#include "mermaid/gantt.h"

namespace kova::mermaid {

namespace gantt_layout {

constexpr double kMargin = 20;
// Narrow enough that a chart with short section names fits the document's column.
constexpr double kAxisWidth = 520;
constexpr double kSectionPad = 10;
constexpr double kBarInset = 4;
constexpr double kLabelGap = 6;


GanttGeometry lay_out_gantt_impl(const GanttChart& c, const TextSizer& sizer, StepBudget& budget) {
  GanttGeometry g;
  g.title_text = measure_label(parse_label(c.title, false), sizer);
  g.has_title = !c.title.empty();
  double top = kMargin + (g.has_title ? g.title_text.h + 12 : 0);

  // Section names on the left.
  double name_w = 0;
  g.sections.resize(c.sections.size());
  for (size_t s = 0; s < c.sections.size(); ++s) {
    g.sections[s].text = measure_label(parse_label(c.sections[s], false), sizer);
    if (!c.sections[s].empty()) name_w = std::max(name_w, g.sections[s].text.w + 2 * kSectionPad);
    budget.step();
  }
  g.axis_x0 = kMargin + name_w + kSectionPad;
  g.axis_x1 = g.axis_x0 + kAxisWidth;
  if (!c.tasks.empty()) {
    g.t0 = c.tasks[0].start;
    g.t1 = c.tasks[0].end;
    for (auto& t : c.tasks) {
      g.t0 = std::min(g.t0, t.start);
      g.t1 = std::max(g.t1, t.end);
    }
  }
  if (g.t1 <= g.t0) g.t1 = g.t0 + kDay;  // a chart of milestones at one instant

  // Rows in section order, tasks in source order within their section.
  const double row_h = sizer.line_height() + 2 * kBarInset;
  std::vector<size_t> order(c.tasks.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return c.tasks[a].section < c.tasks[b].section; });
  g.tasks.resize(c.tasks.size());
  g.rows_top = top;
  double y = top;
  double right = g.axis_x1;
  std::vector<double> first(c.sections.size(), -1), last(c.sections.size(), -1);
  for (size_t i : order) {
    const GanttTask& t = c.tasks[i];
    GanttTaskGeo& tg = g.tasks[i];
    tg.text = measure_label(parse_label(t.name, false), sizer);
    if (t.vert) continue;  // placed once the rows are known
    double x0 = g.x_of(t.start), x1 = g.x_of(t.end);
    double bar_h = row_h - 2 * kBarInset;
    if (t.milestone) {
      tg.bar = {x0 - bar_h / 2, y + kBarInset, bar_h, bar_h};
    } else {
      tg.bar = {x0, y + kBarInset, x1 - x0, bar_h};
    }
    tg.label_inside = !t.milestone && tg.text.w + 2 * kLabelGap <= tg.bar.w;
    if (tg.label_inside)
      tg.label = {tg.bar.cx() - tg.text.w / 2, y + (row_h - tg.text.h) / 2, tg.text.w, tg.text.h};
    else
      tg.label = {tg.bar.x + tg.bar.w + kLabelGap, y + (row_h - tg.text.h) / 2, tg.text.w, tg.text.h};
    right = std::max(right, tg.label.x + tg.label.w);
    if (first[t.section] < 0) first[t.section] = y;
    last[t.section] = y + row_h;
    y += row_h;
    budget.step();
  }
  g.axis_y = y + 4;

  // Ticks and their labels under the axis.
  // The finest step whose labels do not touch.
  const auto& steps = tick_steps();
  std::vector<TextBlock> texts;
  if (c.tick_ms) {
    g.ticks = axis_ticks(g.t0, g.t1, *c.tick_ms, c.tick_months, c.axis_format, budget);
    for (auto& tick : g.ticks) texts.push_back(measure_label(parse_label(tick.label, false), sizer));
  }
  for (size_t k = tick_step(g.t1 - g.t0); !c.tick_ms && k < steps.size(); ++k) {
    g.ticks = axis_ticks(g.t0, g.t1, steps[k].step_ms, steps[k].months, c.axis_format, budget);
    texts.clear();
    bool fits = true;
    for (size_t i = 0; i < g.ticks.size(); ++i) {
      texts.push_back(measure_label(parse_label(g.ticks[i].label, false), sizer));
      if (i > 0 && g.x_of(g.ticks[i].at) - g.x_of(g.ticks[i - 1].at) < (texts[i].w + texts[i - 1].w) / 2 + 12)
        fits = false;
    }
    if (fits) break;
  }
  double label_bottom = g.axis_y;
  for (size_t i = 0; i < g.ticks.size(); ++i) {
    auto& tick = g.ticks[i];
    TextBlock tb = texts[i];
    double x = g.x_of(tick.at);
    g.tick_labels.push_back({x - tb.w / 2, g.axis_y + 6, tb.w, tb.h});
    right = std::max(right, x + tb.w / 2);
    label_bottom = std::max(label_bottom, g.axis_y + 6 + tb.h);
    g.tick_texts.push_back(std::move(tb));
  }

  // Vertical markers: a line over the rows down to the axis, the name under the tick labels.
  for (size_t i = 0; i < c.tasks.size(); ++i) {
    if (!c.tasks[i].vert) continue;
    GanttTaskGeo& tg = g.tasks[i];
    double x = g.x_of(c.tasks[i].start);
    tg.bar = {x, g.rows_top, 0, g.axis_y - g.rows_top};
    tg.label = {x - tg.text.w / 2, label_bottom + 4, tg.text.w, tg.text.h};
    right = std::max(right, tg.label.x + tg.label.w);
    budget.step();
  }
  for (size_t i = 0; i < c.tasks.size(); ++i)
    if (c.tasks[i].vert) label_bottom = std::max(label_bottom, g.tasks[i].label.y + g.tasks[i].label.h);
  // Excluded days, shaded when a day is at least two units wide.
  double day_w = (g.axis_x1 - g.axis_x0) * static_cast<double>(kDay) / static_cast<double>(g.t1 - g.t0);
  if ((c.exclude_weekends || !c.excluded_days.empty()) && day_w >= 2) {
    int64_t d0 = g.t0 >= 0 ? g.t0 / kDay : -((-g.t0 + kDay - 1) / kDay);
    for (int64_t d = d0; d * kDay < g.t1; ++d) {
      bool off = (c.exclude_weekends && weekday(d) >= 5) ||
                 std::binary_search(c.excluded_days.begin(), c.excluded_days.end(), d);
      if (!off) continue;
      double x0 = std::max(g.axis_x0, g.x_of(d * kDay)), x1 = std::min(g.axis_x1, g.x_of((d + 1) * kDay));
      if (!g.excluded.empty() && std::abs(g.excluded.back().x + g.excluded.back().w - x0) < 1e-6)
        g.excluded.back().w = x1 - g.excluded.back().x;
      else
        g.excluded.push_back({x0, g.rows_top, x1 - x0, g.axis_y - g.rows_top});
      budget.step();
    }
  }

  g.width = std::max(right + kMargin, g.has_title ? g.title_text.w + 2 * kMargin : 0);
  g.height = label_bottom + kMargin;
  for (size_t s = 0; s < c.sections.size(); ++s) {
    if (first[s] < 0) continue;
    auto& sg = g.sections[s];
    sg.band = {kMargin / 2, first[s], g.width - kMargin, last[s] - first[s]};
    sg.label = {kMargin + kSectionPad, first[s] + (last[s] - first[s] - sg.text.h) / 2, sg.text.w, sg.text.h};
  }
  if (g.has_title) g.title_box = {g.width / 2 - g.title_text.w / 2, kMargin, g.title_text.w, g.title_text.h};
  return g;
}

}  // namespace gantt_layout

GanttGeometry lay_out_gantt(const GanttChart& c, const TextSizer& sizer, StepBudget& budget) {
  return gantt_layout::lay_out_gantt_impl(c, sizer, budget);
}

}  // namespace kova::mermaid
