// The parser driver: the pipeline from source text to tree, and the entries
// that text mode calls back for math inside text.
#include "parser/parse.h"
#include "text.h"

namespace kova::mathwright {

namespace parse {

namespace {

using K = MathToken::Kind;

bool opens_math(const MathToken& t) {
  return t.is_cmd("(") || t.is_cmd("[") || t.kind == K::MathShift || t.kind == K::DisplayMathShift;
}

bool closes(const MathToken& first, const MathToken& last) {
  if (first.is_cmd("(")) return last.is_cmd(")");
  if (first.is_cmd("[")) return last.is_cmd("]");
  // Both shift kinds close with a token of their own kind.
  return first.kind == last.kind;
}

// A successful run_parser does not prove that all tokens were used, so its callers check here for
// a remainder.
std::optional<ParseError> leftover(ParserState& st) {
  while (st.pos < st.tokens.size() && st.tokens[st.pos].kind == K::Space) ++st.pos;
  if (st.pos < st.tokens.size()) return ParseError::malformed("unexpected leftover token " + st.tokens[st.pos].printed());
  return std::nullopt;
}

}  // namespace

namespace {

// The whole pipeline; `state` keeps the colours the formula defined.
Result<MathNode> parse_source(std::string_view source, const ParseLimits& limits, ParserState& st) {
  if (!text_util::valid_utf8(source)) return ParseError::malformed("invalid UTF-8");
  std::string text = preproc::preprocess(source);
  if (text.empty()) return ParseError::malformed("empty input");
  auto tokens = tokenize(text);
  if (!tokens) return tokens.error();
  TokenList all = group_rules::font_command_groups(std::move(*tokens));
  size_t b = 0, e = all.size();
  while (b < e && all[b].kind == K::Space) ++b;
  while (e > b && all[e - 1].kind == K::Space) --e;
  // At least two tokens are required, so a lone shift token cannot act as both opener and closer.
  if (e - b >= 2 && opens_math(all[b])) {
    if (!closes(all[b], all[e - 1])) return ParseError::malformed("unmatched math delimiter");
    ++b, --e;
    while (b < e && all[b].kind == K::Space) ++b;
    while (e > b && all[e - 1].kind == K::Space) --e;
  }
  st.tokens.assign(std::make_move_iterator(all.begin() + static_cast<long>(b)),
                   std::make_move_iterator(all.begin() + static_cast<long>(e)));
  st.max_depth = limits.max_depth;
  st.text_budget = kTextBudget;
  st.options = limits;
  auto tree = run_parser(st);
  if (!tree) return tree.error();
  if (auto err = leftover(st)) return *err;
  return tree;
}

}  // namespace

Result<ParsedFormula> parse_with_limits(std::string_view source, const ParseLimits& limits) {
  ParserState st;
  auto tree = parse_source(source, limits, st);
  if (!tree) return tree.error();
  ColorTable colors = color::named_colours();
  // Colours defined in the formula replace named ones of the same name.
  for (auto& [name, rgb] : st.colors) colors[name] = rgb;
  return ParsedFormula{std::move(*tree), std::move(colors)};
}

Result<MathNode> subformula(ParserState& caller, std::string_view text, uint64_t budget) {
  auto tokens = tokenize(text);
  if (!tokens) return tokens.error();
  ParserState child;
  child.tokens = group_rules::font_command_groups(std::move(*tokens));
  child.colors = std::move(caller.colors);
  child.max_depth = caller.max_depth;
  // Starts the depth so that exactly budget levels remain: with max_depth 50 and budget 3 it
  // starts at 47. A budget above max_depth starts at 0, which avoids unsigned wraparound.
  child.depth = budget > caller.max_depth ? 0 : caller.max_depth - budget;
  child.text_budget = budget;
  child.options = caller.options;
  auto tree = run_parser(child);
  std::optional<ParseError> err;
  if (tree) err = leftover(child);
  // The colour table goes back before the error checks, so the caller keeps it even when the
  // subformula fails.
  caller.colors = std::move(child.colors);
  if (!tree) return tree.error();
  if (err) return *err;
  return std::move(*tree);
}

// The flag picks which limit to name, the formula's own or the fixed text budget.
ParseError nesting_error(uint64_t limit, bool input_bound) {
  if (input_bound) return ParseError::malformed("input nests deeper than " + std::to_string(limit) + " levels");
  return ParseError::malformed("text nests deeper than " + std::to_string(kTextBudget) + " levels");
}

Result<TextRun> text_argument(ParserState& st) {
  while (st.pos < st.tokens.size() && st.tokens[st.pos].kind == K::Space) ++st.pos;
  if (st.pos >= st.tokens.size() || st.tokens[st.pos].kind != K::Text) return ParseError::malformed("expected '{'");
  std::string raw = st.tokens[st.pos++].text;
  // Clamped to zero, since an unsigned subtraction would wrap to a huge budget.
  uint64_t remaining = st.depth < st.max_depth ? st.max_depth - st.depth : 0;
  uint64_t budget = std::min(remaining, st.text_budget);
  // On a tie the formula limit is the one reported: 5 levels remaining with a text budget of 5
  // counts as input bound.
  bool input_bound = st.text_budget >= remaining;
  uint64_t limit = st.max_depth;
  text::NestingError nesting = [limit, input_bound] { return nesting_error(limit, input_bound); };
  // Captures the state by reference, so colours defined in math inside the text reach the
  // enclosing formula.
  text::Subformula sub = [&st](std::string_view t, uint64_t b) { return subformula(st, t, b); };
  return text::text_commands(raw, budget, nesting, sub);
}

}  // namespace parse

// Uses default limits and drops the colours the formula defined; parse_with_limits returns them
// too.
Result<MathNode> parse_formula(std::string_view source) {
  ParserState st;
  return parse::parse_source(source, ParseLimits{}, st);
}

}  // namespace kova::mathwright
