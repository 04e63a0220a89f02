/*
 * Builds larger boxes out of finished ones, taking them by value and moving them into the result.
 * Rows get their width by summing the children, with kerns standing in for space, while the frame
 * and colour wrappers hold a single child and keep its size. The child's metrics are read before
 * it is moved, and that order has to stay.
 */
#include "layout/wrap.h"

#include "layout/engine.h"

namespace kova::mathwright::engine {

// Stored as both amount and width, so the code that sums widths needs no special case for kerns.
MathBox kern_box(Dimension amount) {
  MathBox k;
  k.kind = BoxKind::Kern;
  k.amount = amount;
  k.width = amount;
  return k;
}

MathBox center_box(MathBox box, Dimension target) {
  if (box.width == target && !target.undefined) return box;
  // Target 10 and box 6 give a kern of 2 on each side; a box of 14 gives -2 on each side, and the
  // widths again sum to 10.
  const Dimension half = dim::div(dim::sub(target, box.width), dim::from_integer(2));
  MathBox out;
  out.kind = BoxKind::HBox;
  out.height = box.height;
  out.depth = box.depth;
  out.children.push_back(kern_box(half));
  out.children.push_back(std::move(box));
  out.children.push_back(kern_box(half));
  for (const MathBox& child : out.children) out.width = dim::add(out.width, child.width);
  return out;
}

}  // namespace kova::mathwright::engine

namespace kova::mathwright::engine {
namespace {

// An HBox of the given children with the width summed and the height and depth given.
MathBox row_of(std::vector<MathBox> children, Dimension height, Dimension depth) {
  MathBox out;
  out.kind = BoxKind::HBox;
  out.height = height;
  out.depth = depth;
  out.children = std::move(children);
  for (const MathBox& child : out.children) out.width = dim::add(out.width, child.width);
  return out;
}

}  // namespace

MathBox rule_box(Dimension width, Dimension height, Dimension depth) {
  MathBox r;
  r.kind = BoxKind::Rule;
  r.width = width;
  r.height = height;
  r.depth = depth;
  return r;
}

MathBox layout_delimited_pair(std::vector<MathBox> boxes) {
  const Dimension zero = dim::from_integer(0);
  Dimension height = zero, depth = zero;
  for (const MathBox& b : boxes) {
    // A positive shift raises the box: height 5, depth 2 and shift 1 count as 6 above and 1 below.
    height = max_dim(height, dim::add(b.height, b.shift));
    depth = max_dim(depth, dim::sub(b.depth, b.shift));
  }
  return row_of(std::move(boxes), height, depth);
}

MathBox frame_box(Dimension thickness, std::optional<Rgb> colour, MathBox child) {
  MathBox f;
  f.kind = BoxKind::Frame;
  f.thickness = thickness;
  f.has_colour = colour.has_value();
  if (colour) f.colour = *colour;
  f.width = child.width;
  f.height = child.height;
  f.depth = child.depth;
  f.child = std::make_unique<MathBox>(std::move(child));
  return f;
}

MathBox colour_wrapper(BoxKind kind, Rgb colour, MathBox child) {
  // Copied before the move below, so the wrapper starts from the child's own fields.
  MathBox b = child.shallow_copy();
  b.kind = kind;
  b.colour = colour;
  b.has_colour = true;
  b.child = std::make_unique<MathBox>(std::move(child));
  return b;
}

MathBox background_box(Rgb colour, MathBox child) { return colour_wrapper(BoxKind::Background, colour, std::move(child)); }

MathBox pad_box(MathBox child, Dimension pad) {
  const Dimension width = dim::add(child.width, dim::mul(pad, dim::from_integer(2)));
  const Dimension height = dim::add(child.height, pad), depth = dim::add(child.depth, pad);
  std::vector<MathBox> parts;
  parts.push_back(kern_box(pad));
  parts.push_back(std::move(child));
  parts.push_back(kern_box(pad));
  MathBox out = row_of(std::move(parts), height, depth);
  out.width = width;
  return out;
}

MathBox kern_before(MathBox box, Dimension amount) {
  // Skipping a zero kern avoids an extra HBox level.
  if (amount.is_zero()) return box;
  const Dimension h = box.height, d = box.depth;
  std::vector<MathBox> parts;
  parts.push_back(kern_box(amount));
  parts.push_back(std::move(box));
  return row_of(std::move(parts), h, d);
}

MathBox align_cell(MathBox cell, Dimension width, uint8_t alignment) {
  // Alignment 3 ignores the width altogether; 1 centres, 0 puts the slack after the cell and other
  // values put it before.
  if (alignment == 3 || (cell.width == width && !width.undefined)) return cell;
  if (alignment == 1) return center_box(std::move(cell), width);
  const Dimension slack = dim::sub(width, cell.width);
  const Dimension h = cell.height, d = cell.depth;
  std::vector<MathBox> parts;
  if (alignment == 0) {
    parts.push_back(std::move(cell));
    parts.push_back(kern_box(slack));
  } else {
    parts.push_back(kern_box(slack));
    parts.push_back(std::move(cell));
  }
  return row_of(std::move(parts), h, d);
}

std::vector<MathBox> stack_rows_centered(std::vector<MathBox> rows, Dimension width) {
  for (MathBox& r : rows) r = center_box(std::move(r), width);
  return rows;
}

}  // namespace kova::mathwright::engine
