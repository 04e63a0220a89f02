#include "editor_view/kova_mark.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "document_render/paint.h"
#include "document_render/render.h"
#include "framework/dispatch.h"
#include "editor_view/table_inline.h"
#include "framework/input_method.h"
#include "text_layout/navigation.h"

namespace kova::editor_view {

using host::EditStatus;
using host::Replacement;

KovaMark::KovaMark(uint64_t id, QWidget* parent) : Surface(parent), id_(id), theme_(Theme::builtin(false)) {
  framework::set_key_context(this, "KovaMark");
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, true);
  setCursor(Qt::IBeamCursor);
}

KovaMark::~KovaMark() = default;

void KovaMark::set_theme(bool dark) {
  theme_ = Theme::builtin(dark);
  update();
}

void KovaMark::send(host::KovaMarkEvent event) {
  for (const auto& listener : listeners_) listener(event);
  if (sink_) sink_(*this, std::move(event));
}

void KovaMark::emit_status(const EditWindowError& error) {
  if (error.kind == EditWindowError::Kind::Context)
    send(host::ev::StatusText{host::display_text(error)});
  else
    send(host::ev::StatusError{host::display_text(error)});
}

bool KovaMark::has_pending_input() const {
  return r_.composition.has_value() || r_.projection.marked || !r_.projection.edit_history.empty() ||
         r_.projection.awaiting_host.has_value();
}

std::optional<std::pair<uint64_t, uint64_t>> KovaMark::local_selection() const {
  const auto& p = r_.projection;
  if (!p.window_model) return std::nullopt;
  auto range = inline_commands::window_local_range(*p.window_model->text, p.window_model->identity.window_start,
                                                   std::min(p.anchor, p.head),
                                                   std::max(p.anchor, p.head));
  if (!range) return std::nullopt;
  return *range;
}

// ---- Edit groups ----

void KovaMark::finish_edit_group() {
  auto& p = r_.projection;
  if (p.group_sealed || p.awaiting_host || p.edit_history.empty()) return;
  host::EditGroup& e = p.edit_history.front();
  e.base_revision = p.base_revision;
  p.group_sealed = true;
  host::EditGroup copy = e;
  if (p.handover_label && copy.host_label == *p.handover_label)
    send(host::ev::HandoverGroupReady{std::move(copy)});
  else if (copy.group_label == host::kAutomaticTocGroup)
    send(host::ev::TocGroupReady{std::move(copy)});
  else
    send(host::ev::EditGroupReady{std::move(copy)});
}

EditStatus KovaMark::acknowledge_commit(uint64_t revision) {
  const auto& p = r_.projection;
  if (p.edit_history.empty() || !p.group_sealed) return EditWindowError::stale();
  const std::string label = p.edit_history.front().host_label;  // the group goes before the label is kept
  return confirm_edit_group(label, revision);
}

EditStatus KovaMark::confirm_edit_group(const std::string& host_label, uint64_t revision) {
  auto& p = r_.projection;
  // The layout stays valid when the only change is the revision the host confirmed.
  const host::WindowIdentity before = identity();
  if (r_.projection.last_confirmed_label != host_label) {
    if (p.edit_history.empty()) return EditWindowError::stale();
    const bool handover = p.handover_label == host_label;
    if (p.edit_history.front().host_label != host_label || revision < p.base_revision ||
        (revision == p.base_revision && !handover))
      return EditWindowError::stale();
    p.edit_history.pop_front();
    if (handover) p.handover_label.reset();
    r_.projection.last_confirmed_label = host_label;
    p.base_revision = revision;
    p.group_sealed = false;
    if (p.edit_history.empty() && p.window_model && p.window_model->identity.revision != revision) {
      auto model = std::make_shared<host::WindowModel>(*p.window_model);
      model->identity.revision = revision;
      p.window_model = std::move(model);
    }
  }
  rekey_layout_cache(before);
  finish_edit_group();
  update();
  return {};
}

EditStatus KovaMark::apply_session_edit(const std::string& host_label) {
  auto& p = r_.projection;
  auto it = std::find_if(p.edit_history.begin(), p.edit_history.end(),
                         [&](const host::EditGroup& e) { return e.host_label == host_label; });
  if (it == p.edit_history.end()) return EditWindowError::stale();
  p.edit_history.erase(it);
  p.group_sealed = false;
  p.host_ahead = false;
  p.handover_label.reset();
  p.recompute_status();
  return {};
}

// ---- Host calls ----

