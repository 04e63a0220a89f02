/*
 * Carries edits, selection, find marks and queued input between the view's record r_ and the host.
 * An edit lands in the projection's edit history, finish_edit_group seals the front group and
 * sends it, and confirm_edit_group accepts the host's answer and seals the next. While the host
 * holds the view, keys, presses and text collect in r_.queued in the order they came, and
 * replay_queue later runs them against the window then present. Offsets in the projection are
 * document offsets, while the parsed tree and the text use window-local ones, so many methods
 * subtract or add window_start. Code that changes the text must drop or rekey the layout cache
 * before the next paint.
 */
#include "editor_view/kova_mark.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "common/utf8_char.h"
#include "document_render/paint.h"
#include "document_render/render.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "document_session/inline_templates.h"
#include "editing/link_edit.h"
#include "editing/quick_insert.h"
#include "editor_view/code_selection.h"
#include "editor_view/command_layer.h"
#include "editor_view/emoji_trigger.h"
#include "kova_mark/table_inline.h"
#include "editor_view/view_helpers.h"
#include "framework/input_method.h"
#include "framework/pane_keys.h"
#include "text_layout/navigation.h"

namespace kova::editor_view {

using host::EditStatus;
using host::Replacement;

// The light built-in theme holds until set_theme pins another or follow_app_theme takes over the
// application's.
KovaMark::KovaMark(QWidget* parent) : Surface(parent), id_(host::fresh_view_id()), theme_(Theme::builtin(false)) {
  framework::set_key_context(this, "KovaMark");
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, true);
  setCursor(Qt::IBeamCursor);
  setAcceptDrops(true);
  install_key_actions();
  // The caret shows or hides as the keyboard moves between the window's panes.
  connect(qApp, &QApplication::focusChanged, this, [this] {
    if (isVisible()) update();
  });
}

bool KovaMark::draws_caret() const {
  return primary_ && !object_editor() && caret_rectangle().has_value() && !framework::keyboard_in_other_pane(this);
}

KovaMark::~KovaMark() {
  offer_shown_tree();
  // The editor goes first, so that its panel's focus changes find nothing to confirm.
  if (std::unique_ptr<ObjectEditor> ed = std::move(object_editor_)) {
    // The nested view's key handlers call through nested_parent_, so the link is cut before the
    // panel is deleted.
    if (ed->nested) ed->nested->nested_parent_ = nullptr;
    delete ed->panel.data();
  }
}

void KovaMark::set_theme(bool dark) {
  theme_ = Theme::builtin(dark);
  // Pinning makes follow_app_theme return early from here on, so a theme set by hand outlives
  // changes of the application's theme.
  theme_pinned_ = true;
  update();
}

void KovaMark::follow_app_theme() {
  if (theme_pinned_) return;
  const Theme* app_theme = framework::App::get().try_global<Theme>();
  // The comparison avoids a needless copy. No repaint is requested here, unlike in set_theme.
  if (app_theme && !(*app_theme == theme_)) theme_ = *app_theme;
}

// A held event is dropped, not stored: its key is put back in the queue and produces the event
// again when it runs. Listeners and the sink therefore see a move or a history step once the edits
// before it are confirmed.
void KovaMark::send(host::KovaMarkEvent event) {
  if (hold_step_for_commit(event)) return;
  // Text typed before the host has the window this move enters goes where the move puts the
  // caret, not where the caret stood when the key came.
  if (moves_across_window(event)) r_.queue_after_move = true;
  // Listeners borrow the event, and the sink comes last because the event is moved into it.
  for (const auto& listener : listeners_) listener(event);
  if (sink_) sink_(*this, std::move(event));
}

void KovaMark::emit_status(const EditWindowError& error) {
  if (error.kind == EditWindowError::Kind::Context)
    send(host::ev::StatusText{error.detail});
  else
    send(host::ev::StatusError{host::display_text(error)});
}


// Takes document offsets in either order and gives the window-local range, lower end first. With a
// window starting at 100, anchor 112 and head 105 give {5, 12}. The result is empty without a
// window or when the conversion refuses the range.
std::optional<std::pair<uint64_t, uint64_t>> KovaMark::local_range(uint64_t anchor, uint64_t head) const {
  const auto& p = r_.projection;
  if (!p.window_model) return std::nullopt;
  auto range = inline_commands::window_local_range(*p.window_model->text, p.window_model->identity.window_start,
                                                   std::min(anchor, head), std::max(anchor, head));
  if (!range) return std::nullopt;
  return *range;
}

std::optional<std::pair<uint64_t, uint64_t>> KovaMark::local_selection() const {
  return local_range(r_.projection.anchor, r_.projection.head);
}

std::optional<std::pair<uint64_t, uint64_t>> KovaMark::composition_local_range() const {
  // A composition that began at a bare caret has no saved range to report.
  if (!r_.composition || r_.composition->saved_anchor == r_.composition->saved_head) return std::nullopt;
  return local_range(r_.composition->saved_anchor, r_.composition->saved_head);
}

