// One node into a box and its class, from its children's finished boxes.
#include "layout/engine.h"
#include "layout/walk.h"
#include "parser/parse.h"
#include "symbols/symbols.h"
#include "text.h"

namespace kova::mathwright {
namespace {
}  // namespace

// Finds the class from the source tree alone, without any box. Wrappers and scripted nodes pass
// the question on to their body or base, and the loop follows that chain without recursion, so
// deep nesting costs no call stack.
MathClass math_class(const MathNode& start) {
  const MathNode* n = &start;
  for (;;) {
    const MathNode* next = nullptr;
    switch (n->kind()) {
      case NodeKind::Atom: return class_of(n->as<node::Atom>().cls);
      case NodeKind::Big: return class_of(n->as<node::Big>().cls);
      case NodeKind::Frac: case NodeKind::Sqrt: case NodeKind::Delim: case NodeKind::Matrix: case NodeKind::Substack:
        return kInner;
      case NodeKind::Sum: case NodeKind::Integral: case NodeKind::Prod: case NodeKind::Lim: case NodeKind::Op:
        return kOp;
      case NodeKind::Ref: case NodeKind::Text: return kOrd;
      case NodeKind::Label: case NodeKind::NoNumber: case NodeKind::Hline: case NodeKind::Space: case NodeKind::Strut:
        return kNoClass;
      case NodeKind::Symbol: return class_of(symbols::command_class(n->as<node::Symbol>().name));
      case NodeKind::Row: {
        const auto& c = n->as<node::Row>().children;
        // A group with one child is transparent and takes that child's class; an empty group or
        // one with several children counts as an ordinary atom.
        if (c.size() != 1) return kOrd;
        next = &c[0];
        break;
      }
      case NodeKind::Sup: next = n->as<node::Sup>().base.get(); break;
      case NodeKind::Sub: next = n->as<node::Sub>().base.get(); break;
      case NodeKind::SubSup: next = n->as<node::SubSup>().base.get(); break;
      case NodeKind::OverUnder: next = n->as<node::OverUnder>().base.get(); break;
      case NodeKind::Accent: next = n->as<node::Accent>().body.get(); break;
      case NodeKind::Tag: next = n->as<node::Tag>().body.get(); break;
      case NodeKind::Intertext: next = n->as<node::Intertext>().body.get(); break;
      case NodeKind::CancelTo: next = n->as<node::CancelTo>().body.get(); break;
      case NodeKind::Color: next = n->as<node::Color>().body.get(); break;
      case NodeKind::TextColor: next = n->as<node::TextColor>().body.get(); break;
      case NodeKind::ColorBox: next = n->as<node::ColorBox>().body.get(); break;
      case NodeKind::FColorBox: next = n->as<node::FColorBox>().body.get(); break;
      case NodeKind::Phantom: next = n->as<node::Phantom>().body.get(); break;
    }
    // A wrapper or script whose body pointer is null ends the walk as an ordinary atom.
    if (!next) return kOrd;
    n = next;
  }
}

namespace engine {
namespace {

using engine_walk::take_child;
using engine_walk::take_child_box;

// Takes the next finished child's box into a new local, or returns its error from the enclosing
// function. It expands to several statements, so it needs braces under an if, and a name can be
// used once per scope. The class that came with the child is dropped; use take_child where it
// matters.
#define TAKE(var)                      \
  auto var##_r = take_child_box(ctx);  \
  if (!var##_r) return var##_r.error(); \
  MathBox var = std::move(var##_r.value())

Dimension scaled(Dimension constant, Dimension k) { return dim::mul(constant, k); }
// Shifts the box so that its vertical middle lies on the axis. Example: height 0.8, depth 0.2 and
// axis 0.25 give a shift of 0.25 - 0.3 = -0.05, a small move down.
void center_on_axis(MathBox& b, Dimension axis) { b.shift = dim::sub(axis, half(dim::sub(b.height, b.depth))); }

// Spaces between atom classes in mu; negative entries only in display and text styles.
constexpr int8_t kSpacing[8][8] = {
    {0, 3, -4, -5, 0, 0, 0, -3},    {3, 3, 0, -5, 0, 0, 0, -3},     {-4, -4, 0, 0, -4, 0, 0, -4},
    {-5, -5, 0, 0, -5, 0, 0, -5},   {0, 0, 0, 0, 0, 0, 0, 0},       {0, 3, -4, -5, 0, 0, 0, -3},
    {-3, -3, 0, -3, -3, -3, -3, -3}, {-3, 3, -4, -5, -3, 0, -3, -3}};

// Tells layout_row which children get their italic correction added as a kern. It looks at the
// source node, whose character has not yet been turned into its styled form, and accepts single
// letters of class Ord, typed directly or named by a command.
bool italic_letter(const MathNode& n) {
  if (n.is<node::Atom>()) {
    const auto& a = n.as<node::Atom>();
    return a.cls == AtomClass::Ord && symbols::is_math_letter(a.ch);
  }
  if (n.is<node::Symbol>()) {
    const std::string& name = n.as<node::Symbol>().name;
    if (symbols::command_class(name) != AtomClass::Ord) return false;
    auto ch = symbols::symbol_char(name);
    return ch && symbols::is_math_letter(ch.value());
  }
  return false;
}

// Works in passes: collect classes, turn misplaced binary operators into ordinary atoms, work out
// spaces and the list length, then take the boxes. The peeks by index finish before the first
// take_child, which begins to hand the boxes over.
SlotResult layout_row(LayoutContext& ctx, const node::Row& r, MathStyle s) {
  if (r.children.empty()) return LayoutResult{empty_box(), kOrd};
  const size_t n = r.children.size();
  // Classes, spaces and italic kerns are read from the children where they wait
  // in their slots, and each box is taken only as it goes into the list, so a
  // long row is never held twice.
  std::vector<MathClass> cls(n);
  for (size_t i = 0; i < n; ++i) {
    const LayoutResult* c = engine_walk::peek_child(ctx, i);
    if (!c) return MathError::unsupported("internal: layout child missing");
    cls[i] = c->cls;
  }
  MathClass prev = kNoClass;  // the class the previous child came with
  for (size_t i = 0; i < n; ++i) {
    const MathClass given = cls[i];
    // A binary operator needs an operand on both sides. In "= - x" the minus follows a relation
    // and becomes ordinary, so it gets no binary spacing. A neighbour without a class, such as an
    // explicit space, counts as no operand.
    if (given == kBin) {
      const MathClass next = i + 1 == n ? kNoClass : cls[i + 1];
      if (prev == kNoClass || prev == kOp || prev == kBin || prev == kRel || prev == kOpen || prev == kPunct)
        cls[i] = kOrd;
      else if (next == kNoClass || next == kRel || next == kClose || next == kPunct)
        cls[i] = kOrd;
    }
    // Keeps the class as given, not as changed above. In "a + + + b" the second plus becomes
    // ordinary, yet the third must still see a binary operator before it and change too; with
    // cls[i] here it would stay binary.
    prev = given;
  }
  const Dimension mu = dim::mu_to_em(ctx.constants, s);
  // The space before each child as a count of mu; the few lengths are made once.
  std::vector<uint8_t> space_mu(n);
  // Indexed by the mu count. The table's entries reach 5 in magnitude, so six slots are enough; a
  // larger entry would need a larger array. Zero returns early and leaves slot 0 unused.
  std::optional<Dimension> space_of[6];
  auto space = [&](size_t i) -> const Dimension& {
    static const Dimension none;
    const uint8_t m = space_mu[i];
    if (m == 0) return none;
    if (!space_of[m]) space_of[m] = dim::mul(mu, dim::from_integer(m));
    return *space_of[m];
  };
  // Spaces first, so the list is allocated once at its final length.
  size_t length = n;
  for (size_t i = 0; i < n; ++i) {
    // Children without a class get no automatic space on either side. The tests against 8 keep
    // both table indexes in bounds.
    if (i > 0 && cls[i - 1] != kNoClass && cls[i] != kNoClass && cls[i - 1] < 8 && cls[i] < 8) {
      // Row 0, column 2 holds -4: that is 4 mu in display and text styles and nothing in script
      // styles. Row 0, column 1 holds 3, which applies in every style.
      int m = kSpacing[cls[i - 1]][cls[i]];
      if (m < 0) m = s <= kTextCramped ? -m : 0;
      space_mu[i] = static_cast<uint8_t>(m);
    }
    // The comparison adds one for a space kern; the sum below does the same for an italic kern.
    // Both tests must match those in the final loop for the reserved length to be right.
    length += !space(i).is_zero();
    const LayoutResult* c = engine_walk::peek_child(ctx, i);
    length += c->box && italic_letter(r.children[i]) && !c->box->italic.is_zero();
  }
  std::vector<MathBox> list;
  list.reserve(length);
  for (size_t i = 0; i < n; ++i) {
    auto t = take_child(ctx);
    if (!t) return t.error();
    // The order in the list is space, child, italic kern, so the correction lies between a letter
    // and the space before its successor.
    if (!space(i).is_zero()) list.push_back(kern_box(space(i)));
    MathBox b = t->box ? std::move(*t->box) : empty_box();
    // Read before b is moved into the list.
    const Dimension italic = b.italic;
    list.push_back(std::move(b));
    if (italic_letter(r.children[i]) && !italic.is_zero()) list.push_back(kern_box(italic));
  }
  // A lone child passes its class outwards, after the change above: a single binary operator has
  // no left operand and so leaves as ordinary.
  return LayoutResult{hpack(std::move(list)), n == 1 ? cls[0] : kOrd};
}

// Sets numerator and denominator around the math axis, with a rule or, for binom, without one.
// Both parts are centred in the wider width, and u and v are the distances of their baselines
// above and below the fraction's own baseline.
SlotResult layout_frac(LayoutContext& ctx, const node::Frac& f, MathStyle s) {
  // The fraction may choose a style other than the surrounding one; the scale and the display test
  // below follow e, not s.
  const MathStyle e = style::fraction(f.style, s);
  const bool display = e <= kDisplayCramped;
  const MathConstants& c = ctx.constants;
  const Dimension k = dim::style_scale(c, e);
  TAKE(num);
  TAKE(den);
  const Dimension t = scaled(c.fractionRuleThickness, k), axis = scaled(c.axisHeight, k);
  const Dimension num_shift = scaled(display ? c.fractionNumeratorDisplayStyleShiftUp : c.fractionNumeratorShiftUp, k);
  const Dimension den_shift =
      scaled(display ? c.fractionDenominatorDisplayStyleShiftDown : c.fractionDenominatorShiftDown, k);
  const Dimension num_gap = scaled(display ? c.fractionNumDisplayStyleGapMin : c.fractionNumeratorGapMin, k);
  const Dimension den_gap = scaled(display ? c.fractionDenomDisplayStyleGapMin : c.fractionDenominatorGapMin, k);
  // The font's shift is a minimum; it grows when the numerator would come too near the rule. Axis
  // 0.25, half rule 0.02, gap 0.1 and depth 0.2 need 0.57, so a font shift of 0.5 is raised to
  // 0.57.
  Dimension u = max_dim(num_shift, dim::add(dim::add(dim::add(axis, half(t)), num_gap), num.depth));
  // The mirror case measures down from the rule, so the axis is subtracted: height 0.7, gap 0.1
  // and half rule 0.02 less axis 0.25 give 0.57.
  Dimension v = max_dim(den_shift, max_dim(dim::sub(dim::add(dim::add(den.height, den_gap), half(t)), axis), kZero));
  const bool bar = f.style != FracStyle::binom;
  if (!bar) {
    // No rule: TeX's stack rule, both parts moved apart evenly until the gap is met.
    u = scaled(display ? c.stackTopDisplayStyleShiftUp : c.stackTopShiftUp, k);
    v = scaled(display ? c.stackBottomDisplayStyleShiftDown : c.stackBottomShiftDown, k);
    const Dimension gap_min = scaled(display ? c.stackDisplayStyleGapMin : c.stackGapMin, k);
    // The distance from the numerator's lower edge to the denominator's upper edge, negative on
    // overlap. Example: u = 0.45, depth 0.2, v = 0.35 and height 0.7 give -0.1. With a minimum of
    // 0.12 each part moves by 0.11, and the new gap is 0.36 - 0.24 = 0.12.
    const Dimension gap = dim::sub(dim::sub(u, num.depth), dim::sub(den.height, v));
    if (dim::compare(gap, gap_min) == Order::less) {
      const Dimension d = half(dim::sub(gap_min, gap));
      u = dim::add(u, d);
      v = dim::add(v, d);
    }
  }
  const Dimension w = max_dim(num.width, den.width);
  MathBox out;
  out.kind = BoxKind::Overlay;
  out.width = w;
  out.height = dim::add(u, num.height);
  out.depth = dim::add(v, den.depth);
  MathBox n = center_box(std::move(num), w);
  n.shift = u;
  MathBox d = center_box(std::move(den), w);
  d.shift = dim::negate(v);
  out.children.push_back(std::move(n));
  if (bar) {
    MathBox rule = rule_box(w, t, kZero);
    // The rule box extends upwards from its own baseline, so half the thickness is taken off to
    // centre it on the axis.
    rule.shift = dim::sub(axis, half(t));
    out.children.push_back(std::move(rule));
  }
  out.children.push_back(std::move(d));
  return LayoutResult{std::move(out), kInner};
}

// Builds the sign, a rule over the radicand and an optional index. The radicand is taken first
// because the sign's size depends on it, and the index is taken second although it stands leftmost
// in the result.
SlotResult layout_sqrt(LayoutContext& ctx, const node::Sqrt& q, MathStyle s) {
  const MathConstants& c = ctx.constants;
  const Dimension k = dim::style_scale(c, s);
  TAKE(radicand);
  const Dimension t = scaled(c.radicalRuleThickness, k), extra = scaled(c.radicalExtraAscender, k);
  const Dimension gap = scaled(s <= kDisplayCramped ? c.radicalDisplayStyleVerticalGap : c.radicalVerticalGap, k);
  const Dimension total = dim::add(radicand.height, radicand.depth);
  auto sign = stretch_glyph(ctx, 0x221A, dim::add(dim::add(total, gap), t), s);
  if (!sign) return sign.error();
  MathBox g = std::move(sign.value());
  const Dimension gsize = dim::add(g.height, g.depth);
  // The sign found may be taller than asked for, and half of the surplus goes above the radicand.
  // With size 1.5, rule 0.04, content 0.9 and gap 0.1 the clearance is (0.56 + 0.1) / 2 = 0.33; a
  // sign of exactly 1.04 gives back the gap, 0.1.
  const Dimension clearance = max_dim(gap, half(dim::add(dim::sub(dim::sub(gsize, t), total), gap)));
  const Dimension v = dim::add(dim::add(radicand.height, clearance), t);
  // Lifts or lowers the sign until its top meets the top of the rule at v, whatever split of
  // height and depth the glyph came with.
  g.shift = dim::sub(v, g.height);
  // How far the sign reaches under the baseline. Continuing the example with radicand height 0.7:
  // v = 1.07, so 1.5 - 1.07 = 0.43.
  const Dimension below = max_dim(dim::sub(gsize, v), kZero);
  MathBox bar = rule_box(radicand.width, t, kZero);
  bar.shift = dim::add(radicand.height, clearance);
  const Dimension rdepth = radicand.depth;
  MathBox inner;
  inner.kind = BoxKind::Overlay;
  inner.width = radicand.width;
  inner.height = dim::add(v, extra);
  inner.depth = rdepth;
  inner.children.push_back(std::move(bar));
  inner.children.push_back(std::move(radicand));
  std::vector<MathBox> parts;
  if (!q.index) {
    parts.push_back(std::move(g));
    parts.push_back(std::move(inner));
    MathBox out = hpack(std::move(parts));
    // Replaces the extents from hpack, so that the box includes the extra ascender and the shifted
    // sign's lower end.
    out.height = dim::add(v, extra);
    out.depth = max_dim(rdepth, below);
    return LayoutResult{std::move(out), kInner};
  }
  TAKE(index);
  // Height of the index's lower edge above the baseline: a percentage of the sign's size, measured
  // from the sign's bottom. At 60 percent the example gives 0.9 - 0.43 = 0.47. The next line adds
  // the index's depth to turn that edge into a baseline.
  const Dimension raise =
      dim::sub(dim::mul(gsize, dim::normalise(c.radicalDegreeBottomRaisePercent, 100)), below);
  index.shift = dim::add(raise, index.depth);
  const Dimension ih = dim::add(index.shift, index.height);
  const Dimension id = max_dim(dim::sub(index.depth, index.shift), kZero);
  parts.push_back(kern_box(scaled(c.radicalKernBeforeDegree, k)));
  parts.push_back(std::move(index));
  // Fonts commonly make this kern negative, which draws the sign back under the index.
  parts.push_back(kern_box(scaled(c.radicalKernAfterDegree, k)));
  parts.push_back(std::move(g));
  parts.push_back(std::move(inner));
  MathBox out = hpack(std::move(parts));
  out.height = max_dim(dim::add(v, extra), ih);
  out.depth = max_dim(max_dim(rdepth, below), id);
  return LayoutResult{std::move(out), kInner};
}

// The body comes first because its extents about the axis set the delimiter size. Left and right
// share that one size, so the pair matches even when the body is lopsided.
SlotResult layout_delim(LayoutContext& ctx, const node::Delim& d, MathStyle s) {
  TAKE(body);
  const Dimension axis = scaled(ctx.constants.axisHeight, dim::style_scale(ctx.constants, s));
  const Dimension size = delimiter_size(ctx, body.height, body.depth, axis);
  auto left = sized_delimiter(ctx, d.left, size, s);
  if (!left) return left.error();
  auto right = sized_delimiter(ctx, d.right, size, s);
  if (!right) return right.error();
  // A side without a delimiter comes back as an empty box and is left unshifted.
  if (left->kind != BoxKind::Empty) center_on_axis(*left, axis);
  if (right->kind != BoxKind::Empty) center_on_axis(*right, axis);
  std::vector<MathBox> parts;
  parts.push_back(std::move(left.value()));
  parts.push_back(std::move(body));
  parts.push_back(std::move(right.value()));
  return LayoutResult{layout_delimited_pair(std::move(parts)), kInner};
}

// Sets limits beside the sign, not above and below it. Display style has its own placement here
// because the sign is centred on the axis first; other styles, and a sign without limits, go
// through layout_limits with stacking off.
SlotResult layout_integral(LayoutContext& ctx, const node::Integral& in, MathStyle s) {
  const MathConstants& c = ctx.constants;
  const Dimension k = dim::style_scale(c, s);
  const bool display = s <= kDisplayCramped;
  // The kind is used as an offset from U+222B, so the enumerators must keep the order of the code
  // points: value 1 gives U+222C, the double integral.
  const char32_t ch = 0x222B + static_cast<char32_t>(in.kind);
  auto glyph = stretch_glyph(ctx, ch, display ? scaled(c.displayOperatorMinHeight, k) : kZero, s);
  if (!glyph) return glyph.error();
  MathBox g = std::move(glyph.value());
  const bool has_upper = in.upper != nullptr, has_lower = in.lower != nullptr;
  if (!display || (!has_upper && !has_lower)) return layout_limits(ctx, std::move(g), has_upper, has_lower, s, false);

  center_on_axis(g, scaled(c.axisHeight, k));
  // Extents about the baseline after centring. A sign with height 1.4, depth 0.8 and shift 0.05
  // reaches 1.45 up and 0.75 down; the script shifts are measured from these, not from the
  // unshifted glyph.
  const Dimension hg = max_dim(dim::add(g.height, g.shift), kZero);
  const Dimension dg = max_dim(dim::sub(g.depth, g.shift), kZero);
  std::optional<MathBox> upper, lower;
  // Upper before lower, as in layout_limits. TAKE's local ends with its block, so the box is moved
  // out to the optional.
  if (has_upper) {
    TAKE(u);
    upper = std::move(u);
  }
  if (has_lower) {
    TAKE(l);
    lower = std::move(l);
  }
  Dimension u = kZero, v = kZero;
  if (upper) {
    const Dimension sup_shift = scaled(s == kDisplay ? c.superscriptShiftUp : c.superscriptShiftUpCramped, k);
    // The largest of three demands wins: the font's normal shift, closeness to the top of the
    // sign, and keeping the script's lower edge high enough. With hg = 1.45 and a permitted drop
    // of 0.25, a tall sign asks for at least 1.2.
    u = max_dim(max_dim(sup_shift, dim::sub(hg, scaled(ctx.superscriptBaselineDropMax, k))),
                dim::add(upper->depth, scaled(ctx.superscriptBottomMin, k)));
  }
  if (lower) {
    // Likewise downwards: the normal shift, a drop below the sign's bottom, or whatever keeps the
    // script's top under its limit.
    v = max_dim(max_dim(scaled(c.subscriptShiftDown, k), dim::add(dg, scaled(ctx.subscriptBaselineDropMin, k))),
                max_dim(dim::sub(lower->height, scaled(ctx.subscriptTopMax, k)), kZero));
  }
  // Has to run before the shifts are written to the boxes and while both scripts are still in
  // their optionals.
  adjust_script_shifts(ctx, upper ? &*upper : nullptr, lower ? &*lower : nullptr, k, true, u, v);
  const Dimension italic = g.italic;
  MathBox scripts;
  scripts.kind = BoxKind::Overlay;
  if (upper) {
    // The whole script box is later pulled left by the italic correction, and this kern cancels
    // that for the upper script. With a correction of 0.2 the lower limit starts 0.2 inside the
    // sign's advance, and the upper one starts at its end.
    if (!italic.is_zero()) {
      std::vector<MathBox> p;
      p.push_back(kern_box(italic));
      p.push_back(std::move(*upper));
      upper = hpack(std::move(p));
    }
    // Set after the packing above, since hpack puts a new outer box around the script and the
    // shift belongs on that one.
    upper->shift = u;
    scripts.width = max_dim(scripts.width, upper->width);
    scripts.height = max_dim(scripts.height, dim::add(u, upper->height));
    scripts.depth = max_dim(scripts.depth, dim::sub(upper->depth, u));
    scripts.children.push_back(std::move(*upper));
  }
  if (lower) {
    lower->shift = dim::negate(v);
    scripts.width = max_dim(scripts.width, lower->width);
    scripts.height = max_dim(scripts.height, dim::sub(lower->height, v));
    scripts.depth = max_dim(scripts.depth, dim::add(lower->depth, v));
    scripts.children.push_back(std::move(*lower));
  }
  std::vector<MathBox> parts;
  parts.push_back(std::move(g));
  if (!italic.is_zero()) parts.push_back(kern_box(dim::negate(italic)));
  parts.push_back(std::move(scripts));
  const Dimension space = scaled(c.spaceAfterScript, k);
  if (!space.is_zero()) parts.push_back(kern_box(space));
  return LayoutResult{layout_delimited_pair(std::move(parts)), kOp};
}

// Widens the base to cover its labels, then stacks them as limits. The boxes taken here serve for
// their widths and are dropped; layout_limits takes an upper and a lower box again. The children
// are therefore consumed as base, over, under, over, under, and the walk has to supply them in
// that order.
SlotResult layout_overunder(LayoutContext& ctx, const node::OverUnder& o, MathStyle s) {
  TAKE(base);
  Dimension w = base.width;
  if (o.over) {
    TAKE(first);
    w = max_dim(w, first.width);
  }
  if (o.under) {
    TAKE(first);
    w = max_dim(w, first.width);
  }
  // A long arrow under or over a label (\\xrightarrow) has no construction of its own; the short
  // arrow's assembly grows past the label by 9 mu on either side.
  const bool labelled = o.over || o.under;
  // A base with its own outline came from the fallback, not from the font, and keeps its shape.
  if (labelled && (base.ch == 0x27F6 || base.ch == 0x27F5) && base.kind == BoxKind::Glyph && !base.outline) {
    auto arrow = layout_char(ctx, base.ch == 0x27F6 ? 0x2192 : 0x2190, 0, s);
    if (!arrow) return arrow.error();
    const Dimension padded = dim::add(w, dim::mul(dim::mu_to_em(ctx.constants, s), dim::from_integer(18)));
    // The long arrow's width is read before base is replaced, so the short arrow still grows to at
    // least that length. The 18 mu added make one em in all.
    w = max_dim(base.width, padded);
    base = std::move(arrow.value());
  }
  // This is the four-argument function of the engine namespace that grows a glyph to a width, not
  // a recursive call.
  auto widened = engine::layout_overunder(ctx, std::move(base), w, s);
  if (!widened) return widened.error();
  return layout_limits(ctx, std::move(widened.value()), o.over != nullptr, o.under != nullptr, s, true);
}

SlotResult layout_operator(LayoutContext& ctx, const node::Op& op, MathStyle s) {
  auto ch = symbols::symbol_char(op.name);
  // A name that stands for a symbol is drawn as a big operator; a name without one, or one that
  // maps to an ASCII letter, is set as text. No scripts are taken here, hence the two false flags.
  if (ch && !text_util::is_ascii_letter(ch.value()))
    return layout_big_operator(ctx, ch.value(), false, false, s, op.limits);
  auto t = layout_text_run(ctx, op.name, s);
  if (!t) return t;
  // Overrides the class of the text run so that the name is spaced as an operator.
  t->cls = kOp;
  return t;
}

SlotResult layout_substack_node(LayoutContext& ctx, const node::Substack& st, MathStyle s) {
  // No lines means no children, so nothing is taken.
  if (st.lines.empty()) return LayoutResult{empty_box(), kOrd};
  std::vector<MathBox> lines;
  Dimension w = kZero;
  for (size_t i = 0; i < st.lines.size(); ++i) {
    TAKE(line);
    w = max_dim(w, line.width);
    lines.push_back(std::move(line));
  }
  // Centring waits until the loop has seen the widest line. The gaps are then worked out from the
  // centred lines before those are moved into the final stack.
  lines = stack_rows_centered(std::move(lines), w);
  const std::vector<Dimension> gaps = substack_row_gaps(lines, ctx.stack_baseline_distance, ctx.stack_min_gap);
  std::vector<MathBox> one;
  one.push_back(layout_substack(ctx, std::move(lines), gaps, s));
  return LayoutResult{layout_delimited_pair(std::move(one)), kOrd};
}

SlotResult char_result(const LayoutContext& ctx, char32_t ch, MathStyle s, MathClass cls) {
  auto g = layout_char(ctx, ch, 0, s);
  if (!g) return g.error();
  return LayoutResult{std::move(g.value()), cls};
}

// --- text, spaces, colours, boxes, markers ---

SlotResult layout_text(LayoutContext& ctx, const node::Text& t, MathStyle s) {
  const MathConstants& c = ctx.constants;
  const Dimension mu = dim::mu_to_em(c, s);
  auto mus = [&](int n) { return dim::mul(mu, dim::from_integer(n)); };
  // Imitates bold by drawing the run twice, the second copy 1/25 em (0.04 em) to the right. The
  // width grows by the same offset so that the copy stays inside the box.
  if (t.style == FontStyle::pmb) {
    auto run = layout_text_run(ctx, parse::plain_text(t.run), s);
    if (!run) return run;
    MathBox b = std::move(*run->box);
    const Dimension offset = dim::div(dim::style_em(c, s), dim::from_integer(25));
    MathBox out;
    out.kind = BoxKind::Overlay;
    out.width = dim::add(b.width, offset);
    out.height = b.height;
    out.depth = b.depth;
    std::vector<MathBox> second;
    second.push_back(kern_box(offset));
    // The clone must be made before b is moved into the overlay.
    second.push_back(clone_box_tree(b));
    out.children.push_back(std::move(b));
    out.children.push_back(hpack(std::move(second)));
    return LayoutResult{std::move(out), kOrd};
  }
  struct Range {
    const std::vector<TextPiece>* pieces;
    size_t pos;
    FontStyle style;
  };
  // An explicit stack replaces recursion over nested runs. Each entry remembers its position and
  // font style, so the outer run resumes, in its own style, at the piece after the nested one.
  std::vector<Range> stack{{&t.run.pieces, 0, t.style}};
  std::vector<MathBox> boxes;
  while (!stack.empty()) {
    Range& top = stack.back();
    if (top.pos == top.pieces->size()) {
      stack.pop_back();
      continue;
    }
    const FontStyle f = top.style;
    // The position advances before a nested run is pushed, because push_back may reallocate the
    // stack and leave top dangling. The style was copied for the same reason, while p refers to
    // the source tree and stays valid.
    const TextPiece& p = (*top.pieces)[top.pos++];
    switch (p.kind) {
      case TextPiece::Kind::Text: {
        size_t pos = 0;
        while (pos < p.text.size()) {
          // decode moves pos past the character it read, which is what ends this loop.
          const char32_t ch = text_util::decode(p.text, pos);
          auto g = layout_char(ctx, symbols::styled_char(ch, f), static_cast<uint8_t>(f), s);
          if (!g) return g.error();
          boxes.push_back(std::move(g.value()));
        }
        break;
      }
      case TextPiece::Kind::Symbol: {
        const std::string_view name = p.symbol ? p.symbol : "";
        if (name == "quad") {
          boxes.push_back(kern_box(mus(18)));
        } else if (name == "qquad") {
          boxes.push_back(kern_box(mus(36)));
        } else if (name == "ldots") {
          auto g = layout_char(ctx, symbols::styled_char(0x2026, f), 0, s);
          if (!g) return g.error();
          boxes.push_back(std::move(g.value()));
        } else {
          // A symbol with no name or an unlisted one becomes a plain text space of 4 mu.
          boxes.push_back(kern_box(mus(4)));
        }
        break;
      }
      case TextPiece::Kind::Nested:
        if (p.run) stack.push_back({&p.run->pieces, 0, p.style});
        break;
      case TextPiece::Kind::Math: {
        // A piece without a formula has no box to take. The others are taken in reading order,
        // nested runs included, so the walk must visit them in the same order.
        if (!p.math) break;
        TAKE(m);
        boxes.push_back(std::move(m));
        break;
      }
      case TextPiece::Kind::Space: case TextPiece::Kind::ControlSpace: case TextPiece::Kind::Nbsp:
        boxes.push_back(kern_box(mus(4)));
        break;
    }
  }
  return LayoutResult{hpack(std::move(boxes)), kOrd};
}

SlotResult layout_space(const LayoutContext& ctx, const node::Space& sp, MathStyle s) {
  const MathConstants& c = ctx.constants;
  const Dimension mu = dim::mu_to_em(c, s), em = dim::style_em(c, s);
  // Amounts follow the current style: thin is 3 mu, or 1/6 em, and negthin is a kern of -3 mu that
  // pulls the neighbours together. A length given by the user is scaled by the style as well.
  Dimension amount;
  switch (sp.kind) {
    case SpaceKind::thin: amount = dim::mul(mu, dim::from_integer(3)); break;
    case SpaceKind::medium: amount = dim::mul(mu, dim::from_integer(4)); break;
    case SpaceKind::thick: amount = dim::mul(mu, dim::from_integer(5)); break;
    case SpaceKind::negthin: amount = dim::mul(mu, dim::from_integer(-3)); break;
    case SpaceKind::quad: amount = em; break;
    case SpaceKind::qquad: amount = dim::mul(em, dim::from_integer(2)); break;
    case SpaceKind::control: amount = dim::div(em, dim::from_integer(3)); break;
    case SpaceKind::hspace: amount = dim::mul(sp.length, dim::style_scale(c, s)); break;
  }
  // Without a class the space gets no automatic spacing next to it in layout_row.
  return LayoutResult{kern_box(amount), kNoClass};
}

MathBox colored(MathBox body, Rgb colour) { return colour_wrapper(BoxKind::Colored, colour, std::move(body)); }

Dimension frame_thickness(const LayoutContext& ctx, MathStyle s) {
  return dim::mul(ctx.constants.fractionRuleThickness, dim::style_scale(ctx.constants, s));
}

Dimension three_mu(const LayoutContext& ctx, MathStyle s) {
  return dim::mul(dim::mu_to_em(ctx.constants, s), dim::from_integer(3));
}

SlotResult layout_phantom(LayoutContext& ctx, const node::Phantom& p) {
  TAKE(body);
  MathBox out = empty_box();
  // vphantom keeps the vertical extents alone, hphantom the width alone, and the remaining kind
  // keeps all three. The body's box is then dropped, so nothing is drawn.
  out.width = p.kind == PhantomKind::vphantom ? kZero : body.width.value();
  out.height = p.kind == PhantomKind::hphantom ? kZero : body.height.value();
  out.depth = p.kind == PhantomKind::hphantom ? kZero : body.depth.value();
  out.italic = body.italic;
  out.shift = body.shift;
  // TAKE discarded the child's class, so it is found again from the source; an invisible relation
  // keeps the spacing of a visible one.
  return LayoutResult{std::move(out), p.body ? math_class(*p.body) : kOrd};
}

SlotResult layout_tag(LayoutContext& ctx, const node::Tag& t, MathStyle s) {
  TAKE(arg);
  // The starred form shows its argument as it is; the other form adds upright parentheses.
  if (t.star) return LayoutResult{std::move(arg), kOrd};
  auto open = layout_char(ctx, U'(', 0, s);
  if (!open) return open.error();
  auto close = layout_char(ctx, U')', 0, s);
  if (!close) return close.error();
  std::vector<MathBox> parts;
  parts.push_back(std::move(open.value()));
  parts.push_back(std::move(arg));
  parts.push_back(std::move(close.value()));
  return LayoutResult{hpack(std::move(parts)), kOrd};
}

// Characters to try in order. Zero marks an empty place, which layout_accent skips, and a pair of
// zeros ends there as an unsupported accent.
struct AccentCandidates {
  char32_t first, second;
};

// The accent glyph: the spacing form first, then the combining mark.
AccentCandidates accent_candidates(AccentKind k) {
  switch (k) {
    case AccentKind::hat: case AccentKind::widehat: return {0x02C6, 0x0302};
    case AccentKind::check: return {0x02C7, 0x030C};
    case AccentKind::breve: return {0x02D8, 0x0306};
    case AccentKind::acute: return {0x00B4, 0x0301};
    case AccentKind::grave: return {0x0060, 0x0300};
    case AccentKind::tilde: case AccentKind::widetilde: return {0x02DC, 0x0303};
    case AccentKind::bar: return {0x00AF, 0x0304};
    case AccentKind::vec: return {0x2192, 0x20D7};
    case AccentKind::dot: return {0x02D9, 0x0307};
    case AccentKind::ddot: return {0x00A8, 0x0308};
    case AccentKind::dddot: return {0x20DB, 0};
    case AccentKind::ddddot: return {0x20DC, 0};
    case AccentKind::overbrace: return {0x23DE, 0};
    case AccentKind::underbrace: return {0x23DF, 0};
    // Over and under arrows share their characters; layout_accent decides later on which side the
    // glyph goes.
    case AccentKind::overleftarrow: case AccentKind::underleftarrow: return {0x2190, 0x27F5};
    case AccentKind::overrightarrow: case AccentKind::underrightarrow: return {0x2192, 0x27F6};
    case AccentKind::overleftrightarrow: case AccentKind::underleftrightarrow: return {0x2194, 0x27F7};
    case AccentKind::mathring: return {0x02DA, 0x030A};
    default: return {0, 0};
  }
}

// Bars, strokes, frames and negation are built and returned from the switch. Other kinds look up a
// glyph, grow it when it has to span the base, and place it under or over the base.
SlotResult layout_accent(LayoutContext& ctx, const node::Accent& a, MathStyle s) {
  const MathConstants& c = ctx.constants;
  const Dimension k = dim::style_scale(c, s);
  TAKE(base);
  switch (a.kind) {
    case AccentKind::overline: case AccentKind::underline: {
      const bool over = a.kind == AccentKind::overline;
      const Dimension gap = scaled(over ? c.overbarVerticalGap : c.underbarVerticalGap, k);
      const Dimension t = scaled(over ? c.overbarRuleThickness : c.underbarRuleThickness, k);
      const Dimension extra = scaled(over ? c.overbarExtraAscender : c.underbarExtraDescender, k);
      MathBox bar = rule_box(base.width, t, kZero);
      MathBox out;
      out.kind = BoxKind::Overlay;
      out.width = base.width;
      if (over) {
        bar.shift = dim::add(base.height, gap);
        out.height = dim::add(dim::add(dim::add(base.height, gap), t), extra);
        out.depth = base.depth;
      } else {
        // The rule extends upwards from its baseline, so its thickness belongs in the drop. With
        // depth 0.2, gap 0.1 and thickness 0.04 the shift is -0.34, and the rule fills -0.34 to
        // -0.30, just below the gap.
        bar.shift = dim::negate(dim::add(dim::add(base.depth, gap), t));
        out.height = base.height;
        out.depth = dim::add(dim::add(dim::add(base.depth, gap), t), extra);
      }
      out.children.push_back(std::move(base));
      out.children.push_back(std::move(bar));
      return LayoutResult{std::move(out), kOrd};
    }
    case AccentKind::cancel: case AccentKind::bcancel: case AccentKind::xcancel: {
      MathBox out;
      out.kind = BoxKind::Overlay;
      out.width = base.width;
      out.height = base.height;
      out.depth = base.depth;
      // The strokes are measured from the base, so they are made before it is moved. They follow
      // it in the list.
      std::vector<MathBox> strokes = cancel_strokes(ctx, base, a.kind, s);
      out.children.push_back(std::move(base));
      for (MathBox& st : strokes) out.children.push_back(std::move(st));
      return LayoutResult{std::move(out), kOrd};
    }
    case AccentKind::boxed:
      return LayoutResult{frame_box(frame_thickness(ctx, s), std::nullopt, pad_box(std::move(base), three_mu(ctx, s))),
                          kOrd};
    case AccentKind::not_: {
      auto slash = layout_char(ctx, 0x0338, 0, s);
      // A font without the combining slash can still offer the ordinary one; if both fail, the
      // error of the second attempt is returned.
      if (!slash) slash = layout_char(ctx, U'/', 0, s);
      if (!slash) return slash.error();
      MathBox sl = std::move(slash.value());
      const Dimension w = max_dim(base.width, sl.width);
      // Brings the vertical middles together. A base of height 0.7 and depth 0 has its middle at
      // 0.35, a slash of 0.8 and 0.2 at 0.3, so the slash rises by 0.05.
      const Dimension delta = dim::sub(half(dim::sub(base.height, base.depth)), half(dim::sub(sl.height, sl.depth)));
      MathBox out;
      out.kind = BoxKind::Overlay;
      out.width = w;
      out.height = max_dim(base.height, max_dim(dim::add(sl.height, delta), sl.height));
      out.depth = max_dim(base.depth, max_dim(dim::sub(sl.depth, delta), kZero));
      out.children.push_back(center_box(std::move(base), w));
      // The slash has no advance of its own: centre its ink, not its box.
      const Dimension ink_mid = ink_centre(ctx, sl);
      // A combining slash often has its ink left of its origin. With w = 0.6 and an ink centre of
      // -0.2 the kern is 0.3 + 0.2 = 0.5, which puts the ink at the middle.
      MathBox placed = kern_before(std::move(sl), dim::sub(half(w), ink_mid));
      placed.shift = delta;
      out.children.push_back(std::move(placed));
      // Negation keeps the class of what it strikes out, so a negated relation is still spaced as
      // a relation.
      return LayoutResult{std::move(out), a.body ? math_class(*a.body) : kOrd};
    }
    default: break;
  }
  const AccentCandidates cand = accent_candidates(a.kind);
  std::optional<MathBox> glyph;
  // A failure here just leads to the next candidate, and its error is dropped; the first character
  // that can be set wins.
  for (char32_t ch : {cand.first, cand.second}) {
    if (!ch) continue;
    auto g = layout_char(ctx, ch, 0, s);
    if (g) {
      glyph = std::move(g.value());
      break;
    }
  }
  if (!glyph) return MathError::unsupported(std::string("accent ") + name_of(a.kind));
  MathBox acc = std::move(*glyph);
  const AccentKind kind = a.kind;
  const bool wide = kind == AccentKind::widehat || kind == AccentKind::widetilde;
  const bool spanning = kind == AccentKind::overbrace || kind == AccentKind::underbrace ||
                        kind == AccentKind::overleftarrow || kind == AccentKind::overrightarrow ||
                        kind == AccentKind::overleftrightarrow || kind == AccentKind::underleftarrow ||
                        kind == AccentKind::underrightarrow || kind == AccentKind::underleftrightarrow;
  // The wide hat and tilde grow by their own function, while braces and arrows use the same
  // widening as an over/under base. Other accents keep their natural size.
  if (wide || spanning) {
    auto grown = wide ? wide_accent_glyph(ctx, std::move(acc), base.width, kind, s)
                      : engine::layout_overunder(ctx, std::move(acc), base.width, s);
    if (!grown) return grown.error();
    acc = std::move(grown.value());
  }
  // Accents below the base leave here, as the offset and raise that follow are for accents on top.
  if (kind == AccentKind::underbrace || kind == AccentKind::underleftarrow || kind == AccentKind::underrightarrow ||
      kind == AccentKind::underleftrightarrow)
    return LayoutResult{under_accent(ctx, std::move(base), std::move(acc), s), kOrd};
  // The plain hat and tilde are placed by the same rules as their wide forms, although they were
  // not grown above.
  const bool stretchable =
      kind == AccentKind::hat || kind == AccentKind::tilde || kind == AccentKind::widehat || kind == AccentKind::widetilde;
  Dimension x, r;
  if (stretchable) {
    x = stretchable_accent_offset(ctx, base, acc, s);
    r = stretchable_accent_raise(ctx, base, s);
  } else if (spanning) {
    // Negative when the accent is wider than the base: 1.0 against 1.2 gives -0.1, an equal
    // overhang on both sides.
    x = half(dim::sub(base.width, acc.width));
    r = accent_raise(ctx, base, kind, s);
  } else {
    x = accent_offset(ctx, base, acc, kind, s);
    r = accent_raise(ctx, base, kind, s);
  }
  // Computed now because the next line moves base away.
  std::optional<Dimension> cover = wide_accent_size(base, kind);
  MathBox out = layout_accent_parts(std::move(base), std::move(acc), x, r);
  // A wide accent keeps its room: the box never ends before the accent does.
  if (cover) out.width = max_dim(*cover, out.width);
  return LayoutResult{std::move(out), kOrd};
}

// Strikes out the body and puts the value at its upper right. The children arrive as body, then
// value.
SlotResult layout_cancelto(LayoutContext& ctx, MathStyle s) {
  TAKE(body);
  TAKE(value);
  const Dimension space = scaled(ctx.constants.spaceAfterScript, dim::style_scale(ctx.constants, s));
  std::vector<MathBox> strokes = cancel_strokes(ctx, body, AccentKind::cancel, s);
  MathBox out;
  out.kind = BoxKind::Overlay;
  out.width = dim::add(dim::add(body.width, space), value.width);
  // The value's lower edge rests on the body's top. Body height 0.7, value depth 0.1 and value
  // height 0.5 give a baseline at 0.8 and a total height of 1.3.
  out.height = max_dim(body.height, dim::add(dim::add(body.height, value.depth), value.height));
  out.depth = body.depth;
  const Dimension raise = dim::add(body.height, value.depth);
  MathBox v = kern_before(std::move(value), dim::add(body.width, space));
  v.shift = raise;
  out.children.push_back(std::move(body));
  for (MathBox& st : strokes) out.children.push_back(std::move(st));
  out.children.push_back(std::move(v));
  return LayoutResult{std::move(out), kOrd};
}

}  // namespace

// Chooses the layout for one node whose children are already finished boxes in the context.
// Children are consumed in sequence, not looked up by name, so the order of takes in each branch
// and helper has to agree with the order in which the walk lays them out. Changing one side alone
// would pair boxes with the wrong roles.
SlotResult layout_node(LayoutContext& ctx, const MathNode& node, MathStyle s) {
  const MathConstants& c = ctx.constants;
  switch (node.kind()) {
    case NodeKind::Atom: {
      const auto& a = node.as<node::Atom>();
      // A typed hyphen becomes the minus sign U+2212. Letters are then mapped to math italic,
      // while digits and other signs pass through unchanged.
      char32_t ch = a.ch == U'-' ? 0x2212 : a.ch;
      if (symbols::is_math_letter(ch)) ch = symbols::styled_char(ch, FontStyle::it);
      return char_result(ctx, ch, s, class_of(a.cls));
    }
    case NodeKind::Symbol: {
      const std::string& name = node.as<node::Symbol>().name;
      auto ch = symbols::symbol_char(name);
      if (!ch) return ch.error();
      return char_result(ctx, symbols::math_italic(ch.value()), s, class_of(symbols::command_class(name)));
    }
    case NodeKind::Frac: return layout_frac(ctx, node.as<node::Frac>(), s);
    case NodeKind::Sqrt: return layout_sqrt(ctx, node.as<node::Sqrt>(), s);
    case NodeKind::Sup: case NodeKind::Sub: case NodeKind::SubSup: {
      // Uses take_child instead of TAKE because the scripted result carries the base's class. A
      // child without a box is replaced by an empty one, so the scripts still have something to
      // attach to.
      auto base = take_child(ctx);
      if (!base) return base.error();
      MathBox b = base->box ? std::move(*base->box) : empty_box();
      const bool sub = !node.is<node::Sup>(), sup = !node.is<node::Sub>();
      return layout_scripts(ctx, std::move(b), base->cls, sub, sup, s);
    }
    case NodeKind::Delim: return layout_delim(ctx, node.as<node::Delim>(), s);
    case NodeKind::Big: {
      const auto& b = node.as<node::Big>();
      // The height in quads is (12 + 6n) / 10 for size value n, so 1 gives 1.8 and 3 gives 3.0,
      // then scaled to the style.
      const Dimension size = dim::mul(dim::mul(c.quad, dim::style_scale(c, s)),
                                      dim::normalise(12 + 6 * static_cast<int>(b.size), 10));
      auto d = sized_delimiter(ctx, b.delim, size, s);
      if (!d) return d.error();
      return LayoutResult{std::move(d.value()), class_of(b.cls)};
    }
    case NodeKind::Row: return layout_row(ctx, node.as<node::Row>(), s);
    case NodeKind::Matrix: return layout_array(ctx, node.as<node::Matrix>(), s);
    case NodeKind::Substack: return layout_substack_node(ctx, node.as<node::Substack>(), s);
    case NodeKind::Sum: case NodeKind::Prod: {
      const bool sum = node.is<node::Sum>();
      const NodePtr& lower = sum ? node.as<node::Sum>().lower : node.as<node::Prod>().lower;
      const NodePtr& upper = sum ? node.as<node::Sum>().upper : node.as<node::Prod>().upper;
      // Limits are requested in every style, but layout_big_operator stacks them in display styles
      // and otherwise sets them as scripts. Lower comes first in its flags.
      return layout_big_operator(ctx, sum ? 0x2211 : 0x220F, lower != nullptr, upper != nullptr, s, true);
    }
    case NodeKind::Integral: return layout_integral(ctx, node.as<node::Integral>(), s);
    case NodeKind::Lim: {
      auto t = layout_text_run(ctx, "lim", s);
      if (!t) return t;
      if (!node.as<node::Lim>().lower) return LayoutResult{std::move(*t->box), kOp};
      // The last argument stacks the lower limit in every style, unlike sums and products, which
      // fall back to scripts outside display.
      return layout_limits(ctx, std::move(*t->box), false, true, s, true);
    }
    case NodeKind::OverUnder: return layout_overunder(ctx, node.as<node::OverUnder>(), s);
    case NodeKind::Op: return layout_operator(ctx, node.as<node::Op>(), s);
    case NodeKind::Text: return layout_text(ctx, node.as<node::Text>(), s);
    case NodeKind::Space: return layout_space(ctx, node.as<node::Space>(), s);
    case NodeKind::Color: case NodeKind::TextColor: {
      const Rgb colour = node.is<node::Color>() ? node.as<node::Color>().color : node.as<node::TextColor>().color;
      const NodePtr& body = node.is<node::Color>() ? node.as<node::Color>().body : node.as<node::TextColor>().body;
      TAKE(b);
      // Colour must not alter spacing, so the body's own class is kept; a missing body counts as
      // ordinary.
      return LayoutResult{colored(std::move(b), colour), body ? math_class(*body) : kOrd};
    }
    case NodeKind::ColorBox: {
      TAKE(b);
      return LayoutResult{background_box(node.as<node::ColorBox>().color, pad_box(std::move(b), three_mu(ctx, s))),
                          kInner};
    }
    case NodeKind::FColorBox: {
      const auto& f = node.as<node::FColorBox>();
      TAKE(b);
      // Padding goes inside the frame, and the background is applied last so that it covers the
      // framed area as a whole.
      MathBox framed = frame_box(frame_thickness(ctx, s), f.frame, pad_box(std::move(b), three_mu(ctx, s)));
      return LayoutResult{background_box(f.background, std::move(framed)), kInner};
    }
    case NodeKind::Phantom: return layout_phantom(ctx, node.as<node::Phantom>());
    case NodeKind::Strut: {
      const auto& st = node.as<node::Strut>();
      const Dimension k = dim::style_scale(c, s);
      // The box stays empty and gains a height and depth alone, which lets it hold a line open
      // without drawing.
      MathBox e = empty_box();
      e.height = dim::mul(st.height, k);
      e.depth = dim::mul(st.depth, k);
      return LayoutResult{std::move(e), kOrd};
    }
    case NodeKind::Tag: return layout_tag(ctx, node.as<node::Tag>(), s);
    case NodeKind::Ref: {
      const std::string& name = node.as<node::Ref>().name;
      // The label table has to be filled before layout reaches a reference. An unknown label is an
      // error, not a placeholder.
      auto it = ctx.numbering.labels.find(name);
      if (it == ctx.numbering.labels.end()) return MathError::unsupported("undefined label " + name);
      return layout_text_run(ctx, it->second, s);
    }
    case NodeKind::Label: case NodeKind::NoNumber: return LayoutResult{empty_box(), kNoClass};
    // A horizontal line makes sense between rows of an array, so one that arrives here as a node
    // of its own is rejected.
    case NodeKind::Hline: return MathError::unsupported("hline outside array");
    case NodeKind::Intertext: {
      TAKE(arg);
      return LayoutResult{std::move(arg), kOrd};
    }
    case NodeKind::Accent: return layout_accent(ctx, node.as<node::Accent>(), s);
    case NodeKind::CancelTo: return layout_cancelto(ctx, s);
  }
  return MathError::unsupported("internal: node kind");
}

}  // namespace engine
}  // namespace kova::mathwright
