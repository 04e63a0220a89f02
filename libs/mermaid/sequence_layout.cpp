// Sequence layout: columns first (each gap wide enough for the heads, labels and
// notes between its two neighbours), then one pass down the rows, which places
// messages and notes, opens and closes activation bars and frames blocks by
// the participants their contents touch.
#include <algorithm>
#include <cmath>
#include <limits>

#include "mermaid/sequence.h"

namespace kova::mermaid {

namespace sequence_layout {

// Also the width given to the frame of a block that holds nothing, see BlockEnd below.
constexpr double kHeadMinW = 120;
constexpr double kHeadPadX = 14;
constexpr double kHeadPadY = 10;
// Added to half of each neighbouring head: two heads of the minimum width put their lifelines 60 +
// 60 + 40 = 160 apart.
constexpr double kHeadGap = 40;
constexpr double kActorFigure = 46;  // stick figure above an actor's label
constexpr double kLabelPad = 12;
constexpr double kRowGap = 16;
constexpr double kSelfW = 36;
constexpr double kSelfH = 22;
constexpr double kNotePad = 8;
constexpr double kNoteGap = 10;
// A nested bar is moved right by half this width per level, so it overlaps the bar it sits on.
constexpr double kBarW = 10;
constexpr double kFramePad = 12;
constexpr double kMargin = 20;

// An open block: the index of its BlockStart event and the horizontal extent of its contents so
// far. The extent starts inverted, so the first take() sets both ends, and x0 <= x1 stays false
// while nothing was taken.
struct Frame {
  size_t event;
  double x0 = std::numeric_limits<double>::infinity(), x1 = -std::numeric_limits<double>::infinity();
};

void take(Frame& f, double x0, double x1) {
  f.x0 = std::min(f.x0, x0);
  f.x1 = std::max(f.x1, x1);
}

void shift(Box& b, double dx, double dy) {
  b.x += dx;
  b.y += dy;
}


}  // namespace sequence_layout

// The brackets go in as plain runs of their own, which leaves the styling of the label's runs
// alone. On a one-line label both land on that line.
Label section_caption(const Label& text) {
  Label l = text;
  if (l.empty()) return {};
  l.lines.front().insert(l.lines.front().begin(), Run{"[", false, false});
  l.lines.back().push_back(Run{"]", false, false});
  return l;
}

namespace sequence_layout {

// Works in provisional coordinates, with the first lifeline at x = 0 and the tallest head's top at
// y = 0, and moves everything into the page at the end. It relies on what the parser ensures:
// participant indexes are valid, blocks are balanced, and a deactivation has an open bar to close.
SequenceGeometry lay_out_sequence_impl(const SequenceDiagram& d, const TextSizer& sizer, StepBudget& budget) {
  SequenceGeometry g;
  const size_t n = d.participants.size();
  g.participants.resize(n);
  g.events.resize(d.events.size());

  // Heads.
  // Boxes share one height; an actor's figure may stand taller, and every head
  // ends on the same line, where the lifelines begin.
  double head_h = 0, box_h = 0;
  // With a text height of 20, a box needs 20 + 2 * 10 = 40 and an actor 20 + 10 + 46 = 76.
  for (size_t i = 0; i < n; ++i) {
    auto& p = g.participants[i];
    p.text = measure_label(d.participants[i].label, sizer);
    p.top.w = std::max(kHeadMinW, p.text.w + 2 * kHeadPadX);
    if (d.participants[i].actor)
      head_h = std::max(head_h, p.text.h + kHeadPadY + kActorFigure);
    else
      box_h = std::max(box_h, p.text.h + 2 * kHeadPadY);
    budget.step();
  }
  head_h = std::max(head_h, box_h);

  // Texts, measured once.
  for (size_t e = 0; e < d.events.size(); ++e) {
    const SeqEvent& ev = d.events[e];
    // Block and section labels are left out here because they are measured later, with their
    // brackets on.
    if (ev.type == SeqEvent::Type::Message || ev.type == SeqEvent::Type::Note)
      g.events[e].text = measure_label(ev.text, sizer);
    budget.step();
  }

  // Column gaps: neighbours first, then wider spans, shortest first, widening the
  // span's last gap by what it lacks.
  std::vector<double> gap(n > 0 ? n - 1 : 0);
  // gap[i] is the distance from lifeline i to lifeline i + 1. Comparing i + 1 with n avoids the
  // wrap of n - 1 when there are no participants.
  for (size_t i = 0; i + 1 < n; ++i) gap[i] = (g.participants[i].top.w + g.participants[i + 1].top.w) / 2 + kHeadGap;
  struct Need {
    size_t lo, hi;
    double width;
  };
  std::vector<Need> spans;
  // Asks for `width` between two lifelines. Neighbours are settled at once; wider spans wait until
  // the single gaps are final. A request past the last column is dropped, since nothing stands
  // there to collide with.
  auto need = [&](size_t lo, size_t hi, double width) {
    if (lo >= hi || hi >= n) return;
    if (hi == lo + 1)
      gap[lo] = std::max(gap[lo], width);
    else
      spans.push_back({lo, hi, width});
  };
  for (size_t e = 0; e < d.events.size(); ++e) {
    const SeqEvent& ev = d.events[e];
    const TextBlock& t = g.events[e].text;
    if (ev.type == SeqEvent::Type::Message) {
      size_t a = static_cast<size_t>(ev.a), b = static_cast<size_t>(ev.b);
      // A self-message needs room on its right for the loop, the label and half of the next head:
      // a text of 50 before a head of 120 asks for 36 + 12 + 50 + 12 + 60 = 170. The std::min
      // keeps the index valid for the last participant, whose request need() then drops.
      if (a == b)
        need(a, a + 1, kSelfW + kLabelPad + t.w + kLabelPad + g.participants[std::min(a + 1, n - 1)].top.w / 2);
      else
        need(std::min(a, b), std::max(a, b), t.w + 2 * kLabelPad + 2 * kBarW);
    } else if (ev.type == SeqEvent::Type::Note) {
      double w = t.w + 2 * kNotePad;
      size_t a = static_cast<size_t>(ev.a);
      // Notes over lifelines reserve no gap, and a note left of the first participant has no gap
      // to widen; the extent pass at the end makes the page include them.
      if (ev.place == NotePlace::RightOf) need(a, a + 1, w + 2 * kNoteGap);
      if (ev.place == NotePlace::LeftOf && a > 0) need(a - 1, a, w + 2 * kNoteGap);
    }
  }
  // Shorter spans first, so a wider one counts what they already added. The stable sort keeps
  // source order among equals, which keeps the result reproducible.
  std::stable_sort(spans.begin(), spans.end(),
                   [](const Need& x, const Need& y) { return x.hi - x.lo < y.hi - y.lo; });
  for (auto& s : spans) {
    double have = 0;
    for (size_t i = s.lo; i < s.hi; ++i) have += gap[i];
    // Two gaps of 160 under a span that needs 400 become 160 and 240.
    if (have < s.width) gap[s.hi - 1] += s.width - have;
    budget.step();
  }
  double x = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i) x += gap[i - 1];
    auto& p = g.participants[i];
    p.x = x;
    double h = d.participants[i].actor ? head_h : box_h;
    // Shorter heads are pushed down to share the bottom line: beside a head of 76, a box of 40
    // starts at y = 36.
    p.top = {x - p.top.w / 2, head_h - h, p.top.w, h};
  }

