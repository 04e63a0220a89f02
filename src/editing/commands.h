// The command layer: one structural edit of a parsed window at a selection, answered as
// replacements of the window's source and the selection after them, or as a refusal. It never
// edits text itself; the caller applies the replacements as one edit.
//
//   auto out = commands::apply_command(window, anchor, head, commands::InsertText{"x"});
//   if (!out) show(out.error());                  // text and selection stay as they were
//   else apply(out->replacements), select(out->anchor, out->head);
//
// Positions entering and leaving are document offsets (window start plus local offset); the
// line helpers below work on local offsets that lie on character boundaries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"
#include "editing/replacement.h"
#include "i18n/edit_window_error.h"
#include "records/history.h"

namespace kova::parse {
struct ParsedWindow;
}  // namespace kova::parse

namespace kova::commands {

// The command values, in their contract order (the variant index is the number).
struct InsertText { std::string text; bool operator==(const InsertText&) const = default; };
struct ToggleInline { uint8_t format = 0; bool operator==(const ToggleInline&) const = default; };  // 0 bold .. 7 subscript
struct ClearFormat { bool operator==(const ClearFormat&) const = default; };
struct SetHeading { uint8_t level = 0; bool operator==(const SetHeading&) const = default; };  // 0 = paragraph
struct ShiftHeading { bool up = false; bool operator==(const ShiftHeading&) const = default; };
struct InsertRule { bool operator==(const InsertRule&) const = default; };
struct IndentLines {
  std::string unit;  // "\t", four or two blanks
  bool outdent = false;
  bool operator==(const IndentLines&) const = default;
};
struct ToggleLinePrefix { std::string prefix; bool operator==(const ToggleLinePrefix&) const = default; };
struct Indent { bool outdent = false; bool operator==(const Indent&) const = default; };
struct Newline { bool operator==(const Newline&) const = default; };
struct NewParagraph { bool operator==(const NewParagraph&) const = default; };
struct SoftBreak { bool operator==(const SoftBreak&) const = default; };
struct DeleteBackward { bool operator==(const DeleteBackward&) const = default; };
struct DeleteForward { bool operator==(const DeleteForward&) const = default; };
struct InsertBlock { std::string text; bool operator==(const InsertBlock&) const = default; };
struct InsertTemplate {
  std::string text;
  uint64_t caret = 0;  // byte offset into the text
  bool operator==(const InsertTemplate&) const = default;
};
struct InsertCodeBlock { std::string language; bool operator==(const InsertCodeBlock&) const = default; };
struct InsertMathBlock { bool operator==(const InsertMathBlock&) const = default; };
struct InsertDetails { bool operator==(const InsertDetails&) const = default; };
struct InsertDiagram { std::string source; bool operator==(const InsertDiagram&) const = default; };
struct InsertParagraph { bool before = false; bool operator==(const InsertParagraph&) const = default; };
struct InsertLink {
  std::string text;
  std::string target;
  bool operator==(const InsertLink&) const = default;
};

using EditCommand =
    std::variant<InsertText, ToggleInline, ClearFormat, SetHeading, ShiftHeading, InsertRule, IndentLines,
                 ToggleLinePrefix, Indent, Newline, NewParagraph, SoftBreak, DeleteBackward, DeleteForward,
                 InsertBlock, InsertTemplate, InsertCodeBlock, InsertMathBlock, InsertDetails, InsertDiagram,
                 InsertParagraph, InsertLink>;

// The variant's name as declared ("InsertText").
std::string_view command_name(const EditCommand& command);

// A command's success: the edits (sorted, not overlapping, offsets before the edit), the
// inline templates after the edit when they change (an empty list clears them), and the
// selection after the edit.
struct CommandSuccess {
  std::vector<Replacement> replacements;
  std::optional<std::vector<records::InlineTemplate>> templates;
  uint64_t anchor = 0;
  uint64_t head = 0;
  bool operator==(const CommandSuccess&) const = default;
};
using CommandOutcome = BasicResult<CommandSuccess, EditWindowError>;

// An inner step's third answer: let the next step run. Distinct from a success without
// replacements, which swallows the command.
struct NotHandled {
  bool operator==(const NotHandled&) const = default;
};
using StepAnswer = std::variant<NotHandled, CommandOutcome>;

// The full path: code blocks, rules, lists, tables and HTML guards, then the plain commands.
CommandOutcome apply_command(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head, EditCommand command);
// The plain path: one behaviour per variant, without rules, lists or HTML guards.
CommandOutcome run_block_command(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                 EditCommand command);

uint64_t line_start(std::string_view text, uint64_t offset);
// (line start, line end) of each line [start, end) touches; a line's end excludes its line
// feed and a CR before it. At least one line; a line beginning at the end of a non-empty
// range is not touched.
std::vector<std::pair<uint64_t, uint64_t>> selection_lines(std::string_view text, uint64_t start, uint64_t end);
// Each position moved through the replacements in order: shifted by the net change of those
// passed before it, or to a replacement's new end when inside [start, end] of it.
std::pair<uint64_t, uint64_t> map_range_through_edits(uint64_t anchor, uint64_t head,
                                                      const std::vector<Replacement>& edits);
// Length of the list, task or quote marker at the line's start, leading blanks and tabs
// included: "- [ ] " (also "x", "X", "*", "+"), then "- ", "* ", "+ ", "> ", then digits
// with "." or ")" and a blank.
std::optional<uint64_t> list_marker_end(std::string_view line);
// The prefix a new line continuing `line` (its start up to the caret) begins with: leading
// blanks, every quote marker with its blank, then the next list marker ("- [x] " gives
// "- [ ] ", "9. " gives "10. "); the leading blanks alone for anything else.
std::string continuation_prefix(std::string_view line);
// At most 32 bytes of ASCII letters, digits and "#+-._"; empty is valid.
bool valid_code_language(std::string_view language);

}  // namespace kova::commands
