// The main parse: an explicit stack of small state machines stepped by one
// driver loop, so formula depth costs heap entries, never machine stack.
#include <algorithm>

#include "parser/parse.h"
#include "text.h"

namespace kova::mathwright::parse {

namespace {

using K = MathToken::Kind;

// State 0 reads the next token, 1 waits for a scripted atom, and 2 waits for the nested list that
// holds everything after a \color.
struct ListRec {
  NodeList nodes;
  // Set only between a \color command and the return of the list it colours.
  std::optional<Rgb> pending_color;
  ListEnds ends;
  uint8_t state = 0;
};

// One frame can hold several nested parentheses. open_count tracks how many are still open, and
// the frame finishes when it falls back to zero.
struct ParenRec {
  NodeList nodes;
  uint32_t open_count = 0;
  bool opened = false, awaiting_item = false;
};

// State 0 looks for the next script, 1 waits for a subscript value and 2 for a superscript value.
struct ScriptsRec {
  NodePtr nucleus, subscript, superscript;
  uint8_t state = 0;
  // True once the superscript ends in a prime. It lets a following superscript start afresh
  // instead of failing as a double superscript.
  bool prime_run = false;
};

// Phase 0 has read nothing, 1 waits for the first argument and 2 for the second, while first holds
// the earlier value.
struct PairProgress {
  NodePtr first;
  uint8_t phase = 0;
};

// cells, row_labels and row_numbering describe the row being read; finish_row moves them into rows
// and resets them for the next one.
struct EnvironmentState {
  std::string name;
  std::vector<ColumnAlign> column_specs;
  std::vector<MatrixRow> rows;
  NodeList cells;
  std::vector<std::string> row_labels;
  RowNumbering row_numbering;
  // Set when a cell list has been pushed. It stays set across an alignment token, because another
  // cell follows at once, and is cleared by a row break.
  bool awaiting_cell = false;
  bool unnumbered = false;  // a starred equation: no row takes a number of its own
  EnvKind kind = EnvKind::matrix;
};

// Phase 0 expects the opening brace, 1 stands at the start of a line, and 2 waits for the line's
// value.
struct SubstackRec {
  NodeList lines;
  uint8_t phase = 0;
};

// What a command remembers while its arguments are parsed by frames above it. The meaning of phase
// depends on the kind, and env and substack are set only for the kinds that need them.
struct PendingCommand {
  enum class Kind : uint8_t {
    Frac, Binom, GenFrac, Accent, CancelTo, Not, OverUnder, FontStyle, Phantom, ColorArg, Tag, Sqrt, XArrow,
    LeftRight, StyleSwitch, Substack, Environment
  };
  Kind kind;
  uint8_t phase = 0;
  uint8_t code = 0;  // frac style, accent kind, font style, phantom kind or colour kind
  bool flag = false;  // over for OverUnder, starred for Tag
  PairProgress pair;
  std::string left_text, right_text, arrow;
  Rgb first_colour, second_colour;
  NodePtr optional;  // \sqrt index, x-arrow under part
  Delimiter left;
  std::unique_ptr<EnvironmentState> env;
  std::unique_ptr<SubstackRec> substack;

  explicit PendingCommand(Kind k) : kind(k) {}
};

// List, ParenGroup, Scripts and Command frames need their matching record, because step_frame
// dereferences it without a check. The other kinds work from state alone.
struct ParseFrame {
  enum class Kind : uint8_t { List, Group, Argument, ScriptedAtom, Atom, ParenGroup, Scripts, Command };
  Kind kind;
  uint8_t state = 0;
  std::unique_ptr<ListRec> list;
  std::unique_ptr<ParenRec> paren;
  std::unique_ptr<ScriptsRec> scripts;
  std::unique_ptr<PendingCommand> command;

  // Attaches no record. A caller that makes a Scripts frame this way has to fill in scripts
  // itself, as scripted_atom_step does.
  static ParseFrame make(Kind k, uint8_t state = 0) { return ParseFrame{k, state, {}, {}, {}, {}}; }
  static ParseFrame list_frame(ListEnds ends) {
    ParseFrame f = make(Kind::List);
    f.list = std::make_unique<ListRec>();
    f.list->ends = ends;
    return f;
  }
  static ParseFrame paren_frame() {
    ParseFrame f = make(Kind::ParenGroup);
    f.paren = std::make_unique<ParenRec>();
    return f;
  }
  static ParseFrame command_frame(std::unique_ptr<PendingCommand> c) {
    ParseFrame f = make(Kind::Command);
    f.command = std::move(c);
    return f;
  }
};

// What one step asks of the driver loop: Done pops the frame and hands value to its parent, Push
// puts frame on top, Again steps the same frame once more, and Error ends the parse.
struct StepResult {
  enum class Kind : uint8_t { Done, Push, Again, Error };
  Kind kind = Kind::Again;
  MathNode value;
  ParseFrame frame = ParseFrame::make(ParseFrame::Kind::Atom);
  // Whether the pushed frame uses up one nesting level. Helper frames inside an already counted
  // construct pass false.
  bool counted = false;
  ParseError error;

