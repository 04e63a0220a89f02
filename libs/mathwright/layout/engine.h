// Node layout: one formula node into a box with its atom class, from the boxes
// of its children (already finished by the walk) and the font's rules.
//
//   auto r = engine::layout_node(ctx, node, kText);   // r->box, r->cls, or the error
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "layout/context.h"
#include "layout/glyph.h"
#include "layout/limits.h"
#include "layout/scripts.h"
#include "layout/wrap.h"

namespace kova::mathwright {

inline constexpr MathClass class_of(AtomClass c) { return static_cast<MathClass>(c); }
inline constexpr MathClass kOrd = 0, kOp = 1, kBin = 2, kRel = 3, kOpen = 4, kClose = 5, kPunct = 6, kInner = 7;

// The class of a node without laying it out.
MathClass math_class(const MathNode& node);

// One entry of the rows the walk hands to the align family's layout.
struct RowEntry {
  enum class Kind : uint8_t { Cells, HLine, Intertext };
  Kind kind = Kind::Cells;
  std::optional<MathBox> box;  // Intertext
};

namespace engine {

inline const Dimension kZero = dim::from_integer(0);
inline Dimension half(Dimension x) { return dim::div(x, dim::from_integer(2)); }

using BoxResult = Result<MathBox, MathError>;
using SlotResult = Result<LayoutResult, MathError>;

SlotResult layout_node(LayoutContext& ctx, const MathNode& node, MathStyle style);

// Upright glyphs of a text with 4 mu per space; class Ord.
SlotResult layout_text_run(const LayoutContext& ctx, std::string_view text, MathStyle style);
// One glyph id of the math font at a style's size (script alternate, italic).
BoxResult glyph_extents(const LayoutContext& ctx, char32_t ch, uint16_t glyph, MathStyle style);
// The font's vertical assembly of a glyph grown to reach the target (its
// extenders repeated at most 64 times), centred on the axis; nothing without one.
Result<std::optional<MathBox>, MathError> vertical_assembly(const LayoutContext& ctx, char32_t ch, uint16_t glyph,
                                                            Dimension target, MathStyle style);
// The smallest vertical size variant reaching the target, else the font's assembly, else the largest.
BoxResult stretch_glyph(const LayoutContext& ctx, char32_t ch, Dimension target, MathStyle style);
// The target size of a fence around content of height h and depth d.
Dimension delimiter_size(const LayoutContext& ctx, Dimension h, Dimension d, Dimension axis);
BoxResult sized_delimiter(const LayoutContext& ctx, const Delimiter& delimiter, Dimension size, MathStyle style);
// The character of a delimiter command name ("langle" ...), or nothing.
std::optional<char32_t> delimiter_char(std::string_view name);
SlotResult layout_big_operator(LayoutContext& ctx, char32_t ch, bool has_lower, bool has_upper, MathStyle style,
                               bool limits);

// Boxes side by side, their shifts counted into the height and depth.
MathBox layout_delimited_pair(std::vector<MathBox> boxes);
MathBox frame_box(Dimension thickness, std::optional<Rgb> colour, MathBox child);
MathBox background_box(Rgb colour, MathBox child);
// `child` inside a box of `kind` carrying `colour`, with the child's metrics.
MathBox colour_wrapper(BoxKind kind, Rgb colour, MathBox child);
MathBox pad_box(MathBox child, Dimension pad);
MathBox kern_before(MathBox box, Dimension amount);
// 0 left, 1 centre, 2 right, 3 none.
MathBox align_cell(MathBox cell, Dimension width, uint8_t alignment);
std::vector<MathBox> stack_rows_centered(std::vector<MathBox> rows, Dimension width);
MathBox rule_box(Dimension width, Dimension height, Dimension depth);

// Rows of the align family: pairs of right- and left-aligned columns.
SlotResult layout_environment_rows(const LayoutContext& ctx, std::vector<std::vector<MathBox>> rows,
                                   std::vector<std::optional<MathBox>> tags, std::vector<RowEntry> entries,
                                   size_t columns, MathStyle style, bool numbering);
MathBox join_optional_box(const LayoutContext& ctx, MathBox row, std::optional<MathBox> tag, MathStyle style);

}  // namespace engine
}  // namespace kova::mathwright