// ---- Edit groups ----

void KovaMark::finish_edit_group() {
  auto& p = r_.projection;
  // One group at a time is with the host. Later groups stay in the history until the confirmation
  // of the one in front calls this method again.
  if (p.group_sealed || p.awaiting_host || p.edit_history.empty()) return;
  host::EditGroup& g = p.edit_history.front();
  // The base is stamped at sealing, not when the group was begun, because confirmations in between
  // may have moved the projection's revision.
  g.base_revision = p.base_revision;
  p.group_sealed = true;
  // The host gets a copy. The group itself stays in the history until it is confirmed, and that is
  // what the tests for an empty history rely on.
  host::EditGroup copy = g;
  if (p.handover_label && copy.host_label == *p.handover_label)
    send(host::ev::HandoverGroupReady{std::move(copy)});
  else if (copy.group_label == host::kAutomaticTocGroup)
    send(host::ev::TocGroupReady{std::move(copy)});
  else
    send(host::ev::EditGroupReady{std::move(copy)});
}

// Accepts the host's answer for the sealed group, then sends the next one. With three groups in
// the history it takes three confirmations before a waiting key may run, since the replay asks for
// an empty history.
EditStatus KovaMark::confirm_edit_group(const std::string& host_label, uint64_t revision) {
  const host::WindowIdentity before = identity();
  // Tested before the confirmation, because the panel is tied to the window identity that the
  // confirmation changes. Tested afterwards, an open panel would look outdated.
  const bool panel_current =
      r_.quick_insert && r_.projection.window_model &&
      quick_insert::matches(*r_.quick_insert, *r_.projection.window_model, r_.projection.anchor, r_.projection.head);
  if (auto st = host::confirm_group(r_.projection, host_label, revision); !st) return st;
  // A layout built before the confirmation stays valid: only the revision moved. So does an
  // open quick-insert panel.
  rekey_layout_cache(before);
  if (panel_current && r_.projection.window_model) r_.quick_insert->window = r_.projection.window_model->identity;
  finish_edit_group();
  update_changed();
  if (r_.key_waits_for_commit && r_.projection.edit_history.empty()) schedule_key_replay();
  return {};
}

// Applies a finished plan as a group of its own and seals it at once. On refusal the cell
// selection and the layout stay as they were, and the caller reports the error.
EditStatus KovaMark::commit_object_draft(host::EditPlan plan, const std::string& label) {
  auto& p = r_.projection;
  if (!p.window_model) return EditWindowError::detached();
  r_.caret_affinity.reset();
  // Kept to tell later whether the text changed. A plan that moves the selection alone leaves the
  // version as it is, and then the host is told through SelectionChanged instead.
  const uint64_t version = p.window_model->identity.local_version;
  const host::Selection before{p.anchor, p.head};
  // Worked out before the edits are moved into the host call below.
  const bool inserts_details = std::any_of(plan.edits.begin(), plan.edits.end(), [](const Replacement& r) {
    return r.text.find("<details") != std::string::npos;
  });
  // The size is judged on the result, not on the inserted text: a small insertion into an almost
  // full window can also take the plan_local_edit path.
  const auto length = length_after_edits(p.window_model->length(), plan.edits);
  EditStatus st;
  if (view::exceeds_group_bytes(length))
    st = host::plan_local_edit(p, std::move(plan.edits), plan.anchor, plan.head, label, std::move(plan.restore_marks));
  else
    st = host::apply_local_edit(p, std::move(plan.edits), plan.anchor, plan.head, label,
                                std::move(plan.restore_marks));
  if (!st) return st;
  r_.cell_selection.reset();
  r_.close_table_size_picker();
  // Runs after the edit so that it looks at the caret and the parsed tree the edit left.
  open_details_at_caret(inserts_details);
  r_.invalidate_layout_cache();
  finish_edit_group();
  if (p.window_model->identity.local_version == version && host::Selection{p.anchor, p.head} != before)
    send(host::ev::SelectionChanged{identity(), p.anchor, p.head, 1});
  update();
  return {};
}

// Marks as open the details blocks whose body holds the caret, both ends included. After an
// insertion the whole construct counts, so a caret on the summary opens it too. The states are
// keyed by document offset: a block at 40 in a window starting at 1000 is stored under 1040.
void KovaMark::open_details_at_caret(bool inserted) {
  auto& p = r_.projection;
  if (!p.window_model || !p.window_model->parsed) return;
  const uint64_t ws = p.window_model->identity.window_start;
  // The offsets are unsigned, so a caret before the window would wrap to a huge local offset.
  if (p.head < ws) return;
  const uint64_t c = p.head - ws;
  // A caret in a folded body would be snapped back out of it by the next layout.
  for (const auto& d : p.window_model->parsed->details)
    if ((d.body_start <= c && c <= d.body_end) || (inserted && d.start <= c && c <= d.end))
      p.block_open_states[ws + d.start] = 1;
}

