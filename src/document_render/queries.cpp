// The geometric queries over a render tree: each a single pass over the nodes in
// order (earlier nodes win ties), recursing only into the nested trees it names.
#include <algorithm>
#include <cmath>
#include <limits>

#include "document_render/render_tree.h"

namespace kova::markdown_render {

namespace {

// The starting value for the nearest-distance searches below, so the first real distance measured
// replaces it.
constexpr uint64_t kFar = std::numeric_limits<uint64_t>::max();

// Distance from an offset to the closed range a..b, zero at both ends: against 8..12, offset 5
// gives 3, 12 gives 0 and 14 gives 2. Two ranges meeting at an offset therefore tie at zero, and
// callers need a rule of their own for that tie.
uint64_t distance(uint64_t o, uint64_t a, uint64_t b) { return o < a ? a - o : o > b ? o - b : 0; }

// The same measure for coordinates. The queries pass it y values too, so it also serves as the
// vertical distance to a box.
float box_dx(float px, float left, float right) { return std::max({0.0f, left - px, px - right}); }

// All four edges count as inside, so a point on an edge shared by two boxes hits both, and the
// earlier node takes it.
bool contains(const Box& b, float px, float py) {
  return px >= b.x && px <= b.x + b.width && py >= b.y && py <= b.y + b.height;
}

// A layout without lines counts as one line, which gives an empty paragraph the height of a line
// and a place for the caret.
size_t line_count(const ParagraphLayout& l) { return std::max<size_t>(l.lines.size(), 1); }

// The line of a text offset: the last line starting at or before it; upstream moves
// back over a soft wrap boundary.
size_t line_of(const ParagraphLayout& l, uint64_t t, bool upstream) {
  if (l.lines.empty()) return 0;
  auto it = std::upper_bound(l.lines.begin(), l.lines.end(), t,
                             [](uint64_t v, const layout::LayoutLine& line) { return v < line.start; });
  size_t i = it == l.lines.begin() ? 0 : static_cast<size_t>(it - l.lines.begin()) - 1;
  if (upstream && i > 0 && t == l.lines[i].start && t == l.lines[i - 1].end) --i;
  return i;
}

}  // namespace

// Offsets outside the span are first pulled to its nearer end. A verbatim span maps one to one:
// source 10..14 shown at text 3..7 sends 12 to 5. Any other span has only two places: its source
// start maps to the text start, and every later offset, or a span with empty source, maps to the
// text end.
uint64_t source_to_text(const OffsetSpan& s, uint64_t o) {
  const uint64_t c = std::clamp(o, s.source_start, s.source_end);
  if (s.verbatim) return s.text_start + (c - s.source_start);
  return c == s.source_start && s.source_start < s.source_end ? s.text_start : s.text_end;
}

// The reverse of source_to_text over a whole box. It gives nothing only when there are no spans; a
// text offset that no span covers still gets an answer from a neighbouring span.
std::optional<uint64_t> text_to_source(const std::vector<OffsetSpan>& spans, uint64_t t) {
  if (spans.empty()) return std::nullopt;
  const OffsetSpan* chosen = nullptr;
  for (const OffsetSpan& s : spans) {
    // Both ends are inclusive and the first match wins, so a text offset on the border of two
    // spans resolves to the end of the earlier one. With text 0..5 from source 2..7 and text 5..9
    // from source 11..15, t = 5 gives 7, not 11.
    if (s.text_start <= t && t <= s.text_end) {
      chosen = &s;
      break;
    }
  }
  // In a gap between spans the last listed span that ends at or before t answers with its end. If
  // t precedes them all, the first span answers with its start, because span_source_offset limits
  // t to the span.
  if (!chosen) {
    for (const OffsetSpan& s : spans)
      if (s.text_end <= t) chosen = &s;
  }
  if (!chosen) chosen = &spans.front();
  return span_source_offset(*chosen, t, false);
}

namespace {

// The end of a box's text as a source offset: the last span there, so hidden source closing the
// last inline node (a link's destination) lies before it.
std::optional<uint64_t> block_end_source(const std::vector<OffsetSpan>& spans, uint64_t t) {
  const OffsetSpan* last = nullptr;
  // There is no break, so the last matching span wins, unlike in text_to_source. With verbatim
  // text 0..5 from source 1..6 followed by an empty span at text 5..5 from source 6..20, t = 5
  // gives 20 here and 6 there.
  for (const OffsetSpan& s : spans)
    if (s.text_start <= t && t <= s.text_end) last = &s;
  if (!last) return text_to_source(spans, t);
  return span_source_offset(*last, t, true);
}

}  // namespace

// A verbatim span maps one to one, with t limited to its text. Any other span answers only with an
// end of its source: the start while t is before its text end, otherwise the end. end_side forces
// the end whatever t is.
uint64_t span_source_offset(const OffsetSpan& s, uint64_t t, bool end_side) {
  if (s.verbatim) return s.source_start + (std::min(std::max(t, s.text_start), s.text_end) - s.text_start);
  return end_side || t >= s.text_end ? s.source_end : s.source_start;
}

float TextBox::width() const { return layout ? layout->outer_width : 0.0f; }
// Lines all have the same height, which is why the queries can turn a y into a line index by
// dividing. A box without a layout measures zero both ways.
float TextBox::height() const { return layout ? static_cast<float>(line_count(*layout)) * layout->line_height : 0.0f; }

// Finds the part of a scroll area left for its body once the gutter and the bars are taken off.
// The content is dereferenced untested, so callers check it first.
Viewport scroll_viewport(const ScrollArea& area) {
  const ScrollContent& c = *area.content;
  const float s = c.scrollbar_size;
  const float w0 = area.box.width - c.gutter_width;
  // Each bar takes room that can make the other necessary, so both are decided twice. In a 100 by
  // 100 box with no gutter, bar size 10, content width 95 and height 105: the width fits at first,
  // the height needs a bar, the width left is then 90, so a horizontal bar is needed as well, and
  // the view ends at 90 by 90.
  const float bar1 = c.content_width > std::max(w0, 1.0f) ? s : 0;
  const float bar2 = c.body.height > std::max(area.box.height - bar1, 1.0f) ? s : 0;
  const float bar3 = c.content_width > std::max(w0 - bar2, 1.0f) ? s : 0;
  Viewport v;
  // At least one unit is kept both ways, so a box smaller than its gutter or bars still yields a
  // usable view.
  v.height = std::max(area.box.height - bar3, 1.0f);
  const float bar4 = c.body.height > v.height ? s : 0;
  v.width = std::max(w0 - bar4, 1.0f);
  v.x = area.box.x + c.gutter_width;
  v.y = area.box.y;
  // The flags come from the room a bar takes, so a scrollbar size of zero reports no bars even
  // when the content overflows.
  v.horizontal_bar = bar3 > 0;
  v.vertical_bar = bar4 > 0;
  return v;
}

bool CaretFragmentChoice::offer(uint64_t start, uint64_t end, bool never_holds) {
  // Counts rejected offers too, so index is the position of the winner among everything offered.
  const size_t at = offered++;
  const uint64_t d = distance(wanted, start, end);
  // Breaks the tie at a shared border. With the caret at 10 and fragments 5..10 and 10..15, both
  // distances are zero: affinity set makes the second hold the caret, affinity clear the first. A
  // fragment marked never_holds can win only by being strictly nearer.
  const bool h = !never_holds && (affinity ? start <= caret && caret < end : start < caret && caret <= end);
  // At equal distance a holder replaces a non-holder, but not another holder, so the first holder
  // stays.
  if (!(d < best_distance || (d == best_distance && h && !holds))) return false;
  best_distance = d;
  holds = h;
  index = at;
  return true;
}

// Returns the caret in this tree's own coordinates. Text spans compete over the whole walk, while
// a nested tree, an image or a picture whose range takes in the offset can end the walk at once.
std::optional<CaretRect> RenderTree::caret_rect(uint64_t o, bool prefer_line_end) const {
  std::optional<CaretRect> image_answer;
  // The fragment the caret belongs to; its place is measured once the choice is made, as
  // each span of the view nearer than the last would otherwise be measured on the way.
  const TextBox* text_box = nullptr;
  const OffsetSpan* text_span = nullptr;
  // A caret kept at the end of a line (upstream) belongs to the fragment ending there.
  CaretFragmentChoice choice{o, o, !prefer_line_end};
  for (const RenderNode& node : nodes) {
    if (const auto* t = std::get_if<TextBox>(&node)) {
      for (const OffsetSpan& s : t->spans) {
        if (!choice.offer(s.source_start, s.source_end)) continue;
        text_box = t;
        text_span = &s;
      }
    } else if (const auto* h = std::get_if<HorizontalScroll>(&node)) {
      // The end is inclusive here but exclusive for a ScrollArea below, so a caret right after a
      // sideways strip is still asked of the strip. If the inner tree has no answer, the walk goes
      // on.
      if (o < h->range_start || o > h->range_end || !h->content) continue;
      if (auto r = h->content->caret_rect(o, prefer_line_end)) {
        const float d = r->x - h->scroll_x;
        // A caret scrolled out of the strip has no rectangle at all; falling through would let an
        // unrelated fragment outside the strip claim it.
        if (d < 0 || d > h->box.width) return std::nullopt;
        // At the right edge the caret is moved 1.5 units inward so that it stays within the strip;
        // for a strip narrower than that it sits at the left edge.
        return CaretRect{h->box.x + std::min(d, std::max(h->box.width - 1.5f, 0.0f)), h->box.y + r->y, r->height};
      }
    } else if (const auto* a = std::get_if<ScrollArea>(&node)) {
      if (o < a->range_start || o >= a->range_end || !a->content) continue;
      // Both scroll offsets are removed and the gutter is added, but nothing is clipped: the
      // result can lie outside the area's box when the caret is scrolled away.
      if (auto r = a->content->body.caret_rect(o, prefer_line_end))
        return CaretRect{a->box.x + a->content->gutter_width + r->x - a->content->scroll_x,
                         a->box.y + r->y - a->content->scroll_y, r->height};
    } else if (const auto* img = std::get_if<ImageBox>(&node)) {
      if (o < img->range_start || o > img->range_end) continue;
      const float x = o == img->range_start ? img->box.x : img->box.x + img->box.width;
      const CaretRect r{x, img->box.y, img->box.height};
      // Right after an image the caret may equally belong to text starting there, so without
      // prefer_line_end this answer is only remembered. At any other offset of the image it is
      // final.
      if (prefer_line_end || o < img->range_end) return r;
      image_answer = r;
    } else if (const auto* em = std::get_if<EmbedBox>(&node)) {
      // At the picture's edges, and inside it in proportion while its source is typed into.
      if (o < em->offset || o > em->end_offset()) continue;
      const uint64_t n = em->end_offset() - em->offset;
      // Source 20..30 with the caret at 25 gives 0.5, the middle of the box. An empty source gives
      // the left edge and avoids dividing by zero.
      const float f = n ? static_cast<float>(o - em->offset) / static_cast<float>(n) : 0.0f;
      return CaretRect{em->box.x + f * em->box.width, em->box.y, em->box.height};
    }
  }
  // The remembered image edge gives way only to a text span that touches the offset itself, not to
  // one that is merely near.
  if (image_answer && choice.best_distance != 0) return image_answer;
  if (!text_box) return std::nullopt;
  // text_span was set together with text_box, so it is valid here. The layout is used without a
  // test: a box with spans must have one.
  const uint64_t tt = source_to_text(*text_span, o);
  const size_t line = line_of(*text_box->layout, tt, prefer_line_end);
  const float x = text_box->layout->point_for_offset(line, tt);
  return CaretRect{text_box->x + x, text_box->y + static_cast<float>(line) * text_box->layout->line_height,
                   text_box->layout->line_height};
}

// Ranks candidates by vertical distance first and horizontal distance only on a tie. A box level
// with the point but 200 units to the side thus beats one a single unit below it.
std::optional<uint64_t> RenderTree::offset_at_point(float px, float py) const {
  struct Best {
    uint64_t offset;
    float dy, dx;
  };
  std::optional<Best> best;
  auto better = [&](float dy, float dx) { return !best || dy < best->dy || (dy == best->dy && dx < best->dx); };
  for (const RenderNode& node : nodes) {
    if (const auto* t = std::get_if<TextBox>(&node)) {
      if (t->spans.empty()) continue;
      const float h = t->height();
      const float dx = box_dx(px, t->x, t->x + t->width());
      const float dy = box_dx(py, t->y, t->y + h);
      if (!better(dy, dx)) continue;
      // Kept within the box's height, so a point above picks the first line and a point below
      // picks the last one.
      const float ly = std::min(std::max(py - t->y, 0.0f), h - 1.0f);
      const uint64_t tt = t->layout->offset_at_point(px - t->x, ly);
      if (auto o = text_to_source(t->spans, tt)) best = Best{*o, dy, dx};
    } else if (const auto* a = std::get_if<ScrollArea>(&node)) {
      if (!a->content) continue;
      const float dx = box_dx(px, a->box.x, a->box.x + a->box.width);
      const float dy = box_dx(py, a->box.y, a->box.y + a->box.height);
      if (!better(dy, dx)) continue;
      const Viewport v = scroll_viewport(*a);
      const ScrollContent& c = *a->content;
      // The point is pulled into the visible part before scrolling is added. A click in the gutter
      // acts as one at the left edge of the view, and one on a bar cannot reach text hidden
      // beneath it.
      if (auto o = c.body.offset_at_point(c.scroll_x + std::min(v.width, std::max(0.0f, px - a->box.x - c.gutter_width)),
                                          c.scroll_y + std::min(v.height, std::max(0.0f, py - a->box.y))))
        best = Best{*o, dy, dx};
    } else if (const auto* h = std::get_if<HorizontalScroll>(&node)) {
      if (!h->content) continue;
      const float dx = box_dx(px, h->box.x, h->box.x + h->box.width);
      const float dy = box_dx(py, h->box.y, h->box.y + h->box.height);
      if (!better(dy, dx)) continue;
      if (auto o = h->content->offset_at_point(h->scroll_x + std::min(h->box.width, std::max(0.0f, px - h->box.x)),
                                               std::min(h->box.height, std::max(0.0f, py - h->box.y))))
        best = Best{*o, dy, dx};
    } else if (const auto* img = std::get_if<ImageBox>(&node)) {
      // An image competes only for points level with it, so its vertical distance is zero. It
      // replaces any answer that is not level, or a level one that is farther sideways; the nearer
      // half decides which end of its source is returned.
      if (py < img->box.y || py > img->box.y + img->box.height) continue;
      const float dx = box_dx(px, img->box.x, img->box.x + img->box.width);
      if (best && best->dy <= 0 && best->dx <= dx) continue;
      best = Best{px < img->box.x + img->box.width / 2 ? img->range_start : img->range_end, 0, dx};
    } else if (const auto* e = std::get_if<EmbedBox>(&node)) {
      // A point inside the picture ends the search, whatever was found before. Points outside
      // ignore it, so clicks beside it go to neighbouring text.
      if (contains(e->box, px, py)) return px < e->box.x + e->box.width / 2 ? e->offset : e->end_offset();
    }
  }
  if (!best) return std::nullopt;
  return best->offset;
}

std::optional<VerticalTarget> RenderTree::vertical_move_target(float gx, float ry, bool downward) const {
  struct Best {
    VerticalTarget target;
    float dv, dh;
  };
  std::optional<Best> best;
  auto consider = [&](uint64_t offset, float ty, float left, float right) {
    // A centre exactly at ry is accepted in both directions, so ry must already lie past the line
    // being left, or that same line is returned.
    if (downward ? ty < ry : ty > ry) return;
    const float dv = std::fabs(ty - ry), dh = box_dx(gx, left, right);
    if (!best || dv < best->dv || (dv == best->dv && dh < best->dh)) best = Best{{offset, ty}, dv, dh};
  };
  for (const RenderNode& node : nodes) {
    if (const auto* t = std::get_if<TextBox>(&node)) {
      if (t->spans.empty()) continue;
      const float lh = t->layout->line_height;
      const int64_t n = static_cast<int64_t>(line_count(*t->layout));
      const float s = (ry - t->y) / lh - 0.5f;
      // A box wholly ahead of ry is entered at its nearest line, the first going down and the last
      // going up. A box wholly behind it gives an index out of range and is skipped.
      const int64_t i = downward ? std::max<int64_t>(static_cast<int64_t>(std::ceil(s)), 0)
                                 : std::min<int64_t>(static_cast<int64_t>(std::floor(s)), n - 1);
      if (i < 0 || i > n - 1) continue;
      const float ty = t->y + (static_cast<float>(i) + 0.5f) * lh;
      if (downward ? ty < ry : ty > ry) continue;
      const float dv = std::fabs(ty - ry), dh = box_dx(gx, t->x, t->x + t->width());
      // The same ranking as in consider, applied early so that the text is hit-tested only for a
      // line that would win.
      if (best && !(dv < best->dv || (dv == best->dv && dh < best->dh))) continue;
      const uint64_t tt = t->layout->offset_at_point(gx - t->x, (static_cast<float>(i) + 0.5f) * lh);
      if (auto o = text_to_source(t->spans, tt)) consider(*o, ty, t->x, t->x + t->width());
    } else if (const auto* a = std::get_if<ScrollArea>(&node)) {
      if (!a->content) continue;
      const Viewport v = scroll_viewport(*a);
      const ScrollContent& c = *a->content;
      // A scroll area is a single stop, entered at the top of its view going down and half a unit
      // above the bottom going up. When ry is already inside, that edge lies behind it and
      // consider turns it down.
      const float e = downward ? 0.0f : std::max(v.height - 0.5f, 0.0f);
      if (auto o = c.body.offset_at_point(c.scroll_x + std::min(v.width, std::max(0.0f, gx - a->box.x - c.gutter_width)),
                                          c.scroll_y + e))
        consider(*o, a->box.y + e, a->box.x, a->box.x + a->box.width);
    } else if (const auto* h = std::get_if<HorizontalScroll>(&node)) {
      if (!h->content) continue;
      // The strip scrolls only sideways, so ry needs just the shift into its coordinates and the
      // recursion can move from line to line within it.
      if (auto r = h->content->vertical_move_target(h->scroll_x + std::min(h->box.width, std::max(0.0f, gx - h->box.x)),
                                                    ry - h->box.y, downward))
        consider(r->offset, h->box.y + r->y, h->box.x, h->box.x + h->box.width);
    } else if (const auto* img = std::get_if<ImageBox>(&node)) {
      consider(gx < img->box.x + img->box.width / 2 ? img->range_start : img->range_end,
               img->box.y + img->box.height / 2, img->box.x, img->box.x + img->box.width);
    } else if (const auto* em = std::get_if<EmbedBox>(&node)) {
      consider(gx < em->box.x + em->box.width / 2 ? em->offset : em->end_offset(), em->box.y + em->box.height / 2,
               em->box.x, em->box.x + em->box.width);
    }
  }
  if (!best) return std::nullopt;
  return best->target;
}

// Every node that can hold the caret proposes its next place, and the proposal nearest to o in the
// wanted direction wins. Node order therefore does not matter, and nested trees are asked even
// when o lies outside them.
std::optional<uint64_t> RenderTree::step_caret_offset(uint64_t o, navigation::CaretUnit unit, bool forward) const {
  std::optional<uint64_t> best;
  auto offer = [&](uint64_t c) {
    // Proposals that do not move strictly past o are dropped, so a result always makes progress.
    // The branches below rely on this and may offer places behind o.
    if (forward ? c <= o : c >= o) return;
    if (!best || (forward ? c < *best : c > *best)) best = c;
  };
  for (const RenderNode& node : nodes) {
    if (const auto* a = std::get_if<ScrollArea>(&node)) {
      if (a->content)
        if (auto c = a->content->body.step_caret_offset(o, unit, forward)) offer(*c);
    } else if (const auto* h = std::get_if<HorizontalScroll>(&node)) {
      if (h->content)
        if (auto c = h->content->step_caret_offset(o, unit, forward)) offer(*c);
    } else if (const auto* t = std::get_if<TextBox>(&node)) {
      if (t->spans.empty()) continue;
      uint64_t lo = kFar, hi = 0;
      for (const OffsetSpan& s : t->spans) {
        lo = std::min(lo, s.source_start);
        hi = std::max(hi, s.source_end);
      }
      // From outside the box, a step towards it lands on its nearer source end, and a step away
      // gets nothing from it.
      if (o < lo) {
        if (forward) offer(lo);
        continue;
      }
      if (o > hi) {
        if (!forward) offer(hi);
        continue;
      }
      // A span that is not verbatim is crossed in one step, since the caret has no place inside
      // it. For source 10..18, going forward from 10 or 13 gives 18, and going back from 18 or 13
      // gives 10.
      auto crossing = [&](const OffsetSpan& s) {
        if (s.verbatim) return false;
        return forward ? (s.source_start <= o && o < s.source_end) : (s.source_start < o && o <= s.source_end);
      };
      const OffsetSpan* chosen = nullptr;
      uint64_t chosen_d = kFar;
      for (const OffsetSpan& s : t->spans) {
        const uint64_t d = distance(o, s.source_start, s.source_end);
        // On a border the crossable span replaces a tied one that is not, so hidden or replaced
        // source next to plain text is stepped over whole. Other ties stay with the first span.
        if (d < chosen_d || (d == chosen_d && chosen && !crossing(*chosen) && crossing(s))) {
          chosen = &s;
          chosen_d = d;
        }
      }
      const OffsetSpan& s = *chosen;
      if (crossing(s)) {
        offer(forward ? s.source_end : s.source_start);
        continue;
      }
      uint64_t tt;
      if (s.verbatim) tt = s.text_start + (std::clamp(o, s.source_start, s.source_end) - s.source_start);
      else tt = (o <= s.source_start && o < s.source_end) ? s.text_start : s.text_end;
      const uint64_t u = navigation::step_offset(t->layout->text, tt, unit, forward);
      // The step did not move, as at an end of the text, so this box proposes nothing and the
      // result is left to the other nodes.
      if (u == tt) continue;
      if (auto c = text_to_source(t->spans, u)) offer(*c);
    } else if (const auto* img = std::get_if<ImageBox>(&node)) {
      // An image has only two places, its ends, whatever the unit. For source 30..40, going
      // forward from 25 gives 30 and from 30 gives 40; from 40 the offer is refused.
      if (forward) offer(o < img->range_start ? img->range_start : img->range_end);
      else offer(o > img->range_end ? img->range_end : img->range_start);
    } else if (const auto* e = std::get_if<EmbedBox>(&node)) {
      if (forward) offer(o < e->offset ? e->offset : e->end_offset());
      else offer(o > e->end_offset() ? e->end_offset() : e->offset);
    }
  }
  return best;
}

// Snaps an offset to the nearest place the tree can show a caret; on equal distances the first one
// offered stays. An empty tree gives nothing.
std::optional<uint64_t> RenderTree::nearest_offset(uint64_t o) const {
  std::optional<uint64_t> best;
  uint64_t best_d = kFar;
  auto offer = [&](uint64_t c) {
    const uint64_t d = c > o ? c - o : o - c;
    if (!best || d < best_d) {
      best = c;
      best_d = d;
    }
  };
  for (const RenderNode& node : nodes) {
    if (const auto* r = std::get_if<Region>(&node)) {
      offer(r->range_start);
      offer(r->range_end);
    } else if (const auto* img = std::get_if<ImageBox>(&node)) {
      offer(img->range_start);
      offer(img->range_end);
    } else if (const auto* a = std::get_if<ScrollArea>(&node)) {
      if (a->content)
        if (auto c = a->content->body.nearest_offset(o)) offer(*c);
    } else if (const auto* h = std::get_if<HorizontalScroll>(&node)) {
      if (h->content)
        if (auto c = h->content->nearest_offset(o)) offer(*c);
    } else if (const auto* t = std::get_if<TextBox>(&node)) {
      for (const OffsetSpan& s : t->spans) {
        // Inside verbatim text every offset is a place of its own, so o can come back unchanged.
        // Any other span offers only its two ends.
        if (s.verbatim) {
          offer(std::clamp(o, s.source_start, s.source_end));
        } else {
          offer(s.source_start);
          offer(s.source_end);
        }
      }
    } else if (const auto* e = std::get_if<EmbedBox>(&node)) {
      // Its whole source is a place for the caret: keys typed into it keep their order.
      offer(std::clamp(o, e->offset, e->end_offset()));
    }
  }
  return best;
}

// The smallest source offset among the candidates, not the first in node order. Only verbatim text
// and images count, so hidden source at the front, such as markup, is passed over.
std::optional<uint64_t> RenderTree::first_text_offset() const {
  std::optional<uint64_t> first;
  auto offer = [&](std::optional<uint64_t> c) {
    if (c && (!first || *c < *first)) first = c;
  };
  for (const RenderNode& node : nodes) {
    if (const auto* t = std::get_if<TextBox>(&node)) {
      for (const OffsetSpan& s : t->spans)
        if (s.verbatim) offer(s.source_start);
    } else if (const auto* img = std::get_if<ImageBox>(&node)) {
      offer(img->range_start);
    } else if (const auto* a = std::get_if<ScrollArea>(&node)) {
      if (a->content) offer(a->content->body.first_text_offset());
    } else if (const auto* h = std::get_if<HorizontalScroll>(&node)) {
      if (h->content) offer(h->content->first_text_offset());
    }
  }
  return first;
}

bool RenderTree::shows_range(uint64_t start, uint64_t end) const {
  // Ranges that merely touch do not overlap: 5..10 and 10..12 give false. An empty range strictly
  // inside another does count.
  auto overlaps = [&](uint64_t a, uint64_t b) { return a < end && start < b; };
  for (const RenderNode& node : nodes) {
    if (const auto* t = std::get_if<TextBox>(&node)) {
      for (const OffsetSpan& s : t->spans)
        if (overlaps(s.source_start, s.source_end)) return true;
    } else if (const auto* r = std::get_if<Region>(&node)) {
      if (overlaps(r->range_start, r->range_end)) return true;
    } else if (const auto* img = std::get_if<ImageBox>(&node)) {
      if (overlaps(img->range_start, img->range_end)) return true;
    } else if (const auto* e = std::get_if<EmbedBox>(&node)) {
      if (overlaps(e->offset, e->end_offset())) return true;
    } else if (const auto* a = std::get_if<ScrollArea>(&node)) {
      if (a->content && a->content->body.shows_range(start, end)) return true;
    } else if (const auto* h = std::get_if<HorizontalScroll>(&node)) {
      if (h->content && h->content->shows_range(start, end)) return true;
    }
  }
  return false;
}

// Finds where the Home or End side of the caret's line lies in the source. It enters nested trees
// by switching lists instead of recursing, so one set of best values serves the whole search.
std::optional<uint64_t> RenderTree::edge_offset(uint64_t o, bool line_end, bool prefer_line_end) const {
  const std::vector<RenderNode>* list = &nodes;
  size_t i = 0;
  std::optional<uint64_t> text_answer, pending;
  uint64_t best = kFar;
  while (i < list->size()) {
    const RenderNode& node = (*list)[i++];
    if (const auto* a = std::get_if<ScrollArea>(&node); a && a->content && a->range_start <= o && o < a->range_end) {
      // The walk restarts in the inner list and does not return, so outer nodes after this one are
      // not looked at. Text found earlier still stands unless an inner span is strictly nearer.
      list = &a->content->body.nodes;
      i = 0;
      continue;
    }
    if (const auto* h = std::get_if<HorizontalScroll>(&node);
        h && h->content && h->range_start <= o && o <= h->range_end) {
      list = &h->content->nodes;
      i = 0;
      continue;
    }
    if (const auto* t = std::get_if<TextBox>(&node)) {
      for (const OffsetSpan& s : t->spans) {
        const uint64_t d = distance(o, s.source_start, s.source_end);
        if (d >= best) continue;
        best = d;
        const uint64_t tt = source_to_text(s, o);
        const ParagraphLayout& l = *t->layout;
        if (l.lines.empty()) continue;
        const size_t line = line_of(l, tt, prefer_line_end);
        const uint64_t edge = line_end ? l.lines[line].end : l.lines[line].start;
        // Only the end of the whole text takes the last span, so source hidden after the final
        // character is included. Ends of earlier lines use the ordinary mapping.
        text_answer = line_end && edge >= l.text.size() ? block_end_source(t->spans, edge) : text_to_source(t->spans, edge);
      }
    } else if (const auto* img = std::get_if<ImageBox>(&node)) {
      if (o < img->range_start || o > img->range_end) continue;
      const uint64_t r = line_end ? img->range_end : img->range_start;
      // The same rule as in caret_rect: right after an image the answer waits, and is used only if
      // no text span touches the offset.
      if (prefer_line_end || o < img->range_end) return r;
      pending = r;
    } else if (const auto* em = std::get_if<EmbedBox>(&node)) {
      // A typeset formula or diagram is one line: its source's ends, never a neighbour's.
      if (o < em->offset || o > em->end_offset()) continue;
      return line_end ? em->end_offset() : em->offset;
    }
  }
  if (pending && best != 0) return pending;
  return text_answer;
}

// ct and cb bound the visible band in this tree's coordinates. Nodes outside it are skipped, which
// keeps the work near what is on screen; an empty or reversed selection gives no rectangles.
std::vector<Rect> RenderTree::selection_rects(uint64_t start, uint64_t end, float ct, float cb) const {
  std::vector<Rect> out;
  if (start >= end) return out;
  auto visible = [&](float top, float bottom) { return cb >= top && ct <= bottom; };
  for (const RenderNode& node : nodes) {
    if (const auto* a = std::get_if<ScrollArea>(&node)) {
      if (!a->content) continue;
      const Viewport v = scroll_viewport(*a);
      if (!visible(a->box.y, a->box.y + v.height)) continue;
      const ScrollContent& c = *a->content;
      // The band is moved into the body's coordinates and cut to the view. With the box at 100,
      // scroll_y 50, view height 200 and a band of 150..400, the body is asked for 100..250.
      for (const Rect& r : c.body.selection_rects(start, end, std::max(c.scroll_y, ct - a->box.y + c.scroll_y),
                                                  std::min(c.scroll_y + v.height, cb - a->box.y + c.scroll_y))) {
        // The band only selects whole lines, so the rectangles can still reach past the view and
        // are cut to it on all four sides.
        const float l = std::max(r.x - c.scroll_x, 0.0f), t = std::max(r.y - c.scroll_y, 0.0f);
        const float rr = std::min(r.x + r.width - c.scroll_x, v.width);
        const float bb = std::min(r.y + r.height - c.scroll_y, v.height);
        if (rr > l && bb > t) out.push_back({a->box.x + c.gutter_width + l, a->box.y + t, rr - l, bb - t});
      }
    } else if (const auto* r = std::get_if<Region>(&node)) {
      // Of the regions, only one named "rule" is highlighted, as it has no text to carry the
      // selection.
      if (std::string_view(r->name) == "rule" && visible(r->box.y, r->box.y + r->box.height) &&
          start < r->range_end && r->range_start < end)
        out.push_back({r->box.x, r->box.y, r->box.width, r->box.height});
    } else if (const auto* h = std::get_if<HorizontalScroll>(&node)) {
      if (!h->content || !visible(h->box.y, h->box.y + h->box.height)) continue;
      for (const Rect& r : h->content->selection_rects(start, end, ct - h->box.y, cb - h->box.y)) {
        const float l = std::max(r.x - h->scroll_x, 0.0f);
        const float rr = std::min(r.x + r.width - h->scroll_x, h->box.width);
        if (rr > l) out.push_back({h->box.x + l, h->box.y + r.y, rr - l, r.height});
      }
    } else if (const auto* t = std::get_if<TextBox>(&node)) {
      if (!visible(t->y, t->y + t->height())) continue;
      const float lh = t->layout->line_height;
      // Converting a negative, NaN or too large float to size_t is undefined, and an unbounded
      // band can produce such values. The negated test also catches NaN.
      const auto to_line = [](float v) -> size_t {
        if (!(v > 0)) return 0;
        return v >= 1e18f ? static_cast<size_t>(1e18) : static_cast<size_t>(v);
      };
      // Limits the layout to lines in the band, with one to spare. For a box at 100, line height
      // 20 and a band of 150..190, first is 2 and last is 6.
      const size_t first = to_line(std::floor((ct - t->y) / lh));
      const size_t last = to_line(std::ceil((cb - t->y) / lh)) + 1;
      for (const OffsetSpan& s : t->spans) {
        if (!(std::max(s.source_start, start) < std::min(s.source_end, end))) continue;
        uint64_t a = s.text_start, b = s.text_end;
        // Verbatim text is cut to the selection: source 10..20 at text 0..10 with 13..17 selected
        // gives text 3..7. Any other span is highlighted whole, even if only part of its source is
        // selected.
        if (s.verbatim) {
          a = s.text_start + std::max(s.source_start, start) - s.source_start;
          b = s.text_start + std::min(s.source_end, end) - s.source_start;
        }
        for (const layout::SelectionSpan& sp : t->layout->selection_spans(a, b, first, last))
          out.push_back({t->x + sp.x0, t->y + static_cast<float>(sp.line) * lh, sp.x1 - sp.x0, lh});
      }
    } else if (const auto* img = std::get_if<ImageBox>(&node)) {
      if (visible(img->box.y, img->box.y + img->box.height) && start < img->range_end && img->range_start < end)
        out.push_back({img->box.x, img->box.y, img->box.width, img->box.height});
    }
  }
  return out;
}

std::optional<uint64_t> RenderTree::object_at(float px, float py) const {
  for (const RenderNode& node : nodes) {
    if (const auto* r = std::get_if<Region>(&node)) {
      if (contains(r->box, px, py)) return r->range_start;
    } else if (const auto* img = std::get_if<ImageBox>(&node)) {
      if (contains(img->box, px, py)) return img->range_start;
    } else if (const auto* e = std::get_if<EmbedBox>(&node)) {
      if (contains(e->box, px, py)) return e->offset;
    } else if (const auto* h = std::get_if<HorizontalScroll>(&node)) {
      // The lowest 8 units of the strip are not passed on to the content. A miss inside the strip
      // lets later nodes be tried.
      if (h->content && px >= h->box.x && px <= h->box.x + h->box.width && py >= h->box.y &&
          py < h->box.y + h->box.height - 8.0f)
        if (auto o = h->content->object_at(px - h->box.x + h->scroll_x, py - h->box.y)) return o;
    } else if (const auto* t = std::get_if<TextBox>(&node)) {
      if (auto at = t->layout->object_at_point(px - t->x, py - t->y)) {
        // The layout reports a text offset; the span covering it, end excluded, gives the source
        // start that identifies the object.
        for (const OffsetSpan& s : t->spans)
          if (s.text_start <= *at && *at < s.text_end) return s.source_start;
      }
    }
  }
  return std::nullopt;
}

namespace {

// Appends the cells accepted by the predicate, in node order and in the coordinates of the given
// tree.
template <typename F>
void cells_of(const RenderTree& tree, F&& wanted, std::vector<CellBox>& out) {
  for (const RenderNode& node : tree.nodes) {
    if (const auto* c = std::get_if<TableCell>(&node)) {
      if (wanted(*c))
        out.push_back({c->row, c->column, c->row_span, c->column_span, c->box.x, c->box.y, c->box.width, c->box.height,
                       c->range_start, c->range_end});
    } else if (const auto* h = std::get_if<HorizontalScroll>(&node)) {
      if (!h->content) continue;
      // Inner cells are gathered apart, because only they need shifting and clipping; those
      // already in out are in outer coordinates.
      std::vector<CellBox> inner;
      cells_of(*h->content, wanted, inner);
      for (CellBox c : inner) {
        // A cell is cut to the visible strip. With scroll_x 30, a cell at 20 of width 50 runs from
        // -10 to 40 and comes out at 0 with width 40. One scrolled out completely is dropped.
        const float l = std::max(c.x - h->scroll_x, 0.0f);
        const float r = std::min(h->box.width, c.x + c.width - h->scroll_x);
        if (r <= l) continue;
        c.x = h->box.x + l;
        c.y = h->box.y + c.y;
        c.width = r - l;
        out.push_back(c);
      }
    }
  }
}

}  // namespace

std::vector<CellBox> RenderTree::table_cell_boxes(uint64_t key) const {
  std::vector<CellBox> out;
  cells_of(*this, [&](const TableCell& c) { return c.table == key; }, out);
  return out;
}

std::vector<Rect> RenderTree::cell_boxes_in_ranges(const std::vector<std::pair<uint64_t, uint64_t>>& ranges) const {
  std::vector<CellBox> cells;
  cells_of(*this,
           [&](const TableCell& c) {
             // A cell counts only if one of the ranges contains it whole; partial overlap is not
             // enough, and no ranges means no cells.
             return std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) {
               return r.first <= c.range_start && c.range_end <= r.second;
             });
           },
           cells);
  std::vector<Rect> out;
  for (const CellBox& c : cells) out.push_back({c.x, c.y, c.width, c.height});
  return out;
}

