/*
 * Turns the error values into text and converts a general error into a parse error. Each error has
 * a readable message and a debug form that names its kind and quotes its payload. MathError
 * delegates to the nested parse or font error when its kind says so, and otherwise uses its own
 * text.
 */
#include "error.h"

#include "text.h"

namespace kova::mathwright {
namespace {

// Between `quote` marks; the quote, a backslash and control characters escaped.
std::string quoted(std::string_view text, char quote) {
  std::string out(1, quote);
  // Reading bytes as unsigned keeps those from 0x80 up out of the control range, so UTF-8
  // sequences are copied unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        // Only the surrounding mark is escaped: an apostrophe stays plain inside double quotes.
        if (c == static_cast<unsigned char>(quote)) {
          out += '\\';
          out += quote;
        } else if (c < 0x20 || c == 0x7f) {
          static const char* hex = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 15];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += quote;
  return out;
}

}  // namespace

std::string ParseError::display() const {
  switch (kind) {
    case Kind::TrailingBackslash: return "trailing backslash";
    case Kind::Unsupported: return "unsupported: " + text;
    case Kind::Unknown: return "unknown command: " + text;
    case Kind::Malformed: return "malformed: " + text;
    case Kind::UnmatchedDelimiter: return "unmatched delimiter";
    case Kind::RowBreakOutside: return "row break \\\\ outside an environment";
  }
  // Reached only if kind holds a value outside the enumeration, since every enumerator returns
  // above.
  return {};
}

std::string ParseError::debug() const {
  switch (kind) {
    case Kind::TrailingBackslash: return "TrailingBackslash";
    case Kind::Unsupported: return "Unsupported(" + quoted(text, '"') + ")";
    case Kind::Unknown: return "Unknown(" + quoted(text, '"') + ")";
    case Kind::Malformed: return "Malformed(" + quoted(text, '"') + ")";
    case Kind::UnmatchedDelimiter: return "UnmatchedDelimiter";
    case Kind::RowBreakOutside: return "RowBreakOutside";
  }
  return {};
}

std::string FontError::display() const {
  if (kind == Kind::InvalidFace) return "invalid OpenType face";
  // ch has meaning only for this kind; it is written as UTF-8.
  return "missing glyph for " + text_util::utf8(ch);
}

std::string FontError::debug() const {
  if (kind == Kind::InvalidFace) return "InvalidFace";
  return "MissingGlyph { ch: " + quoted(text_util::utf8(ch), '\'') + " }";
}

std::string MathError::debug() const {
  switch (kind) {
    case Kind::Parse: return "Parse(" + parse.debug() + ")";
    case Kind::Font: return "Font(" + font.debug() + ")";
    case Kind::Unsupported: return "Unsupported { what: " + quoted(text, '"') + " }";
    case Kind::Malformed: return "Malformed { what: " + quoted(text, '"') + " }";
    case Kind::InvalidOption: return "InvalidOption { what: " + quoted(text, '"') + " }";
  }
  return {};
}

// Nested errors supply their whole message, with no extra prefix for the parse or font stage.
std::string MathError::fmt_display() const {
  switch (kind) {
    case Kind::Parse: return parse.display();
    case Kind::Font: return font.display();
    case Kind::Unsupported: return "unsupported: " + text;
    case Kind::Malformed: return "malformed: " + text;
    case Kind::InvalidOption: return "invalid option: " + text;
  }
  return {};
}

// A parse error passes through unchanged. Font errors have no parse counterpart, so their message
// becomes the text of a Malformed error, as in "malformed: invalid OpenType face". InvalidOption
// also turns into Malformed and loses its own prefix.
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