// Success can also mean that nothing has been applied yet: when a key's edit finds earlier edits
// unconfirmed, the key goes back into the queue and builds its plan anew later. An edit that does
// not come from a running key gets the busy error in that case.
EditStatus KovaMark::commit_popover_edit(host::EditPlan plan) {
  const auto& p = r_.projection;
  // Detached is kept out of the busy test so that the caller gets the detached error below and not
  // an invitation to try again.
  const bool detached = p.status == host::ProjectionStatus::Detached;
  if (!detached && (p.marked || p.pointer_active || p.status == host::ProjectionStatus::WaitingForHost ||
                    !p.edit_history.empty() || p.object_draft_open)) {
    // A key that finds the edits before it still unconfirmed runs again once they are.
    if (!p.marked && !p.pointer_active && !p.object_draft_open && hold_key_for_commit()) return {};
    return EditWindowError::busy();
  }
  if (!p.window_model) return EditWindowError::detached();
  // The counter makes the label differ from that of the previous edit.
  ++r_.edit_counter;
  return commit_object_draft(std::move(plan), group_label(p.window_model->identity, "popover", r_.edit_counter));
}

host::EditResult<host::SelectionLink> KovaMark::link_at_selection() {
  const auto& p = r_.projection;
  if (!p.window_model || !p.window_model->parsed) return EditWindowError::context("window");
  // The link popover edits the rendered surface only.
  if (editor_mode() != 1) return EditWindowError::context(kLinkEditorInSource);
  auto found = link_edit::link_at_selection(*p.window_model->parsed, p.anchor, p.head);
  if (!found) return found.error();
  host::SelectionLink out;
  out.label = found->text;
  // A selection that covers text but yielded no label gets a plain one, taken from the parsed
  // window. For a window at 500 and a selection from 530 back to 520, the range asked for is 20 to
  // 30.
  if (!found->is_link && found->text.empty() && p.anchor != p.head) {
    const uint64_t ws = p.window_model->identity.window_start;
    const uint64_t lo = std::min(p.anchor, p.head), hi = std::max(p.anchor, p.head);
    if (lo >= ws) out.label = link_edit::plain_label(*p.window_model->parsed, lo - ws, hi - ws);
  }
  out.address = found->is_link ? link_display::display_destination(*found) : std::string();
  out.request = std::move(*found);
  return out;
}

EditStatus KovaMark::apply_link_edit(const link_edit::LinkSelection& request, const std::optional<host::LinkEdit>& edit) {
  const auto& p = r_.projection;
  if (!p.window_model || !p.window_model->parsed) return EditWindowError::context("window");
  // Without an edit the planner gets no address at all, which is distinct from an edit whose
  // address is empty.
  std::optional<std::string_view> address;
  if (edit) address = edit->address;
  auto plan = link_edit::apply_link(request, *p.window_model->parsed, edit ? std::string_view(edit->text) : std::string_view(),
                                    address);
  if (!plan) return plan.error();
  return commit_popover_edit(std::move(*plan));
}

// Applies the edits only when nothing else is under way, and refuses otherwise without queueing
// anything. The history must be empty, so the group sealed at the end holds these edits and no
// earlier typing.
EditStatus KovaMark::apply_toc_update(std::vector<Replacement> edits) {
  auto& p = r_.projection;
  const bool status_ok = p.status == host::ProjectionStatus::Editable || p.status == host::ProjectionStatus::Suspended;
  if (!p.edit_history.empty() || p.awaiting_host || p.host_ahead || p.read_only || p.marked || p.pointer_active ||
      p.object_draft_open || !status_ok || !p.window_model)
    return EditWindowError::busy();
  if (auto st = host::apply_toc_edits(p, std::move(edits)); !st) return st;
  r_.invalidate_layout_cache();
  finish_edit_group();
  update();
  return {};
}

// ---- Host calls ----

void KovaMark::set_host_busy(bool busy) {
  // The block controls are drawn only while the host is not busy: a change shows at once.
  if (r_.host_busy != busy) update_changed();
  r_.host_busy = busy;
  // Runs on each call that clears the flag, even if it was already clear. With nothing queued the
  // scheduling returns at once.
  if (!busy) schedule_key_replay();
}

void KovaMark::set_primary(bool primary) {
  if (primary_ == primary) return;
  primary_ = primary;
  // Its context menu was opened for the view as it was.
  close_context_menu();
  update();
}

void KovaMark::set_find_highlights(std::shared_ptr<const host::FindHighlights> marks) {
  // Compares the pointers, not the ranges: new highlights have to arrive as a new object to be
  // shown.
  if (marks == find_highlights_) return;
  find_highlights_ = std::move(marks);
  update();
}

