// Geometry, painting and the cache of laid-out paragraphs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/siphash.h"
#include "app/settings.h"
#include "text_layout/layout.h"

namespace kova::layout {

namespace {

// The shift in force at p is that of the last entry at or before p, so `dx` is a running total and
// not a step. The shifts must be sorted by offset: with entries 5: 2 and 9: 4, offset 4 gives 0,
// offsets 5 to 8 give 2 and later ones 4.
float shift_at(const LayoutLine& line, uint64_t p) {
  auto it = std::upper_bound(line.shifts.begin(), line.shifts.end(), p,
                             [](uint64_t o, const GlyphShift& s) { return o < s.offset; });
  return it == line.shifts.begin() ? 0.0f : (it - 1)->dx;
}


float run_size(const ParagraphLayout& p, const TextStyle& st) {
  return st.size_permille == 0 ? p.font_size : p.font_size * static_cast<float>(st.size_permille) / 1000.0f;
}

// Calls fn(k, top) for every line that meets the clip band, one line above it included.
template <typename Fn>
void visible_lines(const ParagraphLayout& p, float clip_top, float clip_bottom, Fn&& fn) {
  const float h = p.line_height;
  if (p.lines.empty() || !(h > 0)) return;
  const float first = std::floor(clip_top / h) - 1.0f;
  size_t k = first > 0 ? static_cast<size_t>(first) : 0;
  for (; k < p.lines.size(); ++k) {
    const float top = static_cast<float>(k) * h;
    if (top > clip_bottom) break;
    if (clip_top <= top + h) fn(k, top);
  }
}

// Feeds a style into the cache key field by field. A field that changes the layout or painting and
// is left out here would let two different paragraphs share one key.
void hash_style(SipHasher13& h, const TextStyle& st) {
  const uint16_t flags = (st.bold ? 1 : 0) | (st.heavy ? 2 : 0) | (st.italic ? 4 : 0) | (st.document_font ? 8 : 0) |
                         (st.strikethrough ? 16 : 0) | (st.underline ? 32 : 0) | (st.code ? 64 : 0) |
                         (st.key ? 128 : 0);
  h.put(flags);
  h.put(st.highlight);
  h.put(st.background_tag);
  h.put(st.background);
  h.put(st.size_permille);
  // The leading 1 or 0 tells a missing family from an empty name, and 0xFF, a byte UTF-8 never
  // uses, marks where the name ends.
  if (const std::string* family = st.family_name()) {
    h.put(uint8_t{1});
    h.put_bytes(*family);
    h.put(uint8_t{0xFF});
  } else {
    h.put(uint8_t{0});
  }
  h.put(st.script);
  h.put(st.color.tag);
  h.put(st.color.payload);
}

// The visual run that shows the caret at p (clamped into the line): the run holding p;
// between two runs the deeper embedded one, so that the caret stays with the text being
// typed (after the last right-to-left letter typed into left-to-right text, for one).
const VisualRun* owning_visual_run(const LayoutLine& line, uint64_t p) {
  // Only a boundary can have two candidates: with [0, 4) at level 0 and [4, 8) at level 1, p = 4
  // goes to the second run. At equal levels the run listed first stays. The line must have at
  // least one visual run, since front() is the fallback.
  const VisualRun* owner = nullptr;
  for (const VisualRun& run : line.visual_runs) {
    if (run.start < p && p < run.end) return &run;
    if ((run.start == p || run.end == p) && (!owner || run.level > owner->level)) owner = &run;
  }
  return owner ? owner : &line.visual_runs.front();
}

// The x of p (inside the run) within one visual run: text order forwards in a
// left-to-right run, mirrored in a right-to-left one.
float visual_run_x(const ParagraphLayout& p, size_t line, const VisualRun& run, uint64_t offset) {
  const float u = p.logical_x(line, offset);
  // The distance is measured back from the run's end, which lies at its left edge: for a run at x
  // = 30 covering logical 50 to 80, logical 60 lands at 30 + (80 - 60) = 50.
  if (run.rtl()) return run.x + (p.logical_x(line, run.end) - u);
  return run.x + (u - p.logical_x(line, run.start));
}

// Calls fn(x0, x1) for the horizontal extent of the bytes [a, b) (a < b, inside the
// line): once on a left-to-right line, once per run met otherwise, with pieces that
// touch joined.
template <typename Fn>
void for_each_range_piece(const ParagraphLayout& p, size_t line_index, uint64_t a, uint64_t b, Fn&& fn) {
  const LayoutLine& line = p.lines[line_index];
  if (line.visual_runs.empty()) {
    fn(p.point_for_offset(line_index, a), p.point_for_offset(line_index, b));
    return;
  }
  bool open = false;
  float x0 = 0, x1 = 0;
  for (const VisualRun& run : line.visual_runs) {
    const uint64_t r = std::max(a, run.start), s = std::min(b, run.end);
    if (r >= s) continue;
    const float xa = visual_run_x(p, line_index, run, r), xb = visual_run_x(p, line_index, run, s);
    const float lo = std::min(xa, xb), hi = std::max(xa, xb);
    // A piece is joined only to the one just before it, which relies on the runs being listed from
    // left to right. The tolerance absorbs rounding in the two sums that meet here.
    if (open && std::fabs(lo - x1) <= 1e-3f) {
      x1 = hi;
      continue;
    }
    if (open) fn(x0, x1);
    open = true;
    x0 = lo;
    x1 = hi;
  }
  if (open) fn(x0, x1);
}

// The hit test of a line with right-to-left runs: the nearest caret position of the
// run under x (the first or last run when x is beyond the line), so that a point on a
// glyph answers that glyph's offset or the end of its cluster; ties go to the earlier offset.
uint64_t visual_offset_at(const ParagraphLayout& p, size_t li, float x) {
  const LayoutLine& line = p.lines[li];
  if (line.hyphen) {
    // The hyphen fills the room kept for it at the line end: left of the end's caret in
    // left-to-right text, right of it in right-to-left text.
    float end = p.point_for_offset(li, line.end);
    if (owning_visual_run(line, line.end)->rtl()) end += line.hyphen->width;
    if (x >= end - line.hyphen->width && x <= end) return line.end;
  }
  const VisualRun* run = &line.visual_runs.front();
  // With the runs in order of x, the last one that starts at or before x wins; left of them all,
  // the first run stays.
  for (const VisualRun& r : line.visual_runs)
    if (x >= r.x) run = &r;
  // The run's end answers only for a run without glyphs; otherwise the first glyph replaces it
  // whatever its distance, and the end competes again after the loop.
  uint64_t best = run->end;
  float best_distance = std::fabs(visual_run_x(p, li, *run, run->end) - x);
  bool have = false;
  for (size_t g = p.glyph_at_or_after(run->start); g < p.glyphs.size() && p.glyphs[g].offset < run->end;
       ++g) {
    const float d = std::fabs(visual_run_x(p, li, *run, p.glyphs[g].offset) - x);
    if (!have || d < best_distance) {
      best = p.glyphs[g].offset;
      best_distance = d;
      have = true;
    }
  }
  if (have) {
    const float d_end = std::fabs(visual_run_x(p, li, *run, run->end) - x);
    if (d_end < best_distance) best = run->end;
  }
  return best;
}

}  // namespace

Color resolve_text_color(TextColor color, const ThemeColors& theme) {
  // Tags 8 and 9 are the same theme colour at two strengths, so they must be caught before the
  // general range below, which would read colors[9] for tag 9 and leave both alphas unscaled.
  if (color.tag == 8 || color.tag == 9) {
    Color c = Color::from_rgba(theme.colors[8]);
    c.a *= color.tag == 8 ? 0.82f : 0.42f;
    return c;
  }
  if (color.tag >= 1 && color.tag <= 28) return Color::from_rgba(theme.colors[color.tag]);
  if (color.tag == 29) return Color::from_rgba(theme.palette[std::min<uint32_t>(color.payload & 0xFF, 6)]);
  if (color.tag == 30) return Color::from_rgba(color.payload);
  return Color::from_rgba(theme.colors[0]);
}

// The distance from the line's start to `offset` in text order, as if the whole line ran one way;
// visual_run_x turns it into a place on screen. Paragraph x is made line x by taking off x_start:
// x_at 260, shift 3 and x_start 200 give 63.
float ParagraphLayout::logical_x(size_t line_index, uint64_t offset) const {
  if (line_index >= lines.size()) return 0;
  const LayoutLine& line = lines[line_index];
  const uint64_t p = std::clamp(offset, line.start, line.end);
  float e = 0;
  // Only the line's end takes in the hyphen and the trimmed width, so the last cluster's cell
  // grows or shrinks while carets before it stay put.
  if (p == line.end) e = (line.hyphen ? line.hyphen->width : 0.0f) - line.end_trim;
  return x_at(p) + shift_at(line, p) - line.x_start + e;
}

float ParagraphLayout::point_for_offset(size_t line_index, uint64_t offset) const {
  if (line_index >= lines.size()) return 0;
  const LayoutLine& line = lines[line_index];
  const uint64_t p = std::clamp(offset, line.start, line.end);
  if (!line.visual_runs.empty()) {
    const VisualRun& run = *owning_visual_run(line, p);
    return visual_run_x(*this, line_index, run, p);
  }
  const float x = logical_x(line_index, p);
  // A line may begin left of its origin, but the caret at its start does not go there. paint_runs
  // computes glyph places without this clamp, so the glyph itself still hangs out.
  if (p == line.start && x < 0) return 0;
  return x;
}

float ParagraphLayout::cluster_left(size_t line_index, uint64_t offset) const {
  if (line_index >= lines.size() || lines[line_index].visual_runs.empty())
    return point_for_offset(line_index, offset);
  const LayoutLine& line = lines[line_index];
  const uint64_t p = std::clamp(offset, line.start, line.end);
  // The run holding the cluster; at the line end, the end's run.
  const VisualRun* run = owning_visual_run(line, p);
  // Here a boundary belongs to the run that starts there, not to the deeper one as for a caret. At
  // the line's end no run matches and the caret's run stands.
  for (const VisualRun& r : line.visual_runs)
    if (r.start <= p && p < r.end) run = &r;
  if (!run->rtl()) return visual_run_x(*this, line_index, *run, p);
  // Right to left: the cluster's left edge is where the next cluster begins.
  const size_t g = glyph_at_or_after(p + 1);
  // Capped at the run's end, as the next cluster in text order may lie in another run, whose x
  // says nothing about this one.
  const uint64_t next = g < glyphs.size() ? std::min(glyphs[g].offset, run->end) : run->end;
  return visual_run_x(*this, line_index, *run, next);
}

float ParagraphLayout::line_width(size_t line_index) const {
  if (line_index >= lines.size()) return 0;
  const LayoutLine& line = lines[line_index];
  // On a mixed-direction line the end's caret may stand in the middle or at the left, so the width
  // is taken from the logical length.
  return line.visual_runs.empty() ? point_for_offset(line_index, line.end) : logical_x(line_index, line.end);
}

uint64_t ParagraphLayout::offset_at_point(float x, float y) const {
  if (lines.empty()) return 0;
  const float q = std::floor(y / line_height);
  size_t li = (std::isnan(q) || q < 0) ? 0 : q >= static_cast<float>(lines.size()) ? lines.size() - 1 : static_cast<size_t>(q);
  const LayoutLine& line = lines[li];
  if (!line.visual_runs.empty()) return visual_offset_at(*this, li, x);
  if (line.hyphen && x >= point_for_offset(li, line.end) - line.hyphen->width) return line.end;
  uint64_t best = line.end;
  float best_distance = std::fabs(point_for_offset(li, line.end) - x);
  bool have = false;
  for (size_t g = glyph_at_or_after(line.start); g < glyphs.size() && glyphs[g].offset < line.end; ++g) {
    const float d = std::fabs(point_for_offset(li, glyphs[g].offset) - x);
    if (!have || d < best_distance) {
      best = glyphs[g].offset;
      best_distance = d;
      have = true;
    }
  }
  // The line end is the last candidate: it wins only when strictly nearer.
  if (have) {
    const float d_end = std::fabs(point_for_offset(li, line.end) - x);
    if (d_end < best_distance) best = line.end;
  }
  return best;
}

std::vector<SelectionSpan> ParagraphLayout::selection_spans(uint64_t a, uint64_t b, size_t first_line,
                                                            size_t end_line) const {
  std::vector<SelectionSpan> out;
  for (size_t i = first_line; i < end_line && i < lines.size(); ++i) {
    const LayoutLine& line = lines[i];
    const uint64_t r = std::max(line.start, a), s = std::min(line.end, b);
    if (r < s) {
      // A range across a change of direction may be several pieces on one line.
      for_each_range_piece(*this, i, r, s, [&](float x0, float x1) { out.push_back({i, x0, x1}); });
    } else if (r == s && b > line.end && i + 1 < lines.size() && lines[i + 1].start > line.end) {
      // No text of this line is selected, yet the selection goes on past skipped bytes such as a
      // line break, so a stub of 0.3 of the font size shows it. With a line [0, 5) and the next
      // from 6, selecting 5 to 8 marks 4.8 px at size 16. A soft wrap without skipped bytes gets
      // no stub.
      const float x = point_for_offset(i, line.end);
      out.push_back({i, x, x + 0.3f * font_size});
    }
  }
  return out;
}

std::optional<uint64_t> ParagraphLayout::object_at_point(float x, float y) const {
  for (const InlineBox& box : boxes) {
    auto it = std::find_if(lines.begin(), lines.end(), [&](const LayoutLine& l) { return l.end > box.offset; });
    // The first line that ends after the box may also start after it, when the box lies in bytes
    // skipped between lines; such a box cannot be hit.
    if (it == lines.end() || it->start > box.offset) continue;
    const size_t li = static_cast<size_t>(it - lines.begin());
    const float bx = cluster_left(li, box.offset);
    const float by = static_cast<float>(li) * line_height + baseline;
    if (bx <= x && x <= bx + box.width && by - box.ascent <= y && y <= by + box.descent) return box.offset;
  }
  return std::nullopt;
}

size_t ParagraphLayout::heap_bytes() const {
  // An estimate from element counts, not from vector capacity. Nested layouts add their own total,
  // and one held by two boxes counts twice.
  size_t bytes = text.size() + glyphs.size() * sizeof(PlacedGlyph) + lines.size() * sizeof(LayoutLine) +
                 runs.size() * sizeof(StyledRun) + boxes.size() * sizeof(InlineBox);
  for (const LayoutLine& l : lines)
    bytes += l.shifts.size() * sizeof(GlyphShift) + l.visual_runs.size() * sizeof(VisualRun);
  for (const StyledRun& r : runs)
    if (const std::string* family = r.style.family_name()) bytes += family->size();
  for (const InlineBox& box : boxes) {
    if (box.kind == InlineBoxKind::Text) bytes += box.text.size();
    if (box.kind == InlineBoxKind::Nested && box.nested) bytes += box.nested->heap_bytes();
  }
  return bytes;
}

void ParagraphLayout::paint_decorations(float ox, float oy, float clip_top, float clip_bottom, const ThemeColors& theme,
                                        PaintTarget& target) const {
  const float h = line_height, f = font_size;
  visible_lines(*this, clip_top, clip_bottom, [&](size_t k, float top) {
    const LayoutLine& line = lines[k];
    for (const StyledRun& run : runs) {
      const TextStyle& st = run.style;
      if (!(st.code || st.key || st.highlight != 0 || st.has_background())) continue;
      if (!(run.start < line.end && line.start < run.end)) continue;
      for_each_range_piece(
          *this, k, std::max(run.start, line.start), std::min(run.end, line.end), [&](float x0, float x1) {
            // Highlights and backgrounds spread 1 px on each side: an extent of 10 to 50 becomes x
            // = 9 with a width of 42. Code and keys keep the exact extent.
            const float b = (st.code || st.key) ? 0.0f : 1.0f;
            Quad q;
            q.x = ox + x0 - b;
            q.width = x1 - x0 + 2 * b;
            if (st.code || st.key) q.width = std::max(q.width, 0.0f);
            if (st.key) {
              // A key cap is placed from the baseline and the paragraph's size, not the run's: at
              // 20 px it spans 22 px to 3 px above the baseline.
              q.y = oy + top + baseline - 1.1f * f;
              q.height = 0.95f * f;
              q.corner_radius = 3;
              q.background = Color::from_rgba(theme.key_cap_background);
              q.border_width = 1;
              q.border = Color::from_rgba(theme.key_cap_border);
            } else {
              const float s = run_size(*this, st);
              // Leaves a band 1.35 times the run's size, centred in the line: h = 30 and s = 16
              // give pad 4.2 and height 21.6. If the line is lower than that, pad is 0 and the
              // band fills it.
              const float pad = std::max(h - 1.35f * s, 0.0f) / 2.0f;
              q.y = oy + top + pad;
              q.height = h - 2 * pad;
              if (st.code) {
                q.corner_radius = 4;
                q.background = Color::from_rgba(theme.inline_code_background);
              } else if (st.has_background()) {
                q.corner_radius = 2;
                q.background = Color::from_rgba(st.background);
              } else {
                q.corner_radius = 2;
                // Highlight 1 has its own theme colour; 2 to 8 map to palette entries 0 to 6, and
                // larger numbers stay at 6.
                q.background = st.highlight == 1
                                   ? Color::from_rgba(theme.highlight)
                                   : Color::from_rgba(theme.palette[std::min(st.highlight - 2, 6)]);
              }
            }
            target.paint_quad(q);
          });
    }
  });
}

void ParagraphLayout::paint_runs(float ox, float oy, float clip_top, float clip_bottom, const ThemeColors& theme,
                                 PaintTarget& target) const {
  // Within a line the order is glyphs, then the hyphen, then strikethrough and underline, so that
  // the strokes lie over the text.
  visible_lines(*this, clip_top, clip_bottom, [&](size_t k, float top) {
    const LayoutLine& line = lines[k];
    const float y0 = oy + top + baseline;
    const auto draw_glyph = [&](const PlacedGlyph& gl, float x) {
      if (gl.hidden) return;
      const StyledRun* run = run_at(runs, gl.offset);
      static const auto& kPlain = *new TextStyle;
      const TextStyle& st = run ? run->style : kPlain;
      const float s = run_size(*this, st);
      // y grows downwards: script -1 drops the glyph by 0.22 of the run's size and script 1 lifts
      // it by 0.35, so 2.2 down or 3.5 up at size 10.
      const float dy = st.script == -1 ? 0.22f * s : st.script == 1 ? -0.35f * s : 0.0f;
      if (gl.emoji)
        target.paint_emoji_glyph(x, y0 + dy, gl.font_id, gl.glyph_id, gl.font_size);
      else
        target.paint_glyph(x, y0 + dy, gl.font_id, gl.glyph_id, gl.font_size,
                           resolve_text_color(st.color, theme));
    };
    if (line.visual_runs.empty()) {
      for (size_t g = glyph_at_or_after(line.start); g < glyphs.size() && glyphs[g].offset < line.end; ++g) {
        const PlacedGlyph& gl = glyphs[g];
        draw_glyph(gl, ox + gl.x + gl.lead - line.x_start + shift_at(line, gl.offset));
      }
    } else {
      for (const VisualRun& run : line.visual_runs) {
        for (size_t g = glyph_at_or_after(run.start); g < glyphs.size() && glyphs[g].offset < run.end; ++g) {
          const PlacedGlyph& gl = glyphs[g];
          if (!run.rtl()) {
            // The caret x gives the cluster's cell; gl.x - x_at(gl.offset) adds back how far this
            // glyph stands from the cluster's own x.
            draw_glyph(gl, ox + visual_run_x(*this, k, run, gl.offset) + (gl.x - x_at(gl.offset)) + gl.lead);
            continue;
          }
          // Mirrored: the cluster's cell ends (on the left) where the next cluster begins.
          const size_t next = glyph_at_or_after(gl.offset + 1);
          // The search for `next` goes by offset + 1, not by g + 1, to skip the cluster's other
          // glyphs, which share its offset and must use the same cell.
          const uint64_t after = next < glyphs.size() ? std::min(glyphs[next].offset, run.end) : run.end;
          draw_glyph(gl, ox + visual_run_x(*this, k, run, after) + gl.lead);
        }
      }
    }
    if (line.hyphen) {
      const HyphenGlyph& hy = *line.hyphen;
      // The hyphen fills the room kept for it at the line end: left of the end's caret in
      // left-to-right text, right of it in right-to-left text.
      float hx = point_for_offset(k, line.end) - hy.width;
      if (!line.visual_runs.empty() && owning_visual_run(line, line.end)->rtl()) hx += hy.width;
      target.paint_glyph(ox + hx, y0 + hy.baseline_shift, hy.font_id, hy.glyph_id, hy.font_size,
                         resolve_text_color(hy.color, theme));
    }
    for (const StyledRun& run : runs) {
      if (!(run.style.strikethrough || run.style.underline)) continue;
      if (!(run.start < line.end && line.start < run.end)) continue;
      const float s = run_size(*this, run.style);
      const Color color = resolve_text_color(run.style.color, theme);
      for_each_range_piece(*this, k, std::max(run.start, line.start), std::min(run.end, line.end),
                           [&](float x0, float x1) {
                             if (run.style.strikethrough) {
                               Quad q{ox + x0, y0 - 0.3f * s, x1 - x0, 1.2f, 0, color, 0, {}};
                               target.paint_quad(q);
                             }
                             if (run.style.underline) {
                               Color faded = color;
                               faded.a *= 0.55f;
                               Quad q{ox + x0, y0 + 0.15f * s, x1 - x0, 1.0f, 0, faded, 0, {}};
                               target.paint_quad(q);
                             }
                           });
    }
  });
}

namespace {

// The runs over [start, end) clipped to it, their bounds taken from `start`.
std::vector<StyledRun> line_runs(const ParagraphLayout& p, uint64_t start, uint64_t end) {
  // A run [3, 12) on a line [5, 10) comes out as [0, 5), so lines from different places in the
  // text can be compared.
  std::vector<StyledRun> out;
  for (const StyledRun& run : p.runs)
    if (run.start < end && start < run.end)
      out.push_back({std::max(run.start, start) - start, std::min(run.end, end) - start, run.style});
  return out;
}

bool same_box(const InlineBox& x, uint64_t xs, const InlineBox& y, uint64_t ys) {
  // Offsets count from each line's start. Nested layouts are compared by pointer, so equal content
  // laid out twice counts as different.
  return x.offset - xs == y.offset - ys && x.kind == y.kind && x.flag == y.flag && x.text == y.text &&
         x.width == y.width && x.ascent == y.ascent && x.descent == y.descent && x.nested == y.nested &&
         x.percent_width == y.percent_width;
}

}  // namespace

bool line_paints_same(const ParagraphLayout& a, size_t i, const ParagraphLayout& b, size_t j) {
  if (i >= a.lines.size() || j >= b.lines.size()) return false;
  const LayoutLine& la = a.lines[i];
  const LayoutLine& lb = b.lines[j];
  // Offsets are compared relative to these starts, so a line merely moved by an edit earlier in
  // the text can still match.
  const uint64_t sa = la.start, sb = lb.start;
  if (la.end - sa != lb.end - sb || la.end_trim != lb.end_trim || la.end_hang != lb.end_hang || la.ratio != lb.ratio)
    return false;
  // Where the line ends on the right reads the x of what follows it.
  if (a.x_at(la.end) - la.x_start != b.x_at(lb.end) - lb.x_start) return false;
  if (la.hyphen.has_value() != lb.hyphen.has_value()) return false;
  if (la.hyphen) {
    const HyphenGlyph &x = *la.hyphen, &y = *lb.hyphen;
    if (!(x.color == y.color) || x.font_id != y.font_id || x.glyph_id != y.glyph_id || x.font_size != y.font_size ||
        x.width != y.width || x.baseline_shift != y.baseline_shift || x.offset - sa != y.offset - sb)
      return false;
  }
  if (la.shifts.size() != lb.shifts.size() || la.visual_runs.size() != lb.visual_runs.size()) return false;
  for (size_t k = 0; k < la.shifts.size(); ++k)
    if (la.shifts[k].offset - sa != lb.shifts[k].offset - sb || la.shifts[k].dx != lb.shifts[k].dx) return false;
  for (size_t k = 0; k < la.visual_runs.size(); ++k) {
    const VisualRun &x = la.visual_runs[k], &y = lb.visual_runs[k];
    if (x.start - sa != y.start - sb || x.end - sa != y.end - sb || x.level != y.level || x.x != y.x) return false;
  }
  size_t ga = a.glyph_at_or_after(sa), gb = b.glyph_at_or_after(sb);
  // Both glyph lists are walked in step; `b` running short fails inside the loop, and glyphs left
  // over in it fail after it.
  for (; ga < a.glyphs.size() && a.glyphs[ga].offset < la.end; ++ga, ++gb) {
    if (gb >= b.glyphs.size() || b.glyphs[gb].offset >= lb.end) return false;
    const PlacedGlyph &x = a.glyphs[ga], &y = b.glyphs[gb];
    if (x.offset - sa != y.offset - sb || x.font_id != y.font_id || x.glyph_id != y.glyph_id ||
        x.font_size != y.font_size || x.lead != y.lead || x.emoji != y.emoji || x.hidden != y.hidden ||
        x.x - la.x_start != y.x - lb.x_start)
      return false;
  }
  if (gb < b.glyphs.size() && b.glyphs[gb].offset < lb.end) return false;
  // Clipped first, so that a run reaching further beyond one line than the other makes no
  // difference.
  const std::vector<StyledRun> ra = line_runs(a, sa, la.end), rb = line_runs(b, sb, lb.end);
  if (ra.size() != rb.size()) return false;
  for (size_t k = 0; k < ra.size(); ++k)
    if (ra[k].start != rb[k].start || ra[k].end != rb[k].end || !(ra[k].style == rb[k].style)) return false;
  std::vector<const InlineBox*> ba, bb;
  for (const InlineBox& box : a.boxes)
    if (box.offset >= sa && box.offset < la.end) ba.push_back(&box);
  for (const InlineBox& box : b.boxes)
    if (box.offset >= sb && box.offset < lb.end) bb.push_back(&box);
  if (ba.size() != bb.size()) return false;
  for (size_t k = 0; k < ba.size(); ++k)
    if (!same_box(*ba[k], sa, *bb[k], sb)) return false;
  return true;
}

uint64_t cache_key(const ParagraphInput& input, float width) {
  SipHasher13 h;
  h.put_bytes(input.text);
  h.put(uint8_t{0xFF});
  h.put(static_cast<uint64_t>(input.runs.size()));
  for (const StyledRun& r : input.runs) {
    h.put(r.start);
    h.put(r.end);
    hash_style(h, r.style);
  }
  hash_style(h, input.style);
  h.put(static_cast<uint8_t>(input.font_role));
  h.put(input.font_size);
  h.put(input.line_height);
  h.put(static_cast<uint8_t>(input.wrap_mode));
  if (input.break_overwide_runs) h.put(uint8_t{0xB7});  // other paragraphs keep their keys
  h.put(width);
  // A new style generation changes the key, so layouts made under the old settings are no longer
  // found.
  h.put(settings::render_style_generation());
  for (const InlineBox& box : input.boxes) {
    h.put(box.offset);
    h.put(box.width);
    h.put(box.ascent);
    h.put(box.descent);
    h.put(static_cast<uint8_t>(box.kind));
    h.put(box.flag);
    h.put(static_cast<uint64_t>(box.text.size()));
    h.put_bytes(box.text);
    h.put(reinterpret_cast<uintptr_t>(box.nested.get()));
    h.put(box.percent_width.has_value());
    if (box.percent_width) h.put(*box.percent_width);
  }
  return h.finish();
}

std::shared_ptr<const ParagraphLayout> ParagraphLayoutCache::get_or_layout(const ParagraphInput& input, float width,
                                                                           TextSystem& ts) {
  const uint64_t key = cache_key(input, width);
  // Entries do not keep a layout alive: lock() gives null once the last user has let it go, and
  // the paragraph is then laid out again.
  if (auto it = entries_.find(key); it != entries_.end())
    if (std::shared_ptr<const ParagraphLayout> live = it->second.lock()) return live;
  auto layout = std::make_shared<const ParagraphLayout>(layout_paragraph(input, width, ts));
  insert(layout);
  return layout;
}

void ParagraphLayoutCache::insert(const std::shared_ptr<const ParagraphLayout>& layout) {
  // Once kCapacity entries are held nothing more is stored; get_or_layout still returns its
  // layout, which then belongs to its users alone.
  if (!layout || entries_.size() > kCapacity - 1) return;
  entries_[layout->key] = layout;
}

}  // namespace kova::layout
