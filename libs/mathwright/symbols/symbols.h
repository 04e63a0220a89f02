// The compiled-in symbol table and the atom class of command names.
//
//   const SymbolEntry* e = symbols::lookup("\\alpha");   // glyph "α", kind Symbol
//   symbols::command_class("leq") == AtomClass::Rel;
#pragma once

#include <string_view>
#include <vector>

#include "error.h"
#include "parser/node.h"

namespace kova::mathwright {

enum class SymbolKind : uint8_t { Symbol, Operator, Container, Modifier };

struct SymbolEntry {
  std::string_view glyph;
  std::string_view category;
  std::string_view latex;
  std::string_view description;
  SymbolKind kind = SymbolKind::Symbol;
};

namespace symbols {

// Parsed once from the embedded table; views into the embedded text.
const std::vector<SymbolEntry>& load_table();
// The command name inside a text: "\alpha2" gives "alpha", "\," gives ",", "x" gives "x".
std::string_view command_name(std::string_view text);
// The row for a command: exact latex cell first, then the bare command, then a template.
const SymbolEntry* lookup(std::string_view key);
AtomClass command_class(std::string_view name);

// The Mathematical Alphanumeric Symbols form of a character in a font style
// (Letterlike Symbols where the block has holes); other characters unchanged.
char32_t styled_char(char32_t ch, FontStyle style);
// Math letters in italic; digits, Greek capitals and the like stay upright.
char32_t math_italic(char32_t ch);
// The single character a symbol name stands for.
Result<char32_t, MathError> symbol_char(std::string_view name);
bool is_math_letter(char32_t ch);

}  // namespace symbols
}  // namespace kova::mathwright