// A match in syntax the view hides (a link's address) is marked on the text of the construct it
// belongs to, so that every match the find bar counts is seen.
std::pair<uint64_t, uint64_t> KovaMark::shown_find_range(uint64_t s, uint64_t e) const {
  const auto& model = r_.projection.window_model;
  // semantic_editing() comes first because it also establishes that there is a model, which the
  // later terms read. The render tree's offsets mean something for this text only while the layout
  // cache matches the model.
  if (!semantic_editing() || !r_.layout_cache_matches_model() || !r_.render_tree || !model->parsed ||
      r_.render_tree->shows_range(s, e))
    return {s, e};
  for (const InlineMark& m : model->parsed->marks) {
    // The match has to lie wholly inside one delimiter. In "[ab](url)" the closing part runs from
    // 3 to 9, so a match on "url" at 5 to 8 is shown on the content, 1 to 3. A match that reaches
    // from the text into the syntax is returned unchanged.
    const bool in_syntax = (m.open_start <= s && e <= m.open_end) || (m.close_start <= s && e <= m.close_end);
    if (in_syntax && m.content_start < m.content_end && r_.render_tree->shows_range(m.content_start, m.content_end))
      return {m.content_start, m.content_end};
  }
  return {s, e};
}

// Cuts the document-wide matches down to this window. For a window from 100 to 200 and matches
// 10–20, 150–160 and 195–210, the ranges before shown_find_range are 50–60 and 95–100.
paint::FindMarks KovaMark::window_find_marks() const {
  paint::FindMarks out;
  const auto& model = r_.projection.window_model;
  if (!find_highlights_ || !model) return out;
  const uint64_t ws = model->identity.window_start, we = ws + model->length();
  const auto& marks = *find_highlights_;
  for (size_t i = 0; i < marks.ranges.size(); ++i) {
    const auto [s, e] = marks.ranges[i];
    if (e <= ws || s >= we || e <= s) continue;
    // The index is translated before the push, because skipped matches shift it: the second match
    // of the document may be the first one here.
    if (marks.current == i) out.current = out.ranges.size();
    out.ranges.push_back(shown_find_range(std::max(s, ws) - ws, std::min(e, we) - ws));
  }
  return out;
}

// Returns true when the key is taken care of, which includes a full queue: the key is then dropped
// with a status message and must not run out of order.
bool KovaMark::hold_key(const char* action) {
  // A queue that is not empty holds new keys even after the host has let go, otherwise they would
  // overtake the input waiting there.
  if (!r_.projection.window_model || (!host_holds() && r_.queued.empty())) return false;
  // Keys typed while the host moves the window go on from where it leaves the caret.
  const std::string name(action);
  if (r_.queued_bytes + name.size() > kQueuedInputLimit) {
    emit_status(EditWindowError::context(kQueuedInputMessage));
    return true;
  }
  r_.queued_bytes += name.size();
  r_.queued.push_back({{}, {}, name, false});
  // When the host is not holding, no call from it will start the replay, so it is scheduled here.
  if (!host_holds()) schedule_key_replay();
  return true;
}

bool KovaMark::moves_across_window(const host::KovaMarkEvent& event) {
  using namespace host::ev;
  return std::holds_alternative<CaretBeyondWindow>(event) || std::holds_alternative<ContinueAcrossWindow>(event) ||
         std::holds_alternative<DocumentEdgeReached>(event) || std::holds_alternative<DocumentEdgeRequested>(event) ||
         std::holds_alternative<PageBeyondWindow>(event);
}

bool KovaMark::hold_step_for_commit(const host::KovaMarkEvent& event) {
  // The host moves the window or steps the history only once it holds every edit made in it,
  // and drops the step before that: the key waits for the edits' confirmation, and what is
  // typed after it waits too.
  const bool history = std::holds_alternative<host::ev::UndoRequested>(event) ||
                       std::holds_alternative<host::ev::RedoRequested>(event);
  // The type test has to come first: hold_key_for_commit queues the key and seals a group as it
  // answers.
  return (moves_across_window(event) || history) && hold_key_for_commit();
}

bool KovaMark::hold_key_for_commit() {
  auto& p = r_.projection;
  // Outside a key handler, for example on a mouse press, there is no action name to run again, so
  // the event goes out directly.
  if (!running_key_ || p.edit_history.empty() || p.awaiting_host) return false;
  const std::string name(running_key_);
  r_.queued_bytes += name.size();
  r_.queued.push_back({{}, {}, name, false});
  r_.key_waits_for_commit = true;
  // Sealing hands the front group to the host. Without it the edits could stay open and the
  // confirmation the key waits for would not come.
  finish_edit_group();
  return true;
}

