/*
 * Numbers the equations of a formula tree and records the text that each label refers to.
 * number_equations walks the tree on an explicit stack and hands each matrix to
 * number_environment, which asks tag_text for the printed number of a row or of a whole
 * environment. The caller's EquationNumbers carries the counter, the results and the label map, so
 * a second call on the same state continues the numbering. The order of the walk is therefore the
 * order of the numbers.
 */
#include "layout/numbering.h"

#include "parser/parse.h"
#include "text.h"

namespace kova::mathwright::engine_walk {

namespace {

// Zero has neither a roman nor a letter form, so it prints in decimal under every style, as does
// any style other than 1 and 2.
std::string counter_text(uint64_t n, uint8_t style) {
  if (style == 1 && n != 0) {
    // Values must stay in descending order with the subtractive pairs in place, because the loop
    // below is greedy: 49 takes "xl", leaving 9, which takes "ix", giving "xlix".
    static const std::pair<uint64_t, const char*> table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                             {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                             {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                             {1, "i"}};
    std::string s;
    for (auto& [v, t] : table)
      while (n >= v) s += t, n -= v;
    return s;
  }
  if (style == 2 && n != 0) {
    std::string s;
    while (n > 0) {
      // Letters have no zero digit, so n is lowered before each division. 28 becomes 27, which
      // gives 'b' and leaves 1; that becomes 0, which gives 'a', so the result is "ab". Without
      // the decrement 26 would not come out as "z".
      --n;
      s.insert(s.begin(), static_cast<char>('a' + n % 26));
      n /= 26;
    }
    return s;
  }
  return std::to_string(n);
}

std::string bracketed(std::string t, uint8_t style) {
  if (style == 0) return "(" + t + ")";
  if (style == 1) return "[" + t + "]";
  return t;
}

// A tag body flattened to text; other kinds give their printed form.
std::string flattened(const MathNode& body) {
  // An explicit stack replaces recursion, so deep nesting in a tag does not use up the call stack.
  std::string out;
  std::vector<const MathNode*> todo{&body};
  while (!todo.empty()) {
    const MathNode* n = todo.back();
    todo.pop_back();
    switch (n->kind()) {
      case NodeKind::Atom: text_util::append_utf8(out, n->as<node::Atom>().ch); break;
      case NodeKind::Row: {
        auto& c = n->as<node::Row>().children;
        // The stack pops its last entry first, so pushing from the end keeps the text in reading
        // order.
        for (size_t i = c.size(); i-- > 0;) todo.push_back(&c[i]);
        break;
      }
      case NodeKind::Text: out += parse::plain_text(n->as<node::Text>().run); break;
      case NodeKind::Symbol: out += n->as<node::Symbol>().name; break;
      case NodeKind::Tag: todo.push_back(n->as<node::Tag>().body.get()); break;
      default: out += n->debug_print();
    }
  }
  return out;
}

// Kinds that are not listed count as leaves, so an environment nested in one of them would get no
// number. A new node kind with children needs a case here, with its children added in the order
// they should be numbered.
void push_children(const MathNode& n, std::vector<std::pair<const MathNode*, bool>>& todo) {
  // Children in reverse so that the first is visited first.
  std::vector<const MathNode*> c;
  // Optional parts such as a missing root index or limit are null and are dropped here, so the
  // walk can dereference whatever it pops.
  auto add = [&](const NodePtr& p) {
    if (p) c.push_back(p.get());
  };
  switch (n.kind()) {
    case NodeKind::Frac: add(n.as<node::Frac>().num), add(n.as<node::Frac>().den); break;
    case NodeKind::Sqrt: add(n.as<node::Sqrt>().index), add(n.as<node::Sqrt>().body); break;
    case NodeKind::Sup: add(n.as<node::Sup>().base), add(n.as<node::Sup>().sup); break;
    case NodeKind::Sub: add(n.as<node::Sub>().base), add(n.as<node::Sub>().sub); break;
    case NodeKind::SubSup: add(n.as<node::SubSup>().base), add(n.as<node::SubSup>().sub), add(n.as<node::SubSup>().sup); break;
    case NodeKind::Delim: add(n.as<node::Delim>().body); break;
    case NodeKind::Row: for (auto& x : n.as<node::Row>().children) c.push_back(&x); break;
    case NodeKind::Substack: for (auto& x : n.as<node::Substack>().lines) c.push_back(&x); break;
    case NodeKind::Tag: add(n.as<node::Tag>().body); break;
    case NodeKind::Intertext: add(n.as<node::Intertext>().body); break;
    case NodeKind::Sum: add(n.as<node::Sum>().lower), add(n.as<node::Sum>().upper); break;
    case NodeKind::Integral: add(n.as<node::Integral>().lower), add(n.as<node::Integral>().upper); break;
    case NodeKind::Prod: add(n.as<node::Prod>().lower), add(n.as<node::Prod>().upper); break;
    case NodeKind::Lim: add(n.as<node::Lim>().lower); break;
    case NodeKind::OverUnder:
      add(n.as<node::OverUnder>().base), add(n.as<node::OverUnder>().over), add(n.as<node::OverUnder>().under);
      break;
    case NodeKind::Accent: add(n.as<node::Accent>().body); break;
    case NodeKind::CancelTo: add(n.as<node::CancelTo>().value), add(n.as<node::CancelTo>().body); break;
    case NodeKind::Color: add(n.as<node::Color>().body); break;
    case NodeKind::TextColor: add(n.as<node::TextColor>().body); break;
    case NodeKind::ColorBox: add(n.as<node::ColorBox>().body); break;
    case NodeKind::FColorBox: add(n.as<node::FColorBox>().body); break;
    case NodeKind::Phantom: add(n.as<node::Phantom>().body); break;
    // Rows that are neither Cells nor Intertext contribute no children.
    case NodeKind::Matrix:
      for (auto& r : n.as<node::Matrix>().rows) {
        if (r.kind == MatrixRow::Kind::Cells) {
          for (auto& x : r.cells) c.push_back(&x);
        } else if (r.kind == MatrixRow::Kind::Intertext) {
          add(r.body);
        }
      }
      break;
    default: break;
  }
  for (size_t i = c.size(); i-- > 0;) todo.emplace_back(c[i], false);
}

// In align and gather each Cells row gets its own entry, while multline and equation get one entry
// for the whole environment. Other environments add nothing and leave the counter alone.
void number_environment(const node::Matrix& m, EquationNumbers& state) {
  if (m.env == EnvKind::align || m.env == EnvKind::gather) {
    for (auto& r : m.rows) {
      if (r.kind != MatrixRow::Kind::Cells) continue;
      // Called for unlabelled rows too, since this is what advances the counter.
      auto text = tag_text(r.numbering, state);
      if (text)
        for (auto& l : r.labels) state.labels[l] = *text;
      // An unnumbered row still pushes an empty entry, so entries match Cells rows one to one. The
      // move has to come after the labels have copied the text.
      state.numbers.push_back(std::move(text));
    }
  } else if (m.env == EnvKind::multline || m.env == EnvKind::equation) {
    const RowNumbering* chosen = nullptr;
    std::vector<const std::string*> labels;
    for (auto& r : m.rows) {
      if (r.kind != MatrixRow::Kind::Cells) continue;
      // The last row with its own setting decides for the whole environment: a tag on the first
      // row followed by a no-number on the second leaves it unnumbered.
      if (r.numbering.kind != RowNumbering::Kind::Default) chosen = &r.numbering;
      for (auto& l : r.labels) labels.push_back(&l);
    }
    RowNumbering fallback;
    auto text = tag_text(chosen ? *chosen : fallback, state);
    // Labels from all the rows share the single number. Without a number they are not entered, and
    // an earlier entry of the same name stays.
    if (text)
      for (auto* l : labels) state.labels[*l] = *text;
    state.numbers.push_back(std::move(text));
  }
}

}  // namespace

// Only the Default kind uses up a counter value, so tagged and unnumbered rows leave no hole in
// the sequence. A starred tag skips the brackets, and a tag with no body counts as empty text.
std::optional<std::string> tag_text(const RowNumbering& numbering, EquationNumbers& state) {
  switch (numbering.kind) {
    case RowNumbering::Kind::NoNumber: return std::nullopt;
    case RowNumbering::Kind::Default: {
      uint64_t n = state.counter;
      // The counter stops at its maximum instead of wrapping to 0; further default rows would then
      // repeat that number.
      if (state.counter != UINT64_MAX) ++state.counter;
      return bracketed(counter_text(n, state.counter_style), state.bracket_style);
    }
    case RowNumbering::Kind::Tag: {
      std::string t = numbering.body ? flattened(*numbering.body) : std::string();
      return numbering.star ? t : bracketed(std::move(t), state.bracket_style);
    }
  }
  return std::nullopt;
}

size_t number_equations(EquationNumbers& state, const MathNode& root) {
  size_t first = state.numbers.size();
  // Post-order: an environment is numbered after everything inside it.
  std::vector<std::pair<const MathNode*, bool>> todo{{&root, false}};
  while (!todo.empty()) {
    // The pair is copied, because pop_back destroys the stack's own element.
    auto [n, expanded] = todo.back();
    todo.pop_back();
    if (expanded) {
      number_environment(n->as<node::Matrix>(), state);
      continue;
    }
    // The matrix goes back on the stack beneath its children and is numbered when it surfaces
    // again. An align row inside an equation thus gets 1 and the enclosing equation 2.
    if (n->is<node::Matrix>()) todo.emplace_back(n, true);
    push_children(*n, todo);
  }
  return first;
}

}  // namespace kova::mathwright::engine_walk
