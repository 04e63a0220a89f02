/*
 * Turns table, paragraph, indent and copy commands into edits. A command reads the projection,
 * asks a planner, and either commits the plan or emits its error as a status; an empty answer
 * means the planner has nothing for this input, and some commands then fall back to a plain editor
 * command. Offsets in the parse are relative to the window, so window_start is added before one
 * becomes a selection or an edit. Commands that move the caret after adding a row compare
 * identity() before and after, since an unchanged one means that nothing went in.
 */
#include "editor_view/kova_mark.h"

#include <algorithm>

#include "app/settings.h"
#include "editor_view/command_layer.h"
#include "editor_view/table_clipboard.h"
#include "editing/rule_commands.h"
#include "kova_mark/table_inline.h"
#include "platform/clipboard.h"

namespace kova::editor_view {

// Clamps the head into the window. With window_start 1000 and length 500, a head of 900 gives 0,
// 1200 gives 200 and 1700 gives 500. The comparison comes before the subtraction because unsigned
// values would wrap. Without a model the answer is also 0, so callers must test window_model
// themselves.
uint64_t KovaMark::caret_window_offset() const {
  const auto& p = r_.projection;
  if (!p.window_model) return 0;
  const uint64_t ws = p.window_model->identity.window_start;
  return p.head < ws ? 0 : std::min(p.head - ws, p.window_model->length());
}

std::optional<std::pair<uint64_t, uint64_t>> KovaMark::table_block_at() const {
  const auto& m = r_.projection.window_model;
  if (!m || !m->parsed) return std::nullopt;
  return view_tables::table_block_at(*m->parsed, caret_window_offset());
}

void KovaMark::run_table_action(const TableAction& action) {
  auto& p = r_.projection;
  if (!p.window_model || p.read_only) return;
  // The answer has two layers: an empty optional ends the action silently, while a held error is
  // shown as a status.
  auto plan = view_tables::plan_table_action(*p.window_model, p.anchor, p.head, action);
  if (!plan) return;
  if (!*plan) return emit_status(plan->error());
  ++r_.edit_counter;
  if (auto st = commit_object_draft(std::move(**plan), group_label(identity(), "table", r_.edit_counter)); !st)
    emit_status(st.error());
}

void KovaMark::insert_paragraph(bool before) {
  const auto& p = r_.projection;
  if (!p.window_model) return;
  if (semantic_editing() && p.window_model->parsed) {
    if (auto row = view_tables::paragraph_row(*p.window_model->parsed, caret_window_offset(), before)) {
      const host::WindowIdentity was = identity();
      run_table_action(row->action);
      // The caret follows into the new row only when the row went in.
      if (identity() == was || !p.window_model->parsed) return;
      // p refers to the live projection, so it now shows the model after the edit. The old offsets
      // no longer hold; the cell is found again by table and row.
      if (auto at = view_tables::row_cell_start(*p.window_model->parsed, row->table, row->row)) {
        const uint64_t head = p.window_model->identity.window_start + *at;
        set_selection(head, head, true);
      }
      return;
    }
  }
  run_edit_command(host::cmd::InsertParagraph{static_cast<uint8_t>(before ? 1 : 0)});
}

// A tab where a paragraph starts (or on an empty line) indents its first line into a code block,
// so the rendered view's Tab leaves it alone there.
bool KovaMark::tab_would_start_code(uint64_t caret) const {
  // Callers must have checked window_model, which is dereferenced without a test.
  const auto& model = *r_.projection.window_model;
  const std::string& text = *model.text;
  if (!semantic_editing() || caret > text.size()) return false;
  // Finds the start of the caret's line. In "ab\n  " with the caret at 5 the break is at 2, so the
  // line starts at 3 and only blanks precede the caret: the answer is true. Caret 0 is handled
  // apart because caret - 1 would wrap.
  uint64_t from = caret == 0 ? 0 : text.rfind('\n', caret - 1);
  from = from == std::string::npos || caret == 0 ? 0 : from + 1;
  if (model.parsed)
    for (const WindowNode& n : model.parsed->nodes)
      if (n.kind == "paragraph" && n.start <= caret && caret <= n.end) {
        // A paragraph begun on an earlier line makes this a continuation line, where a tab starts
        // no code block. Otherwise only the text from the paragraph's own start counts, so the
        // marker in "- x" does not hide that the caret at 2 stands at a start.
        if (n.start < from) return false;
        from = n.start;
        break;
      }
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(caret),
                     [](char c) { return c == ' ' || c == '\t'; });
}