  static StepResult done(MathNode n) {
    StepResult r;
    r.kind = Kind::Done;
    r.value = std::move(n);
    return r;
  }
  static StepResult push(ParseFrame f, bool counted) {
    StepResult r;
    r.kind = Kind::Push;
    r.frame = std::move(f);
    r.counted = counted;
    return r;
  }
  static StepResult again() { return StepResult{}; }
  static StepResult fail(ParseError e) {
    StepResult r;
    r.kind = Kind::Error;
    r.error = std::move(e);
    return r;
  }
};

using Child = std::optional<MathNode>;

// Reports a broken rule of the state machine as an ordinary parse error, so a bad frame sequence
// ends the parse without dereferencing an empty value.
ParseError internal(const char* what) { return ParseError::malformed(std::string("internal: ") + what); }

// Takes the value of the frame that finished last.
bool take_child(Child& child, MathNode& out) {
  if (!child) return false;
  out = std::move(*child);
  // A moved-from optional still holds a value, so without the reset the same child could be taken
  // twice.
  child.reset();
  return true;
}

// Declares the variable in the enclosing scope and may return from the function, so it needs a
// local named child and a StepResult return type. It expands to several statements and cannot be
// the body of an unbraced if.
#define TAKE_CHILD(var)                                                 \
  MathNode var;                                                         \
  if (!take_child(child, var)) return StepResult::fail(internal("missing child value"))

// Skipping spaces moves st.pos, so after a non-null result st.pos is the index of the returned
// token and ++st.pos consumes it. The pointer refers into st.tokens.
const MathToken* peek(ParserState& st) {
  while (st.pos < st.tokens.size() && st.tokens[st.pos].kind == K::Space) ++st.pos;
  return st.pos < st.tokens.size() ? &st.tokens[st.pos] : nullptr;
}

// The flags are positional, in the order closing brace, ampersand, row break, \right, \end,
// closing bracket; swapping two compiles without complaint.
ListEnds ends_of(bool close_brace, bool ampersand, bool row_break, bool right, bool end, bool bracket) {
  ListEnds e;
  e.close_brace = close_brace, e.ampersand = ampersand, e.row_break = row_break, e.right_command = right,
  e.end_command = end, e.close_bracket = bracket;
  return e;
}

ParseFrame argument_frame() { return ParseFrame::make(ParseFrame::Kind::Argument); }

// ---- dispatch ----

const std::string_view kPlainOperators[] = {"ln",   "lg",   "Pr",   "sin",    "cos",    "tan",    "cot",    "sec",
                                            "csc",  "log",  "exp",  "sup",    "inf",    "max",    "min",    "det",
                                            "dim",  "ker",  "deg",  "gcd",    "lcm",    "arg",    "sinh",   "cosh",
                                            "tanh", "coth", "arcsin", "arccos", "arctan", "limsup", "liminf"};
// Operators built with the limits flag set, unlike the plain ones above.
const std::string_view kLimitOperators[] = {"coprod",  "bigcup",  "bigcap",   "bigvee",  "bigsqcup",
                                            "bigwedge", "bigoplus", "biguplus", "bigotimes"};

template <size_t N>
bool in(const std::string_view (&list)[N], std::string_view name) {
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// Callers cast the position straight to an enum, so the order of each list is part of its meaning.
// The index is a uint8_t, which bounds the list length.
std::optional<uint8_t> index_in(std::initializer_list<std::string_view> list, std::string_view name) {
  uint8_t i = 0;
  for (auto n : list) {
    if (n == name) return i;
    ++i;
  }
  return std::nullopt;
}

// The index is cast to AccentKind, so this order has to follow the enum. A name inserted in the
// middle would shift the accent of each name after it.
const std::initializer_list<std::string_view> kAccentNames = {
    "hat", "check", "breve", "acute", "grave", "tilde", "bar", "vec", "dot", "ddot", "dddot", "ddddot", "widehat",
    "widetilde", "overline", "underline", "overbrace", "underbrace", "overleftarrow", "overrightarrow",
    "overleftrightarrow", "underleftarrow", "underrightarrow", "underleftrightarrow", "cancel", "bcancel",
    "xcancel", "boxed", "mathring"};

// The outcome of reading a command name: a finished node, a command still waiting for formula
// arguments, or an error. The implicit constructors let dispatch_command return any of these
// directly.
struct Dispatch {
  enum class Kind : uint8_t { Node, Pending, Error } kind = Kind::Node;
  MathNode node;
  std::unique_ptr<PendingCommand> pending;
  ParseError error;

  Dispatch(MathNode n) : node(std::move(n)) {}
  Dispatch(ParseError e) : kind(Kind::Error), error(std::move(e)) {}
  Dispatch(std::unique_ptr<PendingCommand> p) : kind(Kind::Pending), pending(std::move(p)) {}
  // Unwraps a result, turning success into a node and failure into an error, so helpers can be
  // returned without a check at the call.
  template <class T>
  Dispatch(Result<T> r) : Dispatch(r ? Dispatch(MathNode(std::move(*r))) : Dispatch(std::move(r.error()))) {}
};

std::unique_ptr<PendingCommand> pending(PendingCommand::Kind k, uint8_t code = 0) {
  auto p = std::make_unique<PendingCommand>(k);
  p->code = code;
  return p;
}

// Reads the name and, for array, the column preamble, before any cell is parsed. The order of
// kinds has to follow EnvKind because the index is cast to it.
Result<std::unique_ptr<PendingCommand>> begin_environment(ParserState& st) {
  auto name = group_text(st);
  if (!name) return name.error();
  static const std::initializer_list<std::string_view> kinds = {
      "matrix", "pmatrix", "bmatrix", "vmatrix", "Vmatrix", "Bmatrix", "cases",
      "array", "aligned", "align", "gather", "multline", "equation", "split"};
  // The starred form shares the equation kind, but env->name keeps the star, so the closing \end
  // is checked against the full name.
  const bool starred = *name == "equation*";
  auto kind = index_in(kinds, starred ? std::string_view("equation") : std::string_view(*name));
  if (!kind) return ParseError::unsupported("environment " + *name);
  auto env = std::make_unique<EnvironmentState>();
  env->kind = static_cast<EnvKind>(*kind);
  env->unnumbered = starred;
  env->name = std::move(*name);
  if (env->kind == EnvKind::array) {
    auto spec = group_text(st);
    if (!spec) return spec.error();
    auto columns = array_preamble(*spec);
    if (!columns) return columns.error();
    env->column_specs = std::move(*columns);
  } else if (env->kind == EnvKind::cases && st.cases_depth != UINT64_MAX) {
    // Counts the open cases environments, which makes word_operator accept "otherwise";
    // finish_environment takes the level back. The UINT64_MAX test keeps the counter from wrapping
    // to zero.
    ++st.cases_depth;
  }
  auto p = pending(PendingCommand::Kind::Environment);
  p->env = std::move(env);
  return p;
}

// Phase 0 with the "[" consumed when an optional argument follows, else phase 2.
uint8_t optional_argument_phase(ParserState& st) {
  if (const MathToken* t = peek(st); t && t->is_char(U'[')) {
    ++st.pos;
    return 0;
  }
  return 2;
}

// The command token is already consumed here. Commands whose operands are plain text are finished
// on the spot, while those with formula arguments return a PendingCommand for command_step, so no
// recursion into the parser is needed.
Dispatch dispatch_command(ParserState& st, const std::string& name) {
  using PK = PendingCommand::Kind;
  // Inside a cell or a substack line a row break ends the list before it can be dispatched, so one
  // that arrives here stands outside such a list.
  if (name == "\\" || name == "cr") return ParseError::row_break_outside();
  if (name == "end") return ParseError::malformed("unexpected \\end");
  if (name == "right") return ParseError::unmatched_delimiter();
  if (name == "over") return ParseError::malformed("\\over outside a group");
  if (name == "choose") return ParseError::malformed("\\choose outside a group");
  // One-character names without a case here fall through to the later tests and finally to
  // symbol_command.
  if (name.size() == 1) {
    switch (name[0]) {
      case ',': return MathNode(node::Space{SpaceKind::thin, {}});
      case ':': case '>': return MathNode(node::Space{SpaceKind::medium, {}});
      case ';': return MathNode(node::Space{SpaceKind::thick, {}});
      case '!': return MathNode(node::Space{SpaceKind::negthin, {}});
      case '{': return atom(U'{', AtomClass::Open);
      case '}': return atom(U'}', AtomClass::Close);
      case '|': return MathNode(node::Symbol{"Vert"});
      default: break;
    }
    if (text_util::is_ascii_blank(static_cast<unsigned char>(name[0]))) return MathNode(node::Space{SpaceKind::control, {}});
  }
  if (name == "lt") return atom(U'<', AtomClass::Rel);
  // A break penalty only: nothing to draw and no effect on the spacing around it.
  if (name == "nobreak") return MathNode(node::Space{SpaceKind::hspace, dim::from_integer(0)});
  if (name == "quad") return MathNode(node::Space{SpaceKind::quad, {}});
  if (name == "qquad") return MathNode(node::Space{SpaceKind::qquad, {}});
  if (name == "hspace") {
    auto t = group_text(st);
    if (!t) return t.error();
    auto d = dimension_text(*t);
    if (!d) return d.error();
    return MathNode(node::Space{SpaceKind::hspace, *d});
  }
  if (name == "backslash") return MathNode(node::Symbol{"backslash"});
  if (in(kPlainOperators, name)) return MathNode(node::Op{name, false});
  if (in(kLimitOperators, name)) return MathNode(node::Op{name, true});
  if (name == "operatorname") {
    auto t = group_text(st);
    if (!t) return t.error();
    return MathNode(node::Op{std::move(*t), false});
  }
  if (name == "sum") return MathNode(node::Sum{});
  if (name == "prod") return MathNode(node::Prod{});
  if (name == "lim") return MathNode(node::Lim{});
  // The list order gives the IntegralKind: "int" is 0 and "oint" is 3.
  if (auto k = index_in({"int", "iint", "iiint", "oint", "oiint"}, name))
    return MathNode(node::Integral{nullptr, nullptr, static_cast<IntegralKind>(*k)});
  if (name == "strut") return MathNode(node::Strut{dim::normalise(7, 10), dim::normalise(3, 10)});
  if (name == "rule") {
    auto w = group_text(st);
    if (!w) return w.error();
    auto h = group_text(st);
    if (!h) return h.error();
    auto wd = dimension_text(*w);
    if (!wd) return wd.error();
    auto hd = dimension_text(*h);
    if (!hd) return hd.error();
    return MathNode(node::Strut{*hd, dim::from_integer(0)});
  }
  if (name == "text" || name == "mbox" || name == "intertext") {
    auto run = text_argument(st);
    if (!run) return run.error();
    MathNode t = node::Text{std::move(*run), FontStyle::text};
    if (name == "intertext") return MathNode(node::Intertext{MathNode::boxed(std::move(t))});
    return t;
  }
  if (name == "ref" || name == "label") {
    auto t = group_text(st);
    if (!t) return t.error();
    if (name == "ref") return MathNode(node::Ref{std::move(*t)});
    return MathNode(node::Label{std::move(*t)});
  }
  if (name == "nonumber" || name == "notag") return MathNode(node::NoNumber{});
  if (name == "hline") return MathNode(node::Hline{});
  if (big_size(name)) return Dispatch(sized_delimiter(st, name));
  if (auto k = index_in({"frac", "dfrac", "tfrac", "cfrac"}, name)) return pending(PK::Frac, *k);
  if (name == "binom" || name == "dbinom" || name == "tbinom") return pending(PK::Binom);
  if (name == "genfrac") {
    std::string texts[4];
    // The text groups come before the two formula arguments and have to be read first. The first
    // two are kept as delimiter texts and resolved once the fraction is built.
    for (auto& t : texts) {
      auto r = group_text(st);
      if (!r) return r.error();
      t = std::move(*r);
    }
    auto p = pending(PK::GenFrac);
    p->left_text = std::move(texts[0]);
    p->right_text = std::move(texts[1]);
    return p;
  }
  if (auto k = index_in(kAccentNames, name)) return pending(PK::Accent, *k);
  if (name == "fbox") return pending(PK::Accent, static_cast<uint8_t>(AccentKind::boxed));
  if (name == "not") return pending(PK::Not);
  if (name == "cancelto") return pending(PK::CancelTo);
  if (name == "overset" || name == "stackrel" || name == "underset") {
    auto p = pending(PK::OverUnder);
    // True puts the annotation above the base, false below it.
    p->flag = name != "underset";
    return p;
  }
  static const std::pair<std::string_view, FontStyle> fonts[] = {
      {"mathrm", FontStyle::rm}, {"textrm", FontStyle::rm},   {"mathbf", FontStyle::bf},   {"textbf", FontStyle::bf},
      {"mathit", FontStyle::it}, {"textit", FontStyle::it},   {"mathsf", FontStyle::sf},   {"textsf", FontStyle::sf},
      {"mathtt", FontStyle::tt}, {"texttt", FontStyle::tt},   {"mathbb", FontStyle::bb},   {"mathcal", FontStyle::cal},
      {"mathfrak", FontStyle::frak}, {"mathscr", FontStyle::scr}, {"boldsymbol", FontStyle::boldsymbol},
      {"pmb", FontStyle::pmb}};
  for (auto& [n, style] : fonts)
    if (name == n) return pending(PK::FontStyle, static_cast<uint8_t>(style));
  if (auto k = index_in({"phantom", "vphantom", "hphantom"}, name)) return pending(PK::Phantom, *k);
  if (name == "textcolor" || name == "colorbox") {
    auto c = color_argument(st);
    if (!c) return c.error();
    // Codes 0, 1 and 2 stand for \textcolor, \colorbox and \fcolorbox; command_step picks the node
    // from them.
    auto p = pending(PK::ColorArg, name == "textcolor" ? 0 : 1);
    p->first_colour = p->second_colour = *c;
    return p;
  }
  if (name == "fcolorbox") {
    auto frame = color_argument(st);
    if (!frame) return frame.error();
    auto back = color_argument(st);
    if (!back) return back.error();
    auto p = pending(PK::ColorArg, 2);
    p->first_colour = *frame;
    p->second_colour = *back;
    return p;
  }
  if (name == "tag") {
    auto p = pending(PK::Tag);
    if (const MathToken* t = peek(st); t && t->is_char(U'*')) {
      ++st.pos;
      p->flag = true;
    }
    return p;
  }
  if (name == "sqrt") {
    auto p = pending(PK::Sqrt);
    // Decided now, because the bracket has to be seen before any argument frame is pushed.
    p->phase = optional_argument_phase(st);
    return p;
  }
  if (name == "xleftarrow" || name == "xrightarrow") {
    auto p = pending(PK::XArrow);
    p->arrow = name == "xleftarrow" ? "longleftarrow" : "longrightarrow";
    p->phase = optional_argument_phase(st);
    return p;
  }
  if (name == "left") {
    // The left delimiter is read at once; the right one can be read only after the body list has
    // stopped at \right.
    auto d = read_delimiter(st);
    if (!d) return d.error();
    auto p = pending(PK::LeftRight);
    p->left = std::move(*d);
    return p;
  }
  if (name == "displaystyle" || name == "textstyle" || name == "scriptstyle" || name == "scriptscriptstyle" ||
      name == "limits" || name == "nolimits")
    return pending(PK::StyleSwitch);
  if (name == "substack") {
    auto p = pending(PK::Substack);
    p->substack = std::make_unique<SubstackRec>();
    return p;
  }
  if (name == "begin") {
    auto p = begin_environment(st);
    if (!p) return p.error();
    return std::move(*p);
  }
  // Names that look like an unknown math font get an unsupported error rather than reaching
  // symbol_command. At least one character has to follow "math", so plain \math is not caught.
  bool letters = std::all_of(name.begin(), name.end(), [](char c) { return text_util::is_ascii_letter(static_cast<unsigned char>(c)); });
  if (name.size() >= 5 && name.compare(0, 4, "math") == 0 && letters)
    return ParseError::unsupported("font style " + name);
  if (name.size() >= 4 && name.compare(0, 4, "wide") == 0) return ParseError::unsupported("accent " + name);
  return Dispatch(symbol_command(name));
}

// ---- command steps ----

// Reads two counted arguments; true with both values once the second is in.
struct PairStep {
  // When result is set the caller returns it unchanged; when it is empty, first and second both
  // hold values.
  std::optional<StepResult> result;
  MathNode first, second;
};

// For \frac{a}{b} the first call pushes an argument frame, the second stores a and pushes another,
// and the third takes b and returns both.
PairStep argument_pair_step(PairProgress& pair, Child& child) {
  PairStep s;
  switch (pair.phase) {
    case 0:
      pair.phase = 1;
      s.result = StepResult::push(argument_frame(), true);
      return s;
    case 1: {
      MathNode v;
      if (!take_child(child, v)) {
        s.result = StepResult::fail(internal("missing child value"));
        return s;
      }
      // Has to be stored in the command, since the child slot holds one value at a time and the
      // second argument will pass through it.
      pair.first = MathNode::boxed(std::move(v));
      pair.phase = 2;
      s.result = StepResult::push(argument_frame(), true);
      return s;
    }
    default: {
      if (!take_child(child, s.second)) {
        s.result = StepResult::fail(internal("missing child value"));
        return s;
      }
      if (!pair.first) {
        s.result = StepResult::fail(internal("pair"));
        return s;
      }
      s.first = std::move(*pair.first);
      pair.first.reset();
      return s;
    }
  }
}

// The \end token is still unread here, and expect_end checks it against the opening name. The
// cases level is released only after that succeeds; a failure ends the parse anyway.
StepResult finish_environment(ParserState& st, EnvironmentState& env) {
  if (auto r = expect_end(st, env.name); !r) return StepResult::fail(r.error());
  if (env.kind == EnvKind::cases && st.cases_depth > 0) --st.cases_depth;
  return StepResult::done(node::Matrix{std::move(env.column_specs), std::move(env.rows), env.kind});
}

void finish_row(EnvironmentState& env) {
  RowNumbering numbering = std::move(env.row_numbering);
  env.row_numbering = RowNumbering{};
  // Only the default numbering is replaced, so a row of a starred equation that set its own
  // numbering keeps it.
  if (env.unnumbered && numbering.kind == RowNumbering::Kind::Default) numbering.kind = RowNumbering::Kind::NoNumber;
  env.rows.push_back(matrix_row(std::move(env.cells), std::move(numbering), std::move(env.row_labels)));
  // The vectors were moved from, so they are cleared to give the next row a known empty start.
  env.cells.clear();
  env.row_labels.clear();
}

// A cell stops at an alignment token, a row break or \end without consuming it, and
// environment_step decides what that token means.
ListEnds cell_ends() { return ends_of(false, true, true, false, true, false); }

StepResult environment_step(ParserState& st, EnvironmentState& env, Child& child) {
  // At the start of a row, \intertext and \hline become rows of their own. Elsewhere they are
  // parsed as part of a cell.
  if (!env.awaiting_cell) {
    const MathToken* t = peek(st);
    if (t && t->is_cmd("intertext")) {
      ++st.pos;
      auto run = text_argument(st);
      if (!run) return StepResult::fail(run.error());
      MatrixRow r;
      r.kind = MatrixRow::Kind::Intertext;
      r.body = MathNode::boxed(node::Text{std::move(*run), FontStyle::text});
      env.rows.push_back(std::move(r));
      return StepResult::again();
    }
    if (t && t->is_cmd("hline")) {
      ++st.pos;
      MatrixRow r;
      r.kind = MatrixRow::Kind::Hline;
      env.rows.push_back(std::move(r));
      return StepResult::again();
    }
    // Ending here adds no row, so an environment closed right after \begin has none, and an \hline
    // may be the last entry.
    if (t && t->is_cmd("end")) return finish_environment(st, env);
    env.awaiting_cell = true;
    return StepResult::push(ParseFrame::list_frame(cell_ends()), true);
  }
  TAKE_CHILD(cell);
  // The numbering and labels passed in belong to the current row and go with its cells when
  // finish_row runs.
  env.cells.push_back(cell_metadata(std::move(cell), env.row_numbering, env.row_labels));
  const MathToken* t = peek(st);
  if (!t) return StepResult::fail(ParseError::malformed("unmatched \\begin (missing \\end)"));
  if (t->is_cmd("end")) {
    finish_row(env);
    return finish_environment(st, env);
  }
  if (t->is_cmd("\\") || t->is_cmd("cr")) {
    ++st.pos;
    finish_row(env);
    env.awaiting_cell = false;
    // A row break directly before \end closes the environment without an extra empty row.
    if (const MathToken* n = peek(st); n && n->is_cmd("end")) return finish_environment(st, env);
    return StepResult::again();
  }
  if (t->kind == K::Align) {
    ++st.pos;
    // awaiting_cell stays true, so the next step takes this cell. After a trailing alignment token
    // the list finishes empty and still yields a cell, which keeps the column count.
    return StepResult::push(ParseFrame::list_frame(cell_ends()), true);
  }
  return StepResult::fail(ParseError::malformed("unexpected token " + t->printed() + " in environment body"));
}

// Loops between phase 1 and phase 2, one line per round, until the closing brace. A row break just
// before that brace adds no line.
StepResult substack_step(ParserState& st, SubstackRec& rec, Child& child) {
  auto finish = [&] {
    if (rec.lines.empty()) return StepResult::fail(ParseError::malformed("empty \\substack"));
    return StepResult::done(node::Substack{std::move(rec.lines)});
  };
  switch (rec.phase) {
    case 0: {
      auto t = next_token(st);
      if (!t || t->kind != K::BeginGroup) return StepResult::fail(ParseError::malformed("expected '{' after \\substack"));
      rec.phase = 1;
      return StepResult::again();
    }
    case 1: {
      const MathToken* t = peek(st);
      if (t && t->kind == K::EndGroup) {
        ++st.pos;
        return finish();
      }
      rec.phase = 2;
      // The alignment token is not among the endings, so one inside a line reaches atom_step and
      // fails there.
      return StepResult::push(ParseFrame::list_frame(ends_of(true, false, true, false, false, false)), true);
    }
    default: {
      TAKE_CHILD(line);
      rec.lines.push_back(std::move(line));
      const MathToken* t = peek(st);
      if (!t) return StepResult::fail(ParseError::malformed("unmatched '{' in \\substack"));
      if (t->is_cmd("\\") || t->is_cmd("cr")) {
        ++st.pos;
        rec.phase = 1;
        return StepResult::again();
      }
      if (t->kind == K::EndGroup) {
        ++st.pos;
        return finish();
      }
      return StepResult::fail(ParseError::malformed("unexpected token " + t->printed() + " in \\substack"));
    }
  }
}

// The optional-argument forms of \sqrt and the x-arrows share their phases.
std::optional<StepResult> optional_then_argument(ParserState& st, PendingCommand& c, Child& child,
                                                 const char* missing_bracket) {
  // Phases 0 and 1 read the bracketed part, and phase 2 is the entry without one. Both paths reach
  // phase 3, where the empty result tells the caller that the main argument is waiting in child.
  switch (c.phase) {
    case 0:
      c.phase = 1;
      return StepResult::push(ParseFrame::list_frame(ends_of(false, false, false, false, false, true)), true);
    case 1: {
      TAKE_CHILD(opt);
      c.optional = MathNode::boxed(std::move(opt));
      // A list also finishes when the tokens run out, so the bracket has to be checked here.
      auto t = next_token(st);
      if (!t || !t->is_char(U']')) return StepResult::fail(ParseError::malformed(missing_bracket));
      c.phase = 3;
      return StepResult::push(argument_frame(), true);
    }
    case 2:
      c.phase = 3;
      return StepResult::push(argument_frame(), true);
    default: return std::nullopt;
  }
}

// Entered again each time an argument finishes, with the position kept in the command's own phase.
// Whatever a branch needs later has to be stored in the command before it pushes.
StepResult command_step(ParserState& st, PendingCommand& c, Child& child) {
  using PK = PendingCommand::Kind;
  // One-argument commands: push the argument, then build from its value.
  auto single = [&](bool counted, ParseFrame frame, auto build) -> StepResult {
    // The first visit pushes the frame; the second takes its value and builds the node.
    if (c.phase == 0) {
      c.phase = 1;
      return StepResult::push(std::move(frame), counted);
    }
    TAKE_CHILD(v);
    return build(std::move(v));
  };
  switch (c.kind) {
    case PK::Frac:
    case PK::Binom:
    case PK::GenFrac:
    case PK::CancelTo:
    case PK::OverUnder: {
      PairStep s = argument_pair_step(c.pair, child);
      if (s.result) return std::move(*s.result);
      if (c.kind == PK::Frac) {
        // Fails only when both parts are blank, so \frac{}{b} is accepted.
        if (s.first.is_blank() && s.second.is_blank()) return StepResult::fail(ParseError::malformed("empty fraction"));
        return StepResult::done(node::Frac{MathNode::boxed(std::move(s.first)), MathNode::boxed(std::move(s.second)),
                                           static_cast<FracStyle>(c.code)});
      }
      if (c.kind == PK::Binom) {
        if (s.first.is_blank() && s.second.is_blank())
          return StepResult::fail(ParseError::malformed("empty binomial"));
        // A binomial is a fraction in binom style wrapped in parentheses, so it becomes two nested
        // nodes.
        MathNode frac = node::Frac{MathNode::boxed(std::move(s.first)), MathNode::boxed(std::move(s.second)),
                                   FracStyle::binom};
        return StepResult::done(
            node::Delim{Delimiter::character('('), Delimiter::character(')'), MathNode::boxed(std::move(frac))});
      }
      if (c.kind == PK::GenFrac) {
        MathNode frac = node::Frac{MathNode::boxed(std::move(s.first)), MathNode::boxed(std::move(s.second)),
                                   FracStyle::frac};
        if (c.left_text.empty() && c.right_text.empty()) return StepResult::done(std::move(frac));
        auto l = delimiter_from_text(c.left_text);
        if (!l) return StepResult::fail(l.error());
        auto r = delimiter_from_text(c.right_text);
        if (!r) return StepResult::fail(r.error());
        return StepResult::done(node::Delim{std::move(*l), std::move(*r), MathNode::boxed(std::move(frac))});
      }
      if (c.kind == PK::CancelTo) {
        // The second argument is the base being struck out and has to have content; the first may
        // be blank.
        if (s.second.is_blank()) return StepResult::fail(ParseError::malformed("empty accent base"));
        return StepResult::done(node::CancelTo{MathNode::boxed(std::move(s.first)), MathNode::boxed(std::move(s.second))});
      }
      // The annotation is written first and the base second, the reverse of the order in the node.
      NodePtr annotation = MathNode::boxed(std::move(s.first));
      return StepResult::done(node::OverUnder{MathNode::boxed(std::move(s.second)), c.flag ? std::move(annotation) : nullptr,
                                              c.flag ? nullptr : std::move(annotation)});
    }
    case PK::Accent:
      return single(true, argument_frame(), [&](MathNode v) {
        if (v.is_blank()) return StepResult::fail(ParseError::malformed("empty accent base"));
        return StepResult::done(node::Accent{MathNode::boxed(std::move(v)), static_cast<AccentKind>(c.code)});
      });
    case PK::Not:
      // Counted, so a chain of \not stays within the nesting limit.
      return single(true, ParseFrame::make(ParseFrame::Kind::Atom), [&](MathNode v) {
        return StepResult::done(node::Accent{MathNode::boxed(std::move(v)), AccentKind::not_});
      });
    case PK::FontStyle:
      return single(true, argument_frame(), [&](MathNode v) {
        return StepResult::done(merge_text_runs(apply_font_style(std::move(v), static_cast<FontStyle>(c.code))));
      });
    case PK::Phantom:
      return single(true, argument_frame(), [&](MathNode v) {
        return StepResult::done(node::Phantom{MathNode::boxed(std::move(v)), static_cast<PhantomKind>(c.code)});
      });
    case PK::ColorArg:
      return single(true, argument_frame(), [&](MathNode v) -> StepResult {
        NodePtr body = MathNode::boxed(std::move(v));
        if (c.code == 0) return StepResult::done(node::TextColor{c.first_colour, std::move(body)});
        if (c.code == 1) return StepResult::done(node::ColorBox{c.first_colour, std::move(body)});
        return StepResult::done(node::FColorBox{c.first_colour, c.second_colour, std::move(body)});
      });
    case PK::Tag:
      return single(true, argument_frame(), [&](MathNode v) {
        return StepResult::done(node::Tag{MathNode::boxed(std::move(v)), c.flag});
      });
    case PK::Sqrt: {
      if (auto r = optional_then_argument(st, c, child, "expected ']' after \\sqrt index")) return std::move(*r);
      TAKE_CHILD(body);
      return StepResult::done(node::Sqrt{MathNode::boxed(std::move(body)), std::move(c.optional)});
    }
    case PK::XArrow: {
      if (auto r = optional_then_argument(st, c, child, "expected ']' after x-arrow optional argument"))
        return std::move(*r);
      TAKE_CHILD(over);
      // The arrow itself is the base, the required argument goes above it and the optional one
      // below; without brackets the lower part stays null.
      return StepResult::done(node::OverUnder{MathNode::boxed(node::Symbol{c.arrow}), MathNode::boxed(std::move(over)),
                                              std::move(c.optional)});
    }
    case PK::LeftRight: {
      if (c.phase == 0) {
        c.phase = 1;
        return StepResult::push(ParseFrame::list_frame(ends_of(false, false, false, true, false, false)), true);
      }
      TAKE_CHILD(body);
      auto t = next_token(st);
      // The body list leaves \right in the stream, and it also stops at the end of input, so both
      // cases are settled by this check.
      if (!t || !t->is_cmd("right")) return StepResult::fail(ParseError::unmatched_delimiter());
      auto right = read_delimiter(st);
      if (!right) return StepResult::fail(right.error());
      return StepResult::done(node::Delim{std::move(c.left), std::move(*right), MathNode::boxed(std::move(body))});
    }
    case PK::StyleSwitch:
      return single(false, ParseFrame::make(ParseFrame::Kind::Atom), [&](MathNode v) { return StepResult::done(std::move(v)); });
    case PK::Substack: return substack_step(st, *c.substack, child);
    case PK::Environment: return environment_step(st, *c.env, child);
  }
  return StepResult::fail(internal("command"));
}

// ---- atoms, scripts, parenthesised runs ----

MathNode superscript_atom(char32_t c) {
  switch (c) {
    case 0xB2: return atom('2');
    case 0xB3: return atom('3');
    case 0xB9: return atom('1');
    case 0x2070: return atom('0');
    case 0x207B: return atom('-', AtomClass::Bin);
    case 0x2071: return atom('i');
    case 0x207F: return atom('n');
    case 0x2B0: return atom('h');
    case 0x2B2: return atom('j');
    case 0x2B3: return atom('r');
    case 0x2B7: return atom('w');
    case 0x2B8: return atom('y');
    case 0x2E1: return atom('l');
    case 0x2E2: return atom('s');
    case 0x2E3: return atom('x');
    case 0x1D43: return atom('a');
    case 0x1D47: return atom('b');
    case 0x1D48: return atom('d');
    case 0x1D49: return atom('e');
    case 0x1D4D: return atom('g');
    case 0x1D4F: return atom('k');
    case 0x1D50: return atom('m');
    case 0x1D52: return atom('o');
    case 0x1D56: return atom('p');
    case 0x1D57: return atom('t');
    case 0x1D58: return atom('u');
    case 0x1D5B: return atom('v');
    case 0x1D9C: return atom('c');
    case 0x1DA0: return atom('f');
    case 0x1DBB: return atom('z');
    case 0x107A5: return atom('q');
    default: return atom(static_cast<char32_t>('0' + (c - 0x2070)));  // U+2074..U+2079
  }
}

Result<MathNode> superscript_run(ParserState& st) {
  // Called only to skip leading spaces. The loop then looks at raw tokens, so a space inside the
  // run ends it.
  peek(st);
  NodeList atoms;
  while (st.pos < st.tokens.size() && st.tokens[st.pos].kind == K::Char && is_superscript_char(st.tokens[st.pos].ch))
    atoms.push_back(superscript_atom(st.tokens[st.pos++].ch));
  if (atoms.empty()) return internal("superscript run");
  return row_or_single(std::move(atoms));
}

// Gets a whole run of letters and has to match all of it: "sin" is an operator, "sinx" is not.
std::optional<MathNode> word_operator(std::string_view run, bool cases_open) {
  if (run == "zeta") return MathNode(node::Symbol{"zeta"});
  if (run == "sinh" || run == "cosh" || run == "tanh" || run == "coth") return MathNode(node::Op{std::string(run), false});
  // The four-letter names are settled above, so this skips the searches below. A new four-letter
  // name added to the operator lists would also need a case above to be recognised here.
  if (run.size() == 4) return std::nullopt;
  if (cases_open && run == "otherwise") return MathNode(node::Text{TextRun::from_text("otherwise"), FontStyle::text});
  if (in(kPlainOperators, run)) return MathNode(node::Op{std::string(run), false});
  if (in(kLimitOperators, run)) return MathNode(node::Op{std::string(run), true});
  return std::nullopt;
}

// An empty result makes atom_step fall back to a plain character atom.
std::optional<const char*> unicode_symbol(char32_t c) {
  switch (c) {
    case 0x3B1: return "alpha";
    case 0x393: return "Gamma";
    case 0x3C0: return "pi";
    case 0x221E: return "infty";
    case 0xD7: return "times";
    case 0xB7: case 0x22C5: return "cdot";
    case 0x2260: return "neq";
    case 0x2264: return "leq";
    case 0x2265: return "geq";
    default: return std::nullopt;
  }
}

// State 0 reads one token and either finishes or pushes a frame; state 1 passes that frame's value
// up. Scripts are not read here but by the Scripts frame that follows the nucleus.
StepResult atom_step(ParserState& st, ParseFrame& f, Child& child) {
  if (f.state == 1) {
    TAKE_CHILD(v);
    return StepResult::done(std::move(v));
  }
  const MathToken* t = peek(st);
  if (!t) return StepResult::fail(ParseError::malformed("unexpected end of input"));
  switch (t->kind) {
    case K::Cmd: {
      std::string name = t->text;
      ++st.pos;
      Dispatch d = dispatch_command(st, name);
      if (d.kind == Dispatch::Kind::Error) return StepResult::fail(std::move(d.error));
      if (d.kind == Dispatch::Kind::Node) return StepResult::done(std::move(d.node));
      f.state = 1;
      return StepResult::push(ParseFrame::command_frame(std::move(d.pending)), false);
    }
    case K::BeginGroup:
      f.state = 1;
      // State 0 makes the group's list take a nesting level, since no frame counted this brace
      // already.
      return StepResult::push(ParseFrame::make(ParseFrame::Kind::Group, 0), false);
    case K::Sup:
    case K::Sub: return StepResult::fail(ParseError::malformed("script has no base"));
    case K::Char: break;
    default: return StepResult::fail(ParseError::malformed("unexpected token " + t->printed()));
  }
  char32_t c = t->ch;
  // These characters attach to something before them, and scripts_step consumes them after a
  // nucleus, so meeting one here means that there is no base.
  if (c == U'\'' || is_superscript_char(c)) return StepResult::fail(ParseError::malformed("script has no base"));
  if (c == 0x2212) {
    ++st.pos;
    return StepResult::done(atom('-', AtomClass::Bin));
  }
  // The root sign behaves like \sqrt without an index, hence the start at phase 2.
  if (c == 0x221A) {
    ++st.pos;
    f.state = 1;
    auto p = pending(PendingCommand::Kind::Sqrt);
    p->phase = 2;
    return StepResult::push(ParseFrame::command_frame(std::move(p)), false);
  }
  if (st.options.word_operators && text_util::is_ascii_letter(c) && st.pos >= st.word_retry_pos) {
    size_t end = st.pos;
    std::string run;
    while (end < st.tokens.size() && st.tokens[end].kind == K::Char && text_util::is_ascii_letter(st.tokens[end].ch))
      run.push_back(static_cast<char>(st.tokens[end++].ch));
    if (auto n = word_operator(run, st.cases_depth != 0)) {
      st.pos = end;
      return StepResult::done(std::move(*n));
    }
    // Remembers the end of a run that matched nothing. For "xsin" the test fails at x, and without
    // this position the next atoms would retry and find "sin" inside the word; it also saves
    // rescanning the run for each letter.
    st.word_retry_pos = end;
  }
  // The equals sign has to be the very next token, so "< =" with a space stays two atoms. This
  // comes before the single-character cases because it consumes both tokens.
  if (st.options.ascii_relations && (c == '<' || c == '>' || c == '!') && st.pos + 1 < st.tokens.size() &&
      st.tokens[st.pos + 1].is_char(U'=')) {
    st.pos += 2;
    return StepResult::done(node::Symbol{c == '<' ? "leq" : c == '>' ? "geq" : "neq"});
  }
  if (st.options.unicode_symbols) {
    if (auto name = unicode_symbol(c)) {
      ++st.pos;
      return StepResult::done(node::Symbol{*name});
    }
  }
  ++st.pos;
  return StepResult::done(atom(c, char_class(c)));
}

// Reads a nucleus, then any \limits or \nolimits, then hands the nucleus to a Scripts frame, whose
// result is passed up from state 2.
StepResult scripted_atom_step(ParserState& st, ParseFrame& f, Child& child) {
  switch (f.state) {
    case 0: {
      const MathToken* t = peek(st);
      f.state = 1;
      // In "(a+b)^2" the whole parenthesised run becomes the nucleus, so the exponent belongs to
      // the group and not to the closing parenthesis. When the test fails, the parenthesis is read
      // as an ordinary atom.
      if (t && t->is_char(U'(') && paren_group_scripted(st, st.pos, st.current_ends))
        return StepResult::push(ParseFrame::paren_frame(), true);
      return StepResult::push(ParseFrame::make(ParseFrame::Kind::Atom), false);
    }
    case 1: {
      TAKE_CHILD(nucleus);
      // -1 means that neither command was seen. When several follow each other the last one wins,
      // and the value is applied only to an Op nucleus; on other nodes the commands are just
      // consumed.
      int limits = -1;
      for (const MathToken* t = peek(st); t && (t->is_cmd("limits") || t->is_cmd("nolimits")); t = peek(st)) {
        limits = t->is_cmd("limits") ? 1 : 0;
        ++st.pos;
      }
      if (limits >= 0 && nucleus.is<node::Op>()) nucleus.as<node::Op>().limits = limits == 1;
      f.state = 2;
      ParseFrame s = ParseFrame::make(ParseFrame::Kind::Scripts);
      s.scripts = std::make_unique<ScriptsRec>();
      s.scripts->nucleus = MathNode::boxed(std::move(nucleus));
      return StepResult::push(std::move(s), false);
    }
    default: {
      TAKE_CHILD(v);
      return StepResult::done(std::move(v));
    }
  }
}

// With flatten set, another prime joins the existing row: the second prime makes a row of two and
// the third is appended to it. Without it, an earlier superscript such as {ab} stays one child in
// front of the prime.
MathNode join_prime_run(MathNode left, MathNode right, bool flatten) {
  if (flatten && left.is<node::Row>()) {
    left.as<node::Row>().children.push_back(std::move(right));
    return left;
  }
  NodeList two;
  two.reserve(2);
  two.push_back(std::move(left));
  two.push_back(std::move(right));
  return row(std::move(two));
}

// Runs once per script token, in whatever order the subscript and superscript come, and finishes
// at the first token that is no script, leaving that token unread.
StepResult scripts_step(ParserState& st, ScriptsRec& r, Child& child) {
  if (r.state == 1 || r.state == 2) {
    TAKE_CHILD(v);
    (r.state == 1 ? r.subscript : r.superscript) = MathNode::boxed(std::move(v));
    r.state = 0;
    return StepResult::again();
  }
  // Folds the scripts gathered so far into the nucleus, so the next superscript attaches to the
  // whole: x'^2 becomes x' raised to 2.
  auto close_nucleus = [&]() -> bool {
    if (!r.nucleus) return false;
    MathNode n = std::move(*r.nucleus);
    r.nucleus = MathNode::boxed(attach_scripts(std::move(n), std::move(r.subscript), std::move(r.superscript)));
    r.prime_run = false;
    return true;
  };
  const MathToken* t = peek(st);
  if (t && t->kind == K::Sup) {
    ++st.pos;
    // After a prime a new superscript is allowed on the folded nucleus, while x^2^3 is rejected.
    if (r.prime_run) {
      if (!close_nucleus()) return StepResult::fail(internal("script nucleus"));
    } else if (r.superscript) {
      return StepResult::fail(ParseError::malformed("double superscript"));
    }
    r.state = 2;
    return StepResult::push(argument_frame(), true);
  }
  if (t && t->kind == K::Sub) {
    ++st.pos;
    if (r.subscript) return StepResult::fail(ParseError::malformed("double subscript"));
    r.state = 1;
    return StepResult::push(argument_frame(), true);
  }
  if (t && t->is_char(U'\'')) {
    ++st.pos;
    MathNode prime = st.options.prime_symbol ? MathNode(node::Symbol{"prime"}) : atom(0x2032);
    if (r.superscript) {
      MathNode old = std::move(*r.superscript);
      r.superscript = MathNode::boxed(join_prime_run(std::move(old), std::move(prime), r.prime_run));
    } else {
      r.superscript = MathNode::boxed(std::move(prime));
    }
    // Set even when the prime joined an ordinary superscript, so x^2' may be followed by a further
    // superscript as well.
    r.prime_run = true;
    return StepResult::again();
  }
  // Unicode superscript characters follow the same rules as a written superscript, but their value
  // is built here without pushing a frame.
  if (t && t->kind == K::Char && is_superscript_char(t->ch)) {
    auto run = superscript_run(st);
    if (!run) return StepResult::fail(run.error());
    if (r.prime_run) {
      if (!close_nucleus()) return StepResult::fail(internal("script nucleus"));
      r.superscript = MathNode::boxed(std::move(*run));
    } else if (r.superscript) {
      return StepResult::fail(ParseError::malformed("double superscript"));
    } else {
      r.superscript = MathNode::boxed(std::move(*run));
    }
    return StepResult::again();
  }
  if (!r.nucleus) return StepResult::fail(internal("script nucleus"));
  MathNode n = std::move(*r.nucleus);
  // Cleared because the moved-from node must not be used again.
  r.nucleus.reset();
  return StepResult::done(attach_scripts(std::move(n), std::move(r.subscript), std::move(r.superscript)));
}

// Gathers the parentheses and everything between them into a flat node list, with items parsed by
// ScriptedAtom frames.
StepResult paren_step(ParserState& st, ParenRec& r, Child& child) {
  if (r.awaiting_item) {
    TAKE_CHILD(v);
    r.nodes.push_back(std::move(v));
    r.awaiting_item = false;
    return StepResult::again();
  }
  if (!r.opened) {
    const MathToken* t = peek(st);
    if (!t || !t->is_char(U'(')) return StepResult::fail(ParseError::malformed("expected '('"));
    ++st.pos;
    r.nodes.push_back(atom('(', AtomClass::Open));
    r.open_count = 1;
    r.opened = true;
    // Reports an opening parenthesis that is the last token; trailing spaces are caught by the
    // peek below.
    if (st.pos >= st.tokens.size()) return StepResult::fail(ParseError::malformed("unmatched '('"));
  }
  const MathToken* t = peek(st);
  if (!t) return StepResult::fail(ParseError::malformed("unmatched '('"));
  // A nested parenthesis without scripts stays in this frame and only raises the count; for
  // "((a)b)" it goes 1, 2, 1, 2 at most and ends at 0. One with scripts falls through and gets a
  // frame of its own, so its scripts find the right nucleus.
  if (t->is_char(U'(') && !paren_group_scripted(st, st.pos, st.current_ends)) {
    ++st.pos;
    r.nodes.push_back(atom('(', AtomClass::Open));
    ++r.open_count;
    return StepResult::again();
  }
  if (t->is_char(U')')) {
    ++st.pos;
    r.nodes.push_back(atom(')', AtomClass::Close));
    if (--r.open_count == 0) return StepResult::done(row_or_single(std::move(r.nodes)));
    return StepResult::again();
  }
  r.awaiting_item = true;
  return StepResult::push(ParseFrame::make(ParseFrame::Kind::ScriptedAtom), false);
}

// Adds one scripted atom per round until an ending token or the end of input. The ending token
// stays unread for the parent, which has to check that it is the one it needs.
StepResult list_step(ParserState& st, ListRec& r, Child& child) {
  auto finish = [&] { return StepResult::done(row_or_single(std::move(r.nodes))); };
  if (r.state == 1) {
    TAKE_CHILD(v);
    r.nodes.push_back(std::move(v));
    r.state = 0;
    return StepResult::again();
  }
  if (r.state == 2) {
    TAKE_CHILD(v);
    if (!r.pending_color) return StepResult::fail(internal("color"));
    Rgb c = *r.pending_color;
    r.pending_color.reset();
    // The colour covers the rest of the list, so "a \color{red} b c" yields a followed by one
    // coloured node holding b and c. The nested list stopped at the same ending, which is why this
    // one can finish at once.
    r.nodes.push_back(node::Color{c, MathNode::boxed(std::move(v))});
    return finish();
  }
  const MathToken* t = peek(st);
  // Running out of tokens is no error at this level; a frame that needs a closing token detects
  // its absence afterwards.
  if (!t || r.ends.matches(*t)) return finish();
  if (t->kind == K::MathShift || t->kind == K::DisplayMathShift)
    return StepResult::fail(ParseError::malformed("unexpected math shift"));
  // Changes the parser state and adds no node, so the definition holds for what is read after it.
  if (t->is_cmd("definecolor")) {
    ++st.pos;
    if (auto d = define_color(st); !d) return StepResult::fail(d.error());
    return StepResult::again();
  }
  if (t->is_cmd("color")) {
    ++st.pos;
    auto c = color_argument(st);
    if (!c) return StepResult::fail(c.error());
    r.pending_color = *c;
    r.state = 2;
    // Counted, so each \color in a list costs one nesting level, as the lists nest inside each
    // other.
    return StepResult::push(ParseFrame::list_frame(r.ends), true);
  }
  // Has to be set before the push, because scripted_atom_step and paren_step hand these endings to
  // paren_group_scripted.
  st.current_ends = r.ends;
  r.state = 1;
  return StepResult::push(ParseFrame::make(ParseFrame::Kind::ScriptedAtom), false);
}

StepResult group_step(ParserState& st, ParseFrame& f, Child& child) {
  // Consumes the opening brace on the first visit and the closing one on the second, so a single
  // read serves both.
  auto t = next_token(st);
  if (f.state < 2) {
    if (!t || t->kind != K::BeginGroup) return StepResult::fail(ParseError::malformed("expected '{'"));
    // State 0 comes from a plain group and takes a level. State 1 comes from argument_step, whose
    // own frame has normally been counted, so the same brace is not charged twice.
    bool counted = f.state == 0;
    f.state = 2;
    ListEnds e;
    e.close_brace = true;
    return StepResult::push(ParseFrame::list_frame(e), counted);
  }
  if (!t || t->kind != K::EndGroup) return StepResult::fail(ParseError::malformed("unmatched '{'"));
  TAKE_CHILD(v);
  return StepResult::done(std::move(v));
}

// An argument is a braced group, a parenthesised run or a single atom, so \frac12 takes 1 and 2.
// Scripts are not read, so in x^ab only a is raised.
StepResult argument_step(ParserState& st, ParseFrame& f, Child& child) {
  if (f.state == 1) {
    TAKE_CHILD(v);
    return StepResult::done(std::move(v));
  }
  const MathToken* t = peek(st);
  if (!t) return StepResult::fail(ParseError::malformed("missing argument"));
  f.state = 1;
  if (t->kind == K::BeginGroup) return StepResult::push(ParseFrame::make(ParseFrame::Kind::Group, 1), false);
  if (t->is_char(U'(')) return StepResult::push(ParseFrame::paren_frame(), false);
  return StepResult::push(ParseFrame::make(ParseFrame::Kind::Atom), false);
}

// The record pointers are dereferenced here, so each frame has to be pushed with the record its
// kind needs.
StepResult step_frame(ParserState& st, ParseFrame& f, Child& child) {
  switch (f.kind) {
    case ParseFrame::Kind::List: return list_step(st, *f.list, child);
    case ParseFrame::Kind::Group: return group_step(st, f, child);
    case ParseFrame::Kind::Argument: return argument_step(st, f, child);
    case ParseFrame::Kind::ScriptedAtom: return scripted_atom_step(st, f, child);
    case ParseFrame::Kind::Atom: return atom_step(st, f, child);
    case ParseFrame::Kind::ParenGroup: return paren_step(st, *f.paren, child);
    case ParseFrame::Kind::Scripts: return scripts_step(st, *f.scripts, child);
    case ParseFrame::Kind::Command: return command_step(st, *f.command, child);
  }
  return StepResult::fail(internal("frame"));
}

// Keeps the counted flag next to the frame, so that popping gives back a level exactly when
// pushing took one.
struct Entry {
  ParseFrame frame;
  bool counted;
};

std::optional<ParseError> push_frame(std::vector<Entry>& stack, ParserState& st, ParseFrame f, bool counted) {
  if (counted) {
    // Tested before the increment: with max_depth 2 and depth 0, two counted frames fit and the
    // third fails. Uncounted frames skip the test.
    if (st.depth >= st.max_depth)
      return ParseError::malformed("input nests deeper than " + std::to_string(st.max_depth) + " levels");
    ++st.depth;
  }
  stack.push_back(Entry{std::move(f), counted});
  return std::nullopt;
}

}  // namespace

// Starts from the depth already in the state, which lets a subformula run on a reduced budget. The
// outermost list is counted too, so a limit of 0 rejects any input. On an error the depth is not
// wound back.
Result<MathNode> run_parser(ParserState& st) {
  std::vector<Entry> stack;
  if (auto e = push_frame(stack, st, ParseFrame::list_frame(ListEnds{}), true)) return *e;
  // The single slot through which a finished frame passes its value to its parent, which is
  // stepped next and takes it.
  Child child;
  for (;;) {
    if (stack.empty()) return internal("empty parse stack");
    // The top frame is stepped where it lies; it leaves the stack only when it finishes.
    StepResult r = step_frame(st, stack.back().frame, child);
    switch (r.kind) {
      case StepResult::Kind::Error: return std::move(r.error);
      case StepResult::Kind::Push:
        // Growing the vector can move the entries, so a frame reference must not outlive its step;
        // the push happens here, after the step function has returned.
        if (auto e = push_frame(stack, st, std::move(r.frame), r.counted)) return *e;
        break;
      case StepResult::Kind::Again: break;
      case StepResult::Kind::Done:
        // The level is released before the pop, since the flag lives in the entry about to go.
        if (stack.back().counted) --st.depth;
        stack.pop_back();
        if (stack.empty()) return std::move(r.value);
        child = std::move(r.value);
        break;
    }
  }
}

}  // namespace kova::mathwright::parse