std::vector<ChipBox> RenderTree::inline_chip_boxes() const {
  std::vector<ChipBox> out;
  for (const RenderNode& node : nodes) {
    if (const auto* t = std::get_if<TextBox>(&node)) {
      if (t->spans.empty()) continue;
      const ParagraphLayout& l = *t->layout;
      for (const layout::InlineBox& b : l.boxes) {
        // A chip being edited has no text of its own (its editor covers it), but keeps its box.
        if (b.flag != static_cast<uint8_t>(InlineObjectFlag::CommentChip)) continue;
        for (size_t i = 0; i < l.lines.size(); ++i) {
          // Line ends are exclusive, so a chip at a wrap belongs to the lower line and is reported
          // once.
          if (b.offset < l.lines[i].start || b.offset >= l.lines[i].end) continue;
          const OffsetSpan* span = nullptr;
          for (const OffsetSpan& s : t->spans)
            if (s.text_start <= b.offset && b.offset < s.text_end) {
              span = &s;
              break;
            }
          // Without a covering span the chip has no source range to report, so it is left out.
          if (!span) break;
          const float x = t->x + l.cluster_left(i, b.offset);
          const float y = t->y + static_cast<float>(i) * l.line_height + l.baseline - b.ascent;
          out.push_back({span->source_start, span->source_end, x, y, b.width, b.ascent + b.descent,
                         b.nested ? b.nested->font_size : 0.0f, x, x + b.width});
          break;
        }
      }
    } else if (const auto* h = std::get_if<HorizontalScroll>(&node)) {
      if (!h->content) continue;
      for (ChipBox c : h->content->inline_chip_boxes()) {
        // The chip keeps its true position and width even when partly scrolled away; only
        // visible_left and visible_right are cut to the strip. Chips with nothing visible are
        // dropped.
        c.x += h->box.x - h->scroll_x;
        c.y += h->box.y;
        c.visible_left = std::max(h->box.x + c.visible_left - h->scroll_x, h->box.x);
        c.visible_right = std::min(h->box.x + c.visible_right - h->scroll_x, h->box.x + h->box.width);
        if (c.visible_right > c.visible_left) out.push_back(c);
      }
    }
  }
  return out;
}

