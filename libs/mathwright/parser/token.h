// Tokens of formula source, without source positions.
#pragma once

#include <string>
#include <vector>

#include "error.h"

namespace kova::mathwright {

struct MathToken {
  enum class Kind : uint32_t { Char, Cmd, BeginGroup, EndGroup, Sup, Sub, Align, MathShift, DisplayMathShift, Space, Text };
  Kind kind = Kind::Char;
  char32_t ch = 0;   // Char
  std::string text;  // Cmd name or Text raw text

  static MathToken chr(char32_t c) { return {Kind::Char, c, {}}; }
  static MathToken cmd(std::string name) { return {Kind::Cmd, 0, std::move(name)}; }
  static MathToken of(Kind k) { return {k, 0, {}}; }
  static MathToken raw_text(std::string t) { return {Kind::Text, 0, std::move(t)}; }

  bool is_char(char32_t c) const { return kind == Kind::Char && ch == c; }
  bool is_cmd(std::string_view name) const { return kind == Kind::Cmd && text == name; }
  bool operator==(const MathToken&) const = default;
  // "char:x", "cmd:alpha", "{", "$$", "space", "text:..."
  std::string printed() const;
};

using TokenList = std::vector<MathToken>;

namespace preproc {
// Trims white space around the formula, keeping a space that a final backslash needs.
std::string preprocess(std::string_view source);
}  // namespace preproc

namespace parse {
Result<TokenList> tokenize(std::string_view text);
}  // namespace parse

namespace group_rules {
enum class Infix { over, choose };
TokenList font_command_groups(TokenList tokens);
TokenList rewrite_infix(TokenList tokens, Infix rule);
}  // namespace group_rules

}  // namespace kova::mathwright
