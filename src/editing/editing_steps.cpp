/*
 * Binds each editing command to a single call on the host, either a toggle by marker or prefix, a
 * dedicated host operation, or a command value sent through send_editor_command. The steps keep no
 * state and, apart from the checked math step, drop whatever the host returns. Variants with fixed
 * arguments go through a shared step, so headings meet in heading and level shifts in
 * promote_or_demote.
 */
#include "editing/editing_steps.h"

#include "app/settings.h"

namespace kova::editing_steps {

namespace cmd = host::cmd;

void bold(DocumentHost& host) { host.toggle_inline_format("**"); }
void italic(DocumentHost& host) { host.toggle_inline_format("*"); }
void inline_code(DocumentHost& host) { host.toggle_inline_format("`"); }
void strikethrough(DocumentHost& host) { host.toggle_inline_format("~~"); }
void underline(DocumentHost& host) { host.toggle_inline_format("<u>"); }
void highlight(DocumentHost& host) { host.toggle_inline_format("<mark>"); }
void superscript(DocumentHost& host) { host.send_editor_command(cmd::ToggleInline{6}); }
void subscript(DocumentHost& host) { host.send_editor_command(cmd::ToggleInline{7}); }
void clear_formatting(DocumentHost& host) { host.send_editor_command(cmd::ClearInline{}); }

void heading(DocumentHost& host, uint8_t level) { host.set_heading_level(level); }
void paragraph(DocumentHost& host) { heading(host, 0); }
void heading_1(DocumentHost& host) { heading(host, 1); }
void heading_2(DocumentHost& host) { heading(host, 2); }
void heading_3(DocumentHost& host) { heading(host, 3); }
void heading_4(DocumentHost& host) { heading(host, 4); }
void heading_5(DocumentHost& host) { heading(host, 5); }
void heading_6(DocumentHost& host) { heading(host, 6); }
void promote_or_demote(DocumentHost& host, bool promote) {
  // The direction travels as a number: 1 promotes and 0 demotes.
  host.send_editor_command(cmd::ShiftHeading{static_cast<uint8_t>(promote ? 1 : 0)});
}
void promote_heading(DocumentHost& host) { promote_or_demote(host, true); }
void demote_heading(DocumentHost& host) { promote_or_demote(host, false); }

// The space that ends each prefix is part of the marker, since Markdown needs it after a list
// sign.
void quote(DocumentHost& host) { host.toggle_line_prefix("> "); }
void bullet_list(DocumentHost& host) { host.toggle_line_prefix("- "); }
void task_list(DocumentHost& host) { host.toggle_line_prefix("- [ ] "); }
void ordered_list(DocumentHost& host) { host.toggle_line_prefix("1. "); }

// The template is 12 bytes long: 9 for the callout mark, 1 for the line break and 2 for the second
// quote prefix. The caret offset must change with the text.
void callout(DocumentHost& host) { host.insert_block_template(std::string(kCalloutTemplate), kCalloutCaret); }
void details(DocumentHost& host) { host.send_editor_command(cmd::InsertDetails{}); }
void horizontal_rule(DocumentHost& host) { host.send_editor_command(cmd::InsertRule{}); }
void code_block(DocumentHost& host) {
  // Settings are read on each call, so a changed default language applies to the next block
  // without rebinding the step.
  host.send_editor_command(cmd::InsertCodeBlock{settings_or_defaults().default_code_language});
}
void display_math(DocumentHost& host) { host.send_editor_command(cmd::InsertMathBlock{}); }

// The number selects the structure: 0 for a footnote, 1 for a table of contents.
void footnote(DocumentHost& host) { host.insert_structure(0); }
void table_of_contents(DocumentHost& host) { host.insert_structure(1); }

void undo(DocumentHost& host) { host.undo_redo(false); }
void redo(DocumentHost& host) { host.undo_redo(true); }

EditStatus display_math_checked(DocumentHost& host, const RequestIdentity& identity) {
  return host.send_checked_editor_command(identity, cmd::InsertMathBlock{});
}

}  // namespace kova::editing_steps
