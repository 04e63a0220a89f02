// Pie charts: "pie [showData] [title …]", an optional "title …" line and one
// `"label" : value` line per slice; every value must be a number of 0 or more (a slice of 0 has
// its legend row and no wedge).
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "mermaid/renderers.h"
#include "mermaid/svg.h"
#include "mermaid/label_text.h"

namespace kova::mermaid {

namespace {

constexpr double kRadius = 150;
constexpr double kPieMargin = 20;
constexpr double kLegendGap = 40;
constexpr double kSwatch = 18;
// Least height of a legend row; a taller label stretches its own row.
constexpr double kRow = 22;
constexpr double kPi = 3.14159265358979323846;

struct Slice {
  Label label;
  // The value as written in the source, which showData prints instead of a reformatted number.
  std::string value_text;
  double value = 0;
};

// The word must end the text or be followed by a blank, so "titles" does not match "title".
bool word_at(std::string_view s, std::string_view w) {
  return s.substr(0, w.size()) == w && (s.size() == w.size() || s[w.size()] == ' ' || s[w.size()] == '\t');
}

// The Abort thrown here ends the whole diagram; render() turns it into the result's error text.
[[noreturn]] void fail(int line, const std::string& what) {
  throw Abort{"syntax error on line " + std::to_string(line) + ": " + what};
}

// Counts the raw text before parsing, so tags and codes count towards the limit too.
Label checked_label(std::string_view text, int line) {
  if (count_code_points(text) > kMaxLabelChars)
    throw Abort{"a label is longer than the budget of 1,000 characters (line " + std::to_string(line) + ")"};
  return parse_label(text, false);
}

}  // namespace

// Parses all lines first, then measures the title and legend to fix the canvas size, and only then
// draws, because begin_document needs the final width and height. The first line that is neither
// blank nor a "%%" comment is taken as the header and must start with the three-letter keyword.
DiagramOutput render_pie(std::string_view source, const Detected& detected, const Config& config,
                         const TextSizer& sizer, std::string_view prefix, StepBudget& budget) {
  std::string title = detected.title;
  bool show_data = false;
  std::vector<Slice> slices;
  size_t pos = detected.body;
  int line_no = detected.body_line;
  bool header = true;
  // Equality is allowed so that source ending in a newline still gets its empty last line; the
  // break below ends the loop.
  while (pos <= source.size()) {
    size_t end = source.find('\n', pos);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = trim_blanks(source.substr(pos, end - pos));
    budget.step();
    if (!line.empty() && line.substr(0, 2) != "%%") {
      if (header) {
        header = false;
        line = trim_blanks(line.substr(3));
        if (word_at(line, "showData")) {
          show_data = true;
          line = trim_blanks(line.substr(8));
        }
        // The title takes the rest of the line, so showData counts only when it comes before it.
        if (word_at(line, "title")) {
          title = std::string(trim_blanks(line.substr(5)));
          line = {};
        }
        if (!line.empty()) fail(line_no, "unexpected text after \"pie\"");
      } else if (word_at(line, "title")) {
        // A later title line replaces the one from the header.
        title = std::string(trim_blanks(line.substr(5)));
      } else if (line.front() == '"') {
        // The first quote after the opening one closes the label, so a quote inside it has to be
        // written as "#quot;".
        size_t close = line.find('"', 1);
        if (close == std::string_view::npos) fail(line_no, "unterminated string");
        std::string_view rest = trim_blanks(line.substr(close + 1));
        if (rest.empty() || rest.front() != ':') fail(line_no, "expected \":\" after the slice label");
        std::string_view value = trim_blanks(rest.substr(1));
        std::string v(value);
        char* stop = nullptr;
        double d = std::strtod(v.c_str(), &stop);
        // strtod also accepts words such as "inf" and "nan", which the first-character test
        // refuses. The checks after it refuse trailing text, as in "12px", and values that
        // overflow, as in "1e999".
        bool plain = !v.empty() && (std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '.' ||
                                    v[0] == '-' || v[0] == '+');
        if (v.empty() || !plain || *stop != 0 || !std::isfinite(d))
          fail(line_no, "the slice value \"" + v + "\" is not a number");
        if (!(d >= 0)) fail(line_no, "the slice value " + v + " is negative");
        if (slices.size() >= kMaxNodes) throw Abort{"the diagram has more than the budget of 2,000 slices"};
        slices.push_back({checked_label(line.substr(1, close - 1), line_no), v, d});
      } else {
        fail(line_no, "expected a slice (\"label\" : value)");
      }
    }
    if (end == source.size()) break;
    pos = end + 1;
    ++line_no;
  }
  // Checked once here, after the loop, so it covers the title wherever it came from.
  if (count_code_points(title) > kMaxLabelChars)
    throw Abort{"a label is longer than the budget of 1,000 characters"};

  const Theme& t = config.colors;
  TextSizer title_sizer{sizer.measurer, 25};
  Label title_label = parse_label(title, false);
  TextBlock title_block = measure_label(title_label, title_sizer);
  bool has_title = !title.empty();
  double top = kPieMargin + (has_title ? title_block.h + 10 : 0);

  // Divides only slices above 0 later on, so a chart whose values are all 0 never divides by zero.
  double total = 0;
  for (auto& s : slices) total += s.value;
  std::vector<Label> legend;
  std::vector<TextBlock> legend_blocks;
  double legend_w = 0;
  for (auto& s : slices) {
    // Works on a copy, so the value added for the legend stays out of the slice's label in the
    // layout items.
    Label l = s.label;
    if (show_data) {
      if (l.lines.empty()) l.lines.emplace_back();
      l.lines.back().push_back({" [" + s.value_text + "]", false, false});
    }
    legend_blocks.push_back(measure_label(l, sizer));
    legend_w = std::max(legend_w, legend_blocks.back().w);
    legend.push_back(std::move(l));
    budget.step();
  }
  double legend_h = 0;
  for (auto& b : legend_blocks) legend_h += std::max(kRow, b.h);
  // Disc and legend are both centred on cy, and the taller one sets the height. Twenty rows of 22
  // make 440, so without a title cy is 20 + 220 = 240 and the height 240 + 220 + 20 = 480.
  double cx = kPieMargin + kRadius, cy = top + std::max(kRadius, legend_h / 2);
  double legend_x = kPieMargin + 2 * kRadius + kLegendGap;
  double width = legend_x + (slices.empty() ? 0 : kSwatch + 4 + legend_w) + kPieMargin;
  if (has_title) width = std::max(width, title_block.w + 2 * kPieMargin);
  double height = cy + std::max(kRadius, legend_h / 2) + kPieMargin;

  SvgWriter w(prefix, config);
  DiagramOutput out;
  begin_document(w, out, width, height);
  if (has_title) {
    Box tb{width / 2 - title_block.w / 2, kPieMargin, title_block.w, title_block.h};
    w.open_group("title");
    w.text(title_label, title_block, tb, t.pieTitleTextColor, title_sizer);
    w.close_group();
    out.layout.push_back({"title", "title", title, tb, "", {}, false, "", "", {}});
  }
  // Starts at twelve o'clock. As y grows downwards in SVG, growing angles run clockwise.
  double angle = -kPi / 2;
  size_t wedges = 0;
  for (auto& s : slices) wedges += s.value > 0;
  for (size_t i = 0; i < slices.size(); ++i) {
    auto& s = slices[i];
    // A skipped slice still uses up its index, so wedge colours and ids keep matching the legend
    // rows.
    if (!(s.value > 0)) continue;
    // Values 1 and 3 give sweeps of a quarter and three quarters of a turn; the second is over
    // kPi, so its path needs the large-arc flag.
    double sweep = 2 * kPi * s.value / total;
    double a0 = angle, a1 = angle + sweep;
    angle = a1;
    const Color& fill = t.pie[i % t.pie.size()];
    std::string paint =
        SvgWriter::paint("fill", fill) + SvgWriter::paint("stroke", t.pieStrokeColor) + " stroke-width=\"2\"";
    w.open_group("slice-" + std::to_string(i));
    // A full turn would start and end at the same point, and SVG draws no arc between equal
    // endpoints, so a lone wedge becomes a circle.
    if (wedges == 1) {
      w.raw("<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(kRadius) + "\"" + paint +
            "/>\n");
    } else {
      Point p0{cx + kRadius * std::cos(a0), cy + kRadius * std::sin(a0)};
      Point p1{cx + kRadius * std::cos(a1), cy + kRadius * std::sin(a1)};
      w.raw("<path d=\"M" + num(cx) + " " + num(cy) + " L" + num(p0.x) + " " + num(p0.y) + " A" +
            num(kRadius) + " " + num(kRadius) + " 0 " + (sweep > kPi ? "1" : "0") + " 1 " + num(p1.x) + " " +
            num(p1.y) + " Z\"" + paint + "/>\n");
    }
    // Each share is rounded by itself, so the labels need not add up to 100: three equal slices
    // show 33% each.
    double pct = s.value / total * 100;
    Label pl = parse_label(num(std::round(pct)) + "%", false);
    TextBlock pb = measure_label(pl, sizer);
    double mid = (a0 + a1) / 2;
    Point c{cx + 0.75 * kRadius * std::cos(mid), cy + 0.75 * kRadius * std::sin(mid)};
    // A lone wedge has its label in the middle of the disc rather than off to one side.
    if (wedges == 1) c = {cx, cy};
    w.text(pl, pb, {c.x - pb.w / 2, c.y - pb.h / 2, pb.w, pb.h}, t.pieSectionTextColor, sizer);
    w.close_group();
    // The slice's extent: its centre, its two ends and the arc's extreme points.
    double x0 = cx, y0 = cy, x1 = cx, y1 = cy;
    auto take = [&](double a) {
      x0 = std::min(x0, cx + kRadius * std::cos(a));
      x1 = std::max(x1, cx + kRadius * std::cos(a));
      y0 = std::min(y0, cy + kRadius * std::sin(a));
      y1 = std::max(y1, cy + kRadius * std::sin(a));
    };
    take(a0);
    take(a1);
    // The arc reaches furthest at multiples of a quarter turn, and the wedges run from -kPi / 2 to
    // 3 * kPi / 2. A slice from 0 to kPi picks up k = 1, the lowest point of the disc, which
    // neither end would give.
    for (int k = -1; k <= 4; ++k)
      if (k * kPi / 2 > a0 && k * kPi / 2 < a1) take(k * kPi / 2);
    out.layout.push_back(
        {"slice", s.label.plain(), s.label.plain(), {x0, y0, x1 - x0, y1 - y0}, "", {}, false, "", "", {}});
    budget.step();
  }
  double y = cy - legend_h / 2;
  // Slices of 0 get a row here as well, unlike in the wedge loop.
  for (size_t i = 0; i < slices.size(); ++i) {
    double row = std::max(kRow, legend_blocks[i].h);
    w.open_group("legend-" + std::to_string(i));
    // The swatch is centred in its row, 2 units down in a row of 22.
    w.raw("<rect x=\"" + num(legend_x) + "\" y=\"" + num(y + (row - kSwatch) / 2) + "\" width=\"" +
          num(kSwatch) + "\" height=\"" + num(kSwatch) + "\"" +
          SvgWriter::paint("fill", t.pie[i % t.pie.size()]) +
          SvgWriter::paint("stroke", t.pie[i % t.pie.size()]) + "/>\n");
    Box lb{legend_x + kSwatch + 4, y + (row - legend_blocks[i].h) / 2, legend_blocks[i].w,
           legend_blocks[i].h};
    w.text(legend[i], legend_blocks[i], lb, t.pieLegendTextColor, sizer, "start");
    w.close_group();
    y += row;
  }
  out.svg = w.finish();
  return out;
}

}  // namespace kova::mermaid