// Returns false without a message when there is nothing to wait for or the queue is full, so the
// caller still has the text to deal with.
bool KovaMark::hold_text_for_commit(const std::string& text) {
  auto& p = r_.projection;
  if (p.edit_history.empty() || p.awaiting_host || r_.queued_bytes + text.size() > kQueuedInputLimit) return false;
  r_.queued_bytes += text.size();
  r_.queued.push_back({text, host::Selection{p.anchor, p.head}, {}, true});
  r_.key_waits_for_commit = true;
  finish_edit_group();
  return true;
}

void KovaMark::queue_press_at(float x, float y, bool extend) {
  const auto& p = r_.projection;
  // The point is resolved now, against the layout the user clicked on, and kept as a document
  // offset that survives a change of window. Local offset 15 in a window starting at 200 is stored
  // as 215.
  const auto at = point_to_offset(x, y);
  if (!at || !p.window_model) return;
  const uint64_t offset = p.window_model->identity.window_start + *at;
  if (r_.queued_bytes + kQueuedPress.size() > kQueuedInputLimit) {
    emit_status(EditWindowError::context(kQueuedInputMessage));
    return;
  }
  r_.queued_bytes += kQueuedPress.size();
  // A press travels as an action with a reserved name, so it keeps its place among the keys and
  // waits, like them, for the deferred replay.
  r_.queued.push_back({{}, host::Selection{extend ? p.anchor : offset, offset}, std::string(kQueuedPress), false});
  if (!host_holds()) schedule_key_replay();
}

void KovaMark::schedule_key_replay() {
  // One timer serves all callers: entries queued while it is pending are picked up when it fires.
  if (r_.queued.empty() || key_replay_.active()) return;
  // A key waiting for the host to confirm the edits before it runs once they are confirmed.
  if (r_.key_waits_for_commit && !r_.projection.edit_history.empty()) return;
  // Not inside the host's call that made the view editable: a key may start the next session
  // action, which must not begin while the host is still mounting this window.
  key_replay_ = framework::after(framework::Millis(0), this, [this] {
    // A caret placed by the host may still wait for the layout, and the replayed keys have to
    // start from its final place.
    ensure_layout();
    replay_queue(true);
  });
}

// Replays the text at the head of the queue and stops at the first key or press. Those are left to
// the deferred replay.
void KovaMark::replay_queued_input() { replay_queue(false); }

// Runs the queued entries in order until the queue is empty or something makes the rest wait. With
// `keys` false it handles text alone. Whatever remains is put back in front of input queued
// meanwhile.
void KovaMark::replay_queue(bool keys) {
  if (host_holds() || !r_.projection.window_model) return;
  if (r_.key_waits_for_commit && !r_.projection.edit_history.empty()) return;
  r_.key_waits_for_commit = false;
  r_.queueing = false;
  r_.queue_at_caret = false;
  if (keys) r_.queue_after_move = false;
  // The queue is emptied before anything runs. hold_key treats a filled queue as a reason to wait,
  // so a replayed key would otherwise queue itself again.
  auto queued = std::move(r_.queued);
  r_.queued.clear();
  r_.queued_bytes = 0;
  // An entry typed at the same selection as the one before it follows that one's text.
  std::optional<host::Selection> previous;
  while (!queued.empty()) {
    if (!queued.front().action.empty()) {
      if (!keys) break;  // the rest waits for the deferred replay
      const std::string action = std::move(queued.front().action);
      const host::Selection pressed = queued.front().selection;
      queued.pop_front();
      previous.reset();
      if (action == kQueuedPress) {
        const auto& id = r_.projection.window_model->identity;
        const uint64_t lo = std::min(pressed.anchor, pressed.head), hi = std::max(pressed.anchor, pressed.head);
        // A press whose range is not within the present window is dropped, while the entries after
        // it still run.
        if (lo >= id.window_start && hi <= id.window_end) set_selection(pressed.anchor, pressed.head, true);
        // The next vertical move takes its column from the pressed spot and not from an earlier
        // run of Up or Down.
        r_.goal_x.reset();
        continue;
      }
      (void)run_key_action(action);
      if (r_.key_waits_for_commit && !r_.queued.empty()) {
        // Queued again to wait for the host: it stays ahead of the rest.
        r_.queued_bytes -= r_.queued.back().action.size();
        queued.push_front(std::move(r_.queued.back()));
        r_.queued.pop_back();
        break;
      }
      // The key may have asked the host to move the window, and the entries after it belong to the
      // window that follows.
      if (host_holds()) break;
      continue;
    }
    // Text typed during a move waits for the deferred replay: the host places the caret the move
    // leaves only after the window is in.
    if (!keys && queued.front().follows_move) break;
    QueuedInput q = std::move(queued.front());
    queued.pop_front();
    if (q.follows_keys) {
      // Text typed behind keys has no useful position of its own, since the keys have just moved
      // the caret.
      previous = q.selection = host::Selection{r_.projection.anchor, r_.projection.head};
    } else if (previous != q.selection) {
      const auto& id = r_.projection.window_model->identity;
      const uint64_t lo = std::min(q.selection.anchor, q.selection.head);
      const uint64_t hi = std::max(q.selection.anchor, q.selection.head);
      if (lo >= id.window_start && hi <= id.window_end) {
        // Set directly, because set_selection would commit a composition and send SelectionChanged
        // for a position that the insertion leaves at once. A selection outside the window is not
        // restored, but the text is still inserted.
        r_.projection.anchor = q.selection.anchor;
        r_.projection.head = q.selection.head;
      }
    }
    // Remembers where the text was typed, not where the edit left the caret. If "a" and "b" both
    // carry caret 50, "a" moves the caret to 51, "b" matches 50 and leaves it there, and the
    // result is "ab". Restoring 50 would give "ba".
    previous = q.selection;
    replace_text_in_range(std::nullopt, std::move(q.text), std::nullopt, false);
    if (host_holds()) {
      // A replayed edit was handed over again: the rest waits for the next window, and what
      // was typed right after this entry now follows the handed-over edit.
      const auto& p = r_.projection;
      // Entries typed at the same spot would no longer match `previous` in a later replay, where
      // it starts empty, and would be inserted before this text. They take over the selection the
      // handed-over edit ends with.
      std::optional<host::Selection> follow;
      if (r_.host_ahead() && !p.edit_history.empty()) follow = p.edit_history.back().selection_after;
      for (auto& rest : queued)
        if (follow && rest.action.empty() && rest.selection == *previous) rest.selection = *follow;
      break;
    }
  }
  // What is left waits, ahead of anything queued meanwhile.
  for (auto it = queued.rbegin(); it != queued.rend(); ++it) {
    // Walking backwards and pushing to the front keeps the order: for x and y, first y and then x
    // goes in, ahead of newer entries. The byte count restarted at zero, so it is built up again
    // here.
    r_.queued_bytes += it->text.size() + it->action.size();
    r_.queued.push_front(std::move(*it));
  }
  if (!host_holds()) schedule_key_replay();
}

