// The HTML knowledge of the statistics scan: tags with the attributes the editor writes,
// character references, the URL safety rule, and the visible text of an HTML block (nothing for
// a lone image, the text of a wrapper made of the editor's own elements, else the source lines).
//
//   auto tag = writing_stats::parse_tag(source, at, end);   // none: no tag at `at`
//   if (*tag && (*tag)->attribute(Attribute::Src)) ...
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "writing_stats/source.h"
#include "writing_stats/tape.h"

namespace kova::writing_stats {

class ReferenceTable;

// What one scan writes with and looks up in.
struct ScanContext {
  StatsSource& source;
  TapeWriter& writer;
  ReferenceTable* references = nullptr;
  std::filesystem::path folder;
};

enum class Attribute : uint8_t {
  Class, Id, Href, Title, Name, Src, Alt, Width, Align, KovaBreak, Tex, Comment, FootnoteId, Count
};

struct ParsedTag {
  std::string name;  // lowercased
  uint64_t end = 0;  // after ">"
  bool closing = false;
  bool self_closing = false;
  std::array<std::optional<std::string>, static_cast<size_t>(Attribute::Count)> attributes;
  bool stray = false;                   // an attribute outside the known set, or a malformed one
  std::optional<std::string> raw_href;  // "a" only: the first href="..." as written
  const std::optional<std::string>& attribute(Attribute a) const { return attributes[static_cast<size_t>(a)]; }
  // No attribute other than these.
  bool only(std::initializer_list<Attribute> allowed) const;
};

// The tag whose "<" is at `at`, ending before `limit`, or none.
Result<std::optional<ParsedTag>> parse_tag(StatsSource& source, uint64_t at, uint64_t limit);

struct CharRef {
  std::string text;
  uint64_t next = 0;  // after ";"
};
// The reference whose "&" is at `at`, or none.
Result<std::optional<CharRef>> decode_char_ref(StatsSource& source, uint64_t at, uint64_t limit);

// False for the javascript, vbscript and data schemes and for control characters.
bool is_safe_url(std::string_view text);
bool is_block_tag(std::string_view lowercase_name);
// Elements that sit inside a run of text: leaving one out keeps the words on both sides as they
// touch; any other element breaks the text there.
bool is_phrasing_tag(std::string_view lowercase_name);
// The elements of HTML (a lowercase name).
bool is_html_element(std::string_view lowercase_name);
// Whether [at, end) is an HTML open or closing tag by CommonMark's raw HTML rules (well-formed
// attributes) naming an element of HTML, so autolinks, placeholders and stray "<" stay text.
Result<bool> is_markup_tag(StatsSource& source, uint64_t at, uint64_t end);

// The block's visible text: [content_start, block_end) of an HtmlBlock record.
// The HTML blocks that run to a closing tag, not to a blank line.
bool is_raw_text_block_tag(std::string_view name);
// The first of their closing tags in [from, end), or none.
Result<std::optional<uint64_t>> raw_text_block_close(StatsSource& s, uint64_t from, uint64_t end);
Result<void> scan_html_block(ScanContext& ctx, const tape::BlockRecord& record);

// Where the text of the line starting at `at` begins (container prefix and indent skipped), at
// most `limit`; whether the prefix held a list marker.
struct LineText {
  uint64_t start = 0;
  bool list_marker = false;
};
Result<LineText> line_text_start(StatsSource& source, uint64_t at, uint64_t limit);

// Unicode White_Space.
bool is_space_char(char32_t c);
// The code point at `at` and its length; a byte that starts no valid character reads as U+FFFD.
Result<CharAt> lenient_char(StatsSource& source, uint64_t at, uint64_t limit);

}  // namespace kova::writing_stats
