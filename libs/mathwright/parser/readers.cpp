// The small readers and builders that the main parse calls.
#include <algorithm>

#include "parser/parse.h"
#include "symbols/symbols.h"
#include "text.h"

namespace kova::mathwright {

// Forwards to is_stop_token, so the scans and other callers of matches share one definition of
// where a list ends.
bool ListEnds::matches(const MathToken& t) const { return parse::is_stop_token(*this, t); }

}  // namespace kova::mathwright

namespace kova::mathwright::parse {

using K = MathToken::Kind;

namespace {

// Besides these two values a memo cell holds a token index of zero or more. kUnknown means not
// scanned yet, kFail means scanned and no closer exists.
constexpr int32_t kUnknown = -1, kFail = -2;

size_t skip_spaces(const TokenList& t, size_t k) {
  while (k < t.size() && t[k].kind == K::Space) ++k;
  return k;
}

// Commands whose next token is a delimiter. paren_scan must step over that token, or the bracket
// in \left( would be counted as an ordinary parenthesis.
bool is_delimiter_command(const std::string& name) {
  if (name == "left" || name == "right" || name == "middle") return true;
  return big_size(name).has_value();
}

}  // namespace

// Leading spaces are consumed even when nothing follows, so after a nullopt the position stands at
// the end of the tokens.
std::optional<MathToken> next_token(ParserState& st) {
  st.pos = skip_spaces(st.tokens, st.pos);
  if (st.pos >= st.tokens.size()) return std::nullopt;
  return st.tokens[st.pos++];
}

// Only tests the token and consumes nothing. The flags say which closers apply to the current
// list, so the same ] ends an optional argument but is an ordinary character when close_bracket is
// off.
bool is_stop_token(const ListEnds& e, const MathToken& t) {
  switch (t.kind) {
    case K::EndGroup: return e.close_brace;
    case K::Align: return e.ampersand;
    case K::Cmd:
      return (e.row_break && (t.text == "\\" || t.text == "cr")) || (e.right_command && t.text == "right") ||
             (e.end_command && t.text == "end");
    case K::Char: return e.close_bracket && t.ch == U']';
    default: return false;
  }
}

// Turns a braced group back into text. The outer braces are consumed but left out, inner ones are
// kept: {a{b}c} takes depth through 1, 2, 1, 0 and yields a{b}c. On failure the position stays
// where reading stopped.
Result<std::string> group_text(ParserState& st) {
  auto open = next_token(st);
  if (!open || open->kind != K::BeginGroup) return ParseError::malformed("expected '{'");
  std::string out;
  int depth = 1;
  while (st.pos < st.tokens.size()) {
    const MathToken& t = st.tokens[st.pos++];
    switch (t.kind) {
      case K::Char: text_util::append_utf8(out, t.ch); break;
      case K::Cmd:
        // Longer command names keep their backslash. A one-character command loses it, so \{ adds
        // a plain brace without changing depth, and an escaped blank becomes a space.
        if (t.text.size() > 1) {
          out += "\\" + t.text;
        } else if (text_util::is_ascii_blank(static_cast<unsigned char>(t.text[0]))) {
          out.push_back(' ');
        } else {
          out += t.text;
        }
        break;
      case K::BeginGroup:
        out.push_back('{');
        ++depth;
        break;
      case K::EndGroup:
        // The test comes before the append, which is what keeps the final brace out of the result.
        if (--depth == 0) return out;
        out.push_back('}');
        break;
      case K::Space: out.push_back(' '); break;
      // Alignment and script tokens, among others, have no text form here and reject the whole
      // group.
      default: return ParseError::malformed("unexpected token " + t.printed() + " in group text");
    }
  }
  return ParseError::malformed("unmatched '{'");
}

// Consumes \end and its braced name. The comparison is exact, and group_text keeps blanks, so a
// name with a space token inside the braces does not match.
Result<Unit> expect_end(ParserState& st, std::string_view name) {
  auto t = next_token(st);
  if (!t || !t->is_cmd("end")) return ParseError::malformed("expected \\end{" + std::string(name) + "}");
  auto found = group_text(st);
  if (!found) return found.error();
  if (*found != name)
    return ParseError::malformed("\\begin{" + std::string(name) + "} closed by \\end{" + *found + "}");
  return Unit{};
}

// A [ opens an optional argument only after one of these commands. Both scans below rely on this,
// and treat a [ anywhere else as an ordinary character.
bool takes_optional_argument(std::string_view c) {
  return c == "sqrt" || c == "color" || c == "colorbox" || c == "textcolor" || c == "fcolorbox" ||
         c == "xleftarrow" || c == "xrightarrow";
}

namespace {

// Index of the "]" closing the optional argument opened at `open`, or kFail.
// Every bracket passed by a scan is remembered, so later scans jump over it.
int32_t optional_scan(ParserState& st, size_t open) {
  const TokenList& t = st.tokens;
  auto& memo = st.lookahead.optional_end;
  // The table is refilled only when the token count changes, so the answers hold only while the
  // token list of this state stays as it is.
  if (memo.size() != t.size()) memo.assign(t.size(), kUnknown);
  if (memo[open] != kUnknown) return memo[open];
  // Openers still waiting for their ], innermost last. The bottom entry is the one the caller
  // asked about.
  std::vector<size_t> pending{open};
  // When the scan runs out, every opener still pending has run out with it, so all of them are
  // marked and a later scan from any of them answers at once.
  auto fail = [&] {
    for (size_t p : pending) memo[p] = kFail;
    return kFail;
  };
  size_t depth = 0, k = open + 1;
  while (k < t.size()) {
    const MathToken& tok = t[k];
    if (tok.kind == K::BeginGroup) {
      ++depth;
    } else if (tok.kind == K::EndGroup) {
      // A closing brace at depth 0 belongs to a group opened before the bracket. The argument
      // cannot reach past it.
      if (depth == 0) return fail();
      --depth;
    } else if (depth == 0 && tok.is_char(U']')) {
      // The ] closes the innermost opener. In \sqrt[\sqrt[3]{x}]{y} the first ] pops the inner
      // bracket and the second, with one entry left, pops the outer one and ends the scan.
      size_t p = pending.back();
      pending.pop_back();
      memo[p] = static_cast<int32_t>(k);
      if (pending.empty()) return static_cast<int32_t>(k);
    } else if (depth == 0 && tok.kind == K::Cmd && takes_optional_argument(tok.text)) {
      size_t j = skip_spaces(t, k + 1);
      if (j < t.size() && t[j].is_char(U'[')) {
        // A nested bracket known to have no closer ran into an unmatched brace or the end of
        // input, and the outer scan would run into the same thing.
        if (memo[j] == kFail) return fail();
        if (memo[j] != kUnknown) {
          k = static_cast<size_t>(memo[j]) + 1;
          continue;
        }
        // The nested opener is resolved by this same loop instead of a recursive call, so deep
        // nesting uses no call stack.
        pending.push_back(j);
        k = j + 1;
        continue;
      }
    }
    ++k;
  }
  return fail();
}

// Index of the ")" closing the "(" at `open` under the stop set, or kFail.
int32_t paren_scan(ParserState& st, size_t open, const ListEnds& ends) {
  const TokenList& t = st.tokens;
  // One table for each stop set, because the same parenthesis may close under one set and be cut
  // off by a stop token under another.
  auto& memo = st.lookahead.paren_close[ends.bits()];
  if (memo.size() != t.size()) memo.assign(t.size(), kUnknown);
  if (memo[open] != kUnknown) return memo[open];
  std::vector<size_t> parens;
  // Covers the parentheses still open at the point of failure. Those already popped keep the
  // closer they were given.
  auto fail = [&] {
    for (size_t p : parens) memo[p] = kFail;
    memo[open] = kFail;
    return kFail;
  };
  // Starts on the opening token itself, so the first round pushes it. The token at `open` must be
  // a (, otherwise the stack could be empty when a ) is met.
  size_t brace = 0, k = open;
  while (k < t.size()) {
    const MathToken& tok = t[k];
    if (tok.kind == K::BeginGroup) {
      ++brace;
    } else if (tok.kind == K::EndGroup) {
      // Leaving the enclosing group ends the search whatever the stop set says. Parentheses inside
      // balanced braces are skipped and take no part in the matching.
      if (brace == 0) return fail();
      --brace;
    } else if (brace == 0) {
      // Stop tokens count only outside braces, so an & within a braced group does not cut the
      // search short.
      if (is_stop_token(ends, tok)) return fail();
      if (tok.kind == K::Cmd) {
        size_t j = skip_spaces(t, k + 1);
        if (is_delimiter_command(tok.text)) {
          // Jumps past the delimiter as well as the command, with any spaces between them. In
          // (\big) x) the first ) belongs to \big and the second closes the group.
          k = j + 1;
          continue;
        }
        if (takes_optional_argument(tok.text) && j < t.size() && t[j].is_char(U'[')) {
          // The optional argument is passed as a whole, so neither a ) inside it nor its own ] can
          // be taken for a closer or a stop. Without a closing bracket the parenthesis counts as
          // unclosed too.
          int32_t e = optional_scan(st, j);
          if (e < 0) return fail();
          k = static_cast<size_t>(e) + 1;
          continue;
        }
      } else if (tok.is_char(U'(')) {
        // An inner parenthesis that already failed met a stop or the end before closing, which the
        // outer one would meet as well.
        if (k != open && memo[k] == kFail) return fail();
        if (k != open && memo[k] >= 0) {
          // A solved inner pair is jumped over, which keeps repeated lookahead over nested
          // parentheses from walking the same tokens again.
          k = static_cast<size_t>(memo[k]) + 1;
          continue;
        }
        parens.push_back(k);
      } else if (tok.is_char(U')')) {
        // In (a(b)c) the first ) pops the inner entry and records its index, the second empties
        // the stack and is the answer for `open`.
        size_t p = parens.back();
        parens.pop_back();
        memo[p] = static_cast<int32_t>(k);
        if (parens.empty()) return static_cast<int32_t>(k);
      }
    }
    ++k;
  }
  return fail();
}

}  // namespace

// On failure the second member is the token count, a position past the end, so the flag has to be
// checked before it is used as an index.
std::pair<bool, size_t> optional_argument_end(ParserState& st, size_t open) {
  int32_t e = optional_scan(st, open);
  if (e < 0) return {false, st.tokens.size()};
  return {true, static_cast<size_t>(e)};
}

bool is_superscript_char(char32_t c) {
  switch (c) {
    case 0xB2: case 0xB3: case 0xB9: case 0x2B0: case 0x2B2: case 0x2B3: case 0x2B7: case 0x2B8: case 0x2E1:
    case 0x2E2: case 0x2E3: case 0x1D43: case 0x1D47: case 0x1D48: case 0x1D49: case 0x1D4D: case 0x1D4F:
    case 0x1D50: case 0x1D52: case 0x1D56: case 0x1D57: case 0x1D58: case 0x1D5B: case 0x1D9C: case 0x1DA0:
    case 0x1DBB: case 0x2070: case 0x2071: case 0x207B: case 0x207F: case 0x107A5:
      return true;
    // The consecutive code points are tested as a range, the scattered ones are listed above.
    default: return c >= 0x2074 && c <= 0x2079;
  }
}

// Pure lookahead: st.pos does not move, only the memo is filled. For (a+b)^2 the scan finds the ),
// the next token is a script, and the answer is true; for (a+b)+2 it is false. An unclosed
// parenthesis also gives false.
bool paren_group_scripted(ParserState& st, size_t index, const ListEnds& ends) {
  int32_t close = paren_scan(st, index, ends);
  if (close < 0) return false;
  size_t j = skip_spaces(st.tokens, static_cast<size_t>(close) + 1);
  if (j >= st.tokens.size()) return false;
  const MathToken& t = st.tokens[j];
  return t.kind == K::Sup || t.kind == K::Sub || t.is_char(U'\'') || (t.kind == K::Char && is_superscript_char(t.ch));
}

// Splits the text into number and unit. For "-1.5 em" the sign sets i to 1, the digits and point
// carry it to 4, and the trimmed rest "em" is the unit.
Result<Dimension> dimension_text(std::string_view raw) {
  std::string_view t = text_util::trim_white(raw);
  if (t.empty()) return ParseError::malformed("empty dimension");
  size_t i = 0;
  if (t[0] == '+' || t[0] == '-') i = 1;
  size_t digits = 0, points = 0, start = i;
  while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || t[i] == '.')) {
    (t[i] == '.' ? points : digits)++;
    ++i;
  }
  // At least one digit and at most one point are required. ".5" passes with one digit and one
  // point; "." and "1.2.3" are rejected before the decimal conversion sees them.
  if (digits == 0 || points > 1) return ParseError::malformed("invalid dimension `" + std::string(t) + "`");
  (void)start;
  Dimension value = dim::parse_decimal(t.substr(0, i));
  std::string_view unit = text_util::trim_white(t.substr(i));
  // Two failures are kept apart: a unit that is not known is reported as unsupported, while a
  // known unit can still give an undefined value, which is reported as out of range.
  auto converted = dim::with_unit(value, unit);
  if (!converted) return ParseError::unsupported("dimension unit " + std::string(unit));
  if (converted->undefined) return ParseError::malformed("dimension out of range `" + std::string(t) + "`");
  return *converted;
}

