// Revealing a document offset (navigation from the outline and from host requests): in the
// mounted window when it holds the offset, else through a session action that builds the
// window of the offset and finds the end of its line.
#include "document_host/document_host.h"
#include "document_host/links.h"

namespace kova::host {

void DocumentHost::reveal_offset(uint64_t offset, uint64_t revision) { panes_->reveal_offset(*this, offset, revision); }

void PaneDriver::reveal_offset(DocumentHost& host, uint64_t offset, uint64_t revision) {
  host.reveal_offset_in_primary(offset, revision);
}

void DocumentHost::reveal_offset_in_primary(uint64_t offset, uint64_t revision) {
  if (revision != status_.revision || !can_start_session_action()) return;
  HostedView& view = primary();
  const LocalProjection& p = view.projection();
  const bool source = view.editor_mode() == 0;
  const auto& m = p.window_model;
  // A source pane selects the heading's line; a rendered one puts the caret at its start.
  auto selection_for = [offset, source](uint64_t line_end) {
    return source ? Selection{offset, line_end} : Selection{offset, offset};
  };
  if (mounted_window_holds(offset, offset)) {
    std::optional<Selection> selection;
    if (!source) {
      selection = selection_for(offset);
    } else if (m->text) {
      if (auto end = session_actions::heading_line_end_in(*m->text, m->identity.window_start, m->identity.window_end,
                                                          session_.document_length, offset))
        selection = selection_for(*end);
    }
    if (selection) {
      view.set_selection_from_host(selection->anchor, selection->head);
      view.end_typing_run();
      active_pane().follow_caret = false;
      session_.reveal_pending = true;
      view.request_caret_reveal();
      request_render();
      return;
    }
  }
  reveal_offset_through_session(offset, revision);
}

bool DocumentHost::mounted_window_holds(uint64_t from, uint64_t to) const {
  const HostedView& view = primary();
  const LocalProjection& p = view.projection();
  const auto& m = p.window_model;
  if (!m || p.base_revision != status_.revision) return false;
  const uint64_t start = m->identity.window_start, end = m->identity.window_end;
  return start <= from && from <= to && to <= end && (from < end || end == session_.document_length) &&
         view.caret_rect_at(from);
}

void DocumentHost::reveal_offset_through_session(uint64_t offset, uint64_t revision, std::function<bool()> still_wanted,
                                                 std::function<void()> revealed) {
  if (revision != status_.revision || !can_start_session_action()) return;
  const bool source = primary().editor_mode() == 0;
  auto selection_for = [offset, source](uint64_t line_end) {
    return source ? Selection{offset, line_end} : Selection{offset, offset};
  };
  auto token = enter_session_busy();
  auto ctx = context();
  using R = EditResult<HeadingLineEnd>;
  run_job<R>(
      [ctx, token, revision, offset](framework::CancelToken) -> R {
        return session_actions::locate_heading_line_end(ctx, framework::CancelToken(token), revision, offset);
      },
      [this, token, revision, selection_for, still_wanted = std::move(still_wanted),
       revealed = std::move(revealed)](R result) {
        if (!begin_continuation(token)) return;
        // The document moved on while the window was built: the answer is for text that is gone.
        if (status_.revision != revision) {
          apply_session_outcome(EditWindowError::stale());
        } else if (still_wanted && !still_wanted()) {
          // The user moved elsewhere meanwhile: the answer is dropped.
        } else if (!result) {
          apply_session_outcome(result.error());
        } else if (auto mounted = mount_session_window(std::move(result->window), selection_for(result->line_end));
                   !mounted) {
          apply_session_outcome(mounted.error());
        } else if (revealed) {
          revealed();
        } else {
          session_.reveal_pending = true;
          primary().request_caret_reveal();
        }
        request_render();
      });
}

}  // namespace kova::host
