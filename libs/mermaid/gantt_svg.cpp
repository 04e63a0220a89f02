// Gantt chart: parse, lay out, draw.
#include <cmath>

#include "mermaid/gantt.h"
#include "mermaid/renderers.h"
#include "mermaid/svg.h"

namespace kova::mermaid {

namespace gantt_svg {

// Moves each channel of a towards b by the fraction t, so 0 returns a and 1 returns b. Keep t
// within 0 to 1, or a channel may not fit in a byte. The fourth component is fixed at 1 whatever
// the inputs hold.
Color mix(const Color& a, const Color& b, double t) {
  auto ch = [&](uint8_t x, uint8_t y) {
    // For instance, 255 blended towards 49 at 0.7 is 255 - 144.2 = 110.8, which rounds to 111.
    return static_cast<uint8_t>(std::lround(x + (static_cast<double>(y) - x) * t));
  };
  return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), 1};
}

// The weights add up to 1, so the result runs from 0 for black to 1 for white. The red 0xe0, 0x31,
// 0x31 comes to about 0.40.
double luminance(const Color& c) {
  return (0.299 * c.r + 0.587 * c.g + 0.114 * c.b) / 255;
}

// The bar colours of each task state, from the theme's variables.
struct Palette {
  Color task, task_border, active, done, done_border, crit, crit_border, band_even, band_odd, grid, excluded;
};

Palette palette(const Theme& t) {
  Palette p;
  p.task = mix(t.primaryColor, t.primaryBorderColor, 0.55);
  p.task_border = t.primaryBorderColor;
  p.active = mix(t.primaryColor, t.primaryBorderColor, 0.2);
  p.done = mix(t.background, t.textColor, 0.3);
  p.done_border = mix(t.background, t.textColor, 0.55);
  // This red is fixed rather than themed; only its blend with the background follows the theme.
  Color red{0xe0, 0x31, 0x31};
  p.crit = mix(t.background, red, 0.7);
  p.crit_border = red;
  p.band_even = t.clusterBkg;
  p.band_odd = t.background;
  p.grid = mix(t.background, t.lineColor, 0.25);
  p.excluded = mix(t.background, t.lineColor, 0.12);
  return p;
}

std::string rect(const Box& b) {
  // The element is left open so that callers can append paint and other attributes; they must
  // close it with "/>".
  return "<rect x=\"" + num(b.x) + "\" y=\"" + num(b.y) + "\" width=\"" + num(b.w) + "\" height=\"" + num(b.h) +
         "\"";
}