// Returns the first editor slot in node order. Unlike the chips, a slot in a strip has its
// rectangle itself cut to the visible part, and one scrolled out of sight is treated as absent.
std::optional<Rect> RenderTree::editor_slot_box() const {
  for (const RenderNode& node : nodes) {
    if (const auto* t = std::get_if<TextBox>(&node)) {
      const ParagraphLayout& l = *t->layout;
      for (const layout::InlineBox& b : l.boxes) {
        if (b.flag != static_cast<uint8_t>(InlineObjectFlag::EditorSlot)) continue;
        for (size_t i = 0; i < l.lines.size(); ++i) {
          if (b.offset < l.lines[i].start || b.offset >= l.lines[i].end) continue;
          return Rect{t->x + l.cluster_left(i, b.offset),
                      t->y + static_cast<float>(i) * l.line_height + l.baseline - b.ascent, b.width,
                      b.ascent + b.descent};
        }
      }
    } else if (const auto* h = std::get_if<HorizontalScroll>(&node)) {
      if (!h->content) continue;
      if (auto r = h->content->editor_slot_box()) {
        const float left = std::max(r->x - h->scroll_x, 0.0f);
        const float right = std::min(h->box.width, r->x + r->width - h->scroll_x);
        if (right > left) return Rect{h->box.x + left, h->box.y + r->y, right - left, r->height};
      }
    }
  }
  return std::nullopt;
}

