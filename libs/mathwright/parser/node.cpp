/*
 * Copies, dismantles and inspects math node trees, and builds the text runs that can sit inside
 * them. Copying and dismantling both go through one visitor that lists a node's child slots in a
 * fixed order, and both use explicit work stacks, so deep nesting does not consume the call stack.
 * Text runs are outside that visitor: their nested runs and embedded math are copied by the run's
 * own clone, which calls back into the tree copy. The rest turns enum values and delimiters into
 * their spellings.
 */
#include "parser/node.h"

#include <cstdio>

#include "text.h"

namespace kova::mathwright {

namespace {

// Merges several lambdas into one callable for std::visit, with overload resolution choosing the
// lambda for each alternative.
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

// Calls f(NodePtr&) for each single or optional child slot and f(NodeList&) for
// each list, in the order of the data model.
template <class F>
void for_each_slot(MathNode& n, F&& f) {
  // The last, generic lambda is chosen only when no exact node type matches. A new node type with
  // children must be added above it, or its children are silently skipped by copying and
  // dismantling. Text lands there too, although its run may hold math.
  std::visit(overloaded{
                 [&](node::Frac& x) { f(x.num), f(x.den); },
                 [&](node::Sqrt& x) { f(x.index), f(x.body); },
                 [&](node::Sup& x) { f(x.base), f(x.sup); },
                 [&](node::Sub& x) { f(x.base), f(x.sub); },
                 [&](node::SubSup& x) { f(x.base), f(x.sub), f(x.sup); },
                 [&](node::Delim& x) { f(x.body); },
                 [&](node::Row& x) { f(x.children); },
                 [&](node::Matrix& x) {
                   for (auto& r : x.rows) {
                     // Only the slots that belong to the row's kind are visited. A body on a Cells
                     // row would therefore reach a clone as an empty placeholder, so the other
                     // slots should stay empty.
                     if (r.kind == MatrixRow::Kind::Cells) {
                       f(r.cells);
                       f(r.numbering.body);
                     } else if (r.kind == MatrixRow::Kind::Intertext) {
                       f(r.body);
                     }
                   }
                 },
                 [&](node::Substack& x) { f(x.lines); },
                 [&](node::Tag& x) { f(x.body); },
                 [&](node::Intertext& x) { f(x.body); },
                 [&](node::Sum& x) { f(x.lower), f(x.upper); },
                 [&](node::Integral& x) { f(x.lower), f(x.upper); },
                 [&](node::Prod& x) { f(x.lower), f(x.upper); },
                 [&](node::Lim& x) { f(x.lower); },
                 [&](node::OverUnder& x) { f(x.base), f(x.over), f(x.under); },
                 [&](node::Accent& x) { f(x.body); },
                 [&](node::CancelTo& x) { f(x.value), f(x.body); },
                 [&](node::Color& x) { f(x.body); },
                 [&](node::TextColor& x) { f(x.body); },
                 [&](node::ColorBox& x) { f(x.body); },
                 [&](node::FColorBox& x) { f(x.body); },
                 [&](node::Phantom& x) { f(x.body); },
                 [&](auto&) {},
             },
             n.v);
}

// Collects pointers to the present children in slot order, skipping null slots. The pointers hold
// only as long as the node's lists are not resized and its boxes not replaced.
void child_pointers(MathNode& n, std::vector<MathNode*>& out) {
  for_each_slot(n, overloaded{
                       [&](NodePtr& p) {
                         if (p) out.push_back(p.get());
                       },
                       [&](NodeList& l) {
                         for (auto& c : l) out.push_back(&c);
                       },
                   });
}

// Keeps absent children absent, so that source and copy report the same number of children.
NodePtr placeholder(const NodePtr& p) { return p ? std::make_unique<MathNode>() : nullptr; }

// A copy of every field that is not a child node; present children become
// empty placeholders that the copy fills afterwards.
MathNode shell_of(const MathNode& n) {
  // There is no generic lambda here, so a node type without a case fails to compile instead of
  // being copied wrongly. Types without child nodes are copied whole.
  return std::visit(
      overloaded{
          [](const node::Frac& x) -> MathNode { return node::Frac{placeholder(x.num), placeholder(x.den), x.style}; },
          [](const node::Sqrt& x) -> MathNode { return node::Sqrt{placeholder(x.body), placeholder(x.index)}; },
          [](const node::Sup& x) -> MathNode { return node::Sup{placeholder(x.base), placeholder(x.sup)}; },
          [](const node::Sub& x) -> MathNode { return node::Sub{placeholder(x.base), placeholder(x.sub)}; },
          [](const node::SubSup& x) -> MathNode {
            return node::SubSup{placeholder(x.base), placeholder(x.sub), placeholder(x.sup)};
          },
          [](const node::Delim& x) -> MathNode { return node::Delim{x.left, x.right, placeholder(x.body)}; },
          [](const node::Row& x) -> MathNode { return node::Row{NodeList(x.children.size())}; },
          [](const node::Matrix& x) -> MathNode {
            node::Matrix m{x.columns, {}, x.env};
            m.rows.reserve(x.rows.size());
            // Each row gets as many blank cells as the source has, so no list grows later and
            // pointers to the cells stay valid while they are filled.
            for (auto& r : x.rows) {
              MatrixRow c;
              c.kind = r.kind;
              c.body = placeholder(r.body);
              c.cells = NodeList(r.cells.size());
              c.labels = r.labels;
              c.numbering.kind = r.numbering.kind;
              c.numbering.star = r.numbering.star;
              c.numbering.body = placeholder(r.numbering.body);
              m.rows.push_back(std::move(c));
            }
            return m;
          },
          [](const node::Substack& x) -> MathNode { return node::Substack{NodeList(x.lines.size())}; },
          [](const node::Tag& x) -> MathNode { return node::Tag{placeholder(x.body), x.star}; },
          [](const node::Intertext& x) -> MathNode { return node::Intertext{placeholder(x.body)}; },
          [](const node::Sum& x) -> MathNode { return node::Sum{placeholder(x.lower), placeholder(x.upper)}; },
          [](const node::Integral& x) -> MathNode {
            return node::Integral{placeholder(x.lower), placeholder(x.upper), x.kind};
          },
          [](const node::Prod& x) -> MathNode { return node::Prod{placeholder(x.lower), placeholder(x.upper)}; },
          [](const node::Lim& x) -> MathNode { return node::Lim{placeholder(x.lower)}; },
          [](const node::OverUnder& x) -> MathNode {
            return node::OverUnder{placeholder(x.base), placeholder(x.over), placeholder(x.under)};
          },
          [](const node::Accent& x) -> MathNode { return node::Accent{placeholder(x.body), x.kind}; },
          [](const node::CancelTo& x) -> MathNode { return node::CancelTo{placeholder(x.value), placeholder(x.body)}; },
          [](const node::Text& x) -> MathNode { return node::Text{x.run.clone(), x.style}; },
          [](const node::Color& x) -> MathNode { return node::Color{x.color, placeholder(x.body)}; },
          [](const node::TextColor& x) -> MathNode { return node::TextColor{x.color, placeholder(x.body)}; },
          [](const node::ColorBox& x) -> MathNode { return node::ColorBox{x.color, placeholder(x.body)}; },
          [](const node::FColorBox& x) -> MathNode {
            return node::FColorBox{x.frame, x.background, placeholder(x.body)};
          },
          [](const node::Phantom& x) -> MathNode { return node::Phantom{placeholder(x.body), x.kind}; },
          [](const node::Atom& x) -> MathNode { return x; },
          [](const node::Big& x) -> MathNode { return x; },
          [](const node::Ref& x) -> MathNode { return x; },
          [](const node::Label& x) -> MathNode { return x; },
          [](const node::NoNumber& x) -> MathNode { return x; },
          [](const node::Hline& x) -> MathNode { return x; },
          [](const node::Space& x) -> MathNode { return x; },
          [](const node::Op& x) -> MathNode { return x; },
          [](const node::Symbol& x) -> MathNode { return x; },
          [](const node::Strut& x) -> MathNode { return x; },
      },
      n.v);
}

}  // namespace

MathNode MathNode::clone_tree() const {
  MathNode out;
  // Top-down: each copied node gets placeholders for its children, which are
  // filled from the work stack; nothing recurses along the depth.
  std::vector<std::pair<const MathNode*, MathNode*>> work{{this, &out}};
  std::vector<MathNode*> src_children, dst_children;
  while (!work.empty()) {
    auto [src, dst] = work.back();
    work.pop_back();
    *dst = shell_of(*src);
    // The two buffers are reused for every node to avoid fresh allocations.
    src_children.clear();
    dst_children.clear();
    // The cast is needed because the slot visitor takes a mutable node; the source is only read
    // here.
    child_pointers(const_cast<MathNode&>(*src), src_children);
    child_pointers(*dst, dst_children);
    // Matching by index relies on both sides listing the same slots in the same order, which the
    // placeholders ensure. Pushing backwards makes the first child come off the stack first.
    for (size_t i = src_children.size(); i-- > 0;) work.emplace_back(src_children[i], dst_children[i]);
  }
  return out;
}

// Moves the direct children onto the end of stack and leaves this node without any. The stack must
// not be one of this node's own lists, since those are cleared here.
void MathNode::take_children(NodeList& stack) {
  for_each_slot(*this, overloaded{
                           [&](NodePtr& p) {
                             if (p) {
                               stack.push_back(std::move(*p));
                               // The box still holds a moved-from node, so it is freed to make the
                               // slot read as absent.
                               p.reset();
                             }
                           },
                           [&](NodeList& l) {
                             for (auto& c : l) stack.push_back(std::move(c));
                             l.clear();
                           },
                       });
}

namespace {

// Must agree with the slot visitor: a kind listed here is never taken apart by drop_iterative.
// Text counts as childless because its math hangs from the text run, not from a node slot.
bool has_no_children(NodeKind k) {
  switch (k) {
    case NodeKind::Atom: case NodeKind::Big: case NodeKind::Ref: case NodeKind::Label: case NodeKind::NoNumber:
    case NodeKind::Hline: case NodeKind::Text: case NodeKind::Space: case NodeKind::Op: case NodeKind::Symbol:
    case NodeKind::Strut:
      return true;
    default: return false;
  }
}

}  // namespace

// Dismantles the tree below this node with a heap-allocated stack, so that destroying a long chain
// of nested nodes does not recurse once per level.
void MathNode::drop_iterative() {
  if (has_no_children(kind())) return;
  // Children that own no nodes are released by the members' own destructors;
  // only a grandchild needs the release stack.
  bool deep = false;
  // Looks one level down only. A fraction of two atoms stops here without allocating, while a
  // fraction with another fraction as its numerator goes on to the stack.
  for_each_slot(*this, overloaded{
                           [&](NodePtr& p) { deep = deep || (p && !has_no_children(p->kind())); },
                           [&](NodeList& l) {
                             for (auto& c : l) deep = deep || !has_no_children(c.kind());
                           },
                       });
  if (!deep) return;
  NodeList stack;
  take_children(stack);
  while (!stack.empty()) {
    // The node is moved out before the pop, and its children are taken before it goes out of
    // scope. It thus dies childless and its destructor has nothing deeper to follow.
    MathNode n = std::move(stack.back());
    stack.pop_back();
    n.take_children(stack);
  }
}

// Tells whether a node consists only of labels, number suppression and spacing. An empty row is
// blank, and so is a row of blank rows; other containers are not, even if their content is.
bool MathNode::is_blank() const {
  switch (kind()) {
    case NodeKind::Label: case NodeKind::NoNumber: case NodeKind::Space: return true;
    case NodeKind::Row: {
      // Nested rows are checked with a stack of their own.
      std::vector<const MathNode*> todo{this};
      while (!todo.empty()) {
        const MathNode* n = todo.back();
        todo.pop_back();
        for (auto& c : n->as<node::Row>().children) {
          if (c.is<node::Row>()) {
            todo.push_back(&c);
          } else if (!c.is<node::Label>() && !c.is<node::NoNumber>() && !c.is<node::Space>()) {
            return false;
          }
        }
      }
      return true;
    }
    default: return false;
  }
}

MathNode atom(char32_t ch, AtomClass cls) { return node::Atom{ch, cls}; }
MathNode row(NodeList children) { return node::Row{std::move(children)}; }

// ---- text runs ----

TextRun::~TextRun() = default;

// Copies piece by piece, since pieces own nested runs and math through unique pointers.
TextRun TextRun::clone() const {
  TextRun r;
  r.pieces.reserve(pieces.size());
  for (auto& p : pieces) r.pieces.push_back(p.clone());
  return r;
}

// Extends the last text piece where there is one, so consecutive characters share one piece. A
// space given here is stored as an ordinary character; from_text is what turns it into a Space
// piece.
void TextRun::push_char(char32_t c) {
  if (!pieces.empty() && pieces.back().kind == TextPiece::Kind::Text) {
    text_util::append_utf8(pieces.back().text, c);
  } else {
    pieces.push_back(TextPiece::make_text(text_util::utf8(c)));
  }
}

// Appends while keeping the run compact: empty text is dropped, text joins text, and a space after
// a space is ignored. When text is joined only its string is carried over, and the piece's other
// fields are lost.
void TextRun::push_piece(TextPiece p) {
  if (p.kind == TextPiece::Kind::Text) {
    if (p.text.empty()) return;
    if (!pieces.empty() && pieces.back().kind == TextPiece::Kind::Text) {
      pieces.back().text += p.text;
      return;
    }
  } else if (p.kind == TextPiece::Kind::Space && !pieces.empty() && pieces.back().kind == TextPiece::Kind::Space) {
    return;
  }
  pieces.push_back(std::move(p));
}

// Goes through push_piece so that the seam is merged too: a run ending in a space followed by one
// starting with a space keeps a single space. The other run must be a different object and ends up
// empty.
void TextRun::append_run(TextRun&& other) {
  for (auto& p : other.pieces) push_piece(std::move(p));
  other.pieces.clear();
}

// Splits at U+0020 only, so a tab stays inside the text. Two spaces between a and b give three
// pieces: text, space, text.
TextRun TextRun::from_text(std::string_view text) {
  TextRun r;
  size_t pos = 0;
  while (pos < text.size()) {
    // The loop ends only because decode moves pos past the character it read.
    char32_t c = text_util::decode(text, pos);
    if (c == U' ') {
      r.push_piece(TextPiece::make(TextPiece::Kind::Space));
    } else {
      r.push_char(c);
    }
  }
  return r;
}

// Leaves kind at its default, and the merging in push_char and push_piece depends on that default
// being Text.
TextPiece TextPiece::make_text(std::string t) {
  TextPiece p;
  p.text = std::move(t);
  return p;
}
TextPiece TextPiece::make(Kind k) {
  TextPiece p;
  p.kind = k;
  return p;
}
TextPiece TextPiece::make_symbol(const char* name) {
  TextPiece p = make(Kind::Symbol);
  p.symbol = name;
  return p;
}
// The run is boxed because a run holds pieces and a piece may hold a run, so neither could contain
// the other by value.
TextPiece TextPiece::make_nested(TextRun r, FontStyle s) {
  TextPiece p = make(Kind::Nested);
  p.run = std::make_unique<TextRun>(std::move(r));
  p.style = s;
  return p;
}
TextPiece TextPiece::make_math(MathNode n) {
  TextPiece p = make(Kind::Math);
  p.math = MathNode::boxed(std::move(n));
  return p;
}
// Copies the plain fields whatever the kind, and leaves an absent run or math absent. Recursion
// here follows text nested in text or in math, not the depth of the math tree itself.
TextPiece TextPiece::clone() const {
  TextPiece p = make(kind);
  p.text = text;
  p.symbol = symbol;
  p.style = style;
  if (run) p.run = std::make_unique<TextRun>(run->clone());
  if (math) p.math = MathNode::boxed(math->clone_tree());
  return p;
}

// ---- names ----

const char* name_of(AtomClass v) {
  // The enum value is used directly as the index, so this table and the ones below must follow the
  // order of their enums and grow with them. Value 3 gives Rel here; a value past the table would
  // read out of bounds.
  static const char* n[] = {"Ord", "Op", "Bin", "Rel", "Open", "Close", "Punct", "Inner"};
  return n[static_cast<int>(v)];
}
const char* name_of(FracStyle v) {
  // Binomials are a fraction style, not a node type of their own, which is why the style has to
  // travel with a copied Frac.
  static const char* n[] = {"frac", "dfrac", "tfrac", "cfrac", "binom"};
  return n[static_cast<int>(v)];
}
const char* name_of(BigSize v) {
  static const char* n[] = {"big", "Big", "bigg", "Bigg"};
  return n[static_cast<int>(v)];
}
const char* name_of(EnvKind v) {
  // Case carries meaning in these names: vmatrix at index 3 and Vmatrix at index 4 are different
  // environments.
  static const char* n[] = {"matrix", "pmatrix", "bmatrix", "vmatrix", "Vmatrix", "Bmatrix", "cases",
                            "array", "aligned", "align", "gather", "multline", "equation", "split"};
  return n[static_cast<int>(v)];
}
const char* name_of(IntegralKind v) {
  static const char* n[] = {"int", "iint", "iiint", "oint", "oiint"};
  return n[static_cast<int>(v)];
}
const char* name_of(AccentKind v) {
  // Indices run from 0 for hat to 29 for not. Inserting a name in the middle shifts all later
  // ones, so the enum must change at the same place.
  static const char* n[] = {"hat", "check", "breve", "acute", "grave", "tilde", "bar", "vec", "dot", "ddot",
                            "dddot", "ddddot", "widehat", "widetilde", "overline", "underline", "overbrace",
                            "underbrace", "overleftarrow", "overrightarrow", "overleftrightarrow",
                            "underleftarrow", "underrightarrow", "underleftrightarrow", "cancel", "bcancel",
                            "xcancel", "boxed", "mathring", "not"};
  return n[static_cast<int>(v)];
}
const char* name_of(FontStyle v) {
  static const char* n[] = {"rm", "bf", "it", "sf", "tt", "bb", "cal", "frak", "scr", "boldsymbol", "pmb", "text"};
  return n[static_cast<int>(v)];
}
const char* name_of(SpaceKind v) {
  static const char* n[] = {"thin", "medium", "thick", "negthin", "quad", "qquad", "control", "hspace"};
  return n[static_cast<int>(v)];
}
const char* name_of(PhantomKind v) {
  static const char* n[] = {"phantom", "vphantom", "hphantom"};
  return n[static_cast<int>(v)];
}
// Value 3 is the vertical rule of a column specification, not an alignment. Value 4 would return
// the string's terminating zero.
char letter_of(ColumnAlign v) { return "lcr|"[static_cast<int>(v)]; }

std::string Delimiter::to_text() const {
  switch (kind) {
    // A dot is TeX's spelling for an empty delimiter, as in \left. or \right. before or after the
    // visible one.
    case Kind::None: return ".";
    case Kind::Char: return text_util::utf8(ch);
    case Kind::Name:
      // These names need the backslash to be read as delimiters: a named | gives \|, the double
      // bar, while the Char kind gives a plain |. Other names are returned exactly as stored.
      if (name == "{" || name == "|" || name == "}") return "\\" + name;
      return name;
  }
  // Reached only if kind holds a value outside the cases above.
  return {};
}

}  // namespace kova::mathwright
