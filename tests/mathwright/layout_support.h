// Helpers shared by the layout tests: the embedded font, a context over it,
// and formulas laid out from source.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "mathwright/dim/constants.h"
#include "mathwright/layout/engine.h"
#include "mathwright/layout/walk.h"
#include "mathwright/parser/parse.h"

namespace kova::mathwright::test {

inline const MathFontFace& face() { return math_font_face().value(); }
inline const MathConstants& font_constants() {
  static const MathConstants c = *dim::math_constants(face());
  return c;
}
inline Dimension d(std::string_view text) { return dim::parse_decimal(text); }
inline std::string t(Dimension x) { return dim::to_decimal_text(x); }
inline Dimension q(int64_t n, int64_t den = 1) { return dim::normalise(n, den); }

struct Context {
  LayoutContext ctx{face(), font_constants()};
};

inline MathNode tree(std::string_view source) {
  auto r = parse_formula(source);
  EXPECT_TRUE(r.ok()) << source << ": " << (r.ok() ? "" : r.error().display());
  return r.ok() ? std::move(r.value()) : MathNode{};
}

inline Result<MathBox, MathError> lay(std::string_view source, MathStyle style = kDisplay,
                                      std::shared_ptr<GlyphFallback> fallback = nullptr) {
  MathNode n = tree(source);
  return layout_formula(n, face(), style, LayoutOptions{}, std::move(fallback));
}

inline std::string error_of(std::string_view source, MathStyle style = kDisplay) {
  auto r = lay(source, style);
  return r.ok() ? "ok" : r.error().to_text();
}

// Boxes of a list or single-child box, skipping nothing.
inline const MathBox& child(const MathBox& b, size_t i) {
  if (b.has_single_child()) return *b.child;
  return b.children.at(i);
}

// The first glyph box of a character, depth first; nullptr when none.
inline const MathBox* find_glyph(const MathBox& root, char32_t ch) {
  std::vector<const MathBox*> todo{&root};
  while (!todo.empty()) {
    const MathBox* b = todo.back();
    todo.pop_back();
    if (b->kind == BoxKind::Glyph && b->ch == ch) return b;
    if (b->has_single_child() && b->child) todo.push_back(b->child.get());
    for (size_t i = b->children.size(); i-- > 0;) todo.push_back(&b->children[i]);
  }
  return nullptr;
}

inline double em(Dimension x) { return static_cast<double>(x.num) / static_cast<double>(x.den); }

// The left edge of the first glyph box of a character, in em from the root's left edge.
inline std::optional<double> glyph_x(const MathBox& root, char32_t ch) {
  std::vector<std::pair<const MathBox*, double>> todo{{&root, 0.0}};
  while (!todo.empty()) {
    auto [b, x] = todo.back();
    todo.pop_back();
    if (b->kind == BoxKind::Glyph && b->ch == ch) return x;
    if (b->has_single_child() && b->child) todo.push_back({b->child.get(), x});
    std::vector<std::pair<const MathBox*, double>> kids;
    double cx = x;
    for (const MathBox& c : b->children) {
      kids.push_back({&c, cx});
      if (b->kind == BoxKind::HBox) cx += em(c.width);
    }
    for (size_t i = kids.size(); i-- > 0;) todo.push_back(kids[i]);
  }
  return std::nullopt;
}

// The middle of a glyph's outline from its left edge, in em.
inline double glyph_ink_middle(const MathBox& g) {
  auto b = math_font::glyph_bounds(face(), g.glyph);
  return b ? ((*b)[0] + (*b)[2]) / 2 / face().units_per_em * em(g.scale) : em(g.width) / 2;
}

// The ink of every math-font glyph of a box tree by character, in em, y up from the root's baseline.
struct InkSpan {
  double left = 1e9, right = -1e9, bottom = 1e9, top = -1e9;
  double height() const { return top - bottom; }
  double width() const { return right - left; }
};
inline std::map<char32_t, InkSpan> ink_by_char(const MathBox& root) {
  std::map<char32_t, InkSpan> out;
  struct At {
    const MathBox* b;
    double x, y;
  };
  std::vector<At> todo{{&root, 0.0, 0.0}};
  while (!todo.empty()) {
    At a = todo.back();
    todo.pop_back();
    const MathBox& b = *a.b;
    const double y = a.y + em(b.shift);
    if (b.kind == BoxKind::Glyph && !b.outline) {
      if (auto bounds = math_font::glyph_bounds(face(), b.glyph)) {
        const double k = em(b.scale) / face().units_per_em;
        InkSpan& s = out[b.ch];
        s.left = std::min(s.left, a.x + (*bounds)[0] * k), s.right = std::max(s.right, a.x + (*bounds)[2] * k);
        s.bottom = std::min(s.bottom, y + (*bounds)[1] * k), s.top = std::max(s.top, y + (*bounds)[3] * k);
      }
    }
    if (b.has_single_child() && b.child) todo.push_back({b.child.get(), a.x, y});
    double cx = a.x, cy = y;
    for (size_t i = 0; i < b.children.size(); ++i) {
      const MathBox& c = b.children[i];
      if (b.kind == BoxKind::VBox && i > 0) cy -= em(b.children[i - 1].depth) + em(c.height);
      todo.push_back({&c, cx, cy});
      if (b.kind == BoxKind::HBox) cx += em(c.width);
    }
  }
  return out;
}

inline MathBox sized(std::string_view w, std::string_view h, std::string_view dp, BoxKind kind = BoxKind::HBox) {
  MathBox b;
  b.kind = kind;
  b.width = d(w);
  b.height = d(h);
  b.depth = d(dp);
  return b;
}

}  // namespace kova::mathwright::test
