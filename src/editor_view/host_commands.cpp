#include "editor_view/kova_mark.h"

#include <algorithm>
#include <utility>

#include "editing/template_projection.h"

namespace kova::editor_view {

using host::EditStatus;
using host::ProjectionStatus;

namespace {

// Whether two windows from the session are the same text, marks and structure.
bool view_same_window(const session_window::SessionWindow& a, const session_window::SessionWindow& b) {
  const auto& x = a.source;
  const auto& y = b.source;
  return x.document_id == y.document_id && x.revision == y.revision && x.from == y.from && x.to == y.to &&
         a.identity.syntax_version == b.identity.syntax_version &&
         a.identity.index_generation == b.identity.index_generation && a.metadata == b.metadata &&
         x.inline_templates == y.inline_templates && x.text == y.text;
}

}  // namespace

bool KovaMark::busy_for_install() const {
  const auto& p = r_.projection;
  return p.status == ProjectionStatus::WaitingForHost || p.awaiting_host || !p.edit_history.empty() || p.marked ||
         r_.composition || p.pointer_active || p.object_draft_open;
}

void KovaMark::reset_transient_state() {
  drop_quick_insert();
  code_panel_.reset();
  image_form_.reset();
  image_hover_ = ImageHover{};
  r_.cell_selection.reset();
  r_.close_table_size_picker();
  r_.pending_caret_placement.reset();
  r_.caret_affinity.reset();
  r_.snap_caret_pending = false;
  r_.hidden_selection_check = false;
  // A new formula's editor still opens in the window the edit installs: its place is a document
  // offset, looked at again when it opens.
  if (!r_.open_object_at) {
    r_.open_object_after_layout.reset();
    r_.open_object_selected = false;
  }
  close_completion();
  r_.completion_index = 0;
  r_.invalidate_layout_cache();
}

EditStatus KovaMark::install_host_window(session_window::SessionWindow window, uint64_t epoch, bool session_ready,
                                         std::optional<host::Selection> selection) {
  (void)session_ready;
  auto& p = r_.projection;
  // A detached view takes the window that follows its reset.
  if (busy_for_install()) return EditWindowError::busy();
  const auto& src = window.source;
  if (p.window_model && (src.document_id != p.window_model->identity.document_id || src.revision < p.base_revision ||
                         window.identity.index_generation < p.window_model->identity.index_generation ||
                         epoch < r_.epoch))
    return EditWindowError::stale();
  const std::string label = window.identity.syntax_version;
  const uint64_t generation = window.identity.index_generation;
  // The window parsed ahead is taken as it is when it is the one given now; the pieces of it
  // laid out so far serve its first layout.
  host::EditResult<std::shared_ptr<const host::WindowModel>> model = EditWindowError::range();
  if (ahead_work_ && view_same_window(*ahead_work_->source, window)) {
    model = ahead_work_->model;
    for (auto& tree : ahead_work_->laid_out) lend_layout(std::move(tree));
  } else if (ahead_ && ahead_->model && ahead_->source && view_same_window(*ahead_->source, window)) {
    model = ahead_->model;
  } else {
    model = template_projection::parse_fragment(std::move(window.source), label, generation, {},
                                                window.metadata.value_or(session_window::WindowMetadata{}));
  }
  // Work ahead still under way was for this window or is stale now.
  ahead_window_.reset();
  ahead_work_.reset();
  if (!model) return model.error();
  const uint64_t from = (*model)->identity.window_start, revision = (*model)->identity.revision;
  // What was laid out ahead serves only the window it was laid out for.
  if (ahead_ && (ahead_->window_start != from || ahead_->revision != revision)) ahead_.reset();
  // The tree shown so far lends its paragraphs to the first layout of this window, and to the
  // view that mounts the window it showed.
  lend_layout(r_.render_tree);
  offer_shown_tree();
  // The sequence goes on across windows: the session answers a repeated operation id with its
  // first result.
  const uint64_t sequence = p.edit_sequence;
  const bool read_only = p.read_only;
  p = host::LocalProjection{};
  p.edit_sequence = sequence;
  p.read_only = read_only;
  p.window_model = std::move(*model);
  p.base_revision = revision;
  const host::Selection sel = selection.value_or(host::Selection{from, from});
  p.anchor = sel.anchor;
  p.head = sel.head;
  r_.epoch = epoch;
  r_.host_busy = false;
  r_.goal_x.reset();
  r_.render_tree.reset();
  reset_transient_state();
  r_.hidden_selection_check = selection && sel.anchor != sel.head;
  if (!std::exchange(lay_out_when_placed_, false) || parentWidget()) ensure_layout();
  replay_queued_input();
  update();
  return {};
}

void KovaMark::set_selection_from_host(uint64_t anchor, uint64_t head) {
  auto& p = r_.projection;
  if (p.anchor != anchor || p.head != head) r_.caret_affinity.reset();
  drop_quick_insert();
  r_.snap_caret_pending = false;
  r_.hidden_selection_check = anchor != head;
  p.anchor = anchor;
  p.head = head;
  // No event here; an empty caret still moves to a place it can stand, and stays in sight.
  if (r_.layout_cache_matches_model()) {
    snap_caret();
    update_caret_geometry();
  } else {
    // The next layout places it, before any key edits there.
    r_.snap_caret_pending = anchor == head;
  }
  update();
}

void KovaMark::set_read_only(bool flag) {
  auto& p = r_.projection;
  if (p.read_only == flag) return;
  p.read_only = flag;
  p.recompute_status();
  if (flag) {
    drop_quick_insert();
    close_completion();
    r_.close_table_size_picker();
  }
  update();
}

host::EditResult<bool> KovaMark::apply_structure_update(session_window::WindowMetadata metadata) {
  auto& p = r_.projection;
  if (p.status == ProjectionStatus::Detached || p.status == ProjectionStatus::Suspended)
    return EditWindowError::read_only();
  if (busy_for_install()) return EditWindowError::busy();
  if (!p.window_model) return EditWindowError::detached();
  const host::WindowModel& old = *p.window_model;
  if (old.metadata == metadata) return false;
  host::WindowIdentity id = old.identity;
  ++id.index_generation;
  p.window_model = host::make_model(std::move(id), *old.text, old.templates, std::move(metadata));
  host::prune_stale_caches(p);
  p.status = ProjectionStatus::Installed;
  drop_quick_insert();
  r_.invalidate_layout_cache();
  update();
  return true;
}

EditStatus KovaMark::suspend_layout() {
  auto& p = r_.projection;
  drop_quick_insert();
  if (p.status == ProjectionStatus::Detached) return EditWindowError::detached();
  if (busy_for_install()) return EditWindowError::busy();
  p.status = ProjectionStatus::Suspended;
  ++r_.edit_counter;
  r_.render_tree.reset();
  r_.invalidate_layout_cache();
  r_.resource_bytes = 0;
  r_.pending_caret_placement.reset();
  r_.bounds.reset();
  r_.visible_bounds.reset();
  p.pointer_active = false;
  close_completion();
  update();
  return {};
}

EditStatus KovaMark::resume_layout() {
  auto& p = r_.projection;
  if (p.status != ProjectionStatus::Suspended) return EditWindowError::stale();
  p.status = ProjectionStatus::Installed;
  update();
  return {};
}

EditStatus KovaMark::set_source_mode(uint8_t semantic) { return semantic ? resume_layout() : suspend_layout(); }

EditStatus KovaMark::set_semantic(bool flag) {
  if (r_.projection.marked || r_.composition || r_.projection.object_draft_open) return EditWindowError::busy();
  r_.semantic = flag;
  r_.caret_affinity.reset();
  r_.snap_caret_pending = false;
  drop_quick_insert();
  code_panel_.reset();
  image_form_.reset();
  image_hover_ = ImageHover{};
  r_.invalidate_layout_cache();
  update();
  return {};
}

EditStatus KovaMark::resend_edit_group() {
  auto& p = r_.projection;
  if (p.edit_history.empty()) return EditWindowError::stale();
  p.awaiting_host.reset();
  p.status = ProjectionStatus::Installed;
  p.group_sealed = false;
  finish_edit_group();
  update();
  return {};
}

void KovaMark::set_host_ahead(bool ahead) {
  r_.projection.host_ahead = ahead;
  r_.projection.recompute_status();
  if (!ahead) schedule_key_replay();
  update_changed();
}

void KovaMark::set_pending_caret_placement(float x, float fraction, std::optional<uint64_t> anchor) {
  request_caret_placement(x, fraction, anchor);
  r_.invalidate_layout_cache();
}

bool KovaMark::place_caret_in_empty_document() {
  const auto& p = r_.projection;
  if (p.status != ProjectionStatus::Editable || p.marked || p.pointer_active || p.object_draft_open ||
      !p.window_model || p.window_model->identity.window_start != 0 || p.window_model->length() != 0)
    return false;
  setFocus(Qt::MouseFocusReason);
  set_selection(0, 0, true);
  r_.goal_x.reset();
  return true;
}

}  // namespace kova::editor_view