// The order of the attempts matters: table cells first, then list lines of the source text, whole
// lines in source text or code, lists in the rendered view, and a plain tab character only when
// none of these took the command.
void KovaMark::indent(bool outdent) {
  const auto& p = r_.projection;
  if (!p.window_model || p.marked || p.object_draft_open || r_.composition) return;
  const auto outdent_byte = static_cast<uint8_t>(outdent ? 1 : 0);
  const bool semantic = semantic_editing();
  const uint64_t caret = caret_window_offset();
  if (semantic && p.window_model->parsed) {
    const parse::ParsedWindow& parsed = *p.window_model->parsed;
    if (!local_selection()) return run_edit_command(host::cmd::IndentList{outdent_byte});
    const auto step = view_tables::tab_step(parsed, caret, outdent);
    switch (step.kind) {
      case view_tables::TabStep::Kind::Nothing:
        return;
      case view_tables::TabStep::Kind::MoveTo: {
        const uint64_t base = p.window_model->identity.window_start;
        if (step.trim) {
          const auto [from, to] = *step.trim;
          host::EditPlan plan;
          plan.edits.push_back({"", base + from, base + to});
          // step.offset is measured before the trim. With base 1000 and a trim of 20 to 23, an
          // offset of 30 lands at 1027, while an offset of 10 stays at 1010.
          plan.anchor = plan.head = base + (step.offset >= to ? step.offset - (to - from) : step.offset);
          if (auto st = commit_popover_edit(std::move(plan)); !st) emit_status(st.error());
          return;
        }
        const uint64_t head = base + step.offset;
        return set_selection(head, head, true);
      }
      case view_tables::TabStep::Kind::AppendRow: {
        const host::WindowIdentity was = identity();
        run_table_action(step.append);
        if (identity() == was || !p.window_model->parsed) return;
        if (auto at = view_tables::appended_row_start(*p.window_model->parsed, step.table, step.row)) {
          const uint64_t head = p.window_model->identity.window_start + *at;
          set_selection(head, head, true);
        }
        return;
      }
      case view_tables::TabStep::Kind::NotInTable:
        break;
    }
  }
  const bool in_code = semantic && p.window_model->parsed &&
                       std::any_of(p.window_model->parsed->nodes.begin(), p.window_model->parsed->nodes.end(),
                                   [&](const WindowNode& n) { return n.kind == "code" && n.start <= caret && caret < n.end; });
  // The source text's list lines move as the rendered view moves them: by the marker width, renumbered.
  if (!semantic && p.window_model->parsed) {
    if (auto listed = layer_->indent_source_lines(*p.window_model, p.anchor, p.head, outdent)) {
      if (!*listed) return emit_status(listed->error());
      if (auto st = commit_popover_edit(std::move(**listed)); !st) emit_status(st.error());
      return;
    }
  }
  if (!semantic || in_code)
    return run_edit_command(host::cmd::IndentLines{std::string(settings_or_defaults().code_indent), outdent_byte});
  if (auto listed = layer_->indent_selection(*p.window_model, p.anchor, p.head, outdent)) {
    if (!*listed) return emit_status(listed->error());
    if (auto st = commit_popover_edit(std::move(**listed)); !st) emit_status(st.error());
    return;
  }
  const std::string& text = *p.window_model->text;
  if (!outdent) {
    // Nor where the tab would be white space the view does not draw.
    const bool unseen = p.window_model->parsed && editing_rules::tab_draws_nothing(*p.window_model->parsed, caret);
    if (p.anchor == p.head && (tab_would_start_code(caret) || unseen)) return;
    return run_edit_command(host::cmd::InsertText{"\t"});
  }
  // Only a tab directly before a bare caret is taken back; in other cases outdent does nothing
  // here.
  if (p.anchor == p.head && caret > 0 && text[caret - 1] == '\t') run_edit_command(host::cmd::DeleteBackward{});
}

// True means that the command was dealt with here, even if it ended in an error status; false
// leaves it to the caller.
bool KovaMark::edit_cell_range(const host::EditorCommand& command) {
  auto& p = r_.projection;
  if (!p.window_model) return false;
  const host::WindowModel& model = *p.window_model;
  auto answer = table_clipboard::apply_cell_command(model, r_.cell_selection, command);
  if (!answer) return false;
  // Inserted text keeps the counter as it is, while another command raises it and so gets a new
  // number in its group label.
  if (!std::holds_alternative<host::cmd::InsertText>(command)) ++r_.edit_counter;
  if (!*answer) {
    emit_status(answer->error());
    return true;
  }
  if (auto st = commit_object_draft(std::move(**answer), group_label(model.identity, "typing", r_.edit_counter)); !st)
    emit_status(st.error());
  r_.goal_x.reset();
  update();
  return true;
}

void KovaMark::copy_selection(bool cut) {
  const auto& p = r_.projection;
  if (!p.window_model) return;
  // A cut of nothing but a closing block's syntax takes nothing, and the clipboard stays.
  if (cut && !r_.cell_selection && trim_selection_after_closing_object()) return update();
  auto plan = view_tables::plan_copy(p, r_.cell_selection, semantic_editing(),
                                     settings_or_defaults().copy_markdown_syntax, cut);
  switch (plan.kind) {
    case view_tables::CopyPlan::Kind::Nothing:
      return;
    case view_tables::CopyPlan::Kind::HostCopies:
      return send(host::ev::CopyRequested{identity(), p.anchor, p.head, static_cast<uint8_t>(cut ? 1 : 0)});
    case view_tables::CopyPlan::Kind::Refused:
      return emit_status(plan.error);
    case view_tables::CopyPlan::Kind::Clipboard:
      break;
  }
  // A failed write returns before the deletion below, so a cut removes the text only once the
  // clipboard has taken it.
  if (auto error = view_tables::write_payload(platform::clipboard(), plan.payload))
    return send(host::ev::StatusError{std::move(*error)});
  if (plan.cut) run_edit_command(host::cmd::InsertText{""});
}

}  // namespace kova::editor_view