  // Rows.
  std::vector<std::vector<double>> stacks(n);
  // Where a line meets participant p: the lifeline itself without an open bar, else the edge of
  // the innermost bar. With the lifeline at 100 and two bars open, the inner bar is centred on 105
  // and its edges are 100 and 110.
  auto bar_edge = [&](int p, bool right) {
    size_t depth = stacks[p].size();
    double cx = g.participants[p].x;
    if (depth == 0) return cx;
    double bx = cx + (static_cast<double>(depth) - 1) * kBarW / 2;
    return right ? bx + kBarW / 2 : bx - kBarW / 2;
  };
  // Ends the innermost bar at y. The depth is read before the pop because it gives the bar's
  // offset. A bar that would end where it starts still gets a height of 8, so it stays visible.
  auto close_bar = [&](int p, double y) {
    double start = stacks[p].back();
    size_t depth = stacks[p].size();
    stacks[p].pop_back();
    double cx = g.participants[p].x + (static_cast<double>(depth) - 1) * kBarW / 2;
    g.activations.push_back(
        {p, static_cast<int>(depth), {cx - kBarW / 2, start, kBarW, std::max(y, start + 8) - start}});
  };
  std::vector<Frame> frames;
  double y = head_h + kRowGap;
  // The height of the latest message's line, where activation changes that directly follow the
  // message attach.
  double last_line = y;
  bool after_message = false;
  int row = 0;
  // Only the innermost frame grows here; an enclosing one takes in the finished inner frame at
  // BlockEnd.
  auto touch = [&](double x0, double x1) {
    if (!frames.empty()) take(frames.back(), x0, x1);
  };
  // Measures a bracketed caption into `out` and returns the height to reserve. An empty caption
  // still reserves one text line.
  auto header = [&](const Label& l, TextBlock& out) {
    out = measure_label(section_caption(l), sizer);
    if (l.empty()) out.w = 0;
    return std::max(out.h, sizer.line_height()) + 6;
  };
  for (size_t e = 0; e < d.events.size(); ++e) {
    const SeqEvent& ev = d.events[e];
    SeqEventGeo& eg = g.events[e];
    budget.step();
    switch (ev.type) {
      case SeqEvent::Type::Message: {
        double th = ev.text.empty() ? 0 : eg.text.h;
        double line_y = y + th + 4;
        // The bar opens before the edges are computed, so the arrow ends on the new bar rather
        // than on the lifeline.
        if (ev.activate_target) stacks[ev.b].push_back(line_y);
        double xa = g.participants[ev.a].x, xb = g.participants[ev.b].x;
        if (ev.a == ev.b) {
          double x0 = bar_edge(ev.a, true);
          eg.points = {{x0, line_y}, {x0 + kSelfW, line_y}, {x0 + kSelfW, line_y + kSelfH}, {x0, line_y + kSelfH}};
          eg.label_box = {x0 + kSelfW + 6, line_y + kSelfH / 2 - eg.text.h / 2, eg.text.w, eg.text.h};
          Box lb = eg.label_box;
          // The label is centred on the loop and may be taller than it: a text of 40 ends 31 below
          // the line, the loop 22, and the next row must clear the lower one.
          eg.box = {x0, std::min(y, lb.y), kSelfW + 6 + lb.w, std::max(line_y + kSelfH, lb.y + lb.h) - std::min(y, lb.y)};
          // From here on the message's line is the returning leg, so a bar closed or opened by
          // this message attaches there.
          line_y += kSelfH;
        } else {
          bool rightward = xb > xa;
          double x0 = bar_edge(ev.a, rightward), x1 = bar_edge(ev.b, !rightward);
          eg.points = {{x0, line_y}, {x1, line_y}};
          // The label fills the top of the row, and the line runs 4 below it.
          eg.label_box = {(x0 + x1) / 2 - eg.text.w / 2, y, eg.text.w, th};
          double lo = std::min({x0, x1, eg.label_box.x}), hi = std::max({x0, x1, eg.label_box.x + eg.text.w});
          eg.box = {lo, y, hi - lo, line_y + 4 - y};
        }
        // The bar closes after the points are set, so the line still leaves from its edge.
        if (ev.deactivate_source) close_bar(ev.a, line_y);
        eg.row = row++;
        touch(eg.box.x, eg.box.x + eg.box.w);
        last_line = line_y;
        y = eg.box.y + eg.box.h + kRowGap;
        after_message = true;
        // Skips the reset after the switch. Activation changes do the same, so several in a row
        // attach to one message.
        continue;
      }
      case SeqEvent::Type::Note: {
        double w = eg.text.w + 2 * kNotePad, h = eg.text.h + 2 * kNotePad;
        double xa = g.participants[ev.a].x, xb = g.participants[ev.b].x;
        double x0;
        if (ev.place == NotePlace::LeftOf) {
          x0 = bar_edge(ev.a, false) - kNoteGap - w;
        } else if (ev.place == NotePlace::RightOf) {
          x0 = bar_edge(ev.a, true) + kNoteGap;
        } else {
          // A note over two participants reaches past both lifelines: 160 apart, they give at
          // least 160 + 16 + 20 = 196.
          double lo = std::min(xa, xb), hi = std::max(xa, xb);
          double span = hi - lo + (ev.a == ev.b ? 0 : 2 * kNotePad + 2 * kBarW);
          w = std::max(w, span);
          x0 = (lo + hi) / 2 - w / 2;
        }
        eg.box = {x0, y, w, h};
        eg.label_box = {x0 + (w - eg.text.w) / 2, y + kNotePad, eg.text.w, eg.text.h};
        eg.row = row++;
        touch(x0, x0 + w);
        y += h + kRowGap;
        break;
      }
      case SeqEvent::Type::Activate:
        stacks[ev.a].push_back(after_message ? last_line : y);
        continue;
      case SeqEvent::Type::Deactivate:
        close_bar(ev.a, after_message ? last_line : y);
        continue;
      case SeqEvent::Type::BlockStart: {
        // Just the top is known now; the sides and the bottom are filled in at the matching
        // BlockEnd.
        frames.push_back({e});
        eg.box.y = y;
        eg.section_y.push_back(y);
        eg.section_text.emplace_back();
        // A coloured rect shows neither tab nor caption, so plain padding is enough.
        double h = ev.block == BlockKind::Rect ? kFramePad : header(ev.text, eg.section_text.back());
        y += h;
        break;
      }
      case SeqEvent::Type::BlockSection: {
        // Sections are collected in the block's own BlockStart geometry, which keeps section_y and
        // section_text parallel.
        SeqEventGeo& fg = g.events[frames.back().event];
        fg.section_y.push_back(y);
        fg.section_text.emplace_back();
        y += header(ev.text, fg.section_text.back());
        break;
      }
      case SeqEvent::Type::BlockEnd: {
        Frame f = frames.back();
        frames.pop_back();
        SeqEventGeo& fg = g.events[f.event];
        const SeqEvent& start = d.events[f.event];
        // Nothing was taken into the frame, so it is placed around the first participant, or at
        // the origin when there is none.
        if (!(f.x0 <= f.x1) && n > 0) {
          f.x0 = g.participants[0].x - kHeadMinW / 2;
          f.x1 = g.participants[0].x + kHeadMinW / 2;
        } else if (!(f.x0 <= f.x1)) {
          f.x0 = 0;
          f.x1 = kHeadMinW;
        }
        double x0 = f.x0 - kFramePad, x1 = f.x1 + kFramePad;
        // Room for the tab and each section's label beside it.
        TextBlock tab = measure_label(parse_label(block_kind_name(start.block), false), sizer);
        fg.tab = {x0, fg.box.y, start.block == BlockKind::Rect ? 0 : tab.w + 16, tab.h + 4};
        double widest = fg.tab.w;
        for (auto& t : fg.section_text) widest = std::max(widest, fg.tab.w + t.w + 30);
        x1 = std::max(x1, x0 + widest);
        y += kFramePad / 2;
        fg.box = {x0, fg.box.y, x1 - x0, y - fg.box.y};
        for (size_t s = 0; s < fg.section_y.size(); ++s) {
          const TextBlock& t = fg.section_text[s];
          // The first caption is centred unless that would run into the tab. In a frame of 300
          // with a tab of 50, a text of 200 would start at 50 and is moved to 60.
          double lx = s == 0 ? x0 + fg.tab.w + 10 : x0 + (x1 - x0) / 2 - t.w / 2;
          if (s == 0) lx = std::max(lx, x0 + (x1 - x0) / 2 - t.w / 2);
          fg.section_label.push_back({lx, fg.section_y[s] + 3, t.w, t.h});
        }
        // The padded sides are passed on, so an enclosing frame lies another kFramePad outside.
        if (!frames.empty()) take(frames.back(), x0, x1);
        y += kFramePad / 2;
        break;
      }
    }
    after_message = false;
  }
  double end_y = y;
  // Bars never deactivated run down to half a row gap above the bottom heads.
  for (size_t p = 0; p < n; ++p)
    while (!stacks[p].empty()) close_bar(static_cast<int>(p), end_y - kRowGap / 2);
  for (auto& p : g.participants) p.bottom = {p.top.x, end_y, p.top.w, p.top.h};
  double y1 = end_y + head_h;

