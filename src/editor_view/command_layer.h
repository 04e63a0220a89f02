// The editing commands' side of the view, behind one interface: the typing rules text input
// asks (list markers, code fences, objects at the window's end, code-block prefixes, HTML
// cells) and the command paths commits go through. Rules not built yet answer "not applicable";
// commands of the semantic surface go through the command layer.
//
//   CommandLayer& layer = command_layer();
//   auto plan = layer.apply_command(model, anchor, head, host::cmd::InsertTemplate{"x"}, semantic);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document_host/projection.h"
#include "document_host/records.h"
#include "editing/commands.h"

namespace kova::editor_view {

// A rule's answer: none when it does not apply, else its plan or its refusal.
using RuleAnswer = std::optional<host::EditResult<host::EditPlan>>;

// The language a code block made from the keyboard or a typed fence bears (the setting), read
// when the key is pressed.
std::string default_code_block_language();

class CommandLayer {
 public:
  virtual ~CommandLayer() = default;
  // A list, ordered-list or task marker typed at a line start, followed by the space being typed.
  virtual RuleAnswer marker_space_edit(const host::WindowModel& model, uint64_t anchor, uint64_t head);
  // Whether the window's last top-level block is an object the caret needs a line after (images
  // alone in their paragraph, an HTML image or complete HTML block, a closed fenced block, a table).
  virtual bool last_block_object(const host::WindowModel& model);
  // The third backtick at a line start: a fenced block around the caret (window offset).
  virtual RuleAnswer complete_fence_on_type(const host::WindowModel& model, uint64_t caret, const std::string& language);
  // The line prefix (container markers, indentation) of the fenced block whose content holds
  // the window range; empty outside one block's content.
  virtual std::string code_content_prefix(const host::WindowModel& model, uint64_t start, uint64_t end);
  // Lengthens the fences of the code block a plan lies in when its content would outgrow them;
  // the bytes added before the plan's edit.
  virtual uint64_t edits_inside_block(const host::WindowModel& model, host::EditPlan& plan);
  // The replacement text for a window range inside one HTML paragraph item: escaped, with the
  // tags that keep its spans closed (commands::build_replacement); the check refuses edits that
  // leave an HTML block or semantic table unreadable.
  virtual host::EditResult<std::string> build_replacement(const host::WindowModel& model, uint64_t start, uint64_t end,
                                                          std::string text);
  virtual host::EditStatus check_html_integrity(const host::WindowModel& model,
                                                const std::vector<host::Replacement>& edits);
  // The command paths: the semantic one runs the command layer over the parsed window; the
  // source one (source-only windows, source presentation) runs the plain block commands.
  virtual host::EditResult<host::EditPlan> apply_command(const host::WindowModel& model, uint64_t anchor,
                                                         uint64_t head, const host::EditorCommand& command,
                                                         bool semantic);
  // Backspace at the window's start or Delete at its end under semantic editing: the structural
  // rule's local plan, if one applies (else the host runs the deletion).
  virtual RuleAnswer apply_rule_command(const host::WindowModel& model, uint64_t anchor, uint64_t head,
                                        const host::EditorCommand& command);
  // A command inside the one table cell the selection lies in; none when it is not in one cell.
  virtual RuleAnswer apply_cell_command(const host::WindowModel& model, uint64_t anchor, uint64_t head,
                                        const host::EditorCommand& command);
  // Tab or Shift-Tab over list items; none when the selection is in no list item.
  virtual RuleAnswer indent_selection(const host::WindowModel& model, uint64_t anchor, uint64_t head, bool outdent);
  // The same in the source text, on lines that start list items only.
  virtual RuleAnswer indent_source_lines(const host::WindowModel& model, uint64_t anchor, uint64_t head,
                                         bool outdent);
};

// The layer every view uses.
CommandLayer& command_layer();

// A command as a plain edit of the window's source: InsertText over the selection, a line feed
// for the three line breaks, the two deletions by one grapheme (Unsupported for the rest).
// Offsets are document offsets.
host::EditResult<host::EditPlan> plain_source_command(const host::WindowModel& model, uint64_t anchor, uint64_t head,
                                                      const host::EditorCommand& command);

}  // namespace kova::editor_view
