// The syntax tree of one formula.
//
//   MathNode n = MathNode::make(node::Sup{MathNode::boxed(atom('x')), MathNode::boxed(atom('2'))});
//   MathNode copy = n.clone_tree();          // deep copy, no recursion on depth
//   n.debug_print() == copy.debug_print();   // "(sup (atom Ord \"x\") (atom Ord \"2\"))"
//
// Every child is owned by exactly one parent. Copy, release and printing keep
// their own heap stacks, so a formula nested 100,000 levels deep costs no
// machine stack.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dim/dimension.h"

namespace kova::mathwright {

// Represents a formula as a tree in which every node holds one variant alternative, and the
// alternatives own their children through NodePtr or NodeList. Text forms a second structure: a
// TextRun lists TextPiece values, and a piece can lead to another run or back into a math node.
// Nodes and runs can be moved but not copied, so a duplicate has to come from an explicit clone
// call. A MathNode empties itself with drop_iterative before it is destroyed or overwritten, so
// deep trees are not released through nested destructor calls.
struct MathNode;
using NodePtr = std::unique_ptr<MathNode>;
using NodeList = std::vector<MathNode>;

enum class AtomClass : uint8_t { Ord, Op, Bin, Rel, Open, Close, Punct, Inner };
// binom: a fraction without a bar, its parts held apart by the stack constants.
enum class FracStyle : uint8_t { frac, dfrac, tfrac, cfrac, binom };
enum class BigSize : uint8_t { big, Big, bigg, Bigg };
enum class EnvKind : uint8_t { matrix, pmatrix, bmatrix, vmatrix, Vmatrix, Bmatrix, cases, array, aligned, align, gather, multline, equation, split };
enum class ColumnAlign : uint8_t { left, centre, right, rule };
// The trailing underscore in int_ is needed because int is a keyword. The word seen in printed
// trees comes from name_of, not from the enumerator's spelling.
enum class IntegralKind : uint8_t { int_, iint, iiint, oint, oiint };
enum class AccentKind : uint8_t {
  hat, check, breve, acute, grave, tilde, bar, vec, dot, ddot, dddot, ddddot, widehat, widetilde, overline,
  underline, overbrace, underbrace, overleftarrow, overrightarrow, overleftrightarrow, underleftarrow,
  underrightarrow, underleftrightarrow, cancel, bcancel, xcancel, boxed, mathring, not_
};
enum class FontStyle : uint8_t { rm, bf, it, sf, tt, bb, cal, frak, scr, boldsymbol, pmb, text };
enum class SpaceKind : uint8_t { thin, medium, thick, negthin, quad, qquad, control, hspace };
enum class PhantomKind : uint8_t { phantom, vphantom, hphantom };

// These words go straight into debug_print output, so changing one changes the printed form. For
// fractions, integrals and phantoms the word is itself the head of the expression, right after the
// opening parenthesis.
const char* name_of(AtomClass);
const char* name_of(FracStyle);
const char* name_of(BigSize);
const char* name_of(EnvKind);
const char* name_of(IntegralKind);
const char* name_of(AccentKind);
const char* name_of(FontStyle);
const char* name_of(SpaceKind);
const char* name_of(PhantomKind);
char letter_of(ColumnAlign);
// Must equal the number of AccentKind enumerators: hat is 0 and not_ is 29, which gives 30.
// Nothing ties the two together, so adding a kind means changing this by hand.
inline constexpr int kAccentKinds = 30;
// Kept in step with EnvKind in the same way: matrix is 0 and split is 13, which gives 14.
inline constexpr int kEnvKinds = 14;

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The kind decides whether ch or name carries the value. The factories leave the unused field at
// its default, and this matters because the defaulted comparison looks at all three fields: a
// leftover name would make two None delimiters unequal.
struct Delimiter {
  enum class Kind : uint8_t { None, Char, Name };
  Kind kind = Kind::None;
  char32_t ch = 0;
  std::string name;

