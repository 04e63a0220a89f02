// The links of a painted window: their targets, the rectangles their drawn text covers, the
// link under a point and the hover areas that show the pointing hand over them.
//
//   auto targets = paint::window_link_targets(parsed);
//   auto hit = paint::link_target_at(tree, targets, ox, oy, clip, x, y);   // "https://…" or none
//   paint::link_hitboxes(tree, targets, ox, oy, clip, boxes);              // while painting
//
// The tree is painted at origin (ox, oy); the clip and the point are in the same coordinates
// as the origin. Only text lines, horizontal scrollers and image boxes are searched: what a
// nested scroll area draws never links. Pure functions of their arguments.
#pragma once

#include <QRectF>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document_render/render_tree.h"
#include "framework/element.h"
#include "kova_mark/parse.h"

namespace kova::paint {

// A link of the window: its target text and its source range [start, end).
struct LinkTarget {
  std::string target;
  uint64_t start = 0, end = 0;
  bool operator==(const LinkTarget&) const = default;
};

// The window's link targets sorted by start, never overlapping: links, footnote references
// ("#fn-" and the label, also a footnote <sup> inside a table) and HTML tags with an href.
// An entry that begins inside the one before begins where that one ends; one left empty is
// dropped, so of two links over one range the first stays.
std::vector<LinkTarget> window_link_targets(const parse::ParsedWindow& window);

// One drawn rectangle of a link and the index of its target.
struct LinkRect {
  markdown_render::Rect rect;
  size_t target = 0;
};

// The rectangles of every link's drawn text inside the clip, in painting order. A wrapped link
// gives one a line; the space between two links belongs to neither.
std::vector<LinkRect> link_rects(const markdown_render::RenderTree& tree, const std::vector<LinkTarget>& targets,
                                 float origin_x, float origin_y, const markdown_render::Rect& clip);

// The target under the point: the last drawn rectangle that holds it decides; none between links.
std::optional<std::string> link_target_at(const markdown_render::RenderTree& tree,
                                          const std::vector<LinkTarget>& targets, float origin_x, float origin_y,
                                          const markdown_render::Rect& clip, float x, float y);

// A footnote reference of the window with the text its hover card shows first: the window's
// first definition of the label (after its "]:", trimmed, at most 360 characters), or
// "脚注 {label} · 点击查看" when the window holds none.
struct FootnoteReference {
  std::string label;
  uint64_t start = 0, end = 0;
  std::string preview;
  bool operator==(const FootnoteReference&) const = default;
};
inline constexpr size_t kFootnotePreviewCharacters = 360;

// The reference nodes in window order, then the footnote <sup> atoms of the table cells.
std::vector<FootnoteReference> window_footnote_references(const parse::ParsedWindow& window,
                                                          std::string_view language = "zh-CN");

inline constexpr const char* kLinkHoverId = "link-hover";

struct LinkHoverArea {
  QRectF area;
  Qt::CursorShape cursor = Qt::PointingHandCursor;
};

// Registers one hover area ("link-hover", indexed in order) per non-empty link rectangle with
// the pointing-hand cursor; hover areas take no pointer events from the boxes beneath.
std::vector<LinkHoverArea> link_hitboxes(const markdown_render::RenderTree& tree,
                                         const std::vector<LinkTarget>& targets, float origin_x, float origin_y,
                                         const markdown_render::Rect& clip, framework::HitBoxList& boxes);

}  // namespace kova::paint
