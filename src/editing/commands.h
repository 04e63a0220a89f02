// The command layer: one structural edit of a parsed window at a selection, answered as
// replacements of the window's source and the selection after them, or as a refusal; and the
// line helpers of the commands (edit_lists.h holds the small shared pieces). The layer never
// edits text itself.
//
//   auto out = commands::apply_command(window, anchor, head, host::cmd::InsertText{"x"});
//   if (!out) show(out.error());                  // text and selection stay as they were
//   else apply(out->edits), select(out->anchor, out->head);
//   commands::line_start(text, 7)              // just after the last "\n" before 7, or 0
//   commands::list_marker_end("  - [x] done")  // 8: blanks and the task marker
//
// Positions entering and leaving the layer are document offsets (window start plus local
// offset); the helpers work on local offsets on character boundaries and are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "document_host/records.h"
#include "editing/line_edits.h"

namespace kova::parse {
struct ParsedWindow;
}  // namespace kova::parse

namespace kova::commands {

// The command value: the view's and the host's commands are the layer's, in their contract
// order (Newline is cmd::InsertNewline, NewParagraph cmd::SplitBlock, ClearFormat
// cmd::ClearInline, Indent cmd::IndentList, InsertBlock cmd::InsertTemplate and InsertTemplate
// cmd::InsertBlock with its caret).
using EditCommand = host::EditorCommand;
using Replacement = host::Replacement;
// A success: the edits (sorted, not overlapping, offsets before the edit), the inline templates
// after the edit when they change (an empty list clears them) and the selection after it.
using CommandOutcome = host::EditResult<host::EditPlan>;
// An inner step's third answer: let the next step run. Distinct from a success without
// replacements, which swallows the command.
struct NotHandled {
  bool operator==(const NotHandled&) const = default;
};
using StepAnswer = std::variant<NotHandled, CommandOutcome>;

// The command's name by its index ("InsertText", "Newline", "NewParagraph", ...).
std::string_view command_name(const EditCommand& command);

// The full path: code blocks, rules, lists, tables and HTML guards, then the plain commands.
CommandOutcome apply_command(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head, EditCommand command);
// Where a block inserted at a bare caret (document offset) goes: beside the caret's paragraph or
// heading, so no word is cut.
uint64_t block_caret_point(const parse::ParsedWindow& window, uint64_t caret);
// Whether `text` typed at the caret (a document offset) leaves the rules, formulas, comments and
// definitions around it read as before.
bool typing_keeps_objects(const parse::ParsedWindow& window, uint64_t caret, const std::string& text);
// Whether a line break at the caret (a document offset) would leave an empty line inside a
// display formula's source, which would end the formula there.
bool formula_line_gap(const parse::ParsedWindow& window, uint64_t caret);
// `text` typed at a rule's or comment's edge, or on the blank line after one, as the insertion
// that makes it a paragraph of its own, and the caret's place in it; nothing elsewhere.
std::optional<std::pair<std::string, uint64_t>> typing_beside_object(const parse::ParsedWindow& window, uint64_t caret,
                                                                   const std::string& text);
// The plain path: one behaviour per variant, without rules, lists or HTML guards.
CommandOutcome run_block_command(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                 EditCommand command);

uint64_t line_start(std::string_view text, uint64_t offset);
// (line start, line end) of each line [start, end) touches; a line's end excludes its line
// feed and a CR before it. At least one line; a line beginning at the end of a non-empty
// range is not touched.
std::vector<std::pair<uint64_t, uint64_t>> selection_lines(std::string_view text, uint64_t start, uint64_t end);
// Length of the list, task or quote marker at the line's start, leading blanks and tabs
// included: "- [ ] " (also "x", "X", "*", "+"), then "- ", "* ", "+ ", "> ", then digits
// with "." or ")" and a blank.
std::optional<uint64_t> list_marker_end(std::string_view line);
// Length of every list, task and quote marker at the line's start, one after another
// ("> - [ ] x" gives 8); 0 when the line starts with none.
uint64_t line_markers_end(std::string_view line);
// The prefix a new line continuing `line` (its start up to the caret) begins with: leading
// blanks, every quote marker with its blank, then the next list marker ("- [x] " gives
// "- [ ] ", "9. " gives "10. "); the leading blanks alone for anything else.
std::string continuation_prefix(std::string_view line);
// At most 32 bytes of ASCII letters, digits and "#+-._"; empty is valid.
bool valid_code_language(std::string_view language);

// Adds `prefix` at each line's first byte, or removes as many bytes as it is long (the caller
// has checked that the prefix is there).
std::vector<line_edits::LineEdit> line_prefix_edits(const std::vector<line_edits::LineRange>& lines, bool outdent,
                                                    std::string_view prefix);
// Indents list lines by two blanks, or outdents them by one tab or up to two leading blanks.
std::vector<line_edits::LineEdit> list_indent_edits(std::string_view text,
                                                    const std::vector<line_edits::LineRange>& lines, bool outdent);

}  // namespace kova::commands