  static Delimiter none() { return {}; }
  static Delimiter character(char32_t c) { return {Kind::Char, c, {}}; }
  static Delimiter named(std::string n) { return {Kind::Name, 0, std::move(n)}; }
  bool operator==(const Delimiter&) const = default;
  // The printed form inside a delimited group.
  std::string to_text() const;
};

// Both names are declared first because the types refer to each other: a run holds a vector of
// pieces, and a nested piece holds a pointer to a run.
struct TextRun;
struct TextPiece;

struct TextRun {
  std::vector<TextPiece> pieces;

  TextRun() = default;
  // Declaring the move operations removes the implicit copy ones, so clone is the way to duplicate
  // a run.
  TextRun(TextRun&&) noexcept = default;
  TextRun& operator=(TextRun&&) noexcept = default;
  // Has no body here because destroying the vector needs the complete TextPiece, which is only
  // defined further down.
  ~TextRun();

  TextRun clone() const;
  void push_char(char32_t c);
  void push_piece(TextPiece p);
  void append_run(TextRun&& other);
  static TextRun from_text(std::string_view text);
};

// Only the fields marked with the current kind are meaningful. Printing dereferences symbol, run
// and math without a check, so a piece of kind Symbol, Nested or Math must have its pointer set.
struct TextPiece {
  enum class Kind : uint8_t { Text, Space, ControlSpace, Nbsp, Symbol, Nested, Math };
  Kind kind = Kind::Text;
  std::string text;                // Text
  // A plain pointer that the piece does not own, so it must refer to storage that outlives the
  // piece, such as a string literal.
  const char* symbol = nullptr;    // Symbol: "ldots", "quad" or "qquad"
  std::unique_ptr<TextRun> run;    // Nested
  FontStyle style = FontStyle::text;  // Nested
  NodePtr math;                    // Math

  static TextPiece make_text(std::string t);
  static TextPiece make(Kind k);
  static TextPiece make_symbol(const char* name);
  static TextPiece make_nested(TextRun r, FontStyle s);
  static TextPiece make_math(MathNode n);
  TextPiece clone() const;
};

// Printing reads star and body only when the kind is Tag, and Default prints nothing.
struct RowNumbering {
  enum class Kind : uint8_t { Default, NoNumber, Tag };
  Kind kind = Kind::Default;
  bool star = false;
  NodePtr body;  // Tag
};

struct MatrixRow {
  enum class Kind : uint8_t { Hline, Intertext, Cells };
  Kind kind = Kind::Cells;
  NodePtr body;                       // Intertext
  NodeList cells;                     // Cells
  std::vector<std::string> labels;    // Cells
  RowNumbering numbering;             // Cells
};

namespace node {
struct Atom { char32_t ch; AtomClass cls; };
struct Frac { NodePtr num, den; FracStyle style; };
// A null index means an ordinary root. Its presence changes the printed head from sqrt to sqrtn.
struct Sqrt { NodePtr body, index; };
struct Sup { NodePtr base, sup; };
struct Sub { NodePtr base, sub; };
struct SubSup { NodePtr base, sub, sup; };
struct Delim { Delimiter left, right; NodePtr body; };
struct Big { Delimiter delim; BigSize size; AtomClass cls; };
struct Row { NodeList children; };
struct Matrix { std::vector<ColumnAlign> columns; std::vector<MatrixRow> rows; EnvKind env; };
struct Substack { NodeList lines; };
struct Ref { std::string name; };
struct Tag { NodePtr body; bool star; };
struct Label { std::string name; };
struct NoNumber {};
struct Hline {};
struct Intertext { NodePtr body; };
// Either limit may be null when it was not given; with both absent the node prints as "(sum _ _)".
// The same holds for the limits of Integral, Prod and Lim, and for over and under in OverUnder.
struct Sum { NodePtr lower, upper; };
struct Integral { NodePtr lower, upper; IntegralKind kind; };
struct Prod { NodePtr lower, upper; };
struct Lim { NodePtr lower; };
struct OverUnder { NodePtr base, over, under; };
struct Accent { NodePtr body; AccentKind kind; };
struct CancelTo { NodePtr value, body; };
struct Text { TextRun run; FontStyle style; };
// The length is printed only for hspace; the other kinds print by name alone.
struct Space { SpaceKind kind; Dimension length; };
struct Op { std::string name; bool limits; };
struct Symbol { std::string name; };
struct Color { Rgb color; NodePtr body; };
struct TextColor { Rgb color; NodePtr body; };
struct ColorBox { Rgb color; NodePtr body; };
struct FColorBox { Rgb frame, background; NodePtr body; };
struct Strut { Dimension height, depth; };
struct Phantom { NodePtr body; PhantomKind kind; };
}  // namespace node

// Kind numbers are the variant indices.
enum class NodeKind : uint8_t {
  // The order must match MathNode::Variant exactly, since kind() casts the index. For example, Sup
  // is 3 in both lists; inserting an alternative before it in only one of them would make kind()
  // report the wrong type, and the matching as() call would then throw.
  Atom, Frac, Sqrt, Sup, Sub, SubSup, Delim, Big, Row, Matrix, Substack, Ref, Tag, Label, NoNumber, Hline,
  Intertext, Sum, Integral, Prod, Lim, OverUnder, Accent, CancelTo, Text, Space, Op, Symbol, Color, TextColor,
  ColorBox, FColorBox, Strut, Phantom
};

struct MathNode {
  using Variant = std::variant<node::Atom, node::Frac, node::Sqrt, node::Sup, node::Sub, node::SubSup, node::Delim,
                               node::Big, node::Row, node::Matrix, node::Substack, node::Ref, node::Tag, node::Label,
                               node::NoNumber, node::Hline, node::Intertext, node::Sum, node::Integral, node::Prod,
                               node::Lim, node::OverUnder, node::Accent, node::CancelTo, node::Text, node::Space,
                               node::Op, node::Symbol, node::Color, node::TextColor, node::ColorBox, node::FColorBox,
                               node::Strut, node::Phantom>;
  Variant v;

