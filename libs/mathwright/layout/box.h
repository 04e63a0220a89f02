// Laid-out boxes of a formula and the primitives that build, copy and free them.
//
//   std::vector<MathBox> row;
//   row.push_back(glyph_box);
//   MathBox h = engine::hpack(std::move(row));      // widths summed, heights maxed
//   MathBox copy = engine::clone_box_tree(h);        // no recursion on depth
//
// A box owns its children; a glyph's fallback outline is shared between copies.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dim/dimension.h"
#include "parser/node.h"

namespace kova::mathwright {

enum class BoxKind : uint8_t { Empty, Rule, Glyph, HBox, VBox, Kern, Colored, Background, Overlay, Line, Frame };

// Atom class of a laid-out result; 255 is no class.
using MathClass = uint8_t;
inline constexpr MathClass kNoClass = 255;

struct MathBox {
  BoxKind kind = BoxKind::Empty;
  Dimension width, height, depth, italic, shift;

  // Glyph
  Dimension scale;
  std::shared_ptr<const std::string> outline;  // a fallback glyph's path, shared by copies
  char32_t ch = 0;
  uint16_t glyph = 0;
  // HBox, VBox, Overlay
  std::vector<MathBox> children;
  // Kern
  Dimension amount;
  // Colored, Background, Frame
  std::unique_ptr<MathBox> child;
  Rgb colour;
  bool has_colour = false;  // Frame: the colour is optional
  // Frame and Line
  Dimension thickness;
  // Line
  Dimension x1, y1, x2, y2;

  MathBox() = default;
  MathBox(MathBox&&) noexcept = default;
  MathBox& operator=(MathBox&& o) noexcept {
    if (this != &o) {
      drop_iterative();
      move_from(std::move(o));
    }
    return *this;
  }
  ~MathBox() { drop_iterative(); }

  bool is_list() const { return kind == BoxKind::HBox || kind == BoxKind::VBox || kind == BoxKind::Overlay; }
  bool has_single_child() const {
    return kind == BoxKind::Colored || kind == BoxKind::Background || kind == BoxKind::Frame;
  }
  bool owns_boxes() const { return (is_list() && !children.empty()) || (has_single_child() && child); }
  // Frees every descendant without recursion; afterwards this box owns no boxes.
  void drop_iterative();
  void take_children(std::vector<MathBox>& stack);
  // Every field but the children.
  MathBox shallow_copy() const;

 private:
  void move_from(MathBox&& o);
};

// "#1a2b3c": two lower-case hexadecimal digits per channel.
std::string rgb_hex(Rgb c);

struct LayoutResult {
  std::optional<MathBox> box;
  MathClass cls = kNoClass;
};

namespace engine {

MathBox empty_box();
MathBox hpack(std::vector<MathBox> children);
MathBox vpack(std::vector<MathBox> children);
MathBox clone_box_tree(const MathBox& box);
// The tree one box per line, children indented by two spaces:
//   hbox w=0.891 h=0.931 d=0.288
//     glyph U+1D465 #2187 scale=1 w=0.52 h=0.44 d=0.011 i=0.02
std::string debug_print(const MathBox& box);
// max(a, b) of the box model: b only when a compares less than b.
Dimension max_dim(Dimension a, Dimension b);

// Gaps between neighbouring rows: (B - depth(upper)) - height(lower), replaced
// by `replacement` when below `lower_limit`.
std::vector<Dimension> array_row_gaps(const std::vector<MathBox>& rows, Dimension baseline_distance,
                                      Dimension lower_limit, Dimension replacement);
// The same natural gap, raised to `min_gap` when below it.
std::vector<Dimension> substack_row_gaps(const std::vector<MathBox>& rows, Dimension baseline_distance,
                                         Dimension min_gap);

}  // namespace engine
}  // namespace kova::mathwright
