#include "error.h"

#include "text.h"

namespace kova::mathwright {

std::string ParseError::display() const {
  switch (kind) {
    case Kind::TrailingBackslash: return "trailing backslash";
    case Kind::Unsupported: return "unsupported: " + text;
    case Kind::Unknown: return "unknown command: " + text;
    case Kind::Malformed: return "malformed: " + text;
    case Kind::UnmatchedDelimiter: return "unmatched delimiter";
    case Kind::RowBreakOutside: return "row break \\\\ outside an environment";
  }
  return {};
}

std::string MathError::fmt_display() const {
  switch (kind) {
    case Kind::Parse: return parse.display();
    case Kind::Font:
      if (font.kind == FontError::Kind::InvalidFace) return "invalid OpenType face";
      return "missing glyph for " + text_util::utf8(font.ch);
    case Kind::Unsupported: return "unsupported: " + text;
    case Kind::Malformed: return "malformed: " + text;
    case Kind::InvalidOption: return "invalid option: " + text;
  }
  return {};
}

ParseError MathError::to_parse_error() const {
  switch (kind) {
    case Kind::Parse: return parse;
    case Kind::Font: return ParseError::malformed(fmt_display());
    case Kind::Unsupported: return ParseError::unsupported(text);
    case Kind::Malformed:
    case Kind::InvalidOption: return ParseError::malformed(text);
  }
  return ParseError::malformed(text);
}

}  // namespace kova::mathwright