  // Everything inside [kMargin, …], below the title.
  double x0 = std::numeric_limits<double>::infinity(), x1 = -x0;
  auto extent = [&](const Box& b) {
    // Skips boxes that were never filled, which would otherwise pull the origin into the extent.
    if (b.w <= 0 && b.h <= 0) return;
    x0 = std::min(x0, b.x);
    x1 = std::max(x1, b.x + b.w);
  };
  for (auto& p : g.participants) extent(p.top);
  for (size_t e = 0; e < d.events.size(); ++e) {
    auto t = d.events[e].type;
    if (t == SeqEvent::Type::Message || t == SeqEvent::Type::Note || t == SeqEvent::Type::BlockStart)
      extent(g.events[e].box);
  }
  // With nothing drawn the infinities would spread into the page size.
  if (!(x0 <= x1)) x0 = x1 = 0;
  g.title_text = measure_label(parse_label(d.title, false), sizer);
  g.has_title = !d.title.empty();
  double top = kMargin + (g.has_title ? g.title_text.h + 10 : 0);
  double dx = kMargin - x0, dy = top;
  for (auto& p : g.participants) {
    shift(p.top, dx, dy);
    shift(p.bottom, dx, dy);
    p.x += dx;
  }
  for (auto& a : g.activations) shift(a.box, dx, dy);
  // Undrawn events are shifted too, which is harmless as their geometry isn't read.
  for (auto& eg : g.events) {
    shift(eg.box, dx, dy);
    shift(eg.label_box, dx, dy);
    shift(eg.tab, dx, dy);
    for (auto& p : eg.points) p = {p.x + dx, p.y + dy};
    for (auto& s : eg.section_y) s += dy;
    for (auto& b : eg.section_label) shift(b, dx, dy);
    budget.step();
  }
  // A wide title can widen the page. The columns then stay at the left margin while the title is
  // centred.
  g.width = std::max(x1 - x0 + 2 * kMargin, g.has_title ? g.title_text.w + 2 * kMargin : 0);
  if (g.has_title) g.title_box = {g.width / 2 - g.title_text.w / 2, kMargin, g.title_text.w, g.title_text.h};
  g.height = y1 + dy + kMargin;
  return g;
}

}  // namespace sequence_layout

SequenceGeometry lay_out_sequence(const SequenceDiagram& d, const TextSizer& sizer, StepBudget& budget) {
  return sequence_layout::lay_out_sequence_impl(d, sizer, budget);
}

}  // namespace kova::mermaid
