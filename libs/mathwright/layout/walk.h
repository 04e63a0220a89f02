// The layout walk: visits a formula tree without recursion, lays every child out
// before its parent, and hands the finished children to node layout.
//
//   auto box = layout_formula(tree, face, kText, LayoutOptions{}, nullptr);
//   // or the first error: "unsupported: tree nests deeper than 32 levels", ...
//
// Node layout receives the finished children through the context:
//
//   auto sup = engine_walk::take_child_box(ctx);   // next finished child, or the error
#pragma once

#include <optional>
#include <vector>

#include "layout/context.h"
#include "parser/node.h"

namespace kova::mathwright::style {

// Style transitions of TeX: the cramped form, and the styles of scripts.
inline MathStyle cramped(MathStyle s) { return static_cast<MathStyle>(s | 1); }
inline MathStyle script(MathStyle s) {
  return static_cast<MathStyle>((s < kScript ? kScript : kScriptScript) | (s & 1));
}
inline MathStyle crampedscript(MathStyle s) { return cramped(script(s)); }
// The style whose constants a fraction uses, set in style s.
inline MathStyle fraction(FracStyle f, MathStyle s) {
  return f == FracStyle::dfrac || f == FracStyle::cfrac ? kDisplay : f == FracStyle::tfrac ? kText : s;
}

}  // namespace kova::mathwright::style

namespace kova::mathwright {

struct LayoutOptions {
  Dimension em_size_pt = dim::from_integer(12);
};

// A node to lay out: one of the tree's own, one the walk built (by arena index),
// or a copy of a result already finished `back` places from the top of the
// result stack (material that appears twice is laid out once). A right-hand
// `aligned` cell stands for three results: the cell, a copy of it, and the cell
// after an empty group; its items are laid out once and serve both rows.
struct WalkTask {
  enum class Source : uint8_t { Tree, Arena, CopyOfResult, AlignedPair };
  Source source = Source::Tree;
  const MathNode* node = nullptr;
  size_t index = 0;  // Arena: the arena index; CopyOfResult: how far back
  MathStyle style = kDisplay;
};

inline constexpr uint64_t kMaxLayoutDepth = 32;
// Node layouts per formula; past it the formula is refused as too complex.
inline constexpr uint64_t kMaxNodeLayouts = 1'000'000;
// The largest picture a formula may make, in em on either side.
inline constexpr int64_t kMaxPictureEm = 1000;

// The root box of the formula, or the first error.
Result<MathBox, MathError> layout_formula(const MathNode& root, const MathFontFace& face, MathStyle style,
                                          const LayoutOptions& options, std::shared_ptr<GlyphFallback> fallback);

}  // namespace kova::mathwright

namespace kova::mathwright::engine_walk {

// The next finished child; its slot is left holding an empty box of no class.
Result<LayoutResult, MathError> take_child(LayoutContext& ctx);
Result<MathBox, MathError> take_child_box(LayoutContext& ctx);
// The finished child `ahead` places after the next one, left in its slot; null
// when there is none.
const LayoutResult* peek_child(const LayoutContext& ctx, size_t ahead);
// The next finished child when `present`, else nothing and no slot is taken.
Result<std::optional<MathBox>, MathError> take_optional_child_box(LayoutContext& ctx, bool present);
// One step over a run of `remaining` child nodes: the next finished box, or
// nothing when the run is done or an error was stored in `error`.
std::optional<MathBox> next_child_box(LayoutContext& ctx, size_t& remaining, std::optional<MathError>& error);

// Stores a node built during the walk; its index stays valid until the walk ends.
size_t push_pending_result(LayoutContext& ctx, MathNode node);
// A node of the arena by index; nullptr past the end.
const MathNode* arena_node(LayoutContext& ctx, size_t index);

// One task in display style: the single node itself, else a row of copies.
void push_list_tasks(LayoutContext& ctx, const NodeList& nodes, std::vector<WalkTask>& tasks);
// An empty row followed by copies of the node's items (or of the node), so the
// first item is spaced as if an ordinary atom stood before it.
MathNode clone_node_list(const MathNode& node);
void push_script_tasks(MathStyle s, const MathNode* base, const MathNode* sub, const MathNode* sup,
                       std::vector<WalkTask>& tasks);
// Limits of sums and products (`display_upper` set) and the like: upper, then lower.
void push_fraction_tasks(MathStyle s, bool display_upper, const MathNode* lower, const MathNode* upper,
                         std::vector<WalkTask>& tasks);
// The math items of a text node, at any group depth, in reading order.
void push_row_tasks(const TextRun& run, MathStyle s, std::vector<WalkTask>& tasks);

// The child tasks of one node in the order and styles node layout takes them.
void child_tasks(LayoutContext& ctx, const MathNode& node, MathStyle s, std::vector<WalkTask>& tasks);
// Whether the walk lays the environment out row by row itself.
bool walk_lays_out_rows(const node::Matrix& m);

Result<MathBox, MathError> walk(const MathNode& root, const MathFontFace& face, MathStyle style,
                                EquationNumbers numbering, uint64_t max_depth, const LayoutOptions& options,
                                std::shared_ptr<GlyphFallback> fallback, uint64_t max_node_layouts = kMaxNodeLayouts);

}  // namespace kova::mathwright::engine_walk
