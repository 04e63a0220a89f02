/*
 * Writes a laid-out box tree as an SVG document. Box sizes are in em and are scaled to points,
 * then an explicit stack walks the tree and appends shapes to the body text. The ink bounds grow
 * during that walk, so the body must be finished before the header with its size and viewBox can
 * be written. Glyph outlines are drawn by HarfBuzz into a text pen and kept in a per-call cache
 * and in a process-wide one behind a lock. SVG's y axis points down while box heights and font
 * units point up, which is why vertical offsets are subtracted.
 */
#include "svg/svg.h"

#include <hb.h>

#include <cmath>
#include <mutex>

namespace kova::mathwright {
namespace svg {
namespace {

std::string num(Dimension d) { return dim::to_decimal_text(d); }

// The process-wide cache of the math font's outline texts; its lock is held
// only for one lookup or insertion, never while drawing.
struct SharedPaths {
  std::mutex lock;
  GlyphPathCache paths;
};

SharedPaths& shared_paths() {
  static SharedPaths* shared = new SharedPaths();  // lives until the process ends
  return *shared;
}

void append_point(std::string& s, float x, float y) {
  s += float_text(x);
  s += ' ';
  s += float_text(y);
  s += ' ';
}

hb_draw_funcs_t* pen_funcs() {
  // Built once on the first call and reused. Each callback casts the draw data back to SvgPathPen,
  // so the pointer handed to HarfBuzz must be one.
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(
        f, [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
          pen_move_to(*static_cast<SvgPathPen*>(data), x, y);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(
        f, [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
          pen_line_to(*static_cast<SvgPathPen*>(data), x, y);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(
        f, [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
          pen_quad_to(*static_cast<SvgPathPen*>(data), cx, cy, x, y);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(
        f, [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c0x, float c0y, float c1x, float c1y, float x,
              float y, void*) { pen_curve_to(*static_cast<SvgPathPen*>(data), c0x, c0y, c1x, c1y, x, y); },
        nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(
        f, [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) { pen_close(*static_cast<SvgPathPen*>(data)); },
        nullptr, nullptr);
    // Frozen because this one object serves later draws from any thread.
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

MathError missing(char32_t ch) { return MathError::from_font({FontError::Kind::MissingGlyph, ch}); }

}  // namespace

SvgOptions svg_options_default() { return SvgOptions{}; }

// Turns the float into an exact fraction of 128-bit integers, then reduces and formats it. For
// 0.75, frexp gives m = 0.75 and e = 0, so the mantissa is 12582912 and exp is -24; 12582912 /
// 2^24 reduces to 3/4.
std::string float_text(float v) {
  if (!std::isfinite(v)) return "NaN";
  // Negative zero compares equal too, so it is written without a minus sign.
  if (v == 0.0f) return "0.0";
  int e = 0;
  const float m = std::frexp(std::fabs(v), &e);  // |v| = m * 2^e, m in [0.5, 1)
  // The 24-bit mantissa and its exponent: |v| = M * 2^exp.
  const i128 mantissa = static_cast<i128>(std::ldexp(m, 24));
  const int exp = e - 24;
  i128 n = mantissa, d = 1;
  if (exp >= 0) {
    if (exp > 103) return "NaN";  // 2^23 <= M < 2^24: M * 2^exp reaches 2^127
    n = mantissa << exp;
  } else {
    // 2^126 is the largest power of two that the signed 128-bit denominator can hold.
    if (-exp > 126) return "NaN";
    d = static_cast<i128>(1) << (-exp);
  }
  if (v < 0) n = -n;
  const Dimension r = dim::reduce(n, d);
  return r.undefined ? "NaN" : dim::format_decimal(r.num, r.den, 24);
}

void pen_move_to(SvgPathPen& pen, float x, float y) {
  pen.text += "M ";
  append_point(pen.text, x, y);
}
void pen_line_to(SvgPathPen& pen, float x, float y) {
  pen.text += "L ";
  append_point(pen.text, x, y);
}
void pen_quad_to(SvgPathPen& pen, float cx, float cy, float x, float y) {
  pen.text += "Q ";
  append_point(pen.text, cx, cy);
  append_point(pen.text, x, y);
}
void pen_curve_to(SvgPathPen& pen, float c0x, float c0y, float c1x, float c1y, float x, float y) {
  pen.text += "C ";
  append_point(pen.text, c0x, c0y);
  append_point(pen.text, c1x, c1y);
  append_point(pen.text, x, y);
}
void pen_close(SvgPathPen& pen) { pen.text += "Z "; }

// Tries the box's own outline, the per-call cache, the shared cache and finally a fresh drawing.
// The two caches are keyed by glyph number alone.
Result<std::string, MathError> glyph_path(const MathBox& glyph, const MathFontFace& face, GlyphPathCache& cache) {
  if (glyph.outline) return *glyph.outline;
  const uint16_t key = glyph.glyph;
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  std::optional<std::string> text;
  SharedPaths& shared = shared_paths();
  {
    // The text is copied under the lock, since another thread may assign the same entry. Two
    // threads can miss together and both draw the glyph; each then stores its result.
    std::lock_guard<std::mutex> hold(shared.lock);
    if (auto it = shared.paths.find(key); it != shared.paths.end()) text = it->second;
  }
  if (!text) {
    // The number names no glyph in the font here, so the error carries U+FFFD instead of the box's
    // character.
    if (!face.font || key >= face.glyph_count) return missing(0xFFFD);
    SvgPathPen pen;
    hb_font_get_glyph_shape(face.font.get(), key, pen_funcs(), &pen);
    // The pen ends each command with a space, so the last one is cut: "M 0.0 0.0 Z " becomes "M
    // 0.0 0.0 Z".
    if (!pen.text.empty() && pen.text.back() == ' ') pen.text.pop_back();
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.paths[key] = pen.text;
    text = std::move(pen.text);
  }
  // An outline with no commands counts as a missing glyph. Its empty text is already in the shared
  // cache, so a repeat fails here without drawing again.
  if (text->empty()) return missing(glyph.ch);
  cache[key] = *text;
  return std::move(*text);
}

void InkBounds::cover(Dimension l, Dimension t, Dimension r, Dimension b) {
  // The first region replaces the default edges instead of being merged with them. Later ones only
  // widen it, and top is the smaller y.
  if (empty) {
    left = l, top = t, right = r, bottom = b;
    empty = false;
    return;
  }
  if (dim::less(l, left)) left = l;
  if (dim::less(t, top)) top = t;
  if (dim::less(right, r)) right = r;
  if (dim::less(bottom, b)) bottom = b;
}

// Walks the tree depth first without recursion. x0 and y0 give the root's left edge and baseline
// in points, and ink may be null when no bounds are wanted. After an error, out keeps the text
// written so far.
Result<Unit, MathError> write_body(const MathBox& root, const MathFontFace& face, const SvgOptions& options,
                                   Dimension glyph_unit, Dimension x0, Dimension y0, Rgb color, GlyphPathCache& cache,
                                   std::string& out, InkBounds* ink) {
  struct Entry {
    bool close_group;
    Rgb color;
    const MathBox* box;
    Dimension x, y;
  };
  const Dimension em = options.em_size_pt;
  auto pt = [&](Dimension v) { return dim::mul(v, em); };
  std::vector<Entry> stack{{false, color, &root, x0, y0}};
  while (!stack.empty()) {
    const Entry e = stack.back();
    stack.pop_back();
    if (e.close_group) {
      out += "</g>\n";
      continue;
    }
    const MathBox& b = *e.box;
    const Dimension w = pt(b.width), h = pt(b.height), d = pt(b.depth);
    // A positive shift raises the box, and the children inherit the shifted baseline.
    const Dimension y = dim::sub(e.y, pt(b.shift));
    // The baseline lies between height and depth. With em 12, height 0.5, depth 0.25 and y 20, top
    // is 14 and total is 9.
    const Dimension top = dim::sub(y, h), total = dim::add(h, d);
    switch (b.kind) {
      case BoxKind::Empty: case BoxKind::Kern: break;
      case BoxKind::Rule:
        // A rule without area draws nothing and leaves the ink as it was.
        if (w.is_zero() || total.is_zero()) break;
        out += "<rect x=\"" + num(e.x) + "\" y=\"" + num(top) + "\" width=\"" + num(w) + "\" height=\"" + num(total) +
               "\"/>\n";
        if (ink) ink->cover(e.x, top, dim::add(e.x, w), dim::add(top, total));
        break;
      case BoxKind::Glyph: {
        auto path = glyph_path(b, face, cache);
        if (!path) return path.error();
        // Points per font unit for this glyph: with scale 1, em 12 and 1000 units per em, g is
        // 0.012.
        const Dimension g = dim::mul(b.scale, glyph_unit);
        if (ink && !b.outline) {
          if (auto bounds = math_font::glyph_bounds(face, b.glyph)) {
            // Whole font units, rounded outwards.
            auto at = [&](float v, bool up) {
              return dim::mul(dim::from_integer(static_cast<int64_t>(up ? std::ceil(v) : std::floor(v))), g);
            };
            // Font y points up, so the upper bound at index 3 gives the top edge and index 1 the
            // bottom one.
            ink->cover(dim::add(e.x, at((*bounds)[0], false)), dim::sub(y, at((*bounds)[3], true)),
                       dim::add(e.x, at((*bounds)[2], true)), dim::sub(y, at((*bounds)[1], false)));
          }
        }
        // SVG applies the scale before the translation, and the negative y factor turns the upward
        // font outline the right way round.
        out += "<path d=\"" + path.value() + "\" transform=\"translate(" + num(e.x) + " " + num(y) + ") scale(" +
               num(g) + " " + num(dim::negate(g)) + ")\"/>\n";
        break;
      }
      case BoxKind::HBox: {
        std::vector<Entry> children;
        // Each child starts where the widths before it end, all on one baseline: widths 0.5 and 1
        // at em 12 put the second child 6 points after the first.
        Dimension cx = e.x;
        for (const MathBox& c : b.children) {
          children.push_back({false, e.color, &c, cx, y});
          cx = dim::add(cx, pt(c.width));
        }
        // Pushed in reverse, so the first child is popped and drawn first.
        for (size_t i = children.size(); i-- > 0;) stack.push_back(children[i]);
        break;
      }
      case BoxKind::VBox: {
        std::vector<Entry> children;
        // The first child sits on the box's own baseline. Each later one drops by the previous
        // depth plus its own height: 0.25 and 0.75 at em 12 move it 12 points down.
        Dimension cy = y;
        for (size_t i = 0; i < b.children.size(); ++i) {
          const MathBox& c = b.children[i];
          if (i > 0) cy = dim::add(dim::add(cy, pt(b.children[i - 1].depth)), pt(c.height));
          children.push_back({false, e.color, &c, e.x, cy});
        }
        for (size_t i = children.size(); i-- > 0;) stack.push_back(children[i]);
        break;
      }
      case BoxKind::Overlay:
        // The children share one origin and are drawn in list order, so later ones paint over
        // earlier ones.
        for (size_t i = b.children.size(); i-- > 0;) stack.push_back({false, e.color, &b.children[i], e.x, y});
        break;
      case BoxKind::Colored: {
        const std::string c = rgb_hex(b.colour);
        // Glyphs and rules are filled shapes; a stroke would thicken them.
        out += "<g fill=\"" + c + "\">\n";
        // The closing entry goes under the child, so the group ends only after the child's whole
        // subtree has been popped.
        stack.push_back({true, e.color, nullptr, {}, {}});
        // The colour also travels in the entry, because lines and frames write it as their stroke
        // and the group sets only a fill.
        if (b.child) stack.push_back({false, b.colour, b.child.get(), e.x, y});
        break;
      }
      case BoxKind::Background:
        // Written before the child is pushed, so the child's shapes land on top of it.
        out += "<rect x=\"" + num(e.x) + "\" y=\"" + num(top) + "\" width=\"" + num(w) + "\" height=\"" + num(total) +
               "\" fill=\"" + rgb_hex(b.colour) + "\"/>\n";
        if (ink) ink->cover(e.x, top, dim::add(e.x, w), dim::add(top, total));
        if (b.child) stack.push_back({false, e.color, b.child.get(), e.x, y});
        break;
      case BoxKind::Line:
        // The end points are measured from the box's left edge and baseline, with y upwards.
        out += "<line x1=\"" + num(dim::add(e.x, pt(b.x1))) + "\" y1=\"" + num(dim::sub(y, pt(b.y1))) + "\" x2=\"" +
               num(dim::add(e.x, pt(b.x2))) + "\" y2=\"" + num(dim::sub(y, pt(b.y2))) + "\" stroke=\"" +
               rgb_hex(e.color) + "\" stroke-width=\"" + num(pt(b.thickness)) + "\"/>\n";
        if (ink) {
          // Each end widened by half the stroke in both directions: a bound, not the exact outline.
          const Dimension hw = dim::div(pt(b.thickness), dim::from_integer(2));
          for (const auto& [px, py] : {std::pair{b.x1, b.y1}, std::pair{b.x2, b.y2}}) {
            const Dimension cx = dim::add(e.x, pt(px)), cy = dim::sub(y, pt(py));
            ink->cover(dim::sub(cx, hw), dim::sub(cy, hw), dim::add(cx, hw), dim::add(cy, hw));
          }
        }
        break;
      case BoxKind::Frame: {
        // SVG centres a stroke on its path, so the rectangle moves in by half the thickness and
        // shrinks by all of it. A width of 10 with thickness 2 gives x + 1 and width 8, and the
        // stroke's outer edge meets the box again.
        const Dimension t = pt(b.thickness), half = dim::div(t, dim::from_integer(2));
        const Dimension zero = dim::from_integer(0);
        Dimension fw = dim::sub(w, t), fh = dim::sub(total, t);
        // A box narrower than its stroke would give a negative size. It becomes zero, which skips
        // the frame but still draws the child.
        if (dim::less(fw, zero)) fw = zero;
        if (dim::less(fh, zero)) fh = zero;
        if (!fw.is_zero() && !fh.is_zero())
          out += "<rect x=\"" + num(dim::add(e.x, half)) + "\" y=\"" + num(dim::add(top, half)) + "\" width=\"" +
                 num(fw) + "\" height=\"" + num(fh) + "\" fill=\"none\" stroke=\"" +
                 rgb_hex(b.has_colour ? b.colour : e.color) + "\" stroke-width=\"" + num(t) + "\"/>\n";
        if (ink && !fw.is_zero() && !fh.is_zero()) ink->cover(e.x, top, dim::add(e.x, w), dim::add(top, total));
        if (b.child) stack.push_back({false, e.color, b.child.get(), e.x, y});
        break;
      }
    }
  }
  return Unit{};
}

}  // namespace svg

Result<std::string, MathError> write_formula_svg(const MathBox& root, const MathFontFace& face,
                                                 const SvgOptions& options) {
  const Dimension em = options.em_size_pt;
  const Dimension unit = dim::div(em, dim::from_integer(face.units_per_em));
  const Dimension w = dim::mul(root.width, em);
  const Dimension h = dim::mul(dim::add(root.height, root.depth), em);
  // The root's baseline lies one height below the top, which puts the box's top edge at y = 0.
  const Dimension y0 = dim::mul(root.height, em);
  svg::GlyphPathCache cache;
  std::string body;
  // The picture covers the box and every shape's ink; the box keeps its origin at 0 0.
  svg::InkBounds ink;
  // Starting from the box itself means the picture never gets smaller than the layout, even when
  // nothing is drawn.
  ink.cover(dim::from_integer(0), dim::from_integer(0), w, h);
  auto written =
      svg::write_body(root, face, options, unit, dim::from_integer(0), y0, options.color, cache, body, &ink);
  if (!written) return written.error();
  // Ink past the box enlarges the page: edges at -1 and 22 give width 23 with the viewBox starting
  // at -1.
  const std::string ws = dim::to_decimal_text(dim::sub(ink.right, ink.left)),
                    hs = dim::to_decimal_text(dim::sub(ink.bottom, ink.top));
  auto origin = [](Dimension v) { return v.is_zero() ? std::string("0") : dim::to_decimal_text(v); };
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + ws + "pt\" height=\"" + hs + "pt\" viewBox=\"" +
         origin(ink.left) + " " + origin(ink.top) + " " + ws + " " + hs + "\">\n";
  // Glyph paths and rules carry no fill of their own and take it from this group, unless a
  // coloured group inside overrides it.
  out += "<g fill=\"" + rgb_hex(options.color) + "\">\n";
  out += body;
  out += "</g>\n</svg>\n";
  return out;
}

}  // namespace kova::mathwright
