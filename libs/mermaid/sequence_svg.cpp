// Sequence diagram: parse, lay out, draw.
#include <cmath>

#include "mermaid/renderers.h"
#include "mermaid/sequence.h"
#include "mermaid/svg.h"

namespace kova::mermaid {

namespace sequence_svg {

// Length of the arrow and chevron heads along the line; message lines are shortened to match it.
constexpr double kArrow = 10;

std::string xy(Point p) {
  return num(p.x) + " " + num(p.y);
}

// Leaves the tag open, so the caller must add the paint attributes and the closing "/>".
std::string rect(const Box& b) {
  return "<rect x=\"" + num(b.x) + "\" y=\"" + num(b.y) + "\" width=\"" + num(b.w) + "\" height=\"" + num(b.h) +
         "\"";
}

// Draws a message's end at `tip`, pointing away from `from`. The direction is reduced to a unit
// vector (dx, dy), with (-dy, dx) as its perpendicular. ArrowHead::Open matches no branch, so such
// a line ends bare.
void head(SvgWriter& w, ArrowHead h, Point from, Point tip, const Color& c) {
  double dx = tip.x - from.x, dy = tip.y - from.y, len = std::sqrt(dx * dx + dy * dy);
  // Without a direction there is nothing to point along, and the divisions below would be by zero.
  if (len < 1e-9) return;
  dx /= len;
  dy /= len;
  if (h == ArrowHead::Arrow) {
    w.arrow(from, tip, c, kArrow);
  } else if (h == ArrowHead::Async) {
    // An open chevron.
    Point a{tip.x - dx * kArrow - dy * kArrow / 2, tip.y - dy * kArrow + dx * kArrow / 2};
    // For a line running right to (100, 50) the chevron's arms start at (90, 55) and (90, 45).
    Point b{tip.x - dx * kArrow + dy * kArrow / 2, tip.y - dy * kArrow - dx * kArrow / 2};
    w.raw("<path d=\"M" + xy(a) + " L" + xy(tip) + " L" + xy(b) + "\" fill=\"none\"" + SvgWriter::paint("stroke", c) +
          " stroke-width=\"1.5\"/>\n");
  } else if (h == ArrowHead::Cross) {
    // The cross is centred 6 before the tip. With the tip at (100, 50) its centre is (94, 50), and
    // the strokes join the corners 4.5 away on both axes.
    Point m{tip.x - dx * 6, tip.y - dy * 6};
    double s = 4.5;
    Point a{m.x + (dx - dy) * s, m.y + (dy + dx) * s}, b{m.x - (dx - dy) * s, m.y - (dy + dx) * s};
    Point a2{m.x + (dx + dy) * s, m.y + (dy - dx) * s}, b2{m.x - (dx + dy) * s, m.y - (dy - dx) * s};
    w.raw("<path d=\"M" + xy(a) + " L" + xy(b) + " M" + xy(a2) + " L" + xy(b2) + "\" fill=\"none\"" +
          SvgWriter::paint("stroke", c) + " stroke-width=\"2\"/>\n");
  }
}

// A stick figure in the top part of `b`, its label below it.
void actor_figure(SvgWriter& w, const Box& b, const Color& stroke, const Color& fill) {
  // The offsets below are fixed: the feet are at top + 42, which is 46 below the box's top. That
  // is the height the layout reserves as kActorFigure, so the two must change together.
  double cx = b.cx(), top = b.y + 4;
  std::string s = SvgWriter::paint("stroke", stroke) + " stroke-width=\"2\"";
  w.raw("<circle cx=\"" + num(cx) + "\" cy=\"" + num(top + 8) + "\" r=\"8\"" + SvgWriter::paint("fill", fill) + s +
        "/>\n");
  // One path for the body, the arms and both legs; the repeated moves return to the hip.
  w.raw("<path d=\"M" + num(cx) + " " + num(top + 16) + " L" + num(cx) + " " + num(top + 30) + " M" + num(cx - 12) +
        " " + num(top + 21) + " L" + num(cx + 12) + " " + num(top + 21) + " M" + num(cx) + " " + num(top + 30) +
        " L" + num(cx - 10) + " " + num(top + 42) + " M" + num(cx) + " " + num(top + 30) + " L" + num(cx + 10) +
        " " + num(top + 42) + "\" fill=\"none\"" + s + "/>\n");
}


// Later output covers earlier output in SVG, so the order of the loops is the stacking order:
// coloured rects, lifelines, bars, then blocks, messages and notes by event, section labels, and
// the heads last. Group names carry an index, which keeps them distinct within the document.
DiagramOutput render_sequence_impl(std::string_view source, const Detected& detected, const Config& config,
                              const TextSizer& sizer, std::string_view prefix, StepBudget& budget) {
  SequenceDiagram d = parse_sequence(source, detected, budget);
  SequenceGeometry g = lay_out_sequence(d, sizer, budget);
  const Theme& t = config.colors;
  SvgWriter w(prefix, config);
  DiagramOutput out;
  // The page size must be known before anything is written, so the whole layout comes first.
  begin_document(w, out, g.width, g.height);

  if (g.has_title) write_title(w, out, d.title, g.title_text, g.title_box, t.titleColor, sizer);
  // Each block's sections: the events that open them, the block's own first.
  std::vector<std::vector<size_t>> sections(d.events.size());
  std::vector<size_t> open;
  for (size_t e = 0; e < d.events.size(); ++e) {
    auto type = d.events[e].type;
    // Pushed before the next test, so the block becomes its own first section. Entries of
    // `sections` for other kinds of event stay empty.
    if (type == SeqEvent::Type::BlockStart) open.push_back(e);
    if (type == SeqEvent::Type::BlockStart || type == SeqEvent::Type::BlockSection) sections[open.back()].push_back(e);
    if (type == SeqEvent::Type::BlockEnd) open.pop_back();
  }
  // Coloured rects lie under everything.
  for (size_t e = 0; e < d.events.size(); ++e) {
    const SeqEvent& ev = d.events[e];
    if (ev.type != SeqEvent::Type::BlockStart || ev.block != BlockKind::Rect) continue;
    w.open_group("rect-" + std::to_string(e));
    // The fill can be read without a test because the parser refuses a "rect" without a colour.
    w.raw(rect(g.events[e].box) + SvgWriter::paint("fill", *ev.fill) + " stroke=\"none\"/>\n");
    w.close_group();
  }
  for (size_t i = 0; i < d.participants.size(); ++i) {
    auto& p = g.participants[i];
    w.open_group("lifeline-" + std::to_string(i));
    // Runs from the bottom of the top head to the top of the bottom one.
    w.raw("<path d=\"M" + num(p.x) + " " + num(p.top.y + p.top.h) + " L" + num(p.x) + " " + num(p.bottom.y) +
          "\" fill=\"none\"" + SvgWriter::paint("stroke", t.nodeBorder) +
          " stroke-width=\"1\" stroke-dasharray=\"4 3\"/>\n");
    w.close_group();
  }
  // The layout records a bar when it closes, so these numbers follow closing order and an inner
  // bar comes before the one around it.
  for (size_t i = 0; i < g.activations.size(); ++i) {
    auto& a = g.activations[i];
    w.open_group("activation-" + std::to_string(i));
    w.raw(rect(a.box) + SvgWriter::paint("fill", t.tertiaryColor) + SvgWriter::paint("stroke", t.nodeBorder) +
          " stroke-width=\"1\"/>\n");
    w.close_group();
    LayoutItem item{"activation", d.participants[a.participant].id, "", a.box, "", {}, false, "", "", {}};
    // For an activation the row field carries the nesting depth, 1 for the outermost bar.
    item.row = a.depth;
    out.layout.push_back(std::move(item));
    budget.step();
  }
  for (size_t e = 0; e < d.events.size(); ++e) {
    const SeqEvent& ev = d.events[e];
    const SeqEventGeo& eg = g.events[e];
    budget.step();
    if (ev.type == SeqEvent::Type::BlockStart) {
      std::string stroke = SvgWriter::paint("stroke", t.nodeBorder);
      // Coloured rects were painted in the first pass; here they just get their layout record.
      if (ev.block != BlockKind::Rect) {
        w.open_group("block-" + std::to_string(e));
        w.raw(rect(eg.box) + " fill=\"none\"" + stroke + " stroke-width=\"1.5\"/>\n");
        const Box& tb = eg.tab;
        // The tab's lower right corner is cut off by 6 units.
        w.raw("<path d=\"M" + num(tb.x) + " " + num(tb.y) + " L" + num(tb.x + tb.w) + " " + num(tb.y) + " L" +
              num(tb.x + tb.w) + " " + num(tb.y + tb.h - 6) + " L" + num(tb.x + tb.w - 6) + " " +
              num(tb.y + tb.h) + " L" + num(tb.x) + " " + num(tb.y + tb.h) + " Z\"" +
              SvgWriter::paint("fill", t.mainBkg) + stroke + " stroke-width=\"1\"/>\n");
        Label kind = parse_label(block_kind_name(ev.block), false);
        w.text(kind, measure_label(kind, sizer), tb, t.primaryTextColor, sizer);
        for (size_t s = 0; s < eg.section_y.size(); ++s) {
          // Section 0 starts at the frame's own top edge, so dashed dividers are drawn from the
          // second section on.
          if (s > 0)
            w.raw("<path d=\"M" + num(eg.box.x) + " " + num(eg.section_y[s]) + " L" + num(eg.box.x + eg.box.w) +
                  " " + num(eg.section_y[s]) + "\" fill=\"none\"" + stroke +
                  " stroke-width=\"1\" stroke-dasharray=\"4 3\"/>\n");
        }
        w.close_group();
      }
      LayoutItem item{"block", block_kind_name(ev.block), "", eg.box, "", eg.tab, true, "", "", {}};
      for (size_t s = 0; s < eg.section_y.size(); ++s) item.points.push_back({eg.box.x, eg.section_y[s]});
      // The texts are recorded without the brackets that the drawing adds.
      for (size_t k : sections[e]) item.sections.push_back(d.events[k].text.plain());
      out.layout.push_back(std::move(item));
      continue;
    }
    if (ev.type == SeqEvent::Type::BlockSection) continue;
    if (ev.type == SeqEvent::Type::Message) {
      Color stroke = t.lineColor;
      // A copy, because the line is shortened for drawing while the heads and the layout record
      // need the full end points.
      std::vector<Point> line = eg.points;
      // Stop the line where the head begins.
      Point& tip = line.back();
      const Point& before = line[line.size() - 2];
      double dx = tip.x - before.x, dy = tip.y - before.y, len = std::sqrt(dx * dx + dy * dy);
      // Ends the stroke 9 units early, under a head 10 long, so its blunt end doesn't show past
      // the point: a line running right to 200 is drawn to 191. Lines of 11 units or less stay
      // whole, as little would be left of them.
      if (ev.head == ArrowHead::Arrow && len > kArrow + 1) tip = {tip.x - dx / len * (kArrow - 1), tip.y - dy / len * (kArrow - 1)};
      if (ev.both_ends) {
        Point& start = line.front();
        // Read from the untouched points: in a straight message line[1] is the tip, which may just
        // have moved.
        const Point& next = eg.points[1];
        double sx = start.x - next.x, sy = start.y - next.y, slen = std::sqrt(sx * sx + sy * sy);
        if (slen > kArrow + 1)
          start = {start.x - sx / slen * (kArrow - 1), start.y - sy / slen * (kArrow - 1)};
      }
      std::string d_attr = "M" + xy(line[0]);
      for (size_t k = 1; k < line.size(); ++k) d_attr += " L" + xy(line[k]);
      w.open_group("message-" + std::to_string(e));
      w.raw("<path d=\"" + d_attr + "\" fill=\"none\"" + SvgWriter::paint("stroke", stroke) + " stroke-width=\"1.5\"" +
            (ev.style == LineStyle::Dotted ? " stroke-dasharray=\"3 3\"" : "") + "/>\n");
      // The direction comes from the last segment alone, so the head of a self-message points back
      // at the bar.
      head(w, ev.head, eg.points[eg.points.size() - 2], eg.points.back(), stroke);
      if (ev.both_ends) head(w, ev.head, eg.points[1], eg.points.front(), stroke);
      if (ev.number >= 0) {
        Point s = eg.points.front();
        Label nl = parse_label(std::to_string(ev.number), false);
        // The size must equal the font-size of the group written below, or the number would be
        // measured at one size and drawn at another.
        TextSizer small{sizer.measurer, 11};
        TextBlock nb = measure_label(nl, small);
        // The disc on the line's start grows with the number: a text 24 wide gives a radius of 12
        // + 3 = 15, while short numbers keep 9.
        w.raw("<circle cx=\"" + num(s.x) + "\" cy=\"" + num(s.y) + "\" r=\"" + num(std::max(9.0, nb.w / 2 + 3)) + "\"" +
              SvgWriter::paint("fill", t.lineColor) + " stroke=\"none\"/>\n");
        w.raw("<g font-size=\"11\">\n");
        w.text(nl, nb, {s.x - nb.w / 2, s.y - nb.h / 2, nb.w, nb.h}, t.background, small);
        w.raw("</g>\n");
      }
      if (!ev.text.empty()) w.text(ev.text, eg.text, eg.label_box, t.textColor, sizer);
      w.close_group();
      LayoutItem item{"message", ev.number >= 0 ? std::to_string(ev.number) : "", ev.text.plain(), eg.box, "",
                      eg.label_box, !ev.text.empty(), d.participants[ev.a].id, d.participants[ev.b].id, eg.points};
      item.row = eg.row;
      item.style = line_style_name(ev.style);
      item.head = arrow_head_name(ev.head);
      // Yields names such as "both arrow".
      if (ev.both_ends) item.head = std::string("both ") + item.head;
      out.layout.push_back(std::move(item));
      continue;
    }
    if (ev.type == SeqEvent::Type::Note) {
      w.open_group("note-" + std::to_string(e));
      // A note's text is placed by its label_box, which the layout centred after widening the note
      // over its span.
      w.raw(rect(eg.box) + SvgWriter::paint("fill", t.secondaryColor) + SvgWriter::paint("stroke", t.clusterBorder) +
            " stroke-width=\"1\"/>\n");
      w.text(ev.text, eg.text, eg.label_box, t.primaryTextColor, sizer);
      w.close_group();
      const char* place = ev.place == NotePlace::LeftOf ? "left of" : ev.place == NotePlace::RightOf ? "right of" : "over";
      LayoutItem item{"note", place, ev.text.plain(), eg.box, "", eg.label_box, true,
                      d.participants[ev.a].id, d.participants[ev.b].id, {}};
      item.row = eg.row;
      out.layout.push_back(std::move(item));
    }
  }
  // Section labels over the frames' lines.
  for (size_t e = 0; e < d.events.size(); ++e) {
    const SeqEvent& ev = d.events[e];
    // A pass of its own, after the event loop, so that no message line or divider crosses the
    // text.
    if (ev.type != SeqEvent::Type::BlockStart || ev.block == BlockKind::Rect) continue;
    const SeqEventGeo& eg = g.events[e];
    w.open_group("block-label-" + std::to_string(e));
    // sections[e] and the frame's section vectors were filled in the same event order, so one
    // index serves both. The caption is rebuilt with section_caption() because the layout measured
    // the text with its brackets.
    for (size_t s = 0; s < sections[e].size() && s < eg.section_label.size(); ++s) {
      const Label& text = d.events[sections[e][s]].text;
      if (!text.empty()) w.text(section_caption(text), eg.section_text[s], eg.section_label[s], t.textColor, sizer);
    }
    w.close_group();
    budget.step();
  }
  for (size_t i = 0; i < d.participants.size(); ++i) {
    auto& P = d.participants[i];
    auto& p = g.participants[i];
    w.open_group("participant-" + std::to_string(i));
    // The same label and measurement serve both heads; just the box differs.
    for (const Box* b : {&p.top, &p.bottom}) {
      if (P.actor) {
        actor_figure(w, *b, t.nodeBorder, t.mainBkg);
        // Places the label at the foot of the head with 4 units below it. In a head of 76 with a
        // text of 20 it starts at 52, clear of the figure, which ends at 46.
        Box lb{b->x, b->y + b->h - p.text.h - 4, b->w, p.text.h};
        w.text(P.label, p.text, lb, t.textColor, sizer);
      } else {
        w.raw(rect(*b) + " rx=\"3\" ry=\"3\"" + SvgWriter::paint("fill", t.mainBkg) +
              SvgWriter::paint("stroke", t.nodeBorder) + " stroke-width=\"1\"/>\n");
        w.text(P.label, p.text, *b, t.primaryTextColor, sizer);
      }
    }
    w.close_group();
    // One record covers both heads, with the lifeline's two ends as its points.
    LayoutItem item{"participant", P.id, P.label.plain(), p.top, P.actor ? "actor" : "participant", p.bottom, true,
                    "", "", {{p.x, p.top.y + p.top.h}, {p.x, p.bottom.y}}};
    out.layout.push_back(std::move(item));
    budget.step();
  }
  out.svg = w.finish();
  return out;
}

}  // namespace sequence_svg

// Abort thrown while parsing or when the budget runs out isn't caught here and passes to the
// caller.
DiagramOutput render_sequence(std::string_view source, const Detected& detected, const Config& config, const TextSizer& sizer, std::string_view prefix, StepBudget& budget) {
  return sequence_svg::render_sequence_impl(source, detected, config, sizer, prefix, budget);
}

}  // namespace kova::mermaid
