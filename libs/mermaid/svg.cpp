/*
 * Builds SVG text by appending to one string. The free functions turn numbers, text and point
 * lists into fragments, and SvgWriter joins them into elements in call order, so later elements
 * are drawn on top. begin() has to come first and finish() last, because finish() closes the root
 * element and moves the string out. Groups opened in between must be closed by the caller, since
 * nothing counts them.
 */
#include "mermaid/svg.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "mermaid/label_text.h"

namespace kova::mermaid {

std::string num(double v) {
  // Unusable values become 0, and the limit keeps v * 100 within the range of long long.
  if (!std::isfinite(v) || std::abs(v) > 1e12) v = 0;
  // Works in whole hundredths: -0.25 becomes -25, giving "0", then ".25", then the sign. 1.05
  // gives a fraction of 5, written as "05". A value such as -0.001 rounds to 0 and gets no sign.
  long long r = std::llround(v * 100);
  bool neg = r < 0;
  unsigned long long a = neg ? static_cast<unsigned long long>(-r) : static_cast<unsigned long long>(r);
  std::string s = std::to_string(a / 100);
  unsigned frac = static_cast<unsigned>(a % 100);
  if (frac) {
    s += '.';
    s += static_cast<char>('0' + frac / 10);
    if (frac % 10) s += static_cast<char>('0' + frac % 10);
  }
  return neg && a ? "-" + s : s;
}

std::string xml_escape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    char32_t c = next_code_point(text, i);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Line feeds are dropped as well as other control characters; text() places each label
        // line as its own element instead.
        if ((c < 0x20 && c != '\t') || c == 0xFFFE || c == 0xFFFF) break;
        append_utf8(out, c);
    }
  }
  return out;
}

std::string svg_point(Point p) {
  return num(p.x) + " " + num(p.y);
}

// Needs at least two points. The bends (0,0), (10,0), (10,10) give "M0 0 L5 0 Q10 0 10 10": a
// straight half segment, then a curve with the bend as control point. The last curve ends on the
// final point instead of a midpoint.
std::string smooth_path(const std::vector<Point>& p) {
  std::string d = "M" + svg_point(p[0]);
  if (p.size() == 2) return d + " L" + svg_point(p[1]);
  d += " L" + svg_point({(p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2});
  for (size_t i = 1; i + 1 < p.size(); ++i) {
    Point mid{(p[i].x + p[i + 1].x) / 2, (p[i].y + p[i + 1].y) / 2};
    d += " Q" + svg_point(p[i]) + " " + svg_point(i + 2 == p.size() ? p[i + 1] : mid);
  }
  return d;
}

// Needs two points or more. With by = 4, an end at (10,0) after (0,0) moves to (6,0). A segment no
// longer than by + 1 is left alone, so the end cannot reach or pass its neighbour.
void pull_back(std::vector<Point>& p, bool at_end, double by) {
  Point& a = at_end ? p[p.size() - 1] : p[0];
  const Point& b = at_end ? p[p.size() - 2] : p[1];
  double dx = a.x - b.x, dy = a.y - b.y, len = std::sqrt(dx * dx + dy * dy);
  if (len <= by + 1) return;
  a = {a.x - dx / len * by, a.y - dy / len * by};
}

// Needs at least one point. A straight horizontal or vertical line gives a box of zero height or
// width.
Box points_bounds(const std::vector<Point>& pts) {
  double x0 = pts[0].x, y0 = pts[0].y, x1 = x0, y1 = y0;
  for (auto& p : pts) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

bool valid_id_prefix(std::string_view p) {
  // The cast matters: passing a negative char to std::isalpha is undefined.
  if (p.empty() || p.size() > 100 || !std::isalpha(static_cast<unsigned char>(p[0]))) return false;
  for (char c : p)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

void SvgWriter::begin(double w, double h) {
  // The prefix is written unescaped, so it must already satisfy valid_id_prefix().
  out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.2\" baseProfile=\"tiny\" id=\"" + prefix_ +
          "\" width=\"" + num(w) + "\" height=\"" + num(h) + "\" viewBox=\"0 0 " + num(w) + " " + num(h) +
          "\" font-family=\"" + xml_escape(config_.font_family) + "\" font-size=\"" + num(config_.font_size) +
          "\">\n";
}

std::string SvgWriter::finish() {
  out_ += "</svg>\n";
  return std::move(out_);
}

void SvgWriter::open_group(std::string_view suffix) {
  out_ += "<g id=\"" + id(suffix) + "\">\n";
}

std::string SvgWriter::paint(std::string_view attr, const Color& c) {
  std::string s = " " + std::string(attr) + "=\"" + c.hex() + "\"";
  if (c.alpha < 1) s += " " + std::string(attr) + "-opacity=\"" + num(c.alpha) + "\"";
  return s;
}

void SvgWriter::text(const Label& label, const TextBlock& block, const Box& box, const Color& color,
                     const TextSizer& sizer, std::string_view anchor) {
  double y = box.y + (box.h - block.h) / 2;
  double x = anchor == "middle" ? box.cx() : box.x;
  for (size_t i = 0; i < label.lines.size() && i < block.lines.size(); ++i) {
    const LineMetrics& m = block.lines[i];
    double lh = std::max(sizer.line_height(), m.ascent + m.descent);
    // Spare height is split evenly above and below the glyphs: with a line height of 20, ascent 12
    // and descent 4, the baseline is y + 2 + 12.
    double baseline = y + (lh - (m.ascent + m.descent)) / 2 + m.ascent;
    // Advances before the empty test, so a blank line still takes up its height.
    y += lh;
    if (label.lines[i].empty()) continue;
    out_ += "<text x=\"" + num(x) + "\" y=\"" + num(baseline) + "\" text-anchor=\"" + std::string(anchor) +
            "\"" + paint("fill", color) + ">";
    for (auto& run : label.lines[i]) {
      if (!run.bold && !run.italic) {
        out_ += xml_escape(run.text);
        continue;
      }
      out_ += "<tspan";
      if (run.bold) out_ += " font-weight=\"bold\"";
      if (run.italic) out_ += " font-style=\"italic\"";
      out_ += ">" + xml_escape(run.text) + "</tspan>";
    }
    out_ += "</text>\n";
  }
}

void SvgWriter::arrow(Point from, Point tip, const Color& color, double size) {
  double dx = tip.x - from.x, dy = tip.y - from.y, len = std::sqrt(dx * dx + dy * dy);
  // Coinciding points give no direction, and the division below would fail.
  if (len < 1e-9) return;
  dx /= len;
  dy /= len;
  // (-dy, dx) is the perpendicular. From (0,0) to tip (10,0) with size 4, the base centre is (6,0)
  // and the corners are (6,2) and (6,-2).
  Point base{tip.x - dx * size, tip.y - dy * size};
  double hw = size / 2;
  out_ += "<path d=\"M" + num(tip.x) + " " + num(tip.y) + " L" + num(base.x - dy * hw) + " " +
          num(base.y + dx * hw) + " L" + num(base.x + dy * hw) + " " + num(base.y - dx * hw) + " Z\"" +
          paint("fill", color) + " stroke=\"none\"/>\n";
}

}  // namespace kova::mermaid
