// Sizing, layout and drawing of class, state and ER diagrams.
#include "mermaid/box_diagram.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "mermaid/flowchart_layout.h"
#include "mermaid/renderers.h"
#include "mermaid/svg.h"
#include "mermaid/label_text.h"

namespace kova::mermaid {

// Helps the parsers fill a BoxDiagram and turns the filled diagram into SVG plus a list of layout
// items. The box_parse helpers push to the graph and to the box vectors together, so one index
// addresses both sides. Drawing then runs in a fixed order: size_node measures each box, the
// flowchart layout places the boxes using those sizes, and clusters, edges, edge labels and nodes
// are written back to front. The measurements taken while sizing are kept per node and reused by
// draw_node, so both must walk compartments and lines in the same way. Limits and syntax errors
// leave as a thrown Abort, and a shared step budget is charged per source line and per drawn
// element.
const char* box_shape_name(BoxShape s) {
  switch (s) {
    case BoxShape::Class:
      return "class";
    case BoxShape::State:
      return "state";
    case BoxShape::Start:
      return "start";
    case BoxShape::End:
      return "end";
    case BoxShape::Choice:
      return "choice";
    case BoxShape::Fork:
      return "fork";
    case BoxShape::Join:
      return "join";
    case BoxShape::Entity:
      return "entity";
    case BoxShape::Note:
      return "note";
    case BoxShape::Lollipop:
      return "lollipop";
  }
  return "";
}

// These names end up in the `ends` of an edge's layout item. The switch has no default, so a
// compiler that checks enum switches can flag a new mark without a name; the empty string is left
// for values outside the enumerators.
const char* end_mark_name(EndMark m) {
  switch (m) {
    case EndMark::None:
      return "none";
    case EndMark::Arrow:
      return "arrow";
    case EndMark::Triangle:
      return "triangle";
    case EndMark::Diamond:
      return "diamond";
    case EndMark::FilledDiamond:
      return "filled-diamond";
    case EndMark::ZeroOrOne:
      return "zero-or-one";
    case EndMark::ExactlyOne:
      return "exactly-one";
    case EndMark::ZeroOrMore:
      return "zero-or-more";
    case EndMark::OneOrMore:
      return "one-or-more";
  }
  return "";
}

namespace box_parse {

// Tildes simply alternate between opening and closing. `tildes` counts those not yet converted, so
// an opening one is converted only if a partner is still ahead: "List~int~" gives "List<int>",
// while "a~b~c~" gives "a<b>c~".
std::string generics(std::string_view text) {
  std::string out;
  bool open = false;
  size_t tildes = std::count(text.begin(), text.end(), '~');
  for (char c : text) {
    // A last unpaired "~" stays as written.
    if (c == '~' && (open || tildes >= 2)) {
      out += open ? '>' : '<';
      open = !open;
      --tildes;
      continue;
    }
    out += c;
  }
  return out;
}

// Bytes from 0x80 up are accepted, so a multi-byte UTF-8 character passes byte by byte. The cast
// matters because isalnum is undefined for a negative char.
bool id_byte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Matching is exact and case-sensitive. An empty result tells the caller that the word is not a
// direction.
std::optional<Direction> direction_of(std::string_view w) {
  if (w == "TB" || w == "TD") return Direction::TB;
  if (w == "BT") return Direction::BT;
  if (w == "LR") return Direction::LR;
  if (w == "RL") return Direction::RL;
  return std::nullopt;
}

// Scanning starts at the detected body, so numbers passed to `statement` count from `body_line`.
// The first line that is neither blank nor a comment is taken as the header: its leading
// keyword-length bytes are skipped without being compared, which relies on detection having
// matched them already.
void each_statement(std::string_view src, const Detected& d, StepBudget& budget,
                    const std::function<void(std::string_view, int)>& statement) {
  size_t pos = d.body;
  int line_no = d.body_line;
  bool header = true;
  while (pos <= src.size()) {
    size_t end = src.find('\n', pos);
    if (end == std::string_view::npos) end = src.size();
    std::string_view line = trim_blanks(src.substr(pos, end - pos));
    // Blank and comment lines are charged too, so a long source of nothing else still uses up the
    // budget.
    budget.step();
    if (!line.empty() && line.substr(0, 2) != "%%") {
      if (header) {
        header = false;
        if (!trim_blanks(line.substr(d.keyword.size())).empty())
          fail(line_no, "unexpected text after \"" + d.keyword + "\"");
      } else {
        statement(line, line_no);
      }
    }
    // A final line without a line feed ends here. After a trailing line feed, `pos` equals the
    // size and one more empty line is read, which is harmless because empty lines are skipped.
    if (end == src.size()) break;
    pos = end + 1;
    ++line_no;
  }
}

void fail(int line, const std::string& what) {
  throw Abort{"syntax error on line " + std::to_string(line) + ": " + what};
}

// The limit is tested before either push, so a refused node leaves both vectors at the same
// length. The message spells the limit out in words, so a change to kMaxNodes needs a change there
// too.
int add_node(BoxDiagram& d, FlowNode node, BoxShape shape) {
  if (d.graph.nodes.size() >= kMaxNodes) throw Abort{"the diagram has more than the budget of 2,000 nodes"};
  d.graph.nodes.push_back(std::move(node));
  d.nodes.push_back({shape, {}, {}, {}});
  return static_cast<int>(d.graph.nodes.size() - 1);
}

// `from` and `to` are stored without a range check, and drawing later indexes the nodes with them,
// so callers must pass indices that add_node returned.
void add_edge(BoxDiagram& d, int from, int to, BoxEdge edge, std::string_view label, int line) {
  if (d.graph.edges.size() >= kMaxEdges) throw Abort{"the diagram has more than the budget of 4,000 edges"};
  FlowEdge e;
  e.from = from;
  e.to = to;
  // The flowchart's own arrow head stays off, because draw_mark draws the ends from the BoxEdge.
  e.end = Head::None;
  // Checking the label can throw, so it comes before both pushes; a refused label then leaves the
  // two edge vectors in step.
  e.label = parse_label(checked_text(label, line), false);
  d.graph.edges.push_back(std::move(e));
  d.edges.push_back(std::move(edge));
}

// The length is counted before entities are decoded, so an entity counts with its full source
// spelling. A label of exactly kMaxLabelChars is still accepted.
std::string checked_text(std::string_view text, int line) {
  if (count_code_points(text) > kMaxLabelChars)
    throw Abort{"a label is longer than the budget of 1,000 characters (line " + std::to_string(line) + ")"};
  return decode_entities(text);
}

std::vector<std::string> note_lines(std::string_view text) {
  std::vector<std::string> out;
  std::string s(text);
  // This looks for a backslash followed by the letter n, not for a real line feed. The inserted
  // tag contains no backslash, so each pass removes one match and the loop ends.
  for (size_t at; (at = s.find("\\n")) != std::string::npos;) s.replace(at, 2, "<br>");
  for (auto& l : parse_label(s, false).lines) {
    std::string t;
    // The runs of a line are joined as bare text, so any styling parse_label put on single runs is
    // dropped.
    for (auto& r : l) t += r.text;
    out.push_back(t);
  }
  return out;
}

}  // namespace box_parse

namespace box_draw {

// These pad the text of a compartment against the box. kCellPad and kRowPad below do the same for
// one cell of an entity row, on both sides: with a line height of 20, a header is 32 high and a
// row 26.
constexpr double kPadX = 12, kPadY = 6;
constexpr double kCellPad = 8, kRowPad = 3;
constexpr double kMark = 14;      // start and end circles
constexpr double kChoice = 28;    // the choice diamond
constexpr double kBarLong = 70, kBarShort = 10;
// Distance from the edge's tip, back along the line, to the centre of the cardinality text.
constexpr double kCardinalityGap = 22;

struct LineGeo {
  std::vector<double> widths;  // per cell
  double ascent = 0, descent = 0;
};

// Where each line of a node sits, worked out while sizing.
struct NodeDraw {
  // Indexed like the node's compartments and their lines. `heights` stays empty for the round
  // marks, the choice and the bars, and for an entity its length tells draw_node whether there are
  // rows.
  std::vector<std::vector<LineGeo>> lines;  // per compartment
  std::vector<double> heights;              // per compartment
  std::vector<double> columns;              // entity rows: the column widths
};

LineGeo measure_line(const BoxLine& l, const TextSizer& sizer) {
  LineGeo g;
  // Starting from the metrics of an empty text gives a line with no cells, or only empty ones, an
  // ordinary ascent and descent instead of zero.
  TextMetrics blank = sizer.measure("", false);
  g.ascent = blank.ascent;
  g.descent = blank.descent;
  for (auto& c : l.cells) {
    TextMetrics m = sizer.measure(c, l.bold);
    g.widths.push_back(m.width);
    g.ascent = std::max(g.ascent, m.ascent);
    g.descent = std::max(g.descent, m.descent);
  }
  return g;
}

// Empty cells are skipped so that they leave no double spaces: the cells "int", "id", "", "" give
// "int id".
std::string plain_line(const BoxLine& l) {
  std::string s;
  for (auto& c : l.cells) {
    if (c.empty()) continue;
    if (!s.empty()) s += ' ';
    s += c;
  }
  return s;
}

// Walks from the node's own cluster outwards and takes the first direction it finds; a negative
// index ends the walk and the diagram's direction applies. The parent links must not form a cycle.
Direction scope_direction(const Flowchart& g, int cluster) {
  for (int c = cluster; c >= 0; c = g.clusters[c].parent)
    if (g.clusters[c].direction) return *g.clusters[c].direction;
  return g.direction;
}

bool across(Direction d) {
  return d == Direction::LR || d == Direction::RL;
}

// Sizes the node's box and records where its lines go.
NodeDraw size_node(const BoxDiagram& d, size_t v, const TextSizer& sizer, double& w, double& h) {
  const BoxNode& n = d.nodes[v];
  NodeDraw nd;
  double lh = sizer.line_height();
  for (auto& comp : n.compartments) {
    std::vector<LineGeo> lines;
    for (auto& l : comp) lines.push_back(measure_line(l, sizer));
    nd.lines.push_back(std::move(lines));
  }
  // Widest single cell of compartment `c`, which must exist. An entity asks for compartment 0
  // unconditionally, so it needs at least its name compartment.
  auto widest = [&](size_t c) {
    double m = 0;
    for (auto& l : nd.lines[c])
      for (double x : l.widths) m = std::max(m, x);
    return m;
  };
  switch (n.shape) {
    case BoxShape::Start:
    case BoxShape::End:
    case BoxShape::Lollipop:
      w = h = kMark;
      return nd;
    case BoxShape::Choice:
      w = h = kChoice;
      return nd;
    case BoxShape::Fork:
    case BoxShape::Join: {
      // The bar lies across the flow: 10 wide and 70 high when the enclosing scope runs
      // left-right, 70 by 10 when it runs up or down.
      bool lr = across(scope_direction(d.graph, d.graph.nodes[v].cluster));
      w = lr ? kBarShort : kBarLong;
      h = lr ? kBarLong : kBarShort;
      return nd;
    }
    case BoxShape::Entity: {
      double head = widest(0);
      nd.heights.push_back(lh + 2 * kPadY);
      h = nd.heights[0];
      if (nd.lines.size() > 1 && !nd.lines[1].empty()) {
        // A width of 0 marks a column that no row uses; draw_node skips such a column and gives it
        // no space.
        nd.columns.assign(4, 0);
        // Each used column takes its widest cell plus padding on both sides: cells of 30 and 44
        // give 44 + 16 = 60.
        for (auto& l : nd.lines[1])
          for (size_t c = 0; c < l.widths.size() && c < 4; ++c)
            if (l.widths[c] > 0) nd.columns[c] = std::max(nd.columns[c], l.widths[c] + 2 * kCellPad);
        double rows = static_cast<double>(nd.lines[1].size()) * (lh + 2 * kRowPad);
        nd.heights.push_back(rows);
        h += rows;
      } else {
        // Without attribute rows the header is stretched to the whole box, at least 60 high, and
        // draw_node centres the name within that height.
        h = std::max(h, 60.0);
        nd.heights[0] = h;
      }
      double cols = 0;
      for (double c : nd.columns) cols += c;
      // Largest of a minimum, the padded name and the sum of the columns. With columns of 50 and
      // 40 and a name 60 wide this is max(100, 84, 90) = 100, and the 10 to spare widen the second
      // column to 50.
      w = std::max({100.0, head + 2 * kPadX, cols});
      // Spare width goes to the last column in use.
      if (cols > 0 && w > cols)
        for (size_t c = 4; c-- > 0;)
          if (nd.columns[c] > 0) {
            nd.columns[c] += w - cols;
            break;
          }
      return nd;
    }
    default:
      break;
  }
  // Class, state and note boxes stack their compartments, so the height is a sum and the width a
  // maximum.
  w = 0;
  h = 0;
  for (size_t c = 0; c < nd.lines.size(); ++c) {
    w = std::max(w, widest(c) + 2 * kPadX);
    double ch = static_cast<double>(nd.lines[c].size()) * lh;
    // An empty compartment still gets a band of padding, so a class without attributes shows its
    // section. With a line height of 20, one name line, no attributes and two methods give 32 + 12
    // + 52 = 96.
    ch = nd.lines[c].empty() ? kPadY * 2 : ch + 2 * kPadY;
    nd.heights.push_back(ch);
    h += ch;
  }
  if (n.shape == BoxShape::State) w = std::max(w, 50.0);
  if (n.shape == BoxShape::Class) w = std::max(w, 80.0);
  // Keeps a box that has no compartments, or just one empty one, tall enough for a single line.
  h = std::max(h, lh + 2 * kPadY);
  return nd;
}

// The tag is left open on purpose: callers append paint attributes and then close it with "/>".
std::string rect(const Box& b, double r = 0) {
  std::string s = "<rect x=\"" + num(b.x) + "\" y=\"" + num(b.y) + "\" width=\"" + num(b.w) + "\" height=\"" +
                  num(b.h) + "\"";
  if (r > 0) s += " rx=\"" + num(r) + "\" ry=\"" + num(r) + "\"";
  return s;
}

// Returns bare path data, which lets draw_mark append further segments to it.
std::string line_path(Point a, Point b) {
  return "M" + svg_point(a) + " L" + svg_point(b);
}

// One cell of a line, in `box` (one line high), centred or from its left edge.
void draw_cell(SvgWriter& w, const std::string& text, const BoxLine& l, const LineGeo& g, double width,
               const Box& box, bool centred, const Color& color, const TextSizer& sizer) {
  if (text.empty()) return;
  Label label;
  label.lines.push_back({Run{text, l.bold, l.italic}});
  TextBlock block;
  // The metrics measured during sizing are passed on, so the text is placed with the same numbers
  // that set the box size.
  block.lines.push_back({width, g.ascent, g.descent});
  block.w = width;
  block.h = std::max(sizer.line_height(), g.ascent + g.descent);
  w.text(label, block, box, color, sizer, centred ? "middle" : "start");
  if (l.underline) {
    // The block is centred in the box and the glyph extent in the block; adding the ascent gives
    // the baseline, and the rule goes 2 below it. With a box 26 high, a block of 20, ascent 12 and
    // descent 4, the baseline is at 3 + 2 + 12 = 17 and the rule at 19.
    double top = box.y + (box.h - block.h) / 2;
    double y = top + (block.h - (g.ascent + g.descent)) / 2 + g.ascent + 2;
    double x = centred ? box.cx() - width / 2 : box.x;
    w.raw("<path d=\"" + line_path({x, y}, {x + width, y}) + "\" fill=\"none\"" + SvgWriter::paint("stroke", color) +
          " stroke-width=\"1\"/>\n");
  }
}

// Merges run from general to specific: the "default" class, the node's classes in their listed
// order, then its own style. This order sets the precedence, so it must be kept. Class names
// without a definition are ignored.
Style resolved(const Flowchart& g, const BoxNode& n) {
  Style st;
  auto it = g.class_defs.find("default");
  if (it != g.class_defs.end()) st.merge(it->second);
  for (auto& c : n.classes) {
    auto f = g.class_defs.find(c);
    if (f != g.class_defs.end()) st.merge(f->second);
  }
  st.merge(n.style);
  return st;
}

// The two colours are fallbacks for whatever the style leaves unset. Dash lengths are joined with
// blanks, so 5 and 4 become "5 4".
std::string paint_of(const Style& st, const Color& fill, const Color& stroke) {
  std::string p = SvgWriter::paint("fill", st.fill.value_or(fill)) +
                  SvgWriter::paint("stroke", st.stroke.value_or(stroke)) + " stroke-width=\"" +
                  num(st.stroke_width.value_or(1)) + "\"";
  if (st.dasharray) {
    p += " stroke-dasharray=\"";
    for (size_t i = 0; i < st.dasharray->size(); ++i) p += (i ? " " : "") + num((*st.dasharray)[i]);
    p += "\"";
  }
  return p;
}

// `nd` must come from size_node for the same node, and `b` is the box the layout gave it; offsets
// inside the box are taken from `nd`.
void draw_node(SvgWriter& w, const BoxDiagram& d, size_t v, const NodeDraw& nd, const Box& b, const Theme& t,
               const TextSizer& sizer) {
  const BoxNode& n = d.nodes[v];
  Style st = resolved(d.graph, n);
  Color text = st.color.value_or(t.primaryTextColor);
  double lh = sizer.line_height();
  // Dividers and entity rows follow the style's stroke colour but keep a width of 1, even if the
  // style gives the frame a thicker one.
  std::string border = SvgWriter::paint("stroke", st.stroke.value_or(t.nodeBorder)) + " stroke-width=\"1\"";
  auto divider = [&](double y) {
    w.raw("<path d=\"" + line_path({b.x, y}, {b.x + b.w, y}) + "\" fill=\"none\"" + border + "/>\n");
  };
  switch (n.shape) {
    case BoxShape::Start:
      w.raw("<circle cx=\"" + num(b.cx()) + "\" cy=\"" + num(b.cy()) + "\" r=\"" + num(b.w / 2) + "\"" +
            SvgWriter::paint("fill", st.fill.value_or(t.lineColor)) + " stroke=\"none\"/>\n");
      return;
    case BoxShape::Lollipop:
      w.raw("<circle cx=\"" + num(b.cx()) + "\" cy=\"" + num(b.cy()) + "\" r=\"" + num(b.w / 2) + "\"" +
            SvgWriter::paint("fill", st.fill.value_or(t.background)) +
            SvgWriter::paint("stroke", st.stroke.value_or(t.lineColor)) + " stroke-width=\"1.5\"/>\n");
      return;
    case BoxShape::End:
      w.raw("<circle cx=\"" + num(b.cx()) + "\" cy=\"" + num(b.cy()) + "\" r=\"" + num(b.w / 2) + "\"" +
            SvgWriter::paint("fill", t.background) + SvgWriter::paint("stroke", st.stroke.value_or(t.lineColor)) +
            " stroke-width=\"1.5\"/>\n");
      // The inner disc is 3.5 smaller in radius than the ring, which for a mark 14 wide means
      // radius 3.5 inside radius 7.
      w.raw("<circle cx=\"" + num(b.cx()) + "\" cy=\"" + num(b.cy()) + "\" r=\"" + num(b.w / 2 - 3.5) + "\"" +
            SvgWriter::paint("fill", st.fill.value_or(t.lineColor)) + " stroke=\"none\"/>\n");
      return;
    case BoxShape::Choice: {
      // Corners in order: top, right, bottom, left.
      std::string pts = num(b.cx()) + "," + num(b.y) + " " + num(b.x + b.w) + "," + num(b.cy()) + " " +
                        num(b.cx()) + "," + num(b.y + b.h) + " " + num(b.x) + "," + num(b.cy());
      w.raw("<polygon points=\"" + pts + "\"" + paint_of(st, t.mainBkg, t.nodeBorder) + "/>\n");
      return;
    }
    case BoxShape::Fork:
    case BoxShape::Join:
      w.raw(rect(b, 2) + SvgWriter::paint("fill", st.fill.value_or(t.lineColor)) + " stroke=\"none\"/>\n");
      return;
    case BoxShape::Entity: {
      w.raw(rect(b) + paint_of(st, t.mainBkg, t.nodeBorder) + "/>\n");
      // An entity needs one name line with one cell; both are indexed directly here.
      const BoxLine& name = n.compartments[0][0];
      draw_cell(w, name.cells[0], name, nd.lines[0][0], nd.lines[0][0].widths[0], {b.x, b.y, b.w, nd.heights[0]},
                true, text, sizer);
      if (nd.heights.size() < 2) return;
      double y = b.y + nd.heights[0], rh = lh + 2 * kRowPad;
      for (size_t r = 0; r < n.compartments[1].size(); ++r) {
        // Rows are painted over the frame and span the full box width. Their tints come from the
        // theme, so a fill set in the style shows only behind the name.
        Box row{b.x, y + static_cast<double>(r) * rh, b.w, rh};
        // Alternate rows in two tints of the fill.
        w.raw(rect(row) + SvgWriter::paint("fill", r % 2 ? t.secondaryColor : t.tertiaryColor) + border + "/>\n");
        double x = b.x;
        const BoxLine& l = n.compartments[1][r];
        for (size_t c = 0; c < 4 && c < l.cells.size(); ++c) {
          // Skipping without moving `x` lets the next used column follow directly, just as
          // size_node added up the widths.
          if (nd.columns[c] <= 0) continue;
          draw_cell(w, l.cells[c], l, nd.lines[1][r], nd.lines[1][r].widths[c],
                    {x + kCellPad, row.y, nd.columns[c] - 2 * kCellPad, rh}, false, text, sizer);
          x += nd.columns[c];
        }
      }
      return;
    }
    default:
      break;
  }
  bool rounded = n.shape == BoxShape::State;
  if (n.shape == BoxShape::Note)
    w.raw(rect(b) + paint_of(st, t.secondaryColor, t.clusterBorder) + "/>\n");
  else
    w.raw(rect(b, rounded ? 5 : 0) + paint_of(st, t.mainBkg, t.nodeBorder) + "/>\n");
  double y = b.y;
  for (size_t c = 0; c < n.compartments.size(); ++c) {
    // A class gets a divider above every compartment after the first, even an empty one. Other
    // shapes get one only where there is content below it.
    if (c > 0 && (n.shape == BoxShape::Class || !n.compartments[c].empty())) divider(y);
    // Names are centred; members and descriptions start at the left.
    bool centred = c == 0 && n.shape != BoxShape::Note;
    double ly = y + kPadY;
    for (size_t i = 0; i < n.compartments[c].size(); ++i) {
      const BoxLine& l = n.compartments[c][i];
      const LineGeo& g = nd.lines[c][i];
      draw_cell(w, l.cells[0], l, g, g.widths[0], {b.x + kPadX, ly, b.w - 2 * kPadX, lh}, centred, text, sizer);
      ly += lh;
    }
    // Advances by the height recorded while sizing, which already includes padding and the band of
    // an empty compartment.
    y += nd.heights[c];
  }
}

struct Mark {
  Point tip, u, n;  // u points into the node, n across
  // Converts "so far back from the tip, so far to the side" into a drawing position. For a tip at
  // (100, 50) on a line running right, at(14, -7) is (86, 43).
  Point at(double back, double side) const {
    return {tip.x - u.x * back + n.x * side, tip.y - u.y * back + n.y * side};
  }
};

// How far the line stops short of the node for a mark drawn over its end.
double mark_room(EndMark m) {
  // These depths match the outlines in draw_mark, where the triangle's base lies 14 back and the
  // diamond's far corner 18, so change them together. For the other marks the line runs on to the
  // border.
  switch (m) {
    case EndMark::Triangle:
      return 14;
    case EndMark::Diamond:
    case EndMark::FilledDiamond:
      return 18;
    default:
      return 0;
  }
}

void draw_mark(SvgWriter& w, EndMark m, Point from, Point tip, const Color& line, const Color& hollow) {
  double dx = tip.x - from.x, dy = tip.y - from.y, len = std::sqrt(dx * dx + dy * dy);
  // Two coinciding points give no direction, and dividing by their distance would yield invalid
  // coordinates, so nothing is drawn.
  if (m == EndMark::None || len < 1e-9) return;
  Mark k{tip, {dx / len, dy / len}, {-dy / len, dx / len}};
  std::string stroke = SvgWriter::paint("stroke", line) + " stroke-width=\"1\"";
  auto poly = [&](std::vector<Point> pts, const Color& fill) {
    std::string d = "M" + svg_point(pts[0]);
    for (size_t i = 1; i < pts.size(); ++i) d += " L" + svg_point(pts[i]);
    w.raw("<path d=\"" + d + " Z\"" + SvgWriter::paint("fill", fill) + stroke + "/>\n");
  };
  auto lines = [&](const std::string& d) { w.raw("<path d=\"" + d + "\" fill=\"none\"" + stroke + "/>\n"); };
  auto bar = [&](double back) { lines(line_path(k.at(back, -7), k.at(back, 7))); };
  // The ring is filled with the background colour to hide the line that passes under it.
  auto ring = [&](double back) {
    Point c = k.at(back, 0);
    w.raw("<circle cx=\"" + num(c.x) + "\" cy=\"" + num(c.y) + "\" r=\"4\"" + SvgWriter::paint("fill", hollow) +
          stroke + "/>\n");
  };
  auto foot = [&] {
    lines(line_path(k.at(0, -8), k.at(12, 0)) + " " + line_path(k.at(0, 8), k.at(12, 0)) + " " +
          line_path(k.at(0, 0), k.at(12, 0)));
  };
  switch (m) {
    case EndMark::Arrow:
      // One open path: from one barb to the tip and back to the other barb.
      lines(line_path(k.at(10, -5), tip) + " L" + svg_point(k.at(10, 5)));
      break;
    case EndMark::Triangle:
      poly({tip, k.at(14, -7), k.at(14, 7)}, hollow);
      break;
    case EndMark::Diamond:
    case EndMark::FilledDiamond:
      poly({tip, k.at(9, -5), k.at(18, 0), k.at(9, 5)}, m == EndMark::Diamond ? hollow : line);
      break;
    case EndMark::ExactlyOne:
      bar(8);
      bar(14);
      break;
    case EndMark::ZeroOrOne:
      // With radius 4 the ring covers 14 to 22 back from the tip, clear of the bar at 8.
      bar(8);
      ring(18);
      break;
    case EndMark::OneOrMore:
      foot();
      // The bar stands just behind the point at 12 where the toes meet. In the case below, the
      // ring covers 16 to 24 for the same reason.
      bar(16);
      break;
    case EndMark::ZeroOrMore:
      foot();
      ring(20);
      break;
    case EndMark::None:
      break;
  }
}

// Changes the diagram it is given: sizes and shapes are written into the graph's nodes, because
// the layout reads them from there.
DiagramOutput draw(BoxDiagram& d, const Config& config, const TextSizer& sizer, std::string_view prefix,
                               StepBudget& budget) {
  Flowchart& graph = d.graph;
  std::vector<NodeDraw> draws(graph.nodes.size());
  for (size_t v = 0; v < graph.nodes.size(); ++v) {
    // A node with a cluster_ref stands for a cluster. It gets no box of its own here, its entry in
    // `draws` stays empty, and the node pass below skips it too.
    if (graph.nodes[v].cluster_ref >= 0) continue;
    double w = 0, h = 0;
    draws[v] = size_node(d, v, sizer, w, h);
    graph.nodes[v].fixed_w = w;
    graph.nodes[v].fixed_h = h;
    BoxShape s = d.nodes[v].shape;
    // Tells the layout which outline the node has, since edges are routed to its border.
    graph.nodes[v].shape = s == BoxShape::Start || s == BoxShape::End || s == BoxShape::Lollipop ? Shape::Circle
                           : s == BoxShape::Choice                    ? Shape::Rhombus
                                                                      : Shape::Rect;
    budget.step();
  }
  FlowGeometry g = lay_out_flowchart(graph, sizer, budget);
  const Theme& t = config.colors;
  SvgWriter w(prefix, config);
  DiagramOutput out;
  double width = g.width, height = g.height;
  // Cardinalities sit beside the ends and may reach past the laid-out area.
  struct Side {
    Box box;
    // Points into d.edges, which is not modified for the rest of this function, so the pointer
    // stays valid until the text is drawn.
    const std::string* text;
  };
  std::vector<std::vector<Side>> sides(graph.edges.size());
  for (size_t e = 0; e < graph.edges.size(); ++e) {
    auto& P = g.edges[e].points;
    if (P.size() < 2) continue;
    for (int end = 0; end < 2; ++end) {
      const std::string& text = end == 0 ? d.edges[e].from_text : d.edges[e].to_text;
      if (text.empty()) continue;
      // The tip and its neighbour on the route give the direction in which the line arrives at
      // this end.
      Point tip = end == 0 ? P.front() : P.back(), prev = end == 0 ? P[1] : P[P.size() - 2];
      double dx = tip.x - prev.x, dy = tip.y - prev.y, len = std::max(1e-9, std::sqrt(dx * dx + dy * dy));
      // The text centre lies 22 back from the tip and 12 to the side. For a line from (60, 50) to
      // (100, 50) the far end gets (78, 62) and the near end (82, 38): the direction is reversed
      // there, so the two texts fall on opposite sides.
      Point c{tip.x - dx / len * kCardinalityGap - dy / len * 12, tip.y - dy / len * kCardinalityGap + dx / len * 12};
      TextMetrics m = sizer.measure(text, false);
      Box b{c.x - m.width / 2, c.y - sizer.line_height() / 2, m.width, sizer.line_height()};
      // Off the relation's own label (a short edge has both near its middle): the shortest
      // move that sets the two apart, towards the end, sideways or across, inside the drawing.
      if (g.edges[e].has_label) {
        const Box& l = g.edges[e].label_box;
        // The comparisons are strict, so boxes that only touch count as apart.
        auto overlaps = [&](const Box& x) {
          return x.x < l.x + l.w && l.x < x.x + x.w && x.y < l.y + l.h && l.y < x.y + x.h;
        };
        const Point ways[] = {{dx / len, dy / len}, {-dy / len, dx / len}, {dy / len, -dx / len}};
        std::optional<Box> best;
        int fewest = 0;
        for (const Point& way : ways) {
          Box moved = b;
          int steps = 0;
          // Moves one unit at a time, giving up after 200. A box that never overlapped leaves with
          // 0 steps and stays put.
          while (steps < 200 && overlaps(moved)) {
            moved.x += way.x;
            moved.y += way.y;
            ++steps;
          }
          if (overlaps(moved) || moved.x < 0 || moved.y < 0) continue;
          // Only a strictly smaller count replaces the best move, so on a tie the earlier
          // direction wins. If every direction is rejected, the text keeps its first position.
          if (!best || steps < fewest) best = moved, fewest = steps;
        }
        if (best) b = *best;
      }
      // The drawing can grow only to the right and downwards, so anything left of or above the
      // origin is moved back in before the size is extended.
      b.x = std::max(b.x, 0.0);
      b.y = std::max(b.y, 0.0);
      width = std::max(width, b.x + b.w + 8);
      height = std::max(height, b.y + b.h + 8);
      sides[e].push_back({b, &text});
    }
  }
  // Must follow the loop above, which can still enlarge the width and height.
  begin_document(w, out, width, height);

  if (g.has_title) write_title(w, out, graph.title, g.title_text, g.title_box, t.titleColor, sizer);
  for (size_t c = 0; c < graph.clusters.size(); ++c) {
    auto& C = graph.clusters[c];
    auto& G = g.clusters[c];
    LayoutItem item{"cluster", C.id, C.title.plain(), G.box, "", G.title_box, !C.title.empty(), "", "", {}};
    // Only direct members are listed; nodes of a nested cluster appear in that cluster's own item,
    // while its id is added here by the next loop.
    for (size_t v = 0; v < graph.nodes.size(); ++v)
      if (graph.nodes[v].cluster == static_cast<int>(c) && graph.nodes[v].cluster_ref < 0)
        item.members.push_back(graph.nodes[v].id);
    std::vector<size_t> regions;
    for (size_t k = 0; k < graph.clusters.size(); ++k)
      if (graph.clusters[k].parent == static_cast<int>(c)) {
        item.members.push_back(graph.clusters[k].id);
        if (d.clusters[k].region) regions.push_back(k);
      }
    w.open_group("cluster-" + std::to_string(c));
    if (d.clusters[c].region) {
      // A region gets a group and a layout item but neither frame nor title; its parent draws the
      // dividers.
      item.shape = "region";
    } else {
      bool state = d.kind == DiagramKind::State;
      w.raw(rect(G.box, state ? 8 : 4) + SvgWriter::paint("fill", t.clusterBkg) +
            SvgWriter::paint("stroke", t.clusterBorder) + " stroke-width=\"1\"/>\n");
      w.text(C.title, G.text, G.title_box, t.titleColor, sizer);
      if (state && !C.title.empty()) {
        double y = G.title_box.y + G.title_box.h + 3;
        w.raw("<path d=\"" + line_path({G.box.x, y}, {G.box.x + G.box.w, y}) + "\" fill=\"none\"" +
              SvgWriter::paint("stroke", t.clusterBorder) + " stroke-width=\"1\"/>\n");
      }
    }
    // Concurrent regions: a dashed divider between each two neighbours.
    std::sort(regions.begin(), regions.end(), [&](size_t a, size_t b) {
      // Neighbours are paired by where the layout put them, since index order need not match
      // position.
      return std::make_pair(g.clusters[a].box.x, g.clusters[a].box.y) <
             std::make_pair(g.clusters[b].box.x, g.clusters[b].box.y);
    });
    // Written as k + 1 < size so that an empty list does not wrap around, as size - 1 would.
    for (size_t k = 0; k + 1 < regions.size(); ++k) {
      const Box& a = g.clusters[regions[k]].box;
      const Box& b = g.clusters[regions[k + 1]].box;
      Point p, q;
      // Side by side: the divider is vertical, midway in the gap, and spans the taller extent of
      // the two. With one region ending at 50 and the next starting at 70 it stands at 60. The
      // 0.01 absorbs rounding in the layout.
      if (a.x + a.w <= b.x + 0.01) {
        double x = (a.x + a.w + b.x) / 2;
        p = {x, std::min(a.y, b.y)};
        q = {x, std::max(a.y + a.h, b.y + b.h)};
      } else {
        // Stacked: sorting went by x first, so which of the two is on top has to be checked again.
        // The divider runs across the whole parent frame.
        const Box& top = a.y <= b.y ? a : b;
        const Box& bottom = a.y <= b.y ? b : a;
        double y = (top.y + top.h + bottom.y) / 2;
        p = {G.box.x, y};
        q = {G.box.x + G.box.w, y};
      }
      w.raw("<path id=\"" + w.id("divider-" + std::to_string(c) + "-" + std::to_string(k)) + "\" d=\"" +
            line_path(p, q) + "\" fill=\"none\"" + SvgWriter::paint("stroke", t.clusterBorder) +
            " stroke-width=\"1\" stroke-dasharray=\"6 4\"/>\n");
    }
    w.close_group();
    out.layout.push_back(std::move(item));
    budget.step();
  }
  for (size_t e = 0; e < graph.edges.size(); ++e) {
    auto& E = graph.edges[e];
    auto& B = d.edges[e];
    auto& G = g.edges[e];
    // A copy is shortened for the marks. The original points stay whole, because draw_mark needs
    // the true tips on the node borders and the layout item reports the full route.
    std::vector<Point> line = G.points;
    pull_back(line, true, mark_room(B.to_end));
    pull_back(line, false, mark_room(B.from_end));
    w.open_group("edge-" + std::to_string(e));
    std::string attrs = " fill=\"none\"" + SvgWriter::paint("stroke", t.lineColor) + " stroke-width=\"1\"";
    if (B.dashed) attrs += " stroke-dasharray=\"5 4\"";
    w.raw("<path d=\"" + smooth_path(line) + "\"" + attrs + "/>\n");
    auto& P = G.points;
    draw_mark(w, B.to_end, P[P.size() - 2], P.back(), t.lineColor, t.background);
    draw_mark(w, B.from_end, P[1], P.front(), t.lineColor, t.background);
    for (auto& s : sides[e]) {
      Label l = parse_label(*s.text, false);
      w.text(l, measure_label(l, sizer), s.box, t.textColor, sizer);
    }
    w.close_group();
    LayoutItem item = edge_item(e, graph.nodes[E.from].id, graph.nodes[E.to].id, E.label.plain(), G);
    item.style = B.dashed ? "dashed" : "solid";
    item.ends = {end_mark_name(B.from_end), end_mark_name(B.to_end)};
    out.layout.push_back(std::move(item));
    budget.step();
  }
  // Labels have a pass of their own after all edges, so their background covers any line crossing
  // them, including lines of later edges.
  for (size_t e = 0; e < graph.edges.size(); ++e) {
    auto& G = g.edges[e];
    if (!G.has_label) continue;
    w.open_group("edge-label-" + std::to_string(e));
    w.raw(rect(G.label_box) + SvgWriter::paint("fill", t.edgeLabelBackground) + " stroke=\"none\"/>\n");
    w.text(graph.edges[e].label, G.text, G.label_box, t.textColor, sizer);
    w.close_group();
  }
  // Nodes come last and therefore lie above edges and clusters.
  for (size_t v = 0; v < graph.nodes.size(); ++v) {
    auto& N = graph.nodes[v];
    if (N.cluster_ref >= 0) continue;
    const Box& b = g.nodes[v].box;
    w.open_group("node-" + std::to_string(v));
    draw_node(w, d, v, draws[v], b, t, sizer);
    w.close_group();
    LayoutItem item{"node", N.id, N.label.plain(), b, box_shape_name(d.nodes[v].shape), b, false, "", "", {}};
    // The layout item carries the compartments as plain text, one string per line, with the cells
    // of an entity row joined.
    for (auto& comp : d.nodes[v].compartments) {
      std::vector<std::string> lines;
      for (auto& l : comp) lines.push_back(plain_line(l));
      item.compartments.push_back(std::move(lines));
    }
    out.layout.push_back(std::move(item));
    budget.step();
  }
  out.svg = w.finish();
  return out;
}

}  // namespace box_draw

// The diagram is passed by mutable reference because drawing stores node sizes and shapes in its
// graph.
DiagramOutput draw_box_diagram(BoxDiagram& d, const Config& config, const TextSizer& sizer, std::string_view prefix,
                               StepBudget& budget) {
  return box_draw::draw(d, config, sizer, prefix, budget);
}

// Parsing and drawing share one budget, so steps spent on the source reduce what is left for the
// layout. An Abort from either stage passes through to the caller.
DiagramOutput render_class(std::string_view source, const Detected& detected, const Config& config,
                           const TextSizer& sizer, std::string_view prefix, StepBudget& budget) {
  BoxDiagram d = parse_class_diagram(source, detected, budget);
  return draw_box_diagram(d, config, sizer, prefix, budget);
}

DiagramOutput render_state(std::string_view source, const Detected& detected, const Config& config,
                           const TextSizer& sizer, std::string_view prefix, StepBudget& budget) {
  BoxDiagram d = parse_state_diagram(source, detected, budget);
  return draw_box_diagram(d, config, sizer, prefix, budget);
}

DiagramOutput render_er(std::string_view source, const Detected& detected, const Config& config,
                        const TextSizer& sizer, std::string_view prefix, StepBudget& budget) {
  BoxDiagram d = parse_er_diagram(source, detected, budget);
  return draw_box_diagram(d, config, sizer, prefix, budget);
}

}  // namespace kova::mermaid
