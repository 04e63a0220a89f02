// Errors of the math typesetter. Nothing in the library throws: every stage
// returns its result or one of these values, and the first error ends the formula.
#pragma once

#include <string>
#include <variant>

namespace kova::mathwright {

struct ParseError {
  enum class Kind : uint8_t { TrailingBackslash, Unsupported, Unknown, Malformed, UnmatchedDelimiter, RowBreakOutside };
  Kind kind = Kind::Malformed;
  std::string text;

  static ParseError malformed(std::string t) { return {Kind::Malformed, std::move(t)}; }
  static ParseError unsupported(std::string t) { return {Kind::Unsupported, std::move(t)}; }
  static ParseError unknown(std::string t) { return {Kind::Unknown, std::move(t)}; }
  static ParseError trailing_backslash() { return {Kind::TrailingBackslash, {}}; }
  static ParseError unmatched_delimiter() { return {Kind::UnmatchedDelimiter, {}}; }
  static ParseError row_break_outside() { return {Kind::RowBreakOutside, {}}; }

  bool operator==(const ParseError&) const = default;
  // "malformed: expected '{'", "unknown command: \foo", ...
  std::string display() const;
  // Malformed("expected '{'"), TrailingBackslash, ...
  std::string debug() const;
};

struct FontError {
  enum class Kind : uint8_t { MissingGlyph, InvalidFace };
  Kind kind = Kind::InvalidFace;
  char32_t ch = 0;
  bool operator==(const FontError&) const = default;
  // "invalid OpenType face", "missing glyph for x"
  std::string display() const;
  // InvalidFace, MissingGlyph { ch: 'x' }
  std::string debug() const;
};

struct MathError {
  enum class Kind : uint8_t { Parse, Font, Unsupported, Malformed, InvalidOption };
  Kind kind = Kind::Malformed;
  ParseError parse;
  FontError font;
  std::string text;

  static MathError from_parse(ParseError e) { return {Kind::Parse, std::move(e), {}, {}}; }
  static MathError from_font(FontError e) { return {Kind::Font, {}, e, {}}; }
  static MathError unsupported(std::string t) { return {Kind::Unsupported, {}, {}, std::move(t)}; }
  static MathError malformed(std::string t) { return {Kind::Malformed, {}, {}, std::move(t)}; }
  static MathError invalid_option(std::string t) { return {Kind::InvalidOption, {}, {}, std::move(t)}; }

  bool operator==(const MathError&) const = default;
  std::string fmt_display() const;
  std::string to_text() const { return fmt_display(); }
  // Parse(TrailingBackslash), Font(MissingGlyph { ch: 'x' }), Unsupported { what: "..." }
  std::string debug() const;
  // The parse error that a parser piece reports for this error.
  ParseError to_parse_error() const;
};

// A value or an error, as every stage returns it.
template <class T, class E = ParseError>
class Result {
 public:
  Result(T v) : v_(std::in_place_index<0>, std::move(v)) {}
  Result(E e) : v_(std::in_place_index<1>, std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  E& error() { return std::get<1>(v_); }
  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

// Success without a value.
struct Unit {};

}  // namespace kova::mathwright
