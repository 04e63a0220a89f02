/*
 * Turns the links of a parsed window into source ranges, and those ranges into rectangles on the
 * painted tree. The target list is built from the events, sorted and trimmed until no two ranges
 * overlap; the binary search in the tree walk depends on that order. The walk maps ranges through
 * each text box's spans to line rectangles, which carry an index into the target list, so
 * rectangles and list must stay paired. The point lookup and the hover areas both work from these
 * rectangles. Footnote references are gathered separately, with preview text cut from the window's
 * source.
 */
#include "document_render/paint_links.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/utf8_char.h"
#include "common/white_space.h"
#include "common/syntax.h"
#include "i18n/interface_texts.h"
#include "tables/inline_html.h"

namespace kova::paint {

using markdown_render::HorizontalScroll;
using markdown_render::ImageBox;
using markdown_render::OffsetSpan;
using markdown_render::Rect;
using markdown_render::RenderNode;
using markdown_render::RenderTree;
using markdown_render::TextBox;
using markdown_parser::EventKind;
using markdown_parser::Tag;

namespace {

// Compares four bytes without regard to case. The cast to unsigned char matters because
// std::tolower is undefined for negative values. It is a prefix test, so longer tag names pass as
// well and the atom parser has to decide.
bool link_starts_with_sup(std::string_view tag) {
  if (tag.size() < 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(tag[i]))) != "<sup"[i]) return false;
  return true;
}

// Rectangles that do not meet give zero width or height, never a negative size.
Rect link_clip(const Rect& a, const Rect& b) {
  const float l = std::max(a.x, b.x), t = std::max(a.y, b.y);
  const float r = std::min(a.x + a.width, b.x + b.width), bt = std::min(a.y + a.height, b.y + b.height);
  return {l, t, std::max(r - l, 0.0f), std::max(bt - t, 0.0f)};
}

// The negated comparisons also count a NaN size as empty.
bool link_rect_empty(const Rect& r) { return !(r.width > 0) || !(r.height > 0); }

// The first target whose end lies after `from` (the list is sorted and does not overlap).
std::vector<LinkTarget>::const_iterator first_link_after(const std::vector<LinkTarget>& targets, uint64_t from) {
  // Searching by end works because sorted ranges without overlap have ascending ends too. Ends are
  // exclusive, so a target ending exactly at `from` is passed over.
  return std::partition_point(targets.begin(), targets.end(), [&](const LinkTarget& t) { return t.end <= from; });
}

// Converting a float outside the integer's range is undefined, so negative values and NaN become 0
// and huge ones stop at 1e18.
size_t link_line_index(float v) {
  if (!(v > 0)) return 0;
  return v >= 1e18f ? static_cast<size_t>(1e18) : static_cast<size_t>(v);
}