void KovaMark::await_host(std::string text) {
  host::rebase_error(r_.projection, text);
  send(host::ev::StatusError{std::move(text)});
  update();
}

void KovaMark::set_selection(uint64_t anchor, uint64_t head, bool flag) {
  r_.fresh_fence.reset();
  r_.close_table_size_picker();
  r_.caret_affinity.reset();
  r_.cell_selection.reset();
  // An open composition is committed first; its text already placed the caret.
  auto committed = finish_composition(true);
  // A composition that cannot be committed keeps the old selection.
  if (!committed) return emit_status(committed.error());
  if (*committed) return;
  r_.pending_caret_placement.reset();
  // Snapping is asked for a bare caret; a range keeps its ends exactly as given.
  r_.snap_caret_pending = anchor == head;
  r_.projection.anchor = anchor;
  r_.projection.head = head;
  ++r_.edit_counter;
  send(host::ev::SelectionChanged{identity(), anchor, head, static_cast<uint8_t>(flag ? 1 : 0)});
  update();
}

EditStatus KovaMark::rebase_window(uint64_t revision, const std::vector<Replacement>& edits) {
  const host::WindowIdentity before = identity();
  if (auto st = host::rebase_projection(r_.projection, revision, edits); !st) return st;
  // The layout is kept and tied to the new identity, whereas rebase_pending_edits drops it.
  rekey_layout_cache(before);
  update_changed();
  return {};
}

EditStatus KovaMark::rebase_pending_edits(uint64_t revision, const std::vector<std::vector<Replacement>>& committed) {
  // Marked text stands in the window outside any group: it would go unseen by the carry.
  if (r_.composition) return EditWindowError::busy();
  if (auto st = host::rebase_pending(r_.projection, revision, committed); !st) return st;
  r_.caret_affinity.reset();
  r_.cell_selection.reset();
  r_.invalidate_layout_cache();
  // Offers the front group to the host after the rebase, unless one is already sealed or the host
  // is awaited.
  finish_edit_group();
  update();
  return {};
}

void KovaMark::select_all_from_host(uint64_t document_end) {
  auto& p = r_.projection;
  if (!p.window_model) return;
  if (r_.semantic && !p.window_model->metadata.source_range) {
    if (auto block = code_blocks::block_at_selection(*p.window_model->parsed, p.window_model->identity.window_start,
                                                     p.anchor, p.head)) {
      set_selection_from_host(block->first, block->second);
      return;
    }
  }
  // The host's document end does not know the edits still unconfirmed here. With an end of 1000
  // and five pending inserted bytes the selection has to reach 1005.
  set_selection_from_host(0, host::map_offset_through_edits(p, document_end));
}


void KovaMark::set_document_folder(std::optional<std::string> folder) {
  if (r_.document_folder == folder) return;
  r_.document_folder = std::move(folder);
  // The cached layout was made with the previous folder.
  r_.invalidate_layout_cache();
  update();
}