// A lone node is returned without a row around it. No nodes at all give an empty row, which
// keep_unless_blank later recognises.
MathNode row_or_single(NodeList nodes) {
  if (nodes.size() == 1) return std::move(nodes[0]);
  return row(std::move(nodes));
}

// ---- delimiters ----

std::optional<BigSize> big_size(std::string_view c) {
  static const std::pair<std::string_view, BigSize> bases[] = {
      {"bigg", BigSize::bigg}, {"Bigg", BigSize::Bigg}, {"big", BigSize::big}, {"Big", BigSize::Big}};
  for (auto& [base, size] : bases) {
    // Either the bare name or the name plus exactly one of l, r, m. "bigl" matches big; "bigg"
    // cannot be mistaken for big with a suffix, as g is not among the three letters.
    if (c == base) return size;
    if (c.size() == base.size() + 1 && c.substr(0, base.size()) == base &&
        (c.back() == 'l' || c.back() == 'r' || c.back() == 'm'))
      return size;
  }
  return std::nullopt;
}

// Command names without their backslash. The entry | therefore stands for \|, while a plain | goes
// through is_delimiter_char.
bool is_delimiter_name(std::string_view n) {
  static const std::string_view names[] = {"{",      "|",      "}",      "vert",       "Vert",       "lvert",
                                           "rvert",  "lVert",  "rVert",  "lceil",      "rceil",      "lfloor",
                                           "rfloor", "langle", "rangle", "lgroup",     "rgroup",     "lmoustache",
                                           "rmoustache", "uparrow", "Uparrow", "downarrow", "Downarrow",
                                           "updownarrow", "Updownarrow", "backslash"};
  return std::find(std::begin(names), std::end(names), n) != std::end(names);
}