// Appends in tree order and recurses into horizontal scrollers, with `clip` narrowing at each
// level.
void walk_link_rects(const RenderTree& tree, const std::vector<LinkTarget>& targets, float ox, float oy,
                     const Rect& clip, std::vector<LinkRect>& out) {
  if (link_rect_empty(clip)) return;
  for (const RenderNode& node : tree.nodes) {
    if (const auto* h = std::get_if<HorizontalScroll>(&node)) {
      if (!h->content) continue;
      // The scroller's bottom 8 px is its scrollbar.
      const Rect inner{ox + h->box.x, oy + h->box.y, h->box.width, std::max(h->box.height - 8.0f, 0.0f)};
      // Scrolling moves the content's origin but not the clip, which stays fixed to the scroller's
      // box.
      walk_link_rects(*h->content, targets, ox + h->box.x - h->scroll_x, oy + h->box.y, link_clip(clip, inner), out);
    } else if (const auto* t = std::get_if<TextBox>(&node)) {
      if (!t->layout) continue;
      const float lh = t->layout->line_height;
      const float top = oy + t->y;
      const Rect box = link_clip(clip, {ox + t->x, top, t->width(), t->height()});
      if (link_rect_empty(box) || !(lh > 0)) continue;
      // Rounds outwards so that partly visible lines stay in. With 20 px lines and a clip from 30
      // to 70 px below the top, first is floor(1.5) = 1 and last is ceil(3.5) = 4.
      const size_t first = link_line_index(std::floor((box.y - top) / lh));
      const size_t last = link_line_index(std::ceil((box.y + box.height - top) / lh));
      for (const OffsetSpan& s : t->spans) {
        for (auto it = first_link_after(targets, s.source_start); it != targets.end() && it->start < s.source_end;
             ++it) {
          uint64_t a = s.text_start, b = s.text_end;
          // Verbatim text matches its source byte for byte, so a link can cover part of a span:
          // source 100..110 drawn as text 40..50 with a target at 104..120 gives 44..50. Other
          // spans have no such mapping and are taken whole. The clamps below matter when the
          // source range is longer than the text.
          if (s.verbatim) {
            a = s.text_start + (std::max(it->start, s.source_start) - s.source_start);
            b = s.text_start + (std::min(it->end, s.source_end) - s.source_start);
            a = std::min(a, s.text_end);
            b = std::min(b, s.text_end);
          }
          for (const layout::SelectionSpan& sp : t->layout->selection_spans(a, b, first, last)) {
            const Rect r = link_clip(clip, {ox + t->x + sp.x0, top + static_cast<float>(sp.line) * lh, sp.x1 - sp.x0, lh});
            out.push_back({r, static_cast<size_t>(it - targets.begin())});
          }
        }
      }
    } else if (const auto* img = std::get_if<ImageBox>(&node)) {
      // A picture gets one rectangle, for the first target that overlaps its source. The rectangle
      // may be empty after clipping; it then holds no point and gets no hover area.
      auto it = first_link_after(targets, img->range_start);
      if (it != targets.end() && it->start < img->range_end)
        out.push_back({link_clip(clip, {ox + img->box.x, oy + img->box.y, img->box.width, img->box.height}),
                       static_cast<size_t>(it - targets.begin())});
    }
  }
}

// The footnote <sup> atom a table's inline HTML event opens, with the label it names.
std::optional<std::pair<std::string, uint64_t>> table_footnote_at(const parse::ParsedWindow& window,
                                                                  const WindowEvent& e) {
  // The cheap prefix test spares other tags the atom parse.
  if (!link_starts_with_sup(e.text) || !window.text) return std::nullopt;
  // The event holds the opening tag only; the atom runs to its closing tag in the text.
  auto atom = html_table::parse_inline_atom(*window.text, e.start);
  const auto* note = atom && atom->object ? std::get_if<inline_object::FootnoteRef>(&*atom->object) : nullptr;
  if (!note) return std::nullopt;
  // The end comes from the atom rather than the event, so the range also takes in the label and
  // the closing tag.
  return std::make_pair(note->id, atom->source_end);
}

// Counts characters, not bytes, stepping from one UTF-8 start to the next so that the cut does not
// split a character.
std::string first_characters(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t n = 0; i < text.size() && n < count; ++n) {
    i = utf8::start_at_or_after(text, i + 1);
  }
  return std::string(text.substr(0, i));
}

}  // namespace

