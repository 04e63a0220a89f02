// The code language panel's rules: how the search text filters the 34 languages, when the
// custom entry is offered, what a submit applies, which tags may be written and the fence edit.
//
//   code_ui::listed("sh");          // Shell, C#, Bash, PowerShell (substring of label, tag, alias)
//   code_ui::custom_entry("sh");    // "sh": not a tag itself, so it is offered as typed
//   code_ui::submit_value("PY");    // "python": the first entry that matches
//   code_ui::language_accepted("my lang");   // false: white space
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editing/code_blocks.h"

namespace kova::parse {
struct ParsedWindow;
}

namespace kova::code_ui {

inline constexpr std::size_t kLanguageTextLimit = 256;

// Unicode White_Space.
bool is_white_space(char32_t c);
// Without the white space at both ends.
std::string_view trim_white_space(std::string_view text);
// At most 256 bytes, cut back to a character boundary.
std::string cap_language_text(std::string_view text);

// The entries the field's text lists, in table order (all of them for an empty query).
std::vector<const code_blocks::Language*> listed(std::string_view field_text);
// The trimmed text when the custom entry is offered: not empty, no white space or backtick, and
// not exactly a tag once lower-cased.
std::optional<std::string> custom_entry(std::string_view field_text);
// What Enter applies: the first listed entry's tag, else the trimmed text as typed.
std::string submit_value(std::string_view field_text);
// The entry the fence's current language names (its tag or an alias, ASCII case ignored).
bool is_current(const code_blocks::Language& language, std::string_view current);
// A tag that may be written into a fence: 1 to 256 bytes once trimmed, no white space, no
// backtick.
bool language_accepted(std::string_view trimmed);

// The fence word of the block at `block` (window offsets) and the text it shows.
struct FenceWord {
  uint64_t start = 0, end = 0;
  std::string text;
};
std::optional<FenceWord> fence_word_at(const parse::ParsedWindow& window, uint64_t block);

}  // namespace kova::code_ui