// Characters not listed, such as | and /, are ordinary. sized_delimiter asks this only when the
// command has no side letter.
AtomClass char_class(char32_t c) {
  switch (c) {
    case '!': case ',': case ':': case ';': case '?': return AtomClass::Punct;
    case '(': case '[': case '{': return AtomClass::Open;
    case ')': case ']': case '}': return AtomClass::Close;
    case '*': case '+': case '-': case 0xB1: case 0xB7: case 0xD7: case 0xF7: case 0x2213: return AtomClass::Bin;
    case '<': case '=': case '>': case 0x2248: case 0x2260: case 0x2261: case 0x2264: case 0x2265:
      return AtomClass::Rel;
    default: return AtomClass::Ord;
  }
}

namespace {

// Braces are missing on purpose of the representation: delimiter_from_text stores them as named
// delimiters, the same form that \{ and \} take.
bool is_delimiter_char(char32_t c) {
  return c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '|';
}

}  // namespace

// Consumes one token even when it is refused. Both . and \. mean that no delimiter is drawn. A
// character outside the accepted set falls through to the last error.
Result<Delimiter> read_delimiter(ParserState& st) {
  auto t = next_token(st);
  if (!t) return ParseError::malformed("expected delimiter");
  if (t->kind == K::Char) {
    if (is_delimiter_char(t->ch)) return Delimiter::character(t->ch);
    if (t->ch == '.') return Delimiter::none();
  } else if (t->kind == K::Cmd) {
    if (t->text == ".") return Delimiter::none();
    if (is_delimiter_name(t->text)) return Delimiter::named(t->text);
    return ParseError::malformed("unknown delimiter \\" + t->text);
  }
  return ParseError::malformed("expected delimiter, found " + t->printed());
}

