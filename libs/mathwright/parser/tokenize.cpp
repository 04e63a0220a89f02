/*
 * Turns formula source into a flat token list in one left-to-right pass, with a separate step that
 * trims the source's ends. The scan keeps a byte position into UTF-8 text, and a branch has to
 * move it forward before looping again. Ordinary characters become tokens inside the switch, while
 * a backslash leaves it for the command code below. Three text commands also take their braced
 * argument as one raw token, so its content is not tokenized. An error returns at once and drops
 * the tokens gathered so far.
 */
#include "parser/token.h"
#include "text.h"

namespace kova::mathwright {

using text_util::decode;

std::string MathToken::printed() const {
  switch (kind) {
    case Kind::Char: return "char:" + text_util::utf8(ch);
    case Kind::Cmd: return "cmd:" + text;
    case Kind::BeginGroup: return "{";
    case Kind::EndGroup: return "}";
    case Kind::Sup: return "^";
    case Kind::Sub: return "_";
    case Kind::Align: return "&";
    case Kind::MathShift: return "$";
    case Kind::DisplayMathShift: return "$$";
    case Kind::Space: return "space";
    case Kind::Text: return "text:" + text;
  }
  return {};
}

std::string preproc::preprocess(std::string_view source) {
  std::string_view lead = source;
  // Leading white space.
  while (!lead.empty()) {
    size_t p = 0;
    if (!text_util::is_white_space(decode(lead, p))) break;
    lead.remove_prefix(p);
  }
  std::string_view kept = text_util::trim_white(lead);
  std::string out(kept);
  // Trimming would break a final control space, so one plain space comes back if an odd run of
  // backslashes precedes it. One backslash still needs its space; two form a finished pair, so
  // nothing is added.
  if (kept.size() < lead.size() && !kept.empty() && lead[kept.size()] == ' ') {
    size_t backslashes = 0;
    while (backslashes < kept.size() && kept[kept.size() - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 1) out.push_back(' ');
  }
  return out;
}

Result<TokenList> parse::tokenize(std::string_view s) {
  using K = MathToken::Kind;
  TokenList out;
  size_t pos = 0, n = s.size();
  while (pos < n) {
    char32_t c = decode(s, pos);
    // Tabs and line breaks give no token at all, unlike the plain space below.
    if (c >= 0x09 && c <= 0x0D) continue;
    switch (c) {
      case ' ': out.push_back(MathToken::of(K::Space)); continue;
      case '%':
        while (pos < n && s[pos] != '\n') ++pos;
        if (pos < n) ++pos;
        continue;
      case '$':
        // Pairs are taken greedily: "$$$" gives "$$" and then "$".
        if (pos < n && s[pos] == '$') {
          ++pos;
          out.push_back(MathToken::of(K::DisplayMathShift));
        } else {
          out.push_back(MathToken::of(K::MathShift));
        }
        continue;
      case '&': out.push_back(MathToken::of(K::Align)); continue;
      case '^': out.push_back(MathToken::of(K::Sup)); continue;
      case '_': out.push_back(MathToken::of(K::Sub)); continue;
      case '{': out.push_back(MathToken::of(K::BeginGroup)); continue;
      case '}': out.push_back(MathToken::of(K::EndGroup)); continue;
      case '\\': break;
      default: out.push_back(MathToken::chr(c)); continue;
    }
    // A command.
    if (pos >= n) return ParseError::trailing_backslash();
    std::string name;
    // A letter name takes the longest run and swallows the white space after it, so "\alpha  x"
    // gives cmd:alpha and char:x with no space token.
    if (text_util::is_ascii_letter(static_cast<unsigned char>(s[pos]))) {
      while (pos < n && text_util::is_ascii_letter(static_cast<unsigned char>(s[pos]))) name.push_back(s[pos++]);
      while (pos < n && (s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r' || s[pos] == ' ')) ++pos;
    } else {
      // Any other name is one whole code point, and white space after it stays for the main loop.
      size_t start = pos;
      decode(s, pos);
      name.assign(s.substr(start, pos - start));
    }
    bool captures = name == "text" || name == "mbox" || name == "intertext";
    out.push_back(MathToken::cmd(std::move(name)));
    if (!captures || pos >= n || s[pos] != '{') continue;
    ++pos;
    std::string raw;
    int depth = 1;
    for (;;) {
      if (pos >= n) return ParseError::malformed("unmatched '{'");
      char ch = s[pos];
      if (ch == '{') {
        ++depth;
        raw.push_back(ch);
        ++pos;
      } else if (ch == '}') {
        // The outermost brace ends the capture and is not stored; inner ones are, so
        // "\text{a{b}c}" gives "a{b}c".
        ++pos;
        if (--depth == 0) break;
        raw.push_back(ch);
      } else if (ch == '\\') {
        // The escaped character is copied with its backslash and skips the depth count, so "\}"
        // cannot close the group.
        ++pos;
        if (pos >= n) return ParseError::trailing_backslash();
        size_t start = pos;
        decode(s, pos);
        raw.push_back('\\');
        raw.append(s.substr(start, pos - start));
      } else if (ch == '%') {
        while (pos < n && s[pos] != '\n') raw.push_back(s[pos++]);
        // Braces inside a comment do not count, so a comment that reaches the end of input leaves
        // the group open.
        if (pos >= n) return ParseError::malformed("unmatched '{'");
        raw.push_back('\n');
        ++pos;
      } else {
        raw.push_back(ch);
        ++pos;
      }
    }
    out.push_back(MathToken::raw_text(std::move(raw)));
  }
  return out;
}

}  // namespace kova::mathwright
