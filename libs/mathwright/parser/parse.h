// The formula parser: source text in, one syntax tree or one error out.
//
//   Result<MathNode> tree = parse_formula("\\frac{a}{b}^2");
//   if (tree) puts(tree->debug_print().c_str());   // (sup (frac ...) (atom Ord "2"))
//   else puts(tree.error().display().c_str());      // "malformed: ..."
//
// Pipeline: preprocess, tokenize, group rules, math-delimiter strip, the main
// parse over an explicit frame stack (no recursion on the machine stack), then
// the leftover check. Nesting is bounded by ParseLimits::max_depth.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "color/color.h"
#include "error.h"
#include "parser/node.h"
#include "parser/token.h"

namespace kova::mathwright {

struct ParseLimits {
  uint64_t max_depth = 32;
  bool ascii_relations = false;  // != <= >= become neq, leq, geq
  bool word_operators = false;   // letter runs such as "sin" become operators
  bool unicode_symbols = false;  // characters such as U+03B1 become their commands
  bool prime_symbol = false;     // ' becomes the symbol "prime"
};

// Which tokens end the list being read.
struct ListEnds {
  bool close_brace = false, ampersand = false, row_break = false, right_command = false, end_command = false,
       close_bracket = false;
  unsigned bits() const {
    return close_brace | ampersand << 1 | row_break << 2 | right_command << 3 | end_command << 4 | close_bracket << 5;
  }
  bool matches(const MathToken& t) const;
};

// Look-ahead results already known for one token list, so that scans stay
// linear over a whole parse.
struct LookaheadCache {
  std::vector<int32_t> optional_end;
  std::array<std::vector<int32_t>, 64> paren_close;
};

struct ParserState {
  TokenList tokens;
  size_t pos = 0;
  // Colours defined by \definecolor in this formula; the built-in named
  // colours stand behind them, so a parse never copies the built-in table.
  ColorTable colors;
  uint64_t depth = 0;
  uint64_t max_depth = 32;
  uint64_t cases_depth = 0;
  size_t word_retry_pos = 0;
  uint64_t text_budget = 32;
  ListEnds current_ends;
  ParseLimits options;  // the four option flags are read from here
  LookaheadCache lookahead;
};

struct ParsedFormula {
  MathNode tree;
  ColorTable colors;  // the built-in named colours with this formula's definitions
};

Result<MathNode> parse_formula(std::string_view source);

namespace parse {

inline constexpr uint64_t kTextBudget = 32;

Result<ParsedFormula> parse_with_limits(std::string_view source, const ParseLimits& limits);
// The main parse: reads from the state's position and returns one node.
Result<MathNode> run_parser(ParserState& state);
Result<MathNode> subformula(ParserState& caller, std::string_view text, uint64_t budget);
ParseError nesting_error(uint64_t limit, bool input_bound);
Result<TextRun> text_argument(ParserState& state);

// Token cursor and argument readers.
std::optional<MathToken> next_token(ParserState& state);
bool is_stop_token(const ListEnds& ends, const MathToken& token);
Result<std::string> group_text(ParserState& state);
Result<Unit> expect_end(ParserState& state, std::string_view name);
bool takes_optional_argument(std::string_view command);
// Whether the "[" at `open` is closed, and where the scan stopped.
std::pair<bool, size_t> optional_argument_end(ParserState& state, size_t open);
// Whether the "(" at `index` closes and is then followed by a script.
bool paren_group_scripted(ParserState& state, size_t index, const ListEnds& ends);
Result<Dimension> dimension_text(std::string_view text);
MathNode row_or_single(NodeList nodes);

// Delimiters.
Result<Delimiter> read_delimiter(ParserState& state);
Result<MathNode> sized_delimiter(ParserState& state, std::string_view command);
Result<Delimiter> delimiter_from_text(std::string_view text);
bool is_delimiter_name(std::string_view name);
std::optional<BigSize> big_size(std::string_view command);
AtomClass char_class(char32_t c);

// Colours.
Result<Rgb> color_argument(ParserState& state);
Result<Unit> define_color(ParserState& state);

Result<MathNode> symbol_command(std::string_view name);

// Environment rows.
Result<std::vector<ColumnAlign>> array_preamble(std::string_view text);
MathNode cell_metadata(MathNode cell, RowNumbering& numbering, std::vector<std::string>& labels);
MatrixRow matrix_row(NodeList cells, RowNumbering numbering, std::vector<std::string> labels);

MathNode attach_scripts(MathNode nucleus, NodePtr sub, NodePtr sup);
MathNode apply_font_style(MathNode node, FontStyle style);
MathNode merge_text_runs(MathNode node);

std::string plain_text(const TextRun& run);
bool is_superscript_char(char32_t c);

}  // namespace parse

namespace text {

using NestingError = std::function<ParseError()>;
using Subformula = std::function<Result<MathNode>(std::string_view text, uint64_t budget)>;

// Text mode over the raw argument of \text, \mbox or \intertext.
Result<TextRun> text_commands(std::string_view raw, uint64_t budget, const NestingError& nesting,
                              const Subformula& subformula);

}  // namespace text
}  // namespace kova::mathwright
