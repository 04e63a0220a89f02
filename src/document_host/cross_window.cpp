/*
 * Turns an editor command into one edit group, commits it against the revision the view was based
 * on, and mounts a window around the resulting selection. run_cross_window_command and
 * insert_structure decide on the host side, enter the busy state and start a job. The job gets its
 * edits from CommandFunctions where the command needs computing, passes them through
 * host_transaction and commit_and_build, and finish_window_edit takes the result. Jobs work on
 * captured values and leave the host's own members to that continuation. Offsets are document
 * bytes, except within a window's text, where the window's start is subtracted first.
 */
#include "document_host/cross_window.h"

#include <algorithm>

#include "common/utf8_char.h"
#include "document_host/anchors.h"
#include "i18n/failure_text.h"

namespace kova::host {

namespace {

// False at or past the end of the text, which is what stops the forward loop in character_step
// there.
bool continuation_byte(std::string_view s, uint64_t i) {
  return i < s.size() && utf8::is_continuation(static_cast<unsigned char>(s[i]));
}

// Offsets measured at one revision mean nothing at another, so the revision is compared before the
// length. An end equal to the length passes, since ranges are half-open.
EditStatus check_revision(const SessionContext& ctx, uint64_t revision, uint64_t end) {
  auto status = session_calls::snapshot(ctx);
  if (!status) return status.error();
  if (status->revision != revision) return EditWindowError::stale();
  if (end > status->length) return EditWindowError::range();
  return {};
}

}  // namespace

// Moves one lead byte, then over its UTF-8 continuation bytes. In "a\r\nb", forward from 1 gives 3
// and backward from 3 gives 1. At either end of the text the offset comes back unchanged, which
// callers read as nothing to delete.
uint64_t character_step(std::string_view text, uint64_t l, bool forward) {
  if (forward) {
    if (l >= text.size()) return l;
    if (text[l] == '\r' && l + 1 < text.size() && text[l + 1] == '\n') return l + 2;
    ++l;
    while (continuation_byte(text, l)) ++l;
    return l;
  }
  if (l == 0) return 0;
  // The test for at least two bytes also keeps l - 2 from wrapping below zero.
  if (l >= 2 && text[l - 1] == '\n' && text[l - 2] == '\r') return l - 2;
  --l;
  while (l > 0 && continuation_byte(text, l)) --l;
  return l;
}

// The edits' offsets must have been measured at `revision`, because it becomes the group's base.
EditGroup host_transaction(const SessionContext& ctx, std::string_view prefix, uint64_t revision,
                             std::vector<Replacement> edits, Selection before, Selection after) {
  EditGroup e;
  e.host_label = host_operation_id(prefix, ctx.document_id);
  e.group_label = e.host_label;
  e.edits = std::move(edits);
  e.base_revision = revision;
  e.selection_before = before;
  e.selection_after = after;
  return e;
}

EditResult<WindowEdit> commit_and_build(const SessionContext& ctx, const CancelToken& token, EditGroup edit) {
  // Copied out first, because the group is moved into the commit on the next line.
  const Selection after = edit.selection_after;
  auto revision = session_calls::commit(ctx, std::move(edit), false);
  if (!revision) return revision.error();
  // The window is built at the revision the commit returned, since `after` is expressed in offsets
  // that follow the edit. An error from here on comes after the document has changed.
  auto window = session_window::locate_and_build(ctx, token, *revision, after.head, false, 0);
  if (!window) return window.error();
  return WindowEdit{std::move(*window), after, false};
}

// ---- The built-in command functions ----

EditResult<CommandEdit> CommandFunctions::delete_in_window(const session_window::SessionWindow& window,
                                                           Selection selection, bool forward, bool) {
  const auto& w = window.source;
  const uint64_t lo = std::min(selection.anchor, selection.head), hi = std::max(selection.anchor, selection.head);
  // Keeps the whole range inside the window, so subtracting w.from below cannot wrap.
  if (lo < w.from || hi > w.to) return EditWindowError::range();
  // A real selection is removed as it stands, whatever the direction; the caret lands on its lower
  // end.
  if (lo != hi) return CommandEdit{{{"", lo, hi}}, {lo, lo}};
  const uint64_t local = hi - w.from;
  const uint64_t other = character_step(w.text, local, forward);
  // At the window's own edge there is no character to take, so the result has no edits and keeps
  // the selection.
  if (other == local) return CommandEdit{{}, selection};
  // With a window from 100 and a caret at 105 after a two-byte character, a backward delete has
  // local 5 and other 3. It removes [103, 105) and leaves the caret at 103.
  const uint64_t a = w.from + std::min(local, other), b = w.from + std::max(local, other);
  return CommandEdit{{{"", a, b}}, {a, a}};
}

EditResult<keyboard_session::WindowEdit> CommandFunctions::apply_command(const session_window::SessionWindow& window,
                                                                         std::string_view, const EditorCommand& command,
                                                                         Selection selection) {
  const bool backward = std::holds_alternative<cmd::DeleteBackward>(command);
  // Everything but the two deletes is refused here, so below this check a command that is not
  // backward must be forward.
  if (!backward && !std::holds_alternative<cmd::DeleteForward>(command))
    return EditWindowError::unsupported(kCrossWindowUnsupported);
  auto edit = delete_in_window(window, selection, !backward, true);
  if (!edit) return edit.error();
  return keyboard_session::WindowEdit{std::move(edit->edits), std::nullopt, edit->after};
}

EditResult<CommandEdit> CommandFunctions::convert_selection(const SessionContext& ctx, const CancelToken& token,
                                                            uint64_t revision, const EditorCommand& command,
                                                            uint64_t anchor, uint64_t head, bool semantic) {
  if (token.cancelled()) return EditWindowError::stale();
  const uint64_t lo = std::min(anchor, head), hi = std::max(anchor, head);
  // Checked before the text is read, so a selection from an older revision or past the end reports
  // that instead of a budget or a read failure.
  if (auto r = check_revision(ctx, revision, hi); !r) return r.error();
  if (lo == hi) return EditWindowError::range();
  // Measured before reading, so an oversized selection is never loaded. A length equal to the
  // limit still passes.
  if (hi - lo > (semantic ? kFormatLimit : session_window::group_bytes()))
    return EditWindowError::context(kConversionBudget);
  std::string fence;
  if (auto* code = std::get_if<cmd::InsertCodeBlock>(&command))
    fence = "```" + code->text;
  else if (std::holds_alternative<cmd::InsertMathBlock>(command))
    fence = "$$";
  else if (std::holds_alternative<cmd::InsertDiagram>(command))
    fence = "```mermaid";
  else
    return EditWindowError::unsupported(kCrossWindowUnsupported);
  auto text = session_window::read_snapshot_range(ctx, revision, lo, hi);
  if (!text) return text.error();
  // Taken from the start of the selected text, so the added fence lines end the way that text
  // does.
  const std::string eol(commands::line_ending_near(*text, 0));
  // The closing fence carries no language: an opening "```cpp" is closed by a bare "```".
  const std::string close = fence.starts_with("$$") ? "$$" : "```";
  std::string block = fence + eol + *text;
  // A selection that already ends in this line ending gets no second one, which would add a blank
  // line before the closing fence.
  if (!text->ends_with(eol)) block += eol;
  block += close;
  // The caret goes to the first byte of the wrapped text. With lo 10, "$$" and a one-byte line
  // ending, it lands at 10 + 2 + 1 = 13.
  const uint64_t caret = lo + fence.size() + eol.size();
  return CommandEdit{{{block, lo, hi}}, {caret, caret}};
}

uint64_t CommandFunctions::structure_insert_point(const parse::ParsedWindow&, uint64_t caret, uint8_t) {
  return caret;
}

EditResult<CommandEdit> CommandFunctions::update_toc_and_footnotes(const SessionContext&, const CancelToken&,
                                                                   uint64_t, uint64_t, uint64_t, uint8_t,
                                                                   const std::string&) {
  // Needs the whole heading and footnote index, which the editing commands bring.
  return EditWindowError::context(kStructureIndexIncomplete);
}

EditResult<CopiedText> CommandFunctions::copy_window_selection(const SessionContext& ctx, uint64_t revision,
                                                               uint64_t start, uint64_t end, bool,
                                                               const CancelToken& token) {
  if (token.cancelled()) return EditWindowError::stale();
  // Comparing the bounds first keeps the unsigned subtraction from wrapping when end lies before
  // start.
  if (end > start && end - start > kClipboardLimit) return EditWindowError::context(kClipboardBudget);
  auto text = session_window::read_snapshot_range(ctx, revision, start, end);
  if (!text) return text.error();
  // No HTML is supplied, so with these built-in functions even a rich copy reaches the clipboard
  // as plain text.
  return CopiedText{std::move(*text), std::nullopt};
}

// Allocated once and never destroyed, so the raw pointer a background job holds stays valid even
// during program shutdown.
CommandFunctions& default_command_functions() {
  static auto& functions = *new CommandFunctions;
  return functions;
}

// Jobs capture the address of the result, so functions supplied through the options must outlive
// each job that was started with them.
CommandFunctions& DocumentHost::commands() {
  return options_.commands ? *options_.commands : default_command_functions();
}

// ---- The dispatcher ----

void DocumentHost::finish_window_edit(const std::shared_ptr<std::atomic<bool>>& token, EditResult<WindowEdit> result) {
  // Must come first: a token that is no longer accepted leaves the panes and the status untouched.
  if (!begin_continuation(token)) return;
  if (!result) {
    apply_session_outcome(result.error());
  } else if (result->unchanged) {
    // The mounted window still fits, so only the busy mark is lifted and the viewports of the
    // panes are scheduled again.
    primary().set_host_busy(false);
    for (size_t i = 0; i < session_.panes.size(); ++i) panes_->schedule_pane_viewport(*this, i, 16);
  } else if (auto m = mount_session_window(std::move(result->window), result->selection); !m) {
    apply_session_outcome(m.error());
  }
  request_render();
}

void DocumentHost::run_cross_window_command(uint64_t anchor, uint64_t head, EditorCommand command) {
  if (status_.read_only || session_.locked) return;
  if (!can_start_session_action()) return;
  const LocalProjection& p = primary().projection();
  if (!p.window_model) return;
  const uint64_t lo = std::min(anchor, head), hi = std::max(anchor, head);
  // Acknowledged typing moves the view past its window's first revision.
  const uint64_t revision = p.base_revision;
  // Semantic means editor mode 1 on a window without a source range; it decides below whether
  // inline formats apply and which size limit a conversion gets.
  const bool semantic = primary().editor_mode() == 1 && !p.window_model->metadata.source_range;
  const bool backward = std::holds_alternative<cmd::DeleteBackward>(command);
  const bool forward = std::holds_alternative<cmd::DeleteForward>(command);
  using R = EditResult<WindowEdit>;
  auto ctx = context();
  CommandFunctions* functions = &commands();

  if (lo == hi && (backward || forward)) {
    // A delete at a window edge reaches into the neighbouring window.
    if (backward ? head == 0 : head >= session_.document_length) return;
    auto token = enter_session_busy();
    run_job<R>(
        [ctx, token, functions, anchor, head, forward, semantic, revision](framework::CancelToken) -> R {
          framework::CancelToken cancel(token);
          // Going backward, the window is located by head - 1, the byte about to be removed. One
          // located by head could begin exactly there and hold nothing before the caret. The check
          // above keeps head - 1 from wrapping.
          auto window = session_window::locate_and_build(ctx, cancel, revision, forward ? head : head - 1, false, 0);
          if (!window) return window.error();
          const bool plain = !semantic || (window->metadata && window->metadata->source_range);
          auto edit = functions->delete_in_window(*window, {anchor, head}, forward, !plain);
          if (!edit) return edit.error();
          // Last look at the token before the commit, which is not given one.
          if (cancel.cancelled()) return EditWindowError::stale();
          // Without edits nothing is committed, but the window just built is still mounted around
          // the selection.
          if (edit->edits.empty()) return WindowEdit{std::move(*window), edit->after, false};
          return commit_and_build(ctx, cancel,
                                  host_transaction(ctx, "boundary-", revision, std::move(edit->edits), {anchor, head},
                                                   edit->after));
        },
        [this, token](R r) { finish_window_edit(token, std::move(r)); });
    return;
  }
  // Inline formats go through the toolbar's own path, and only in semantic mode; in source text
  // they fall through to the unsupported message at the end.
  if (semantic) {
    if (auto* style = std::get_if<cmd::ToggleInline>(&command)) return run_toolbar_global(anchor, head, style->kind);
    if (std::holds_alternative<cmd::ClearInline>(command)) return run_toolbar_global(anchor, head, 255);
  }
  if (std::holds_alternative<cmd::InsertText>(command) || backward || forward) {
    std::string text;
    if (auto* t = std::get_if<cmd::InsertText>(&command)) text = std::move(t->text);
    // Computed before the text is moved into the edit. Replacing 40 to 90 with "ab" puts the caret
    // at 42; a delete has empty text and leaves it at 40.
    const uint64_t c = lo + text.size();
    EditGroup edit = host_transaction(ctx, "kova-global-", revision, {{std::move(text), lo, hi}}, {anchor, head},
                                        {c, c});
    auto token = enter_session_busy();
    run_job<R>(
        [ctx, token, edit = std::move(edit)](framework::CancelToken) mutable -> R {
          return commit_and_build(ctx, framework::CancelToken(token), std::move(edit));
        },
        [this, token](R r) { finish_window_edit(token, std::move(r)); });
    return;
  }
  if (std::holds_alternative<cmd::InsertCodeBlock>(command) || std::holds_alternative<cmd::InsertMathBlock>(command) ||
      std::holds_alternative<cmd::InsertDiagram>(command)) {
    auto token = enter_session_busy();
    run_job<R>(
        [ctx, token, functions, command = std::move(command), anchor, head, semantic,
         revision](framework::CancelToken) -> R {
          framework::CancelToken cancel(token);
          // The command was moved into the job, because the caller's own copy is gone by the time
          // this runs.
          auto edit = functions->convert_selection(ctx, cancel, revision, command, anchor, head, semantic);
          if (!edit) return edit.error();
          if (cancel.cancelled()) return EditWindowError::stale();
          return commit_and_build(ctx, cancel,
                                  host_transaction(ctx, "global-block-", revision, std::move(edit->edits),
                                                   {anchor, head}, edit->after));
        },
        [this, token](R r) { finish_window_edit(token, std::move(r)); });
    return;
  }
  // Reached by commands no branch above took. No busy state was entered, so there is nothing to
  // release.
  session_.status_text = kCrossWindowUnsupported;
  request_render();
}

void DocumentHost::insert_structure(uint8_t kind) {
  if (!can_start_session_action()) return;
  const LocalProjection& p = primary().projection();
  if (!p.window_model) return;
  uint64_t anchor = p.anchor, head = p.head;
  // At a bare caret a table of contents goes beside the caret's paragraph or heading, a
  // footnote's reference after the caret's word.
  if (anchor == head && p.window_model->parsed)
    anchor = head = commands().structure_insert_point(*p.window_model->parsed, anchor, kind);
  const std::string& text = *p.window_model->text;
  // From here on the checks use offsets within the window's text, while anchor and head stay
  // document offsets for the job.
  auto local = inline_commands::window_local_range(text, p.window_model->identity.window_start, std::min(anchor, head),
                                                   std::max(anchor, head));
  if (!local) {
    show_notice(EditWindowError::context(kStructureInsertOutside));
    return;
  }
  for (const auto& node : p.window_model->parsed->nodes) {
    if (node.kind != "table" && node.kind != "code" && node.kind != "html") continue;
    // Node ranges are half-open: for a node covering 10 to 20, an insertion at 10 is refused and
    // one at 20 is allowed.
    if (node.start <= local->first && local->first < node.end) {
      // A table says why in plain words, without the context failure's heading.
      if (node.kind == "table") show_notice_text(i18n::shown_text(options_.language, kStructureInsertInCell));
      else show_notice(EditWindowError::context(kStructureInsertInside));
      return;
    }
  }
  // Held as an owned string, since the job may run after this window's text has been replaced.
  const std::string eol(commands::line_ending_near(text, local->first));
  // Acknowledged typing moves the view past its window's first revision.
  const uint64_t revision = p.base_revision;
  auto token = enter_session_busy();
  auto ctx = context();
  CommandFunctions* functions = &commands();
  using R = EditResult<WindowEdit>;
  run_job<R>(
      [ctx, token, functions, revision, anchor, head, kind, eol](framework::CancelToken) -> R {
        framework::CancelToken cancel(token);
        auto edit = functions->update_toc_and_footnotes(ctx, cancel, revision, anchor, head, kind, eol);
        if (!edit) return edit.error();
        // A job cancelled while the edits were computed stops here, with the document unchanged.
        if (cancel.cancelled()) return EditWindowError::stale();
        return commit_and_build(ctx, cancel,
                                host_transaction(ctx, "toolbar-", revision, std::move(edit->edits), {anchor, head},
                                                 edit->after));
      },
      [this, token](R r) { finish_window_edit(token, std::move(r)); });
}

}  // namespace kova::host