Result<MathNode> sized_delimiter(ParserState& st, std::string_view command) {
  auto size = big_size(command);
  if (!size) return ParseError::malformed("unknown delimiter size \\" + std::string(command));
  auto d = read_delimiter(st);
  if (!d) return d.error();
  AtomClass cls;
  // The successful big_size call guarantees a non-empty command. All bare size names end in g, so
  // a final l, r or m can only be the side suffix, and it overrides what the delimiter itself
  // suggests: \bigr( is closing.
  char last = command.back();
  if (last == 'l') {
    cls = AtomClass::Open;
  } else if (last == 'r') {
    cls = AtomClass::Close;
  } else if (last == 'm') {
    cls = AtomClass::Rel;
  } else if (d->kind == Delimiter::Kind::None) {
    cls = AtomClass::Open;
  } else if (d->kind == Delimiter::Kind::Name) {
    cls = d->name == "}" ? AtomClass::Close : AtomClass::Open;
  } else {
    cls = char_class(d->ch);
  }
  return MathNode(node::Big{std::move(*d), *size, cls});
}

Result<Delimiter> delimiter_from_text(std::string_view raw) {
  std::string_view t = text_util::trim_white(raw);
  if (t.empty() || t == "." || t == "\\.") return Delimiter::none();
  size_t p = 0;
  char32_t c = text_util::decode(t, p);
  // Decoding once and reaching the end means the text is a single character, which may be several
  // bytes long. Longer text is treated as a name.
  if (p == t.size()) {
    if (is_delimiter_char(c)) return Delimiter::character(c);
    if (c == '{' || c == '}') return Delimiter::named(std::string(t));
    return ParseError::malformed("expected delimiter, found char:" + std::string(t));
  }
  // The backslash is optional, so "\langle" and "langle" give the same delimiter. It still matters
  // for a bar: "|" was taken above as a character, while "\|" arrives here as a name.
  std::string_view rest = t[0] == '\\' ? t.substr(1) : t;
  if (is_delimiter_name(rest)) return Delimiter::named(std::string(rest));
  return ParseError::malformed("unknown delimiter \\" + std::string(rest));
}

