/*
 * Frees, copies, packs and prints trees of boxes with explicit work lists instead of recursion, so
 * deep nesting uses heap rather than call stack. Destruction and move assignment both go through
 * drop_iterative, which empties a tree by having each box hand its children to a shared stack. The
 * packing functions measure their children and then take ownership of them. Cloning builds each
 * copy without children first and fills these in from its work list.
 */
#include "layout/box.h"

#include <cstdio>

namespace kova::mathwright {

// Move assignment frees this box's old descendants before calling this. A new field of MathBox has
// to be added here and in shallow_copy, or it is silently lost. The source keeps its kind but no
// longer holds any boxes.
void MathBox::move_from(MathBox&& o) {
  kind = o.kind;
  width = std::move(o.width), height = std::move(o.height), depth = std::move(o.depth);
  italic = std::move(o.italic), shift = std::move(o.shift);
  scale = std::move(o.scale);
  outline = std::move(o.outline);
  ch = o.ch;
  glyph = o.glyph;
  children = std::move(o.children);
  amount = std::move(o.amount);
  child = std::move(o.child);
  colour = o.colour;
  has_colour = o.has_colour;
  thickness = std::move(o.thickness);
  x1 = std::move(o.x1), y1 = std::move(o.y1), x2 = std::move(o.x2), y2 = std::move(o.y2);
}

void MathBox::take_children(std::vector<MathBox>& stack) {
  if (is_list()) {
    // Only children that own boxes go on the stack; leaves are freed in place,
    // so a long flat list is never held twice.
    for (auto& c : children)
      if (c.owns_boxes()) stack.push_back(std::move(c));
    children.clear();
    children.shrink_to_fit();
  } else if (has_single_child() && child) {
    // An empty box takes the child's place, so freeing the wrapper afterwards does not descend
    // into the old subtree.
    stack.push_back(std::move(*child));
    *child = MathBox{};
  }
}

void MathBox::drop_iterative() {
  // Leaves return at once; this runs for each destroyed box, so the common case stays cheap.
  if (!owns_boxes()) return;
  std::vector<MathBox> stack;
  take_children(stack);
  while (!stack.empty()) {
    MathBox b = std::move(stack.back());
    stack.pop_back();
    // Must happen before b goes out of scope: its destructor then finds no deep subtree left to
    // walk.
    b.take_children(stack);
  }
}

// A list or wrapper copied this way keeps its kind but has no children until clone_box_tree adds
// them. The outline is shared, not duplicated.
MathBox MathBox::shallow_copy() const {
  MathBox b;
  b.kind = kind;
  b.width = width, b.height = height, b.depth = depth, b.italic = italic, b.shift = shift;
  b.scale = scale;
  b.outline = outline;
  b.ch = ch;
  b.glyph = glyph;
  b.amount = amount;
  b.colour = colour;
  b.has_colour = has_colour;
  b.thickness = thickness;
  b.x1 = x1, b.y1 = y1, b.x2 = x2, b.y2 = y2;
  return b;
}

std::string rgb_hex(Rgb c) {
  static const char* digits = "0123456789abcdef";
  std::string s = "#";
  // High digit first: 26 gives 1 and then 10, written "1a".
  for (uint8_t v : {c.r, c.g, c.b}) s += digits[v >> 4], s += digits[v & 15];
  return s;
}

namespace engine {

Dimension max_dim(Dimension a, Dimension b) { return dim::less(a, b) ? b : a; }

namespace {

const char* kind_name(BoxKind k) {
  // Indexed by the value of BoxKind, so the names must follow the order of that enum.
  static const char* names[] = {"empty", "rule", "glyph", "hbox", "vbox", "kern", "colored", "background",
                                "overlay", "line", "frame"};
  return names[static_cast<int>(k)];
}

std::string box_line(const MathBox& b) {
  auto t = [](Dimension d) { return dim::to_decimal_text(d); };
  std::string s = kind_name(b.kind);
  switch (b.kind) {
    case BoxKind::Glyph: {
      // Room enough for any 32-bit value: three characters, up to eight digits and the terminator
      // make 12.
      char cp[16];
      std::snprintf(cp, sizeof cp, " U+%04X", static_cast<unsigned>(b.ch));
      s += cp;
      s += b.outline ? " outline" : " #" + std::to_string(b.glyph);
      s += " scale=" + t(b.scale);
      break;
    }
    // A kern prints its amount alone, without the size fields added after the switch.
    case BoxKind::Kern: return s + " " + t(b.amount);
    case BoxKind::Colored: case BoxKind::Background: s += " " + rgb_hex(b.colour); break;
    case BoxKind::Frame:
      s += " t=" + t(b.thickness);
      if (b.has_colour) s += " " + rgb_hex(b.colour);
      break;
    case BoxKind::Line:
      s += " (" + t(b.x1) + "," + t(b.y1) + ")-(" + t(b.x2) + "," + t(b.y2) + ") t=" + t(b.thickness);
      break;
    default: break;
  }
  s += " w=" + t(b.width) + " h=" + t(b.height) + " d=" + t(b.depth);
  if (!b.italic.is_zero()) s += " i=" + t(b.italic);
  if (!b.shift.is_zero()) s += " s=" + t(b.shift);
  return s;
}

}  // namespace

std::string debug_print(const MathBox& root) {
  std::string out;
  std::vector<std::pair<const MathBox*, size_t>> todo{{&root, 0}};
  while (!todo.empty()) {
    auto [b, depth] = todo.back();
    todo.pop_back();
    out.append(2 * depth, ' ');
    out += box_line(*b);
    out += '\n';
    if (b->is_list()) {
      // Reverse order on the stack makes the children print first to last, each subtree finished
      // before its next sibling.
      for (size_t i = b->children.size(); i-- > 0;) todo.emplace_back(&b->children[i], depth + 1);
    } else if (b->has_single_child() && b->child) {
      todo.emplace_back(b->child.get(), depth + 1);
    }
  }
  return out;
}

MathBox empty_box() { return MathBox{}; }

MathBox hpack(std::vector<MathBox> children) {
  MathBox b;
  b.kind = BoxKind::HBox;
  // Summed apart from the box: a long row's width may only fit the heap form.
  Dimension width, height, depth;
  // Only the children's own sizes count; a child's shift does not enlarge the row.
  for (auto& c : children) {
    width = dim::add(width, c.width);
    height = max_dim(height, c.height);
    depth = max_dim(depth, c.depth);
  }
  b.width = width, b.height = height, b.depth = depth;
  b.children = std::move(children);
  return b;
}

// The column's baseline is that of its first child, and everything below adds to the depth.
// Heights 0.7 and 0.6 with depths 0.2 and 0.1 give height 0.7 and depth 0.2 + 0.6 + 0.1 = 0.9.
MathBox vpack(std::vector<MathBox> children) {
  if (children.empty()) return empty_box();
  MathBox b;
  b.kind = BoxKind::VBox;
  b.height = children[0].height;
  Dimension width, depth = children[0].depth;
  for (size_t i = 1; i < children.size(); ++i) {
    width = max_dim(width, children[i].width);
    depth = dim::add(dim::add(depth, children[i].height), children[i].depth);
  }
  b.width = max_dim(width, children[0].width);
  b.depth = depth;
  b.children = std::move(children);
  return b;
}

MathBox clone_box_tree(const MathBox& root) {
  MathBox out;
  // Top-down: each copy gets placeholders for its children, filled from the work stack.
  std::vector<std::pair<const MathBox*, MathBox*>> work{{&root, &out}};
  while (!work.empty()) {
    auto [src, dst] = work.back();
    work.pop_back();
    *dst = src->shallow_copy();
    if (src->is_list()) {
      // Sized once, before any addresses are taken: the work list holds pointers into this vector,
      // and a later resize would leave them dangling.
      dst->children.resize(src->children.size());
      for (size_t i = src->children.size(); i-- > 0;) work.emplace_back(&src->children[i], &dst->children[i]);
    } else if (src->has_single_child() && src->child) {
      dst->child = std::make_unique<MathBox>();
      work.emplace_back(src->child.get(), dst->child.get());
    }
  }
  return out;
}

namespace {

template <class Choose>
std::vector<Dimension> row_gaps(const std::vector<MathBox>& rows, Dimension baseline_distance, Choose choose) {
  std::vector<Dimension> gaps;
  if (rows.size() < 2) return gaps;
  gaps.reserve(rows.size() - 1);
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    Dimension g = dim::sub(dim::sub(baseline_distance, rows[i].depth), rows[i + 1].height);
    gaps.push_back(choose(g));
  }
  return gaps;
}

}  // namespace

std::vector<Dimension> array_row_gaps(const std::vector<MathBox>& rows, Dimension baseline_distance,
                                      Dimension lower_limit, Dimension replacement) {
  // The limit and the replacement are separate: with 0 and 0.1, a gap of -0.05 becomes 0.1 while
  // 0.05 stays as it is.
  return row_gaps(rows, baseline_distance, [&](Dimension g) { return dim::less(g, lower_limit) ? replacement : g; });
}

std::vector<Dimension> substack_row_gaps(const std::vector<MathBox>& rows, Dimension baseline_distance,
                                         Dimension min_gap) {
  // Here the limit is also the replacement, so with 0.1 a gap of 0.05 does become 0.1.
  return row_gaps(rows, baseline_distance, [&](Dimension g) { return dim::less(g, min_gap) ? min_gap : g; });
}

}  // namespace engine
}  // namespace kova::mathwright
