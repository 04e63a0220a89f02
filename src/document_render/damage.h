// Where two render trees of one window paint differently: the rectangles (tree coordinates) of
// the nodes that changed, each where it stood and where it stands, widened by what painting
// draws beyond a node's box (glyph overhang, shadows). Nodes are compared in paint order; a node
// that moved counts as changed; a paragraph laid out again at its place, by the lines that paint
// differently; a scroll area (a code block, a wide table) that stayed and scrolled alike, by what
// changed inside it, cut to its clip; otherwise, and compared with its own tree (its content
// scrolls in place), all of it.
//
//   auto rects = markdown_render::changed_rects(painted, now);   // repaint these, not the window
#pragma once

#include <vector>

#include "document_render/render_tree.h"

namespace kova::markdown_render {

// What painting may draw beyond a node's box, on every side.
inline constexpr float kPaintOverhang = 12.0f;

// The node's box as painted (before the overhang).
Rect node_rect(const RenderNode& node);
// True when the two nodes paint the same pixels.
bool paints_same(const RenderNode& a, const RenderNode& b);
// The rectangles where `now` paints differently from `painted`, widened by kPaintOverhang.
std::vector<Rect> changed_rects(const RenderTree& painted, const RenderTree& now);

}  // namespace kova::markdown_render
