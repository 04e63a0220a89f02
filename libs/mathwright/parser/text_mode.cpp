// Text mode: the raw argument of \text, \mbox and \intertext as a text run.
#include "parser/parse.h"
#include "text.h"

namespace kova::mathwright::text {

namespace {

using text_util::decode;
using text_util::is_ascii_blank;

// An open brace and the text gathered since. For a plain brace font is false and the style is
// ignored when the group closes.
struct Group {
  bool font = false;
  FontStyle style = FontStyle::text;
  TextRun run;
};

// Holds views and references to the caller's text and callbacks, so a parser must not outlive the
// call that creates it. An explicit stack of groups replaces recursion for nested braces.
class TextParser {
 public:
  TextParser(std::string_view raw, uint64_t budget, const NestingError& nesting, const Subformula& sub)
      : s_(raw), budget_(budget), nesting_(nesting), sub_(sub) {}

  Result<TextRun> run() {
    while (pos_ < s_.size()) {
      char32_t c = decode(s_, pos_);
      if (is_ascii_blank(c)) {
        while (pos_ < s_.size() && is_ascii_blank(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        // A whole stretch of blanks, line breaks included, becomes one Space piece.
        current().push_piece(TextPiece::make(TextPiece::Kind::Space));
        continue;
      }
      switch (c) {
        case '%':
          while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
          // The line break goes with the comment, so text on both sides of it joins without a
          // space unless the next line starts with a blank.
          if (pos_ < s_.size()) ++pos_;
          break;
        case '~': current().push_piece(TextPiece::make(TextPiece::Kind::Nbsp)); break;
        case '{':
          if (auto e = open_group(false, FontStyle::text)) return *e;
          break;
        case '}':
          if (auto e = close_group()) return *e;
          break;
        case '$':
          if (auto e = math_in_text(false)) return *e;
          break;
        // Bare, these are errors in text. The escapes \#, \& and \_ and the command
        // \textasciicircum produce the characters.
        case '#': case '&': case '^': case '_':
          return ParseError::malformed("unexpected token " + text_util::utf8(c) + " in text");
        case '\\':
          if (auto e = command()) return *e;
          break;
        default: current().push_char(c);
      }
    }
    if (!groups_.empty()) return ParseError::malformed("unmatched '{'");
    return std::move(root_);
  }

 private:
  TextRun& current() { return groups_.empty() ? root_ : groups_.back().run; }

  std::optional<ParseError> open_group(bool font, FontStyle style) {
    // With a budget of 2, two groups may be open at once and the third is refused.
    if (groups_.size() >= budget_) return nesting_();
    groups_.push_back(Group{font, style, {}});
    return std::nullopt;
  }

  std::optional<ParseError> close_group() {
    if (groups_.empty()) return ParseError::malformed("unmatched '}'");
    // The group is taken off the stack before anything is added, so current() already names the
    // parent run that receives it.
    Group g = std::move(groups_.back());
    groups_.pop_back();
    // A font group must stay a nested piece to keep its style. A plain group has nothing to keep
    // and is spliced into the parent.
    if (g.font) {
      current().push_piece(TextPiece::make_nested(std::move(g.run), g.style));
    } else {
      current().append_run(std::move(g.run));
    }
    return std::nullopt;
  }

  // Entered with the backslash already consumed. A non-letter forms a one-character command;
  // letters are read as a whole name.
  std::optional<ParseError> command() {
    if (pos_ >= s_.size()) return ParseError::trailing_backslash();
    if (!text_util::is_ascii_letter(static_cast<unsigned char>(s_[pos_]))) {
      size_t start = pos_;
      char32_t c = decode(s_, pos_);
      if (is_ascii_blank(c)) {
        current().push_piece(TextPiece::make(TextPiece::Kind::ControlSpace));
        return std::nullopt;
      }
      switch (c) {
        case '#': case '$': case '%': case '&': case '_': case '{': case '}': current().push_char(c); return std::nullopt;
        case '(': return math_in_text(true);
        case ')': return ParseError::malformed("unmatched math shift in text");
        case '\\': return ParseError::malformed("line break in text");
        default: return ParseError::unknown("\\" + std::string(s_.substr(start, pos_ - start)));
      }
    }
    // Blanks after a name are swallowed too, so "\ldots x" yields the symbol and x with no space
    // between, and "\textbf {x}" still finds its brace.
    size_t start = pos_;
    while (pos_ < s_.size() && text_util::is_ascii_letter(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    std::string_view name = s_.substr(start, pos_ - start);
    while (pos_ < s_.size() && (s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == ' ')) ++pos_;
    static const std::pair<std::string_view, FontStyle> fonts[] = {
        {"text", FontStyle::text},  {"mbox", FontStyle::text}, {"textrm", FontStyle::rm}, {"textbf", FontStyle::bf},
        {"textit", FontStyle::it}, {"textsf", FontStyle::sf}, {"texttt", FontStyle::tt}};
    for (auto& [n, style] : fonts) {
      if (name != n) continue;
      if (pos_ >= s_.size() || s_[pos_] != '{') return ParseError::malformed("expected '{'");
      ++pos_;
      // Only opens the group. The main loop reads the content and close_group applies the style at
      // the matching brace.
      return open_group(true, style);
    }
    if (name == "dots" || name == "ldots") {
      current().push_piece(TextPiece::make_symbol("ldots"));
    } else if (name == "quad") {
      current().push_piece(TextPiece::make_symbol("quad"));
    } else if (name == "qquad") {
      current().push_piece(TextPiece::make_symbol("qquad"));
    } else if (name == "textbackslash") {
      current().push_char('\\');
    } else if (name == "textasciitilde") {
      current().push_char('~');
    } else if (name == "textasciicircum") {
      current().push_char('^');
    } else {
      return ParseError::unknown("\\" + std::string(name));
    }
    return std::nullopt;
  }

  // A math span from the current position; `paren` for \( ... \).
  std::optional<ParseError> math_in_text(bool paren) {
    // The scan works on bytes. This suffices in UTF-8, where no byte of a multi-byte character
    // equals one of the ASCII marks tested here.
    size_t start = pos_, depth = 0;
    size_t end = std::string_view::npos, after = 0;
    size_t p = pos_;
    while (p < s_.size()) {
      char c = s_[p];
      if (c == '{') {
        ++depth;
        ++p;
      } else if (c == '}') {
        if (depth == 0) return ParseError::malformed("unmatched math shift in text");
        --depth;
        // Braces hide the closer: in $a{$}b$ the middle $ sits at depth 1, so the span runs to the
        // last one.
        ++p;
      } else if (c == '$' && !paren && depth == 0) {
        end = p, after = p + 1;
        break;
      } else if (c == '\\') {
        if (paren && depth == 0 && p + 1 < s_.size() && s_[p + 1] == ')') {
          end = p, after = p + 2;
          break;
        }
        ++p;
        // Steps over the escaped character as a whole, so \$ cannot end the span and \{ does not
        // change the depth.
        if (p < s_.size()) decode(s_, p);
      } else {
        ++p;
      }
    }
    if (end == std::string_view::npos) return ParseError::malformed("unmatched math shift in text");
    if (groups_.size() >= budget_) return nesting_();
    // The check above keeps this subtraction from wrapping below zero. With a budget of 5 and 2
    // open groups the formula gets 2, as the span itself counts as one level.
    auto node = sub_(s_.substr(start, end - start), budget_ - groups_.size() - 1);
    if (!node) return node.error();
    current().push_piece(TextPiece::make_math(std::move(*node)));
    // The position moves past the closing mark, one byte for $ and two for \), only after the
    // formula was parsed successfully.
    pos_ = after;
    return std::nullopt;
  }

  std::string_view s_;
  size_t pos_ = 0;
  uint64_t budget_;
  const NestingError& nesting_;
  const Subformula& sub_;
  TextRun root_;
  std::vector<Group> groups_;
};

}  // namespace

Result<TextRun> text_commands(std::string_view raw, uint64_t budget, const NestingError& nesting,
                              const Subformula& subformula) {
  return TextParser(raw, budget, nesting, subformula).run();
}

}  // namespace kova::mathwright::text