// Hands each text layout in this tree and its nested trees to the cache, line gutters included, so
// that they can be found there again.
void RenderTree::visit_text_layouts(layout::ParagraphLayoutCache& cache) const {
  for (const RenderNode& node : nodes) {
    if (const auto* t = std::get_if<TextBox>(&node)) {
      if (t->layout) cache.insert(t->layout);
    } else if (const auto* a = std::get_if<ScrollArea>(&node)) {
      if (a->content) {
        a->content->body.visit_text_layouts(cache);
        a->content->gutter.visit_text_layouts(cache);
      }
    } else if (const auto* h = std::get_if<HorizontalScroll>(&node)) {
      if (h->content) h->content->visit_text_layouts(cache);
    }
  }
}

// An estimate, not an exact count: capacities rather than sizes are used for the vectors, and 64
// bytes stand in for small or unmeasured parts. A layout held by two boxes is counted for each.
uint64_t RenderTree::heap_size() const {
  uint64_t total = nodes.capacity() * sizeof(RenderNode);
  for (const RenderNode& node : nodes) {
    if (const auto* a = std::get_if<ScrollArea>(&node)) {
      if (a->content) total += a->content->body.heap_size() + a->content->gutter.heap_size() + sizeof(ScrollContent);
    } else if (const auto* c = std::get_if<CodeButton>(&node)) {
      total += (c->text ? c->text->size() : 0) + 64;
    } else if (const auto* l = std::get_if<LinkArea>(&node)) {
      total += l->target.capacity() + 64;
    } else if (const auto* t = std::get_if<TextBox>(&node)) {
      total += (t->layout ? t->layout->heap_bytes() : 0) + t->spans.capacity() * sizeof(OffsetSpan);
    } else if (const auto* h = std::get_if<HorizontalScroll>(&node)) {
      if (h->content) total += h->content->heap_size();
    } else {
      total += 64;
    }
  }
  return total;
}

}  // namespace kova::markdown_render