namespace kova::mathwright::engine {

MathBox array_strut(Dimension distance);
enum class RowBuilder : uint8_t { Pairs, Centered, Left };
// One row box per input row: a strut, then the cells aligned in their columns.
void array_rows(RowBuilder builder, std::vector<std::vector<MathBox>> rows, size_t columns,
                const std::vector<Dimension>& widths, Dimension gap, Dimension distance, std::vector<MathBox>& out);
// Rows top to bottom with the given gaps, the middle of the stack on the axis.
MathBox layout_substack(const LayoutContext& ctx, std::vector<MathBox> rows, const std::vector<Dimension>& gaps,
                        MathStyle style);
BoxResult wrap_matrix_delimiters(const LayoutContext& ctx, MathBox body, std::optional<char32_t> left,
                                 std::optional<char32_t> right, MathStyle style);
// The box of an environment node from its finished children.
SlotResult layout_array(LayoutContext& ctx, const node::Matrix& m, MathStyle style);

}  // namespace kova::mathwright::engine

namespace kova::mathwright::engine {

// The one math-font glyph in a box (kerns and empties of lists passed over), or nothing.
std::optional<uint16_t> box_glyph_lookup(const MathBox& box);
// The first glyph met depth-first, or nothing when there is none or it is a fallback glyph.
std::optional<uint16_t> accent_base_glyph(const MathBox& box);
std::optional<Dimension> wide_accent_size(const MathBox& base, AccentKind kind);
// The middle of a glyph box's ink from its left edge in em; half its width when it has no outline bounds.
Dimension ink_centre(const LayoutContext& ctx, const MathBox& glyph);
Dimension stretchable_accent_offset(const LayoutContext& ctx, const MathBox& base, const MathBox& accent,
                                    MathStyle style);
Dimension accent_offset(const LayoutContext& ctx, const MathBox& base, const MathBox& accent, AccentKind kind,
                        MathStyle style);
Dimension stretchable_accent_raise(const LayoutContext& ctx, const MathBox& base, MathStyle style);
Dimension accent_raise(const LayoutContext& ctx, const MathBox& base, AccentKind kind, MathStyle style);
MathBox under_accent(const LayoutContext& ctx, MathBox base, MathBox accent, MathStyle style);
MathBox layout_accent_parts(MathBox base, MathBox accent, Dimension offset, Dimension raise);
std::vector<MathBox> cancel_strokes(const LayoutContext& ctx, const MathBox& box, AccentKind kind, MathStyle style);
// The parts of a horizontal assembly with every extender repeated the least
// number of times (at most 64) that reaches the target; overlaps[i] lies
// between parts i and i + 1. `per_unit` turns font units into em.
struct AssemblyPlan {
  int repeats = 0;
  std::vector<GlyphPart> parts;
  std::vector<Dimension> overlaps;
  Dimension width;
};
AssemblyPlan plan_assembly(const std::vector<GlyphPart>& parts, Dimension per_unit, Dimension target);
// The same for a vertical assembly, the joints' overlaps between the font's least
// overlap and the shorter connector, spread evenly so the whole reaches the target
// exactly when the repeats allow.
AssemblyPlan plan_vertical_assembly(const std::vector<GlyphPart>& parts, uint16_t min_overlap, Dimension per_unit,
                                    Dimension target);
// A math-font glyph grown sideways: a variant, else an assembly of its parts.
BoxResult stretch_horizontal(const LayoutContext& ctx, MathBox box, Dimension target, MathStyle style);
inline BoxResult layout_overunder(const LayoutContext& ctx, MathBox box, Dimension target, MathStyle style) {
  return stretch_horizontal(ctx, std::move(box), target, style);
}
BoxResult wide_accent_glyph(const LayoutContext& ctx, MathBox accent, Dimension target, AccentKind kind,
                            MathStyle style);

}  // namespace kova::mathwright::engine
