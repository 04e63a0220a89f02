// The SVG writer: a standalone document that QtSvg 6.4 (SVG Tiny 1.2) and
// librsvg both draw. Presentation attributes only (no style sheet), no marker,
// foreignObject, script, image or external reference; numbers with at most two
// decimals, so equal inputs give equal bytes; every id begins with the prefix.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mermaid/graph_layout.h"
#include "mermaid/label.h"
#include "mermaid/text_block.h"
#include "mermaid/theme.h"

namespace kova::mermaid {

// "12", "12.5", "-0.25": rounded to two decimals, trailing zeros dropped.
std::string num(double v);
// Text and attribute values: & < > " ' escaped, characters XML cannot hold dropped,
// invalid UTF-8 replaced.
std::string xml_escape(std::string_view text);
// An id prefix is letters, digits, '-', '_' and '.', starting with a letter.
bool valid_id_prefix(std::string_view prefix);

// "x y" of a point.
std::string svg_point(Point p);
// Through the bends with quadratic curves between their midpoints: smooth, and
// the first and last segments keep their direction, so heads line up.
std::string smooth_path(const std::vector<Point>& points);
// Moves the end point back along the last segment by `by`, when it is long enough.
void pull_back(std::vector<Point>& points, bool at_end, double by);
Box points_bounds(const std::vector<Point>& points);

class SvgWriter {
 public:
  SvgWriter(std::string_view prefix, const Config& config) : prefix_(prefix), config_(config) {}

  void begin(double width, double height);
  std::string finish();

  std::string id(std::string_view suffix) const { return prefix_ + "-" + std::string(suffix); }
  void open_group(std::string_view id_suffix);
  void close_group() { out_ += "</g>\n"; }
  // ` fill="#rrggbb"` and, for a translucent colour, ` fill-opacity="…"`.
  static std::string paint(std::string_view attr, const Color& c);
  void raw(std::string_view s) { out_ += s; }
  // A label's lines centred in `box` (which is the block's own size), each line's
  // baseline placed from the measured ascent and descent.
  void text(const Label& label, const TextBlock& block, const Box& box, const Color& color,
            const TextSizer& sizer, std::string_view anchor = "middle");
  // A filled triangle whose tip is `tip`, pointing away from `from`.
  void arrow(Point from, Point tip, const Color& color, double size);

 private:
  std::string prefix_;
  const Config& config_;
  std::string out_;
};

}  // namespace kova::mermaid
