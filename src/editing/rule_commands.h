// The line-shifting editing rules and a reader the image functions share: heading levels
// raised or lowered over the selected lines, lines indented by one unit, and whether an HTML
// image tag fills a paragraph (the attribute block reader is in kova_mark/table_inline.h).
//
//   editing_rules::shift_heading_levels(window, a, h, true)   // "## a" -> "# a", "a" -> "# a"
//   editing_rules::indent_lines(window, a, h, false, "  ")    // two blanks before every line
//
// Selections enter as document offsets; outcomes are document offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "editing/commands.h"
#include "editing/editing_rules.h"

namespace kova::editing_rules {

// Up gives fewer "#": level 1 stays, a plain line becomes level 1; down leaves level 6 and
// plain lines alone. The "#" run is read after quote and list markers; lines starting in a
// table, code or HTML block are skipped.
commands::CommandOutcome shift_heading_levels(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                              bool up);
// The unit must be a tab, two or four blanks (else `Range`); an outdent removes one tab or
// up to the unit's length of leading blanks.
commands::CommandOutcome indent_lines(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head, bool outdent,
                                      std::string_view unit);
// The caret rules at the edges of objects, details, quotes, callouts and headings for line
// breaks, deletions and typing; NotHandled when none applies or the selection is not a caret.
commands::StepAnswer apply_rule_command(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                        const commands::EditCommand& command);
// For a caret at a block boundary, or at the end of a window without outer containers: the
// image or lone embedded HTML object just before it (across fewer than three line breaks) that
// a Backspace deletes whole.
std::optional<std::pair<uint64_t, uint64_t>> object_before_caret(const parse::ParsedWindow& window, uint64_t c);
// The line breaks owed after a last top-level block that is an object (images alone, a complete
// HTML block or the front matter of a note that holds nothing else, a closed code block, a
// table, a footnote definition the window ends below, a
// formula, a rule) with only blank text after it; none for any other window.
std::optional<std::string> last_block_object(const parse::ParsedWindow& window);
// A tab typed at the local caret would change bytes and nothing drawn: at a line's end, before a
// lone closing tag ending the line, or before any text of the line after its markers (heading
// hashes, list, task and quote markers, an opening tag such as "<summary>").
bool tab_draws_nothing(const parse::ParsedWindow& window, uint64_t caret);
// The trimmed text is a comment, a lone "<hr>" or "<img>", or a block element closed at its end.
bool is_complete_html_block(std::string_view text);
// The unit a triple click selects at local x: a block's inline extent, an object, or the line.
std::pair<uint64_t, uint64_t> node_kind_at(const parse::ParsedWindow& window, uint64_t x);
// From the first to the furthest inline leaf inside [a, b] (with `wide` also images, inline HTML
// and footnote references); [a, b] when there is none.
std::pair<uint64_t, uint64_t> block_bounds_at(const parse::ParsedWindow& window, uint64_t a, uint64_t b, bool wide);
// The object [object_start, object_end) lies in the block [block_start, block_end) with nothing
// but white space (Unicode) before and after it there.
bool object_fills_block(std::string_view text, uint64_t block_start, uint64_t block_end, uint64_t object_start,
                        uint64_t object_end);
// One replacement of local [start, end) by the text, the caret at local `caret`.
commands::CommandOutcome single_edit_outcome(uint64_t window_start, uint64_t start, uint64_t end, std::string text,
                                             uint64_t caret);

}  // namespace kova::editing_rules