EditStatus KovaMark::check_host_window(const host::HostWindow& window) {
  return host::check_projection_current(r_.projection, window);
}

// Without `force` the window is given up only if no unconfirmed edit, marked text, pointer drag or
// open draft would be lost. A detached view passes that test at once. With `force` all of this
// goes, the queued input included.
EditStatus KovaMark::reset_window(bool force) {
  auto& p = r_.projection;
  // Taken before the reset, since the event has to name the window that was given up.
  const host::WindowIdentity before = identity();
  if (!force && p.status != host::ProjectionStatus::Detached &&
      (p.status == host::ProjectionStatus::WaitingForHost || !p.edit_history.empty() || p.marked ||
       p.pointer_active || p.object_draft_open))
    return EditWindowError::busy();
  host::reset_projection(p);
  r_.composition.reset();  // no events: the window it belonged to is gone
  r_.queued.clear();
  r_.queued_bytes = 0;
  r_.queueing = false;
  r_.queue_at_caret = false;
  r_.queue_after_move = false;
  r_.key_waits_for_commit = false;
  r_.render_tree.reset();
  r_.invalidate_layout_cache();
  send(host::ev::WindowReset{before});
  update();
  return {};
}

// Runs a menu item. With a typed trigger the command is planned on a scratch copy without the
// trigger, and the difference to the real text is then applied as one replacement, so a single
// undo step can cover both. The view's text stays untouched if the planning fails.
void KovaMark::run_menu_command(const host::EditorCommand& command) {
  auto& p = r_.projection;
  if (!p.window_model) return;
  if (!r_.completion_trigger) {
    run_edit_command(command);
    close_completion();
    update();
    return;
  }
  // The typed trigger (":smi", "/table") goes together with what the item inserts, as one group.
  const auto [from, to] = *r_.completion_trigger;
  r_.completion_trigger.reset();
  const host::WindowModel& model = *p.window_model;
  const uint64_t ws = model.identity.window_start;
  auto trigger = inline_commands::window_local_range(*model.text, ws, from, to);
  if (!trigger) {
    emit_status(trigger.error());
    close_completion();
    return;
  }
  std::string scratch_text = *model.text;
  scratch_text.erase(trigger->first, trigger->second - trigger->first);
  // Marks inside the trigger go with it; the rest move as across any deletion.
  std::vector<host::InlineTemplate> marks = model.templates;
  inline_templates::retain_outside(marks, from, to, 0, false);
  host::WindowIdentity scratch_id = model.identity;
  // The scratch window is shorter by the trigger, so its end moves while its start and the offsets
  // before the trigger stay comparable.
  scratch_id.window_end -= to - from;
  const auto scratch = host::make_model(scratch_id, scratch_text, std::move(marks), model.metadata);
  auto plan = layer_->apply_command(*scratch, from, from, command, semantic_editing());
  if (!plan) {
    emit_status(plan.error());
    close_completion();
    update();
    return;
  }
  std::string result = scratch_text;
  // Applied from the last edit to the first, so that a change of length does not shift the offsets
  // of edits still to come. This relies on the plan listing them in ascending order.
  for (auto it = plan->edits.rbegin(); it != plan->edits.rend(); ++it)
    result.replace(it->start - ws, it->end - it->start, it->text);
  // One replacement of the middle part between the longest common prefix and suffix, never
  // inside a character or between a CR and its LF.
  const std::string& now = *model.text;
  // Comparing bytes can stop inside a character: "é" and "è" share their first UTF-8 byte, so a
  // prefix of 1 has to fall back to 0. The position has to be a boundary in both texts.
  auto boundary = [](const std::string& t, uint64_t at) {
    return at == 0 || at >= t.size() ||
           (!utf8::is_continuation(static_cast<unsigned char>(t[at])) &&
            !(t[at] == '\n' && t[at - 1] == '\r'));
  };
  uint64_t prefix = 0;
  while (prefix < now.size() && prefix < result.size() && now[prefix] == result[prefix]) ++prefix;
  while (prefix > 0 && !(boundary(now, prefix) && boundary(result, prefix))) --prefix;
  uint64_t suffix = 0;
  // The suffix may use only what the prefix has left, or the two would overlap. From "aa" to "aaa"
  // the prefix is 2 and the suffix 0, which gives an insertion of "a" at 2.
  while (suffix < now.size() - prefix && suffix < result.size() - prefix &&
         now[now.size() - 1 - suffix] == result[result.size() - 1 - suffix])
    ++suffix;
  while (suffix > 0 && !(boundary(now, now.size() - suffix) && boundary(result, result.size() - suffix))) --suffix;
  // For "ab:smi" with the trigger at 2 to 6 and a four-byte emoji as the result, the prefix is 2
  // and the suffix 0: bytes 2 to 6 are replaced by the emoji.
  host::Replacement middle{result.substr(prefix, result.size() - prefix - suffix), ws + prefix,
                           ws + now.size() - suffix};
  ++r_.edit_counter;
  auto st = host::apply_local_edit(p, {std::move(middle)}, plan->anchor, plan->head,
                                   group_label(model.identity, "menu", r_.edit_counter), std::nullopt);
  if (st) {
    r_.invalidate_layout_cache();
    finish_edit_group();
  } else {
    emit_status(st.error());
  }
  close_completion();
  update();
}