std::vector<LinkTarget> window_link_targets(const parse::ParsedWindow& window) {
  std::vector<LinkTarget> found;
  // Nesting depth of open tables; the check before the decrement keeps an unmatched end from
  // making it negative.
  int tables = 0;
  for (const WindowEvent& e : window.events) {
    if (e.is_start(Tag::table)) ++tables;
    if (e.is_end(Tag::table) && tables > 0) --tables;
    if (e.is_start(Tag::link) && !e.destination.empty()) {
      found.push_back({e.destination, e.start, e.end});
    } else if (e.kind == EventKind::footnote_reference) {
      found.push_back({"#fn-" + e.text, e.start, e.end});
    } else if (e.kind == EventKind::inline_html) {
      if (tables > 0) {
        if (auto note = table_footnote_at(window, e)) found.push_back({"#fn-" + note->first, e.start, note->second});
      }
      if (auto tag = syntax::parse_html_tag(e.text, 0)) {
        // tag->end counts from the start of the event's text, so e.start is added to get a window
        // offset.
        if (auto href = tag->attributes.find("href"); href != tag->attributes.end())
          found.push_back({href->second, e.start, e.start + tag->end});
      }
    }
  }
  // A stable sort keeps event order for identical ranges, which decides the one that survives the
  // trimming below.
  std::stable_sort(found.begin(), found.end(), [](const LinkTarget& a, const LinkTarget& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  std::vector<LinkTarget> out;
  out.reserve(found.size());
  for (LinkTarget& t : found) {
    // Comparing with the last kept entry is enough, because its end is the largest so far. After
    // [10, 20), a range [15, 30) becomes [20, 30), while [12, 18) becomes empty and is dropped.
    if (!out.empty()) t.start = std::max(t.start, out.back().end);
    if (t.start >= t.end) continue;
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<FootnoteReference> window_footnote_references(const parse::ParsedWindow& window, std::string_view language) {
  std::vector<FootnoteReference> nodes, cells;
  int tables = 0;
  for (const WindowEvent& e : window.events) {
    if (e.is_start(Tag::table)) ++tables;
    if (e.is_end(Tag::table) && tables > 0) --tables;
    if (e.kind == EventKind::footnote_reference) {
      nodes.push_back({e.text, e.start, e.end, {}});
    } else if (e.kind == EventKind::inline_html && tables > 0) {
      if (auto note = table_footnote_at(window, e)) cells.push_back({note->first, e.start, note->second, {}});
    }
  }
  nodes.insert(nodes.end(), std::make_move_iterator(cells.begin()), std::make_move_iterator(cells.end()));
  const std::string_view text = window.text ? std::string_view(*window.text) : std::string_view();
  for (FootnoteReference& ref : nodes) {
    auto definition = std::find_if(window.events.begin(), window.events.end(), [&](const WindowEvent& e) {
      return e.is_start(Tag::footnote_definition) && e.text == ref.label;
    });
    // The bounds are checked before the subtraction below, which would wrap around if start lay
    // after end.
    if (definition == window.events.end() || definition->end > text.size() || definition->start > definition->end) {
      ref.preview =
          i18n::fill_placeholders(i18n::app_text(language, "render.footnotePreview"), {{"label", ref.label}});
      continue;
    }
    std::string_view source = text.substr(definition->start, definition->end - definition->start);
    // Drops the label part: "[^a]: Note" leaves " Note", trimmed to "Note". A definition without
    // the marker gives an empty preview, not the fallback text.
    const size_t marker = source.find("]:");
    source = marker == std::string_view::npos ? std::string_view() : source.substr(marker + 2);
    ref.preview = first_characters(white_space::trim(source), kFootnotePreviewCharacters);
  }
  return nodes;
}

std::vector<LinkRect> link_rects(const RenderTree& tree, const std::vector<LinkTarget>& targets, float origin_x,
                                 float origin_y, const Rect& clip) {
  std::vector<LinkRect> out;
  if (!targets.empty()) walk_link_rects(tree, targets, origin_x, origin_y, clip, out);
  return out;
}

std::optional<std::string> link_target_at(const RenderTree& tree, const std::vector<LinkTarget>& targets,
                                          float origin_x, float origin_y, const Rect& clip, float x, float y) {
  std::optional<std::string> hit;
  for (const LinkRect& r : link_rects(tree, targets, origin_x, origin_y, clip)) {
    // Right and bottom edges are exclusive, so adjoining rectangles do not both claim a point. The
    // loop runs on after a hit to let a later rectangle win.
    if (x >= r.rect.x && x < r.rect.x + r.rect.width && y >= r.rect.y && y < r.rect.y + r.rect.height)
      hit = targets[r.target].target;
  }
  return hit;
}

std::vector<LinkHoverArea> link_hitboxes(const RenderTree& tree, const std::vector<LinkTarget>& targets,
                                         float origin_x, float origin_y, const Rect& clip,
                                         framework::HitBoxList& boxes) {
  std::vector<LinkHoverArea> out;
  for (const LinkRect& r : link_rects(tree, targets, origin_x, origin_y, clip)) {
    if (link_rect_empty(r.rect)) continue;
    LinkHoverArea area{QRectF(r.rect.x, r.rect.y, r.rect.width, r.rect.height), Qt::PointingHandCursor};
    framework::HitBox box{area.area, kLinkHoverId, area.cursor};
    box.hover_only = true;
    // Taken before the push, so the index matches the area's place in the returned vector. Skipped
    // empty rectangles leave no gaps.
    box.index = out.size();
    boxes.add(std::move(box));
    out.push_back(area);
  }
  return out;
}

}  // namespace kova::paint