  // Starts as an empty row, which prints as "(row)". Without this the variant would default to its
  // first alternative, an Atom with character 0.
  MathNode() : v(node::Row{}) {}
  // Lets any alternative convert implicitly to a node. MathNode itself is excluded so that this
  // template does not compete with the move constructor.
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, MathNode>>>
  MathNode(T&& alt) : v(std::forward<T>(alt)) {}
  MathNode(MathNode&&) noexcept = default;
  MathNode& operator=(MathNode&& o) noexcept {
    // On self-assignment, drop_iterative would discard the children before they could be moved.
    if (this != &o) {
      // Clears the old children first; otherwise replacing the variant would destroy them by
      // recursion. Since this happens before the move, `o` must not be a node inside this tree.
      drop_iterative();
      v = std::move(o.v);
    }
    return *this;
  }
  ~MathNode() { drop_iterative(); }

  NodeKind kind() const { return static_cast<NodeKind>(v.index()); }
  template <class T> bool is() const { return std::holds_alternative<T>(v); }
  // Throws std::bad_variant_access if the node holds another alternative, so test kind() or is()
  // first.
  template <class T> T& as() { return std::get<T>(v); }
  template <class T> const T& as() const { return std::get<T>(v); }

  // Moves only the top node to the heap; children keep their addresses because just the owning
  // pointers change hands.
  static NodePtr boxed(MathNode n) { return std::make_unique<MathNode>(std::move(n)); }

  MathNode clone_tree() const;
  // Releases every descendant without recursion; afterwards this node owns no nodes.
  void drop_iterative();
  // Moves the child nodes of this node (not deeper) onto `stack`.
  void take_children(NodeList& stack);
  std::string debug_print() const;
  // Labels, \nonumber, spaces and rows of only those.
  bool is_blank() const;
};

MathNode atom(char32_t ch, AtomClass cls = AtomClass::Ord);
MathNode row(NodeList children);

// The printed form of a length inside a tree (fixed fractions, small integers, decimals).
std::string length_text(Dimension d);

}  // namespace kova::mathwright
