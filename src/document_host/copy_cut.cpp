/*
 * Reads the text of a selection in a background job, writes it to the clipboard in the
 * continuation, and for a cut then starts the deletion. The job gets the revision, the ordered
 * bounds and the mode by value, so a view that changes meanwhile does not alter what is read. The
 * busy token joins the two halves: the job derives its cancel token from it, and the continuation
 * passes it to begin_continuation before touching anything.
 */
#include "document_host/copy_cut.h"

#include <algorithm>

#include "document_host/anchors.h"
#include "platform/clipboard.h"

namespace kova::host {

void DocumentHost::copy_across_windows(uint64_t anchor, uint64_t head, bool cut) {
  // Read-only and locked documents refuse only the cut here; a copy goes on.
  if (cut && (status_.read_only || session_.locked)) return;
  if (!can_start_session_action()) return;
  const auto& model = primary().projection().window_model;
  if (!model) return;
  const uint64_t revision = primary().projection().base_revision;
  // A window with a source range is copied as source text, even in editor mode 1.
  const bool rich = primary().editor_mode() == 1 && !model->metadata.source_range;
  const bool markdown_syntax = options_.copy_markdown_syntax && options_.copy_markdown_syntax();
  auto token = enter_session_busy();
  auto ctx = context();
  CommandFunctions* functions = &commands();
  const uint64_t lo = std::min(anchor, head), hi = std::max(anchor, head);
  using R = EditResult<CopiedText>;
  run_job<R>(
      [ctx, token, functions, revision, lo, hi, rich, markdown_syntax](framework::CancelToken) -> R {
        framework::CancelToken cancel(token);
        if (rich) return functions->copy_window_selection(ctx, revision, lo, hi, markdown_syntax, cancel);
        auto text = session_window::read_snapshot_range(ctx, revision, lo, hi);
        if (!text) return text.error();
        return CopiedText{std::move(*text), std::nullopt};
      },
      [this, token, anchor, head, cut](R r) { finish_selection_copy(token, anchor, head, cut, std::move(r)); });
}

void DocumentHost::finish_selection_copy(const std::shared_ptr<std::atomic<bool>>& token, uint64_t anchor,
                                         uint64_t head, bool cut, EditResult<CopiedText> copied) {
  // A refused token ends the continuation before the clipboard is written.
  if (!begin_continuation(token)) return;
  primary().set_host_busy(false);
  if (!copied) {
    apply_session_outcome(copied.error());
  } else {
    auto& board = platform::clipboard();
    auto failed =
        copied->html ? board.write_html(copied->markdown, *copied->html) : board.write_plain_text(copied->markdown);
    if (failed)
      // Nothing was put on the clipboard: a cut deletes nothing.
      apply_session_outcome(EditWindowError::host(*failed));
    else if (cut)
      run_cross_window_command(anchor, head, cmd::InsertText{""});
    else
      session_.status_text = kSelectionCopied;
  }
  request_render();
}

}  // namespace kova::host