// ---- colours ----

Result<Rgb> color_argument(ParserState& st) {
  std::string model = "named";
  st.pos = skip_spaces(st.tokens, st.pos);
  if (st.pos < st.tokens.size() && st.tokens[st.pos].is_char(U'[')) {
    ++st.pos;
    // Brackets replace the default model entirely, so an empty pair passes an empty model name on
    // instead of "named".
    model.clear();
    for (;;) {
      if (st.pos >= st.tokens.size()) return ParseError::malformed("expected ']'");
      const MathToken& t = st.tokens[st.pos++];
      if (t.is_char(U']')) break;
      // Only characters and spaces may form the model name. Spaces are kept as they are, and a
      // brace or command before the ] is an error.
      if (t.kind == K::Char) {
        text_util::append_utf8(model, t.ch);
      } else if (t.kind == K::Space) {
        model.push_back(' ');
      } else {
        return ParseError::malformed("unexpected token " + t.printed() + " in optional argument");
      }
    }
  }
  auto spec = group_text(st);
  if (!spec) return spec.error();
  // Gets the table that define_color fills, so colours defined earlier in the same state are at
  // hand.
  auto rgb = color::parse_color_over(model, *spec, st.colors);
  if (!rgb) return rgb.error().to_parse_error();
  return *rgb;
}

Result<Unit> define_color(ParserState& st) {
  auto name = group_text(st);
  if (!name) return name.error();
  auto model = group_text(st);
  if (!model) return model.error();
  auto spec = group_text(st);
  if (!spec) return spec.error();
  auto rgb = color::parse_color_over(*model, *spec, st.colors);
  if (!rgb) return rgb.error().to_parse_error();
  // Stored only after all three groups were read and the colour was resolved, so a failed
  // definition leaves the table unchanged. A repeated name takes the new value.
  st.colors[*name] = *rgb;
  return Unit{};
}

// ---- symbols ----