// Drawing order is stacking order in SVG: section bands first, then excluded spans, the grid and
// finally the tasks on top.
DiagramOutput render_gantt_impl(std::string_view source, const Detected& detected, const Config& config,
                           const TextSizer& sizer, std::string_view prefix, StepBudget& budget) {
  GanttChart c = parse_gantt(source, detected, budget);
  GanttGeometry g = lay_out_gantt(c, sizer, budget);
  const Theme& t = config.colors;
  const Palette p = palette(t);
  SvgWriter w(prefix, config);
  DiagramOutput out;
  begin_document(w, out, g.width, g.height);

  if (g.has_title) write_title(w, out, c.title, g.title_text, g.title_box, t.titleColor, sizer);
  // Counts drawn bands rather than sections, so the two colours keep alternating when a section is
  // skipped. With section 1 skipped, sections 0 and 2 still get different colours.
  size_t shown = 0;
  for (size_t s = 0; s < c.sections.size(); ++s) {
    auto& sg = g.sections[s];
    // A section without height draws nothing, yet the later ones keep their own index in their
    // ids.
    if (sg.band.h <= 0) continue;
    w.open_group("section-" + std::to_string(s));
    w.raw(rect(sg.band) + SvgWriter::paint("fill", shown++ % 2 == 0 ? p.band_even : p.band_odd) + " stroke=\"none\"/>\n");
    if (!c.sections[s].empty()) w.text(parse_label(c.sections[s], false), sg.text, sg.label, t.textColor, sizer, "start");
    w.close_group();
    out.layout.push_back({"section", std::to_string(s), c.sections[s], sg.band, "", sg.label, true, "", "", {}});
  }
  if (!g.excluded.empty()) {
    w.open_group("excluded");
    for (auto& b : g.excluded) w.raw(rect(b) + SvgWriter::paint("fill", p.excluded) + " stroke=\"none\"/>\n");
    w.close_group();
  }
  w.open_group("grid");
  for (auto& tick : g.ticks) {
    double x = g.x_of(tick.at);
    w.raw("<path d=\"M" + num(x) + " " + num(g.rows_top) + " L" + num(x) + " " + num(g.axis_y + 4) + "\" fill=\"none\"" +
          SvgWriter::paint("stroke", p.grid) + " stroke-width=\"1\"/>\n");
  }
  w.raw("<path d=\"M" + num(g.axis_x0) + " " + num(g.axis_y) + " L" + num(g.axis_x1) + " " + num(g.axis_y) +
        "\" fill=\"none\"" + SvgWriter::paint("stroke", t.lineColor) + " stroke-width=\"1\"/>\n");
  // A second pass over the ticks, so that no grid line is painted over a label.
  for (size_t k = 0; k < g.ticks.size(); ++k) {
    w.text(parse_label(g.ticks[k].label, false), g.tick_texts[k], g.tick_labels[k], t.textColor, sizer);
    LayoutItem item{"tick", std::to_string(k), g.ticks[k].label, g.tick_labels[k], "", {}, false, "", "", {}};
    item.start = iso_text(g.ticks[k].at);
    out.layout.push_back(std::move(item));
    budget.step();
  }
  w.close_group();
  // The axis is recorded as a box of zero height, and the time range it covers travels in start
  // and end.
  LayoutItem axis{"axis", "axis", "", {g.axis_x0, g.axis_y, g.axis_x1 - g.axis_x0, 0}, "", {}, false, "", "", {}};
  axis.start = iso_text(g.t0);
  axis.end = iso_text(g.t1);
  out.layout.push_back(std::move(axis));

  for (size_t i = 0; i < c.tasks.size(); ++i) {
    const GanttTask& task = c.tasks[i];
    const GanttTaskGeo& tg = g.tasks[i];
    // Done beats active, which beats critical, for the fill. The border asks for critical first,
    // so a task that is both done and critical has the done fill inside a red border.
    Color fill = task.done ? p.done : task.active ? p.active : task.crit ? p.crit : p.task;
    Color border = task.crit ? p.crit_border : task.done ? p.done_border : p.task_border;
    std::string paint = SvgWriter::paint("fill", fill) + SvgWriter::paint("stroke", border) + " stroke-width=\"1\"";
    w.open_group("task-" + std::to_string(i));
    // A vertical marker wins over a milestone when both flags are set. Only the left edge and
    // height of its bar are used.
    if (task.vert) {
      const Box& b = tg.bar;
      w.raw("<path d=\"M" + num(b.x) + " " + num(b.y) + " L" + num(b.x) + " " + num(b.y + b.h) +
            "\" fill=\"none\"" + SvgWriter::paint("stroke", border) +
            " stroke-width=\"2\" stroke-dasharray=\"4 3\"/>\n");
    } else if (task.milestone) {
      const Box& b = tg.bar;
      // The corners are the midpoints of the box's sides, in the order top, right, bottom, left,
      // which gives a diamond.
      w.raw("<polygon points=\"" + num(b.cx()) + "," + num(b.y) + " " + num(b.x + b.w) + "," + num(b.cy()) + " " +
            num(b.cx()) + "," + num(b.y + b.h) + " " + num(b.x) + "," + num(b.cy()) + "\"" + paint + "/>\n");
    } else {
      w.raw(rect(tg.bar) + " rx=\"3\" ry=\"3\"" + paint + "/>\n");
    }
    // A label inside the bar has to contrast with the fill, so light fills get dark text and dark
    // fills get light text. A label outside lies on the chart and takes the theme's text colour.
    Color text = tg.label_inside ? (luminance(fill) > 0.55 ? Color{0x22, 0x22, 0x22} : Color{0xf5, 0xf5, 0xf5})
                                 : t.textColor;
    w.text(parse_label(task.name, false), tg.text, tg.label, text, sizer);
    w.close_group();
    const char* kind = task.vert ? "marker" : task.milestone ? "milestone" : "task";
    LayoutItem item{kind, task.id, task.name, tg.bar, "", tg.label, true, "", "", {}};
    std::string state;
    // Flags are joined by commas in this fixed order, so a done and critical task yields
    // "done,crit" and a plain one an empty string.
    for (auto [on, name] : {std::pair{task.done, "done"}, {task.active, "active"}, {task.crit, "crit"}})
      if (on) state += state.empty() ? name : std::string(",") + name;
    item.style = state;
    item.start = iso_text(task.start);
    item.end = iso_text(task.end);
    out.layout.push_back(std::move(item));
    budget.step();
  }
  out.svg = w.finish();
  return out;
}

}  // namespace gantt_svg

DiagramOutput render_gantt(std::string_view source, const Detected& detected, const Config& config, const TextSizer& sizer, std::string_view prefix, StepBudget& budget) {
  return gantt_svg::render_gantt_impl(source, detected, config, sizer, prefix, budget);
}

}  // namespace kova::mermaid
