// The fixed regular expressions shared by lint, writing statistics and search,
// compiled once on first use and shared read-only afterwards. The lint's run with
// RE2, in time linear in the text; the others with ICU, which knows grapheme-cluster-
// break and emoji properties. Properties RE2 lacks are tested through ICU directly.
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

namespace re2 {
class RE2;
}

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

enum class Engine : uint8_t {
  Icu,
  Re2,       // "\s" is the White_Space class, "\d" ASCII, "$" the end of the text
  Property,  // a test of Unicode properties for each character
};

struct Info {
  Id id;
  std::string_view name;     // snake_case name of the id
  std::string_view module;   // the module that uses it
  std::string_view source;   // the pattern as written
  Engine engine = Engine::Icu;
};

// All patterns in id order.
const std::array<Info, kCount>& table();
const Info& info(Id id);
// By snake_case name or by number "1".."18".
std::optional<Id> find_id(std::string_view name_or_number);

// The compiled pattern of an ICU or RE2 entry; built on first use. A pattern that
// does not compile stops the process (the word-character test with "constant word
// class").
const icu::RegexPattern& compiled(Id id);
const re2::RE2& compiled_re2(Id id);
// The RE2 form of a source: each "\s" written as the White_Space class.
std::string re2_source(std::string_view source);

// Byte ranges [begin, end) of the successive matches in UTF-8 text. For ICU entries
// "$" without (?m) also matches just before a line break that ends the text; for
// RE2 entries only at the end of the text.
std::vector<std::pair<size_t, size_t>> find_all(Id id, std::string_view utf8);
// Whether the pattern matches anywhere in the text.
bool search(Id id, std::string_view utf8);
// Whether one code point is a word character for the whole-word test of search.
bool is_word_char(char32_t c);

// Unicode properties the lint's width rules test character by character.
bool is_default_ignorable(char32_t c);
bool has_emoji(char32_t c);
bool has_emoji_presentation(char32_t c);
bool is_extended_pictographic(char32_t c);
// Every character of a non-empty text is default-ignorable, a control, a format
// character or a mark (the "invisible_only" entry).
bool invisible_only(std::string_view utf8);

}  // namespace kova::patterns