Result<MathNode> symbol_command(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> aliases[] = {
      {"le", "leq"}, {"ge", "geq"}, {"ne", "neq"}, {"dots", "ldots"}, {"lnot", "neg"},
      {"ddag", "ddagger"}, {"owns", "ni"}, {"dag", "dagger"}};
  static const std::string_view accepted[] = {
      "Xi", "Pi", "to", "Phi", "Psi", "mid", "iff", "neq", "leq", "geq", "vert", "Vert", "gets", "Gamma",
      "Delta", "Theta", "Sigma", "Omega", "varpi", "ldots", "cdots", "vdots", "ddots", "colon", "lvert", "rvert",
      "lVert", "rVert", "Lambda", "varrho", "varphi", "Upsilon", "implies", "vartheta", "varsigma", "varepsilon"};
  // The node carries the canonical name, so \le and \leq produce identical symbols for later
  // stages.
  std::string_view canonical = name;
  for (auto& [from, to] : aliases)
    if (name == from) canonical = to;
  const SymbolEntry* e = symbols::lookup(canonical);
  // Second try with the spelling as written, for a table that knows only the alias. The node still
  // gets the canonical name.
  if (!e) e = symbols::lookup(name);
  if (e) {
    if (e->kind == SymbolKind::Container || e->kind == SymbolKind::Modifier)
      return ParseError::unsupported("\\" + std::string(name));
    return MathNode(node::Symbol{std::string(canonical)});
  }
  // Fallback for names the table lacks. \ne has become neq by now and is accepted here even
  // without a table entry.
  if (std::find(std::begin(accepted), std::end(accepted), canonical) != std::end(accepted))
    return MathNode(node::Symbol{std::string(canonical)});
  return ParseError::unknown("\\" + std::string(name));
}

// ---- environment rows ----

Result<std::vector<ColumnAlign>> array_preamble(std::string_view text) {
  std::vector<ColumnAlign> out;
  size_t p = 0;
  while (p < text.size()) {
    size_t start = p;
    char32_t c = text_util::decode(text, p);
    switch (c) {
      case '\t': case ' ': break;
      case 'l': out.push_back(ColumnAlign::left); break;
      case 'c': out.push_back(ColumnAlign::centre); break;
      case 'r': out.push_back(ColumnAlign::right); break;
      case '|': out.push_back(ColumnAlign::rule); break;
      // Letters known from LaTeX preambles but not handled are reported as unsupported, others as
      // malformed. The slice from start to p covers the whole character even when it has several
      // bytes.
      case '!': case '*': case '<': case '>': case '@': case 'b': case 'm': case 'p':
        return ParseError::unsupported("array preamble `" + std::string(text.substr(start, p - start)) + "`");
      default: return ParseError::malformed("array preamble `" + std::string(text.substr(start, p - start)) + "`");
    }
  }
  if (out.empty()) return ParseError::malformed("empty array preamble");
  return out;
}

namespace {

// Metadata of one node that is not a row: recorded, and the node becomes an empty row.
MathNode single_metadata(MathNode cell, RowNumbering& numbering, std::vector<std::string>& labels) {
  switch (cell.kind()) {
    case NodeKind::Label:
      labels.push_back(std::move(cell.as<node::Label>().name));
      return row({});
    case NodeKind::Tag: {
      auto& tag = cell.as<node::Tag>();
      numbering.kind = RowNumbering::Kind::Tag;
      numbering.star = tag.star;
      numbering.body = std::move(tag.body);
      return row({});
    }
    case NodeKind::NoNumber:
      numbering.kind = RowNumbering::Kind::NoNumber;
      numbering.star = false;
      numbering.body.reset();
      return row({});
    default: return cell;
  }
}

// What the metadata leaves behind goes; a spacing command stays, as it does in any other row.
void keep_unless_blank(NodeList& kept, MathNode r) {
  if (r.is<node::Label>() || r.is<node::NoNumber>()) return;
  if (r.is<node::Row>() && r.as<node::Row>().children.empty()) return;
  kept.push_back(std::move(r));
}

}  // namespace

// Strips metadata from a cell and rebuilds what is left. A row of a, a label and a nested row
// holding just a tag comes back as plain a, with the label recorded and the numbering set. Only
// rows are entered, so a label inside a fraction stays put.
MathNode cell_metadata(MathNode cell, RowNumbering& numbering, std::vector<std::string>& labels) {
  if (!cell.is<node::Row>()) return single_metadata(std::move(cell), numbering, labels);
  // Rows nested in rows are walked with a stack of their own, in reading order.
  struct Level {
    NodeList children;
    size_t next = 0;
    NodeList kept;
  };
  std::vector<Level> levels;
  levels.push_back(Level{std::move(cell.as<node::Row>().children), 0, {}});
  for (;;) {
    // This reference dies when levels grows or shrinks. The child is moved out and next advanced
    // before the push, and top is not touched after it.
    Level& top = levels.back();
    if (top.next < top.children.size()) {
      MathNode child = std::move(top.children[top.next++]);
      if (child.is<node::Row>()) {
        NodeList inner = std::move(child.as<node::Row>().children);
        levels.push_back(Level{std::move(inner), 0, {}});
      } else {
        keep_unless_blank(top.kept, single_metadata(std::move(child), numbering, labels));
      }
      continue;
    }
    // A nested row left with one node collapses to it, and one left with none becomes an empty row
    // that the parent level drops.
    MathNode done = row_or_single(std::move(top.kept));
    levels.pop_back();
    if (levels.empty()) return done;
    keep_unless_blank(levels.back().kept, std::move(done));
  }
}

