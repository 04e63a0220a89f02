// The edits that overlays make outside the typing path, the clipboard copy of a context action
// and the object editor's preview pause.
#include <tuple>

#include "editor_view/kova_mark.h"
#include "framework/task.h"
#include "platform/clipboard.h"

namespace kova::editor_view {

// The offsets were taken from the window an overlay was drawn for, so they only mean something
// while that window's identity is unchanged. If the model is gone or its identity differs, the
// call reports stale and edits nothing.
void KovaMark::apply_replacement_if_current(const host::WindowIdentity& drawn_for, uint64_t start, uint64_t end,
                                            std::string text) {
  const auto& p = r_.projection;
  if (!p.window_model || p.window_model->identity != drawn_for) return emit_status(EditWindowError::stale());
  const uint64_t ws = drawn_for.window_start;
  host::EditPlan plan;
  // Edits use document offsets, so the window's start is added: with window_start 1000, a local
  // range 4 to 9 becomes 1004 to 1009.
  plan.edits.push_back({std::move(text), ws + start, ws + end});
  // The selection is carried through the edits just listed, so this has to follow the push_back.
  std::tie(plan.anchor, plan.head) = commands::map_range_through_edits(p.anchor, p.head, plan.edits);
  ++r_.edit_counter;
  if (auto st = commit_object_draft(std::move(plan), group_label(drawn_for, "node", r_.edit_counter)); !st)
    emit_status(st.error());
}

// Unlike apply_replacement_if_current, this takes no identity to compare, so the caller must pass
// offsets that belong to the window now installed.
void KovaMark::replace_range(uint64_t start, uint64_t end, std::string text) {
  const auto& p = r_.projection;
  if (!p.window_model) return emit_status(EditWindowError::detached());
  const uint64_t ws = p.window_model->identity.window_start;
  host::EditPlan plan;
  plan.edits.push_back({std::move(text), ws + start, ws + end});
  std::tie(plan.anchor, plan.head) = commands::map_range_through_edits(p.anchor, p.head, plan.edits);
  apply_context_edit(std::move(plan));
}

// The plan must already hold document offsets. The counter rises before the label is built, so
// successive edits in a window get different labels; a refused commit still uses up its number.
void KovaMark::apply_context_edit(host::EditPlan edit) {
  const auto& p = r_.projection;
  if (!p.window_model) return emit_status(EditWindowError::detached());
  ++r_.edit_counter;
  const std::string label = group_label(p.window_model->identity, "context", r_.edit_counter);
  if (auto st = commit_object_draft(std::move(edit), label); !st) emit_status(st.error());
}

void KovaMark::copy_text_to_clipboard(const std::string& text) {
  if (auto error = platform::clipboard().write_plain_text(text)) send(host::ev::StatusError{*error});
}

// The parameters are both stored in r_.object_preview and captured by the timer, which lets the
// callback tell whether its request is still the current one.
void KovaMark::schedule_object_preview(host::ev::EmbedResourceRequest request, uint64_t request_key, uint32_t first,
                                       uint32_t second) {
  r_.object_preview = ObjectPreview{1, request_key, first, second};
  const host::WindowIdentity drawn_for = identity();
  // Replacing the timer ends the previous wait: of a burst only the last call is sent.
  object_preview_timer_ =
      framework::after(framework::Millis(200), this, [this, drawn_for, request, request_key, first, second] {
        // During the 200 ms the window may have been replaced or the preview record changed. A
        // difference in identity, state, key or either number drops the request without sending
        // anything.
        const ObjectPreview& now = r_.object_preview;
        if (identity() != drawn_for || now.state != 1 || now.request_key != request_key || now.first != first ||
            now.second != second)
          return;
        object_preview_timer_.stop();
        // The host asks the embed store for it like any other rendering.
        send(host::ev::RenderRequests{drawn_for, {request}});
      });
}

}  // namespace kova::editor_view
