// The S-expression form of formula trees.
#include <cstdio>

#include "parser/node.h"
#include "parser/parse.h"
#include "text.h"

namespace kova::mathwright {

namespace {

// Turns a formula tree into a single-line S-expression. debug_print keeps a stack of items, each
// either finished text or a pointer to a node still to be printed, and expand replaces one node by
// the texts and children that make up its form. Children are only queued, so the nesting of
// ordinary nodes uses heap rather than machine stack. Text nodes are the exception: their runs are
// formatted at once, and math inside them goes through its own debug_print call. A double quote as
// a character is wrapped in single quotes, while other characters stand between double quotes.
std::string quoted_char(char32_t c) {
  if (c == U'"') return "'\"'";
  return "\"" + text_util::utf8(c) + "\"";
}

// Escapes backslash and double quote so that the closing quote stays unambiguous: the three
// characters a"b become "a\"b". Working byte by byte is fine for UTF-8, because bytes of
// multi-byte characters never equal either of these ASCII codes.
std::string quoted_text(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string colour_text(Rgb c) {
  // Exactly large enough: "#" plus six hex digits plus the terminating zero is 8 bytes.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

// A missing delimiter prints as a dot, a character is quoted, and a named one appears bare, which
// keeps the character and name forms apart.
std::string big_delimiter_text(const Delimiter& d) {
  switch (d.kind) {
    case Delimiter::Kind::None: return ".";
    case Delimiter::Kind::Char: return quoted_char(d.ch);
    case Delimiter::Kind::Name: return d.name;
  }
  return {};
}

// Each piece writes its own leading space, so the caller opens with "(run" and adds only the
// closing parentheses. A text piece "a" followed by a Nbsp piece gives (run "a" nbsp).
void print_run(std::string& out, const TextRun& run) {
  for (auto& p : run.pieces) {
    switch (p.kind) {
      case TextPiece::Kind::Text: out += " " + quoted_text(p.text); break;
      case TextPiece::Kind::Space: out += " space"; break;
      case TextPiece::Kind::ControlSpace: out += " ctrlspace"; break;
      case TextPiece::Kind::Nbsp: out += " nbsp"; break;
      case TextPiece::Kind::Symbol: out += std::string(" (symbol ") + p.symbol + ")"; break;
      case TextPiece::Kind::Nested:
        out += std::string(" (nested ") + name_of(p.style) + " (run";
        // Nested runs append to the same string, and the two parentheses added afterwards close
        // the run and then the nested form.
        print_run(out, *p.run);
        out += "))";
        break;
      case TextPiece::Kind::Math: out += " (math " + p.math->debug_print() + ")"; break;
    }
  }
}

// A null node marks the item as text. The pointer is borrowed from the tree being printed, which
// must stay alive and unchanged until printing ends.
struct Item {
  const MathNode* node = nullptr;
  std::string text;
};

// Appends to a vector owned by the caller, in the order in which the output should read.
class Expander {
 public:
  explicit Expander(std::vector<Item>& items) : items_(items) {}
  void t(std::string s) { items_.push_back({nullptr, std::move(s)}); }
  // A null child becomes an item with no node and empty text, so it prints as nothing. Children
  // that may legitimately be absent go through o instead, which leaves a visible "_".
  void n(const NodePtr& p) { items_.push_back({p.get(), {}}); }
  void n(const MathNode& m) { items_.push_back({&m, {}}); }
  // An optional child: its form or "_".
  void o(const NodePtr& p) {
    if (p) {
      n(p);
    } else {
      t("_");
    }
  }

 private:
  std::vector<Item>& items_;
};

// Adds the parts of one node without descending into its children, and does not clear `items`
// itself. The switch has no default, so a new NodeKind without a case here would print as nothing.
void expand(const MathNode& m, std::vector<Item>& items) {
  Expander e(items);
  switch (m.kind()) {
    case NodeKind::Atom: {
      auto& x = m.as<node::Atom>();
      e.t(std::string("(atom ") + name_of(x.cls) + " " + quoted_char(x.ch) + ")");
      break;
    }
    case NodeKind::Frac: {
      auto& x = m.as<node::Frac>();
      // The comma operator evaluates left to right, which guarantees that the parts are queued in
      // reading order. The cases below rely on the same rule.
      e.t(std::string("(") + name_of(x.style) + " "), e.n(x.num), e.t(" "), e.n(x.den), e.t(")");
      break;
    }
    case NodeKind::Sqrt: {
      auto& x = m.as<node::Sqrt>();
      // With an index, the index is printed before the body, the reverse of the field order in the
      // struct.
      if (x.index) {
        e.t("(sqrtn "), e.n(x.index), e.t(" "), e.n(x.body), e.t(")");
      } else {
        e.t("(sqrt "), e.n(x.body), e.t(")");
      }
      break;
    }
    case NodeKind::Sup: {
      auto& x = m.as<node::Sup>();
      e.t("(sup "), e.n(x.base), e.t(" "), e.n(x.sup), e.t(")");
      break;
    }
    case NodeKind::Sub: {
      auto& x = m.as<node::Sub>();
      e.t("(sub "), e.n(x.base), e.t(" "), e.n(x.sub), e.t(")");
      break;
    }
    case NodeKind::SubSup: {
      auto& x = m.as<node::SubSup>();
      e.t("(subsup "), e.n(x.base), e.t(" "), e.n(x.sub), e.t(" "), e.n(x.sup), e.t(")");
      break;
    }
    case NodeKind::Delim: {
      auto& x = m.as<node::Delim>();
      e.t("(delim " + x.left.to_text() + " "), e.n(x.body), e.t(" " + x.right.to_text() + ")");
      break;
    }
    case NodeKind::Big: {
      auto& x = m.as<node::Big>();
      e.t(std::string("(big ") + name_of(x.size) + " " + name_of(x.cls) + " " + big_delimiter_text(x.delim) + ")");
      break;
    }
    case NodeKind::Row:
    case NodeKind::Substack: {
      bool is_row = m.kind() == NodeKind::Row;
      auto& list = is_row ? m.as<node::Row>().children : m.as<node::Substack>().lines;
      e.t(is_row ? "(row" : "(substack");
      // The comma joins both calls into one statement, so the separator and the child both belong
      // to the loop body. An empty list prints as just "(row)" or "(substack)".
      for (auto& c : list) e.t(" "), e.n(c);
      e.t(")");
      break;
    }
    case NodeKind::Matrix: {
      auto& x = m.as<node::Matrix>();
      std::string head = std::string("(matrix ") + name_of(x.env);
      // Column letters are run together as one word, and the word is left out when there are no
      // columns.
      if (!x.columns.empty()) {
        head += " ";
        for (auto c : x.columns) head.push_back(letter_of(c));
      }
      e.t(head);
      for (auto& r : x.rows) {
        switch (r.kind) {
          case MatrixRow::Kind::Hline: e.t(" (hline)"); break;
          case MatrixRow::Kind::Intertext: e.t(" (intertext "), e.n(r.body), e.t(")"); break;
          case MatrixRow::Kind::Cells: {
            e.t(" (");
            for (size_t i = 0; i < r.cells.size(); ++i) {
              // Separators go only between cells, so the first cell follows the row's opening
              // parenthesis directly.
              if (i) e.t(" ");
              e.n(r.cells[i]);
            }
            // Numbering and then labels come after the cells but inside the row's parentheses:
            // cells A and B with NoNumber give (A B (nonumber)), where A and B stand for their
            // printed forms. Default numbering adds nothing.
            if (r.numbering.kind == RowNumbering::Kind::NoNumber) {
              e.t(" (nonumber)");
            } else if (r.numbering.kind == RowNumbering::Kind::Tag) {
              e.t(r.numbering.star ? " (tagstar " : " (tag "), e.n(r.numbering.body), e.t(")");
            }
            for (auto& l : r.labels) e.t(" (label " + l + ")");
            e.t(")");
            break;
          }
        }
      }
      e.t(")");
      break;
    }
    case NodeKind::Ref: e.t("(ref " + m.as<node::Ref>().name + ")"); break;
    case NodeKind::Label: e.t("(label " + m.as<node::Label>().name + ")"); break;
    case NodeKind::Tag: {
      auto& x = m.as<node::Tag>();
      e.t(x.star ? "(tagstar " : "(tag "), e.n(x.body), e.t(")");
      break;
    }
    case NodeKind::NoNumber: e.t("(nonumber)"); break;
    case NodeKind::Hline: e.t("(hline)"); break;
    case NodeKind::Intertext: e.t("(intertext "), e.n(m.as<node::Intertext>().body), e.t(")"); break;
    case NodeKind::Sum: {
      auto& x = m.as<node::Sum>();
      e.t("(sum "), e.o(x.lower), e.t(" "), e.o(x.upper), e.t(")");
      break;
    }
    case NodeKind::Prod: {
      auto& x = m.as<node::Prod>();
      e.t("(prod "), e.o(x.lower), e.t(" "), e.o(x.upper), e.t(")");
      break;
    }
    case NodeKind::Integral: {
      auto& x = m.as<node::Integral>();
      e.t(std::string("(") + name_of(x.kind) + " "), e.o(x.lower), e.t(" "), e.o(x.upper), e.t(")");
      break;
    }
    case NodeKind::Lim: e.t("(lim "), e.o(m.as<node::Lim>().lower), e.t(")"); break;
    case NodeKind::OverUnder: {
      auto& x = m.as<node::OverUnder>();
      e.t("(overunder "), e.n(x.base), e.t(" "), e.o(x.over), e.t(" "), e.o(x.under), e.t(")");
      break;
    }
    case NodeKind::Accent: {
      auto& x = m.as<node::Accent>();
      e.t(std::string("(accent ") + name_of(x.kind) + " "), e.n(x.body), e.t(")");
      break;
    }
    case NodeKind::CancelTo: {
      auto& x = m.as<node::CancelTo>();
      e.t("(cancelto "), e.n(x.value), e.t(" "), e.n(x.body), e.t(")");
      break;
    }
    case NodeKind::Text: {
      auto& x = m.as<node::Text>();
      // A run made only of Text and Space pieces is shortened to one quoted string; one piece of
      // another kind switches the whole run to the piece-by-piece form. An empty run counts as
      // plain.
      bool plain = true;
      for (auto& p : x.run.pieces)
        if (p.kind != TextPiece::Kind::Text && p.kind != TextPiece::Kind::Space) plain = false;
      std::string s = std::string("(text ") + name_of(x.style) + " ";
      if (plain) {
        s += quoted_text(parse::plain_text(x.run)) + ")";
      } else {
        s += "(run";
        print_run(s, x.run);
        s += "))";
      }
      e.t(std::move(s));
      break;
    }
    case NodeKind::Space: {
      auto& x = m.as<node::Space>();
      if (x.kind == SpaceKind::hspace) {
        e.t("(space hspace " + length_text(x.length) + ")");
      } else {
        e.t(std::string("(space ") + name_of(x.kind) + ")");
      }
      break;
    }
    case NodeKind::Op: {
      auto& x = m.as<node::Op>();
      e.t("(op " + x.name + (x.limits ? " limits)" : ")"));
      break;
    }
    case NodeKind::Symbol: e.t("(symbol " + m.as<node::Symbol>().name + ")"); break;
    case NodeKind::Color: {
      auto& x = m.as<node::Color>();
      e.t("(color " + colour_text(x.color) + " "), e.n(x.body), e.t(")");
      break;
    }
    case NodeKind::TextColor: {
      auto& x = m.as<node::TextColor>();
      e.t("(textcolor " + colour_text(x.color) + " "), e.n(x.body), e.t(")");
      break;
    }
    case NodeKind::ColorBox: {
      auto& x = m.as<node::ColorBox>();
      e.t("(colorbox " + colour_text(x.color) + " "), e.n(x.body), e.t(")");
      break;
    }
    case NodeKind::FColorBox: {
      auto& x = m.as<node::FColorBox>();
      e.t("(fcolorbox " + colour_text(x.frame) + " " + colour_text(x.background) + " "), e.n(x.body), e.t(")");
      break;
    }
    case NodeKind::Strut: {
      auto& x = m.as<node::Strut>();
      e.t("(strut " + length_text(x.height) + " " + length_text(x.depth) + ")");
      break;
    }
    case NodeKind::Phantom: {
      auto& x = m.as<node::Phantom>();
      e.t(std::string("(") + name_of(x.kind) + " "), e.n(x.body), e.t(")");
      break;
    }
  }
}

}  // namespace

std::string length_text(Dimension d) {
  struct Fixed {
    int64_t n, d;
    const char* text;
  };
  // Matched by value, before the general rules. Some texts are deliberately not reduced: a length
  // of 1/6 prints as "3/18" and 1/9 as "2/18".
  static const Fixed fixed[] = {{0, 1, "0"},    {1, 1, "1"},     {2, 1, "2"},     {1, 2, "1/2"},
                                {1, 18, "1/18"}, {1, 9, "2/18"},  {1, 6, "3/18"},  {7, 10, "7/10"},
                                {3, 10, "3/10"}, {1, 10, "1/10"}};
  for (auto& f : fixed)
    if (dim::compare(d, dim::normalise(f.n, f.d)) == Order::equal) return f.text;
  // Whole numbers from -64 to 64 print as integers, so 5 gives "5" while 65 falls through to the
  // decimal form. The undefined test keeps an undefined length out of this branch whatever its num
  // and den hold.
  if (!d.undefined && d.den == 1 && d.num >= -64 && d.num <= 64) return dim::int128_text(d.num);
  return dim::to_decimal_text(d);
}

std::string MathNode::debug_print() const {
  std::string out;
  // The last element is the next to be printed, and the root is the only item at the start.
  std::vector<Item> work{{this, {}}};
  std::vector<Item> items;
  while (!work.empty()) {
    Item it = std::move(work.back());
    work.pop_back();
    if (!it.node) {
      out += it.text;
      continue;
    }
    // The buffer is reused for each node to save allocations; expand only appends, so it has to be
    // emptied first.
    items.clear();
    expand(*it.node, items);
    // Pushed in reverse so that the first part is popped first. For (sup x 2) the closing ")" goes
    // in first and "(sup " last; "(sup " is then written, and x is fully expanded before the space
    // and the 2 are reached.
    for (size_t i = items.size(); i-- > 0;) work.push_back(std::move(items[i]));
  }
  return out;
}

}  // namespace kova::mathwright