MatrixRow matrix_row(NodeList cells, RowNumbering numbering, std::vector<std::string> labels) {
  MatrixRow r;
  // A rule or an intertext makes a special row only when it is the sole cell. Such rows are
  // returned without the numbering and labels passed in.
  if (cells.size() == 1 && cells[0].is<node::Hline>()) {
    r.kind = MatrixRow::Kind::Hline;
    return r;
  }
  if (cells.size() == 1 && cells[0].is<node::Intertext>()) {
    r.kind = MatrixRow::Kind::Intertext;
    r.body = std::move(cells[0].as<node::Intertext>().body);
    return r;
  }
  r.kind = MatrixRow::Kind::Cells;
  r.cells = std::move(cells);
  r.labels = std::move(labels);
  r.numbering = std::move(numbering);
  return r;
}

// ---- scripts and styles ----

MathNode attach_scripts(MathNode nucleus, NodePtr sub, NodePtr sup) {
  switch (nucleus.kind()) {
    case NodeKind::Sum:
    case NodeKind::Integral:
    case NodeKind::Prod: {
      NodePtr *lower, *upper;
      if (auto* s = std::get_if<node::Sum>(&nucleus.v)) {
        lower = &s->lower, upper = &s->upper;
      } else if (auto* i = std::get_if<node::Integral>(&nucleus.v)) {
        lower = &i->lower, upper = &i->upper;
      } else {
        auto& p = nucleus.as<node::Prod>();
        lower = &p.lower, upper = &p.upper;
      }
      // Both slots must be free, since both are assigned together. If either is already filled,
      // the scripts go around the operator through the general case below.
      if (!*lower && !*upper) {
        *lower = std::move(sub);
        *upper = std::move(sup);
        return nucleus;
      }
      break;
    }
    case NodeKind::Lim: {
      auto& l = nucleus.as<node::Lim>();
      if (!l.lower) {
        l.lower = std::move(sub);
        // Lim has a slot for the lower part only, so a superscript wraps the node after the
        // subscript has been stored in it.
        if (sup) return node::Sup{MathNode::boxed(std::move(nucleus)), std::move(sup)};
        return nucleus;
      }
      break;
    }
    case NodeKind::Accent: {
      auto k = nucleus.as<node::Accent>().kind;
      if (k == AccentKind::overbrace || k == AccentKind::underbrace) {
        if (!sub && !sup) return nucleus;
        // Scripts on a brace are set above and below it rather than at the side; the superscript
        // goes first, as the over part.
        return node::OverUnder{MathNode::boxed(std::move(nucleus)), std::move(sup), std::move(sub)};
      }
      break;
    }
    default: break;
  }
  if (sub && sup) return node::SubSup{MathNode::boxed(std::move(nucleus)), std::move(sub), std::move(sup)};
  if (sup) return node::Sup{MathNode::boxed(std::move(nucleus)), std::move(sup)};
  if (sub) return node::Sub{MathNode::boxed(std::move(nucleus)), std::move(sub)};
  return nucleus;
}

namespace {

// Decides which characters apply_font_style turns into styled text. Others, such as +, remain
// atoms and keep their spacing class.
bool styleable(char32_t c) {
  if ((c >= '0' && c <= '9') || text_util::is_ascii_letter(c)) return true;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return true;
  if (c >= 0x3B1 && c <= 0x3C9) return true;
  switch (c) {
    case 0x3D1: case 0x3D5: case 0x3D6: case 0x3DC: case 0x3DD: case 0x3F0: case 0x3F1: case 0x3F4: case 0x3F5:
    case 0x2202: case 0x2207:
      return true;
    default: return false;
  }
}

MathNode styled_text(char32_t c, FontStyle style) {
  return node::Text{TextRun::from_text(text_util::utf8(c)), style};
}

}  // namespace

