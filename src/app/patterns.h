// The fixed regular expressions shared by lint, writing statistics and search,
// compiled once on first use with ICU (which knows grapheme-cluster-break and
// emoji properties) and shared read-only afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace kova::patterns {

enum class Id : uint8_t {
  ExtendedPictographic = 1,
  GraphemeExtend,
  ReversedLink,
  EntityOrShortcodeAtEnd,
  HtmlOpenTag,
  AriaHiddenAttribute,
  AltAttribute,
  TerminalEscape,
  InvisibleOnly,
  BareUrlOrEmail,
  EntityAtEnd,
  ElementOpenTag,
  IdOrNameAttribute,
  NotSlugCharacter,
  HeadingIdAttribute,
  LineFragment,
  HanScript,
  WordCharacter,
};

inline constexpr size_t kCount = 18;

struct Info {
  Id id;
  std::string_view name;     // snake_case name of the id
  std::string_view module;   // the module that uses it
  std::string_view source;   // the pattern as compiled
};

// All patterns in id order.
const std::array<Info, kCount>& table();
const Info& info(Id id);
// By snake_case name or by number "1".."18".
std::optional<Id> find_id(std::string_view name_or_number);

// The compiled pattern; built on first use. A pattern that does not compile stops
// the process (the word-character test with "constant word class").
const icu::RegexPattern& compiled(Id id);

// Byte ranges [begin, end) of the successive matches in UTF-8 text. As ICU has it,
// "$" without (?m) also matches just before a line break that ends the text, so
// callers hand in text without a trailing line break where that matters.
std::vector<std::pair<size_t, size_t>> find_all(Id id, std::string_view utf8);
// Whether the pattern matches anywhere in the text.
bool search(Id id, std::string_view utf8);
// Whether one code point is a word character for the whole-word test of search.
bool is_word_char(char32_t c);

}  // namespace kova::patterns