EditStatus KovaMark::install_host_window(session_window::SessionWindow window, uint64_t epoch,
                                         bool session_ready, std::optional<host::Selection> selection) {
  (void)session_ready;
  auto& p = r_.projection;
  if (p.status == host::ProjectionStatus::Detached) return EditWindowError::detached();
  if (has_pending_input()) return EditWindowError::busy();
  if (p.window_model && (window.source.document_id != p.window_model->identity.document_id ||
                  window.source.revision < p.base_revision || epoch < r_.epoch))
    return EditWindowError::stale();
  const auto& src = window.source;
  host::WindowIdentity id{src.document_id, window.identity.syntax_version, src.revision,
                          window.identity.index_generation, 0, src.from, src.to};
  auto metadata = window.metadata.value_or(session_window::WindowMetadata{});
  const uint64_t sequence = p.edit_sequence;
  const bool read_only = p.read_only;
  p = host::LocalProjection{};
  p.edit_sequence = sequence;
  p.read_only = read_only;
  p.window_model = host::make_model(std::move(id), std::move(window.source.text), std::move(window.source.inline_templates),
                             std::move(metadata));
  p.base_revision = src.revision;
  const host::Selection sel = selection.value_or(host::Selection{src.from, src.from});
  p.anchor = sel.anchor;
  p.head = sel.head;
  r_.epoch = epoch;
  r_.host_busy = false;
  r_.goal_x.reset();
  r_.render_tree.reset();
  r_.invalidate_layout_cache();
  ensure_layout();
  replay_queued_input();
  update();
  return {};
}

void KovaMark::set_host_busy(bool busy) { r_.host_busy = busy; }

void KovaMark::replay_queued_input() {
  if (!editable() || !r_.projection.window_model) return;
  r_.queueing = false;
  auto queued = std::move(r_.queued);
  r_.queued.clear();
  r_.queued_bytes = 0;
  // An entry typed at the same selection as the one before it follows that one's text.
  std::optional<host::Selection> previous;
  while (!queued.empty()) {
    QueuedInput q = std::move(queued.front());
    queued.pop_front();
    if (previous != q.selection) {
      const auto& id = r_.projection.window_model->identity;
      const uint64_t lo = std::min(q.selection.anchor, q.selection.head);
      const uint64_t hi = std::max(q.selection.anchor, q.selection.head);
      if (lo >= id.window_start && hi <= id.window_end) {
        r_.projection.anchor = q.selection.anchor;
        r_.projection.head = q.selection.head;
      }
    }
    previous = q.selection;
    replace_text_in_range(std::nullopt, std::move(q.text), std::nullopt, false);
    if (!editable()) {
      // A replayed edit was handed over again: the rest waits for the next window, and what
      // was typed right after this entry now follows the handed-over edit.
      const auto& p = r_.projection;
      std::optional<host::Selection> follow;
      if (r_.host_ahead() && !p.edit_history.empty()) follow = p.edit_history.back().selection_after;
      for (auto& rest : queued) {
        if (follow && rest.selection == *previous) rest.selection = *follow;
        r_.queued_bytes += rest.text.size();
        r_.queued.push_back(std::move(rest));
      }
      break;
    }
  }
}

void KovaMark::select_range(uint64_t anchor, uint64_t head) {
  r_.projection.anchor = anchor;
  r_.projection.head = head;
  update();
}

void KovaMark::show_host_error(std::string text) {
  host::rebase_error(r_.projection, std::move(text));
  update();
}

EditStatus KovaMark::check_host_window(const host::HostWindow& window) {
  return host::check_projection_current(r_.projection, window);
}

void KovaMark::set_read_only(bool flag) {
  r_.projection.read_only = flag;
  r_.projection.recompute_status();
}

EditStatus KovaMark::reset_window(bool force) {
  auto& p = r_.projection;
  if (!force && has_pending_input()) return EditWindowError::busy();
  p.window_model.reset();
  p.edit_history.clear();
  p.group_sealed = false;
  p.awaiting_host.reset();
  p.status = host::ProjectionStatus::Detached;
  r_.composition.reset();
  clear_marks();
  r_.queued.clear();
  r_.queued_bytes = 0;
  r_.queueing = false;
  r_.render_tree.reset();
  r_.invalidate_layout_cache();
  update();
  return {};
}

void KovaMark::run_edit_command(const host::EditorCommand& command) {
  auto& p = r_.projection;
  if (!p.window_model || !editable()) return;
  const bool back = std::holds_alternative<host::cmd::DeleteBackward>(command);
  const bool fwd = std::holds_alternative<host::cmd::DeleteForward>(command);
  if (!back && !fwd) return;  // the command layer arrives with the editing commands
  auto sel = local_selection();
  if (!sel) return;
  const auto& text = *p.window_model->text;
  const uint64_t ws = p.window_model->identity.window_start;
  uint64_t from = sel->first, to = sel->second;
  if (from == to) {
    const uint64_t step = navigation::step_offset(text, from, navigation::CaretUnit::Grapheme, fwd);
    if (step == from) {
      send(host::ev::ContinueAcrossWindow{p.window_model->identity, 0, static_cast<uint8_t>(fwd ? 1 : 0), 2});
      return;
    }
    from = std::min(from, step);
    to = std::max(to, step);
  }
  ++r_.edit_counter;
  if (auto st = commit_edit({{"", ws + from, ws + to}}, ws + from, ws + from,
                            group_label(p.window_model->identity, "typing", r_.edit_counter), true);
      !st)
    emit_status(st.error());
  update();
}

}  // namespace kova::editor_view