MathNode merge_text_runs(MathNode n) {
  if (!n.is<node::Row>()) return n;
  NodeList kept;
  for (auto& c : n.as<node::Row>().children) {
    // Only direct neighbours with equal style are joined; anything between them keeps them apart.
    // Bold a, bold b and an atom + become one bold run ab followed by the atom.
    if (c.is<node::Text>() && !kept.empty() && kept.back().is<node::Text>() &&
        kept.back().as<node::Text>().style == c.as<node::Text>().style) {
      kept.back().as<node::Text>().run.append_run(std::move(c.as<node::Text>().run));
      continue;
    }
    kept.push_back(std::move(c));
  }
  if (kept.size() == 1) return std::move(kept[0]);
  return row(std::move(kept));
}

// Styling a row of a, b and + in bold turns the letters into text first, then the row step merges
// them into one run and leaves the + beside it.
MathNode apply_font_style(MathNode root, FontStyle style) {
  // Children before parents: reverse pre-order over the nodes the style enters.
  std::vector<MathNode*> order, todo{&root};
  while (!todo.empty()) {
    MathNode* n = todo.back();
    todo.pop_back();
    order.push_back(n);
    // Optional parts, such as a root's index, may be null and are skipped.
    auto push = [&](NodePtr& p) {
      if (p) todo.push_back(p.get());
    };
    switch (n->kind()) {
      case NodeKind::Frac: push(n->as<node::Frac>().num), push(n->as<node::Frac>().den); break;
      case NodeKind::Sqrt: push(n->as<node::Sqrt>().index), push(n->as<node::Sqrt>().body); break;
      case NodeKind::Sup: push(n->as<node::Sup>().base), push(n->as<node::Sup>().sup); break;
      case NodeKind::Sub: push(n->as<node::Sub>().base), push(n->as<node::Sub>().sub); break;
      case NodeKind::SubSup:
        push(n->as<node::SubSup>().base), push(n->as<node::SubSup>().sub), push(n->as<node::SubSup>().sup);
        break;
      case NodeKind::Delim: push(n->as<node::Delim>().body); break;
      case NodeKind::Accent: push(n->as<node::Accent>().body); break;
      case NodeKind::Substack:
        for (auto& c : n->as<node::Substack>().lines) todo.push_back(&c);
        break;
      case NodeKind::Row:
        for (auto& c : n->as<node::Row>().children) todo.push_back(&c);
        break;
      // Node kinds not listed are still recorded but not entered, so the limits inside a Sum keep
      // their own style.
      default: break;
    }
  }
  // The collected pointers stay usable because replacing a node can only invalidate pointers to
  // its descendants, and those have been handled already.
  for (size_t i = order.size(); i-- > 0;) {
    MathNode& n = *order[i];
    switch (n.kind()) {
      case NodeKind::Atom:
        if (styleable(n.as<node::Atom>().ch)) n = styled_text(n.as<node::Atom>().ch, style);
        break;
      // Overwrites any style set by an inner command, so with nested font commands the outermost
      // one wins.
      case NodeKind::Text: n.as<node::Text>().style = style; break;
      case NodeKind::Symbol: {
        const SymbolEntry* e = symbols::lookup(n.as<node::Symbol>().name);
        if (!e) break;
        size_t p = 0;
        if (e->glyph.empty()) break;
        char32_t c = text_util::decode(e->glyph, p);
        // A symbol is converted only when its glyph is exactly one character and that character is
        // styleable. Otherwise it stays a symbol and takes no style.
        if (p == e->glyph.size() && styleable(c)) n = styled_text(c, style);
        break;
      }
      case NodeKind::Row: {
        MathNode merged = merge_text_runs(std::move(n));
        n = std::move(merged);
        break;
      }
      default: break;
    }
  }
  return root;
}

// Flattens a run for places that need bare characters. Styles are lost, math is dropped, and
// symbols other than ldots, such as quad, shrink to one space.
std::string plain_text(const TextRun& run) {
  std::string out;
  for (auto& p : run.pieces) {
    switch (p.kind) {
      case TextPiece::Kind::Text: out += p.text; break;
      case TextPiece::Kind::Space:
      case TextPiece::Kind::ControlSpace:
      case TextPiece::Kind::Nbsp: out.push_back(' '); break;
      case TextPiece::Kind::Symbol: out += std::string_view(p.symbol) == "ldots" ? "\u2026" : " "; break;
      case TextPiece::Kind::Nested: out += plain_text(*p.run); break;
      case TextPiece::Kind::Math: break;
    }
  }
  return out;
}

}  // namespace kova::mathwright::parse
