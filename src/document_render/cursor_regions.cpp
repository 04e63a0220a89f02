/*
 * Turns laid-out nodes into rectangles that each name a pointer shape, cut to the visible area.
 * The walk shifts every box by the offset (ox, oy), and add clips it and drops what is out of
 * view. Horizontal containers are walked recursively with a scrolled origin and a smaller visible
 * area, while a scroll area gets one text region for its whole viewport without a look at its
 * content. Results are appended in node order, and overlapping regions are not merged.
 */
#include <algorithm>
#include <cstring>

#include "document_render/paint.h"

namespace kova::paint {

namespace {

using markdown_render::Rect;
namespace mr = markdown_render;

constexpr float kScrollStrip = 8;

void add(const Rect& r, CursorStyle cursor, const Rect& visible, std::vector<CursorRegion>& out) {
  const float x0 = std::max(r.x, visible.x), y0 = std::max(r.y, visible.y);
  const float x1 = std::min(r.x + r.width, visible.x + visible.width);
  const float y1 = std::min(r.y + r.height, visible.y + visible.height);
  // Rectangles that merely touch the visible area have no extent left and are dropped too.
  if (x1 - x0 <= 0 || y1 - y0 <= 0) return;
  out.push_back({{x0, y0, x1 - x0, y1 - y0}, cursor});
}

Rect at(const mr::Box& b, float ox, float oy) { return {b.x + ox, b.y + oy, b.width, b.height}; }

// Compares the characters of the name, not the pointer. Regions with other names get the pointing
// hand.
bool arrow_control(const char* name) {
  return std::strcmp(name, "toc") == 0 || std::strcmp(name, "rule") == 0 || std::strcmp(name, "diagram-toolbar") == 0;
}

}  // namespace

void collect_cursor_regions(const std::vector<mr::RenderNode>& nodes, float ox, float oy, const Rect& visible,
                            std::vector<CursorRegion>& out) {
  for (const mr::RenderNode& node : nodes) {
    if (const auto* s = std::get_if<mr::ScrollArea>(&node)) {
      if (!s->content) continue;
      const mr::Viewport v = mr::scroll_viewport(*s);
      const float bar = s->content->scrollbar_size;
      // The bars lie just outside the viewport, to its right and below it, so they do not overlap
      // the text region.
      if (v.vertical_bar) add({v.x + v.width + ox, v.y + oy, bar, v.height}, CursorStyle::Scrollbar, visible, out);
      if (v.horizontal_bar) add({v.x + ox, v.y + v.height + oy, v.width, bar}, CursorStyle::Scrollbar, visible, out);
      add({v.x + ox, v.y + oy, v.width, v.height}, CursorStyle::IBeam, visible, out);
    } else if (const auto* r = std::get_if<mr::Region>(&node)) {
      add(at(r->box, ox, oy), arrow_control(r->name) ? CursorStyle::Arrow : CursorStyle::PointingHand, visible, out);
    } else if (const auto* l = std::get_if<mr::LinkArea>(&node)) {
      add(at(l->box, ox, oy), CursorStyle::PointingHand, visible, out);
    } else if (const auto* c = std::get_if<mr::TableCell>(&node)) {
      add(at(c->box, ox, oy), CursorStyle::IBeam, visible, out);
    } else if (const auto* h = std::get_if<mr::HorizontalScroll>(&node)) {
      const Rect box = at(h->box, ox, oy);
      // Children are clipped to the box without its bottom strip, so scrolled-out content adds no
      // regions outside it. The strip itself is added even when there is no content.
      if (h->content) {
        // Inside the container, less its scroll strip.
        const float x0 = std::max(visible.x, box.x), y0 = std::max(visible.y, box.y);
        const float x1 = std::min(visible.x + visible.width, box.x + box.width);
        const float y1 = std::min(visible.y + visible.height, box.y + box.height - kScrollStrip);
        if (x1 > x0 && y1 > y0)
          collect_cursor_regions(h->content->nodes, box.x - h->scroll_x, box.y, {x0, y0, x1 - x0, y1 - y0}, out);
      }
      add({box.x, box.y + box.height - kScrollStrip, box.width, kScrollStrip}, CursorStyle::Scrollbar, visible, out);
    } else if (const auto* t = std::get_if<mr::TextBox>(&node)) {
      if (!t->layout) continue;
      // An empty paragraph still gets a region one line high and at least 4 wide. The tiny lower
      // bound avoids dividing by a zero line height.
      const float lines = std::max(1.0f, t->height() / std::max(t->layout->line_height, 1e-6f));
      add({t->x + ox, t->y + oy, std::max(t->width(), 4.0f), lines * t->layout->line_height}, CursorStyle::IBeam,
          visible, out);
    } else if (const auto* k = std::get_if<mr::TaskCheckbox>(&node)) {
      add({k->x + ox, k->y + oy, k->size, k->size}, CursorStyle::PointingHand, visible, out);
    } else if (const auto* f = std::get_if<mr::FoldToggle>(&node)) {
      add({f->x + ox, f->y + oy, f->size, f->size}, CursorStyle::PointingHand, visible, out);
    } else if (const auto* e = std::get_if<mr::EmbedBox>(&node)) {
      add({e->box.x + ox, e->box.y + oy, e->box.width, e->box.width}, CursorStyle::PointingHand, visible, out);
    }
  }
}

}  // namespace kova::paint