// A true result also means that a window model is present, which callers use before they read it.
bool KovaMark::semantic_editing() const {
  const auto& m = r_.projection.window_model;
  return r_.semantic && m && !m->metadata.source_range;
}

// Collects the templates whose content holds the local offset `start`, both edges included, and
// converts them to window-local offsets.
host::MarkSnapshot KovaMark::capture_marks(const host::WindowModel& model, uint64_t start) {
  host::MarkSnapshot snapshot{start, {}};
  const uint64_t ws = model.identity.window_start;
  for (const auto& t : model.templates) {
    if (t.open_end_byte < ws || t.close_start_byte < ws) continue;
    if (t.open_end_byte - ws <= start && start <= t.close_start_byte - ws) {
      host::InlineTemplate local = t;
      // An outer edge may lie before the window and is then set to 0. With a window at 100, a
      // template of 98, 100, 110 and 112 becomes 0, 0, 10 and 12.
      for (uint64_t* x : {&local.from_byte, &local.open_end_byte, &local.close_start_byte, &local.to_byte})
        *x = *x >= ws ? *x - ws : 0;
      snapshot.marks.push_back(local);
    }
  }
  return snapshot;
}

// ---- Emoji completion ----

void KovaMark::close_completion() {
  r_.completion_open = false;
  r_.completion_emoji = false;
  r_.completion_trigger.reset();
}

void KovaMark::update_emoji_trigger() {
  const auto& p = r_.projection;
  // Returns without closing the menu: marked text or a missing parse says nothing about whether
  // the trigger still stands.
  if (p.marked || !p.window_model || !p.window_model->parsed) return;
  const auto& model = *p.window_model;
  const uint64_t ws = model.identity.window_start;
  const uint64_t caret = std::clamp<uint64_t>(p.head, ws, ws + model.length()) - ws;
  for (const auto& n : model.parsed->nodes) {
    // The end is exclusive, so a caret just behind a code block can open the menu again.
    if (n.kind == "code" && n.start <= caret && caret < n.end) return close_completion();
  }
  auto found = emoji::shortcode_start_before(*model.parsed, caret);
  if (!found) return close_completion();
  r_.completion_trigger = std::pair{ws + found->colon, ws + found->caret};
  r_.completion_open = r_.completion_emoji = true;
  // The query has changed, so the choice goes back to the first row.
  r_.completion_index = 0;
  // The flag keeps further typing from asking again while the answer is on its way.
  if (!r_.emoji_index && !r_.emoji_index_requested) {
    r_.emoji_index_requested = true;
    send(host::ev::EmojiIndexWanted{identity()});
  }
}

void KovaMark::receive_emoji_catalogue(std::shared_ptr<const host::EmojiCatalogue> catalogue) {
  if (r_.projection.status == host::ProjectionStatus::Detached) return;
  r_.emoji_index = std::move(catalogue);
  r_.emoji_index_requested = false;
  r_.emoji_index_failed = false;
  // An open menu has no rows until the catalogue is in, so its arrival has to be painted.
  update();
}

// Lists the entries for the typed shortcode in ranking order. The completion index counts into
// this list, so it has to be computed from the same trigger and text when a row is chosen.
std::vector<emoji_index::EmojiEntry> KovaMark::emoji_completions() const {
  const auto& p = r_.projection;
  if (!r_.completion_open || !r_.completion_emoji || !r_.emoji_index || !r_.completion_trigger || !p.window_model)
    return {};
  const auto& model = *p.window_model;
  const uint64_t ws = model.identity.window_start;
  const auto [from, to] = *r_.completion_trigger;
  std::string query;
  // The query leaves out the colon: with a window at 100 and a trigger from 110 to 114 over
  // ":smi", it is the three bytes from local offset 11, "smi". A range that does not fit the
  // window leaves the query empty.
  if (from >= ws && to >= from + 1 && to - ws <= model.length() &&
      inline_commands::window_local_range(*model.text, ws, from, to).ok())
    query = model.text->substr(from + 1 - ws, to - from - 1);
  std::vector<emoji_index::EmojiEntry> out;
  const auto& entries = r_.emoji_index->entries;
  for (size_t i : components::search_filter::rank_matches(entries, query, false, 0, 8)) out.push_back(entries[i]);
  return out;
}

}  // namespace kova::editor_view
