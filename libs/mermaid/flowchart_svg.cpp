// Flowchart: parse, lay out, draw.
#include <cmath>

#include "mermaid/flowchart.h"
#include "mermaid/flowchart_layout.h"
#include "mermaid/renderers.h"
#include "mermaid/svg.h"

namespace kova::mermaid {

namespace {

// Base arrowhead size; each edge adds its stroke width, so a width of 1 gives 10 and a width of
// 3.5 gives 12.5.
constexpr double kArrow = 9;
constexpr double kDot = 4;

// Puts a space before every entry except the first, so an empty list gives an empty string with no
// stray separator.
std::string dashes(const std::vector<double>& d) {
  std::string s;
  for (size_t i = 0; i < d.size(); ++i) s += (i ? " " : "") + num(d[i]);
  return s;
}

std::string polygon(const std::vector<Point>& pts) {
  std::string s;
  for (size_t i = 0; i < pts.size(); ++i) s += (i ? " " : "") + num(pts[i].x) + "," + num(pts[i].y);
  return s;
}

void draw_shape(SvgWriter& w, Shape s, const Box& b, const std::string& paint) {
  std::string r;
  std::string rect = "<rect x=\"" + num(b.x) + "\" y=\"" + num(b.y) + "\" width=\"" + num(b.w) +
                     "\" height=\"" + num(b.h) + "\"";
  switch (s) {
    case Shape::Rect:
      r = rect + paint + "/>\n";
      break;
    case Shape::Round:
      r = rect + " rx=\"5\" ry=\"5\"" + paint + "/>\n";
      break;
    case Shape::Stadium:
      // A corner radius of half the height turns both ends into semicircles: a box 120 wide and 40
      // high gets a radius of 20.
      r = rect + " rx=\"" + num(b.h / 2) + "\" ry=\"" + num(b.h / 2) + "\"" + paint + "/>\n";
      break;
    case Shape::Subroutine:
      // The two inner bars lie 8 units in from the sides. Their path sets its own fill, so
      // everything in paint before " stroke" is cut off to avoid a second fill attribute. This
      // needs fill to come first in paint and " stroke" to be present, because substr throws if
      // find returns npos.
      r = rect + paint + "/>\n<path d=\"M" + num(b.x + 8) + " " + num(b.y) + " L" + num(b.x + 8) + " " +
          num(b.y + b.h) + " M" + num(b.x + b.w - 8) + " " + num(b.y) + " L" + num(b.x + b.w - 8) + " " +
          num(b.y + b.h) + "\" fill=\"none\"" + paint.substr(paint.find(" stroke")) + "/>\n";
      break;
    case Shape::Cylinder: {
      // The rim gets flatter as the box gets wider: a width of 100 gives rx 50 and ry 50 / 4.5,
      // about 11.1. Taking ry off the height twice keeps the whole outline, both curves included,
      // inside the box.
      double rx = b.w / 2, ry = b.w / 2 / (2.5 + b.w / 50), body = b.h - 2 * ry;
      std::string a = " A" + num(rx) + " " + num(ry) + " 0 0 0 ";
      // The first two arcs run left to right and back, closing the top ellipse. The path then goes
      // down the left side, along the bottom curve and up the right side.
      r = "<path d=\"M" + num(b.x) + " " + num(b.y + ry) + a + num(b.x + b.w) + " " + num(b.y + ry) + a +
          num(b.x) + " " + num(b.y + ry) + " L" + num(b.x) + " " + num(b.y + ry + body) + a + num(b.x + b.w) +
          " " + num(b.y + ry + body) + " L" + num(b.x + b.w) + " " + num(b.y + ry) + "\"" + paint + "/>\n";
      break;
    }
    case Shape::Circle:
      r = "<circle cx=\"" + num(b.cx()) + "\" cy=\"" + num(b.cy()) + "\" r=\"" + num(b.w / 2) + "\"" + paint +
          "/>\n";
      break;
    // The inner circle is written second because the outer one is filled too and would otherwise
    // hide it.
    case Shape::DoubleCircle:
      r = "<circle cx=\"" + num(b.cx()) + "\" cy=\"" + num(b.cy()) + "\" r=\"" + num(b.w / 2) + "\"" + paint +
          "/>\n" + "<circle cx=\"" + num(b.cx()) + "\" cy=\"" + num(b.cy()) + "\" r=\"" + num(b.w / 2 - 5) +
          "\"" + paint + "/>\n";
      break;
    default:
      r = "<polygon points=\"" + polygon(shape_outline(s, b)) + "\"" + paint + "/>\n";
      break;
  }
  w.raw(r);
}

// Merges styles in a fixed order: the "default" class for nodes only, then the listed classes in
// sequence, then the element's own style. Class names with no definition are skipped.
Style resolved(const Flowchart& chart, const std::vector<std::string>& classes, const Style& own, bool node) {
  Style st;
  if (node) {
    auto it = chart.class_defs.find("default");
    if (it != chart.class_defs.end()) st.merge(it->second);
  }
  for (auto& c : classes) {
    auto it = chart.class_defs.find(c);
    if (it != chart.class_defs.end()) st.merge(it->second);
  }
  st.merge(own);
  return st;
}

// Theme values fill in whatever the style leaves unset. Keep fill ahead of the stroke attributes,
// since draw_shape cuts this string at " stroke" for the subroutine bars.
std::string box_paint(const Style& st, const Color& fill, const Color& stroke, double width) {
  std::string p = SvgWriter::paint("fill", st.fill.value_or(fill)) +
                  SvgWriter::paint("stroke", st.stroke.value_or(stroke)) + " stroke-width=\"" +
                  num(st.stroke_width.value_or(width)) + "\"";
  if (st.dasharray) p += " stroke-dasharray=\"" + dashes(*st.dasharray) + "\"";
  return p;
}

}  // namespace

DiagramOutput render_flowchart(std::string_view source, const Detected& detected, const Config& config,
                               const TextSizer& sizer, std::string_view prefix, StepBudget& budget) {
  Flowchart chart = parse_flowchart(source, detected, budget);
  // The geometry lists run parallel to the chart's clusters, edges and nodes, so the loops below
  // use one index for both.
  FlowGeometry g = lay_out_flowchart(chart, sizer, budget);
  const Theme& t = config.colors;
  SvgWriter w(prefix, config);
  DiagramOutput out;
  begin_document(w, out, g.width, g.height);

  if (g.has_title) write_title(w, out, chart.title, g.title_text, g.title_box, t.titleColor, sizer);
  // Outer subgraphs first, so that inner ones draw over them.
  for (size_t c = 0; c < chart.clusters.size(); ++c) {
    auto& C = chart.clusters[c];
    auto& G = g.clusters[c];
    Style st = resolved(chart, C.classes, C.style, false);
    w.open_group("cluster-" + std::to_string(c));
    w.raw("<rect x=\"" + num(G.box.x) + "\" y=\"" + num(G.box.y) + "\" width=\"" + num(G.box.w) +
          "\" height=\"" + num(G.box.h) + "\" rx=\"4\" ry=\"4\"" +
          box_paint(st, t.clusterBkg, t.clusterBorder, 1) + "/>\n");
    w.text(C.title, G.text, G.title_box, st.color.value_or(t.titleColor), sizer);
    w.close_group();
    out.layout.push_back({"cluster", C.id, C.title.plain(), G.box, "", G.title_box, true, "", "", {}});
    budget.step();
  }
  // Edges go over the clusters but under the labels and nodes, which are drawn later and cover any
  // line passing beneath them.
  for (size_t e = 0; e < chart.edges.size(); ++e) {
    auto& E = chart.edges[e];
    auto& G = g.edges[e];
    Color stroke = E.style.stroke.value_or(t.lineColor);
    double width = E.style.stroke_width.value_or(E.stroke == Stroke::Thick ? 3.5 : 1);
    // A copy, because shortening it must leave G.points intact: the heads and the layout entry
    // still need the original ends.
    std::vector<Point> line = G.points;
    double arrow = kArrow + width;
    // Room left for each head. An arrow gets one unit less than its size, so the line reaches
    // slightly under it and leaves no gap; at width 1 that is 9 for a head of 10. A cross needs
    // none, as the line runs through it.
    auto head_room = [&](Head h) { return h == Head::Arrow ? arrow - 1 : h == Head::Circle ? kDot * 2 : 0; };
    if (E.end != Head::None) pull_back(line, true, head_room(E.end));
    if (E.start != Head::None) pull_back(line, false, head_room(E.start));
    w.open_group("edge-" + std::to_string(e));
    std::string attrs =
        " fill=\"none\"" + SvgWriter::paint("stroke", stroke) + " stroke-width=\"" + num(width) + "\"";
    // An explicit dash pattern takes precedence over the one for dotted links.
    if (E.style.dasharray)
      attrs += " stroke-dasharray=\"" + dashes(*E.style.dasharray) + "\"";
    else if (E.stroke == Stroke::Dotted)
      attrs += " stroke-dasharray=\"3 3\"";
    // An invisible link keeps its place in the layout and draws nothing.
    if (E.stroke != Stroke::Invisible) w.raw("<path d=\"" + smooth_path(line) + "\"" + attrs + "/>\n");
    // The point before the tip only supplies the direction. Head::None matches no branch and draws
    // nothing.
    auto head = [&](Head h, Point from, Point tip) {
      if (h == Head::Arrow) {
        w.arrow(from, tip, stroke, arrow);
      } else if (h == Head::Circle) {
        // The lower bound on len avoids dividing by zero when both points coincide; the circle is
        // then centred on the tip.
        double dx = tip.x - from.x, dy = tip.y - from.y, len = std::max(1e-9, std::sqrt(dx * dx + dy * dy));
        Point c{tip.x - dx / len * kDot, tip.y - dy / len * kDot};
        w.raw("<circle cx=\"" + num(c.x) + "\" cy=\"" + num(c.y) + "\" r=\"" + num(kDot) + "\"" +
              SvgWriter::paint("fill", stroke) + " stroke=\"none\"/>\n");
      } else if (h == Head::Cross) {
        double dx = tip.x - from.x, dy = tip.y - from.y, len = std::max(1e-9, std::sqrt(dx * dx + dy * dy));
        dx /= len;
        dy /= len;
        Point c{tip.x - dx * 6, tip.y - dy * 6};
        double s = 4.5;
        // Adding and subtracting the unit direction and its perpendicular gives the two diagonals
        // of the cross. For a line heading right to x = 100, the centre is at x = 94 and the arms
        // span 4.5 units each way, from 89.5 to 98.5.
        Point a{c.x + (dx - dy) * s, c.y + (dy + dx) * s}, b{c.x - (dx - dy) * s, c.y - (dy + dx) * s};
        Point a2{c.x + (dx + dy) * s, c.y + (dy - dx) * s}, b2{c.x - (dx + dy) * s, c.y - (dy - dx) * s};
        w.raw("<path d=\"M" + svg_point(a) + " L" + svg_point(b) + " M" + svg_point(a2) + " L" + svg_point(b2) + "\" fill=\"none\"" +
              SvgWriter::paint("stroke", stroke) + " stroke-width=\"2\"/>\n");
      }
    };
    auto& P = G.points;
    if (E.stroke != Stroke::Invisible) {
      // Reads the second and the second-to-last point, so every visible edge needs at least two
      // points from the layout.
      head(E.end, P[P.size() - 2], P.back());
      head(E.start, P[1], P.front());
    }
    w.close_group();
    out.layout.push_back(edge_item(e, chart.nodes[E.from].id, chart.nodes[E.to].id, E.label.plain(), G));
    budget.step();
  }
  // Labels wait for a second pass so that no later edge can cross them; the background rectangle
  // hides the line behind the text.
  for (size_t e = 0; e < chart.edges.size(); ++e) {
    auto& E = chart.edges[e];
    auto& G = g.edges[e];
    if (!G.has_label) continue;
    w.open_group("edge-label-" + std::to_string(e));
    w.raw("<rect x=\"" + num(G.label_box.x) + "\" y=\"" + num(G.label_box.y) + "\" width=\"" +
          num(G.label_box.w) + "\" height=\"" + num(G.label_box.h) + "\"" +
          SvgWriter::paint("fill", t.edgeLabelBackground) + " stroke=\"none\"/>\n");
    w.text(E.label, G.text, G.label_box, E.style.color.value_or(t.textColor), sizer);
    w.close_group();
  }
  for (size_t v = 0; v < chart.nodes.size(); ++v) {
    auto& N = chart.nodes[v];
    auto& G = g.nodes[v];
    // Such nodes get no box and no layout entry, but they stay in the list because edges look up
    // their ends by index. Group numbers can therefore have gaps.
    if (N.cluster_ref >= 0) continue;
    Style st = resolved(chart, N.classes, N.style, true);
    w.open_group("node-" + std::to_string(v));
    draw_shape(w, N.shape, G.box, box_paint(st, t.mainBkg, t.nodeBorder, 1));
    w.text(N.label, G.text, G.label_box, st.color.value_or(t.primaryTextColor), sizer);
    w.close_group();
    out.layout.push_back(
        {"node", N.id, N.label.plain(), G.box, shape_name(N.shape), G.label_box, true, "", "", {}});
    budget.step();
  }
  out.svg = w.finish();
  return out;
}

}  // namespace kova::mermaid
