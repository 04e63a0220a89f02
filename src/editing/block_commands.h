// The plain block commands of the command layer: headings, line prefixes, plain indentation,
// block, template, paragraph and link insertion, fenced blocks and details; the caret toggle of
// inline templates, and the join of two blocks on a deletion at their seam.
//
//   commands::heading_text_start("> - ## a")     // 4: after the quote and list markers
//   commands::line_prefix_kind("12. x")          // {4, LinePrefixKind::Ordered}
//   commands::set_heading(window, s, e, 2)       // "a" becomes "## a", "## a" becomes "a"
//
// s and e are the selection's local offsets (already checked); outcomes are in document offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editing/commands.h"

namespace kova::commands {

enum class LinePrefixKind : uint8_t { None, Bullet, Ordered, Task };

// Length and kind of the list marker at the text's first byte ("- [ ] " is a task, "- " a
// bullet, "12. " or "3) " ordered); {0, None} for anything else.
std::pair<uint64_t, LinePrefixKind> line_prefix_kind(std::string_view text);
// After the line's leading blanks and tabs and every following "> ", each of which may again
// follow blanks and tabs.
uint64_t quote_content_start(std::string_view line);
// Where a line's heading prefix is read and written: after its leading blanks and tabs and
// every quote, list and task marker, so "> a" takes its heading as "> ## a".
uint64_t heading_text_start(std::string_view line);
// Lines starting inside a "code", "table" or "html" node keep their text under line commands
// that would otherwise split or rewrite those blocks.
bool line_in_opaque_block(const parse::ParsedWindow& window, uint64_t line_start);

// A setext heading the selection's lines touch: its content lines (from the heading text to
// the line end) and its underline (from its first "=" or "-" to the line end); local offsets.
struct SetextHeading {
  uint8_t level = 1;
  std::vector<std::pair<uint64_t, uint64_t>> content;
  std::pair<uint64_t, uint64_t> underline{0, 0};
};
std::vector<SetextHeading> setext_headings(const parse::ParsedWindow& window, uint64_t s, uint64_t e);
// The edits that rewrite a setext heading whole: as an ATX heading of `level` on one line, or
// for 0 as a paragraph.
std::vector<line_edits::LineEdit> rewrite_setext(std::string_view text, const SetextHeading& heading, uint8_t level);

CommandOutcome set_heading(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head, uint64_t s, uint64_t e,
                           uint8_t level);
CommandOutcome toggle_line_prefix(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head, uint64_t s,
                                  uint64_t e, std::string_view prefix);
CommandOutcome plain_indent(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head, uint64_t s, uint64_t e,
                            bool outdent);
// The prefix that lines written at `at` carry to stay in the list item or quote of its line: the
// line's quote markers, its list markers blanked, and the indentation of a later line.
std::string container_line_prefix(std::string_view text, uint64_t at);
// Every line break inside the plan's inserted texts (not one that ends a text, which the line
// after already prefixes) continues with `prefix`; anchor and head move along. One replacement.
void continue_container(host::EditPlan& plan, std::string_view prefix);
// Where a block inserted at a bare caret (local offset) goes: after the paragraph or heading the
// caret stands in, or before it when the caret is at its start, so no word or heading is cut.
uint64_t block_insert_point(const parse::ParsedWindow& window, uint64_t caret);
CommandOutcome insert_block(const parse::ParsedWindow& window, uint64_t s, uint64_t e, std::string_view text);
CommandOutcome insert_template(const parse::ParsedWindow& window, uint64_t s, uint64_t e, std::string_view text,
                               uint64_t caret);
CommandOutcome insert_paragraph(const parse::ParsedWindow& window, uint64_t s, bool before);

// The caret toggle of the inline templates around the caret (document offset h).
StepAnswer toggle_inline_template(const parse::ParsedWindow& window, uint64_t h, uint8_t format);
// Two blocks one blank line apart become one on a caret deletion at their seam.
StepAnswer join_blocks_on_delete(const parse::ParsedWindow& window, uint64_t s, uint64_t e, const EditCommand& command);
// The range a caret deletion at c removes inside a percent-encoded link destination: one
// decoded character whose escapes are deleted whole.
std::optional<std::pair<uint64_t, uint64_t>> link_destination_deletion(const parse::ParsedWindow& window, uint64_t c,
                                                                       bool backward);

// The blank lines set before and after a block inserted over [s, e).
std::pair<std::string, std::string> block_lead_tail(std::string_view text, uint64_t s, uint64_t e,
                                                    std::string_view eol);

// A fenced code block (a language given) or a "$$" formula block (none) around the selection or
// the body, or the fences of the block at the caret removed when `toggle` is set.
CommandOutcome insert_fenced_block(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head, uint64_t s,
                                   uint64_t e, std::optional<std::string_view> language, std::string_view body,
                                   bool toggle);
// The fences of the block [f, l) removed, its content kept.
CommandOutcome unwrap_fenced_block(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head, uint64_t f,
                                   uint64_t l, bool is_code);
// A "<details>" block around the selection, the caret in its empty summary.
CommandOutcome insert_details(const parse::ParsedWindow& window, uint64_t s, uint64_t e);

}  // namespace kova::commands
