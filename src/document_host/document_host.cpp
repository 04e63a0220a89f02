/*
 * Sits between the editor views of one open document and the session that stores its text, turning
 * view events into commits, window loads, notices and title changes. Events pass one gate, and
 * typed edits are committed by a background job whose result is matched back to its view by id.
 * Jumps, the startup window and handed-over edits are session actions: they raise a busy flag,
 * take a fresh cancel token, run a job, and must pass the token check before they touch shared
 * state. Mounting a window or finishing a commit leads to one refresh step, which compares
 * revisions and updates panes, lint, statistics, contents and outline when the revision moved.
 * Pane work goes through a driver that the options can replace; the one defined here keeps a
 * single pane and loads nothing.
 */
#include "document_host/document_host.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "common/path_form.h"
#include "common/utf8_char.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"
#include "app/policies.h"
#include "app/settings.h"

namespace kova::host {

namespace {

// Compares the stored strings exactly: two absent paths are equal, and an absent path differs from
// a present one.
bool path_changed(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a != b; }

}  // namespace

// Joins prefix, document id and the wall clock in nanoseconds: prefix "save-" and id "7" at 1500
// ns give "save-7-1500". A clock set before the epoch counts as 0, so no second minus sign
// appears.
std::string host_operation_id(std::string_view prefix, const std::string& document_id) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return std::string(prefix) + document_id + "-" + std::to_string(ns < 0 ? 0 : ns);
}

// ---- The one-pane driver ----

void PaneDriver::reset_pane(DocumentHost& host, size_t pane) {
  WindowPane& p = host.session().panes[pane];
  p.scroll_state = ScrollState::idle();
  p.viewport_timer.stop();
  p.stale = false;
  p.needs_measure = true;
}

void PaneDriver::attach_primary_view(DocumentHost& host) {
  WindowPane& p = host.active_pane();
  HostedView& v = host.primary();
  const auto& m = v.projection().window_model;
  // The view measured its window when it was installed.
  const auto& g = v.projection().geometry;
  // A measured height counts only if it was taken for the window now in the view. Geometry left
  // from another window, or none yet, gives way to the provisional height until a measurement
  // arrives.
  const float height = g && m && g->identity == m->identity ? g->height : viewport::kProvisionalHeight;
  p.view = &v;
  // The primary view becomes the pane's sole mounted window; whatever was mounted there before is
  // let go.
  p.mounted.clear();
  p.mounted.push_back(MountedWindow{&v, {}, height});
  schedule_pane_viewport(host, host.session().active_pane, 16);
}

// Asks for a new measurement at once, but schedules a load only when a scroll is under way; an
// idle pane has nothing to catch up with.
void PaneDriver::invalidate_pane(DocumentHost& host, size_t pane) {
  WindowPane& p = host.session().panes[pane];
  p.needs_measure = true;
  if (!p.scroll_state.is_idle()) schedule_pane_viewport(host, pane, 16);
}

void PaneDriver::schedule_pane_viewport(DocumentHost& host, size_t pane, uint64_t delay_ms) {
  (void)host, (void)pane, (void)delay_ms;  // one pane, one window: nothing to load
}

// The reset comes first in the loop because it stops the viewport timer; scheduling before it
// would cancel the load just asked for.
void PaneDriver::refresh_all_panes(DocumentHost& host) {
  host.session().reveal_pending = true;
  for (size_t i = 0; i < host.session().panes.size(); ++i) {
    reset_pane(host, i);
    schedule_pane_viewport(host, i, 150);
  }
}

// Called after a commit with the edits it made. Does nothing until the session is ready, then
// clears the load error and lets the pane follow the caret again.
void PaneDriver::install_pane_window(DocumentHost& host, size_t pane, const std::vector<Replacement>& edits) {
  if (!host.session().session_ready) return;
  WindowPane& p = host.session().panes[pane];
  p.load_error.reset();
  p.follow_caret = true;
  // Slots hold document offsets, so text inserted or removed ahead of a slot shifts it. Mapping
  // both ends through the edits keeps a slot on the same text as before the commit.
  for (auto& slot : p.slots)
    std::tie(slot.start, slot.end) = commands::map_range_through_edits(slot.start, slot.end, edits);
  schedule_pane_viewport(host, pane, policies::shared_viewport_policy().quiet_ms);
}

// ---- Construction, status and titles ----

DocumentHost::DocumentHost(session_calls::SessionContext context, HostedView& primary, DocumentStatus opened,
                           HostOptions options)
    : status_(std::move(opened)), options_(std::move(options)) {
  // A driver passed in the options is borrowed and must outlive the host's use of it; without one
  // the host creates and owns the one-pane driver. Later code uses panes_ and need not know which
  // it is.
  if (options_.panes) {
    panes_ = options_.panes;
  } else {
    own_panes_ = std::make_unique<PaneDriver>();
    panes_ = own_panes_.get();
  }
  session_.context = std::move(context);
  session_.primary_view = &primary;
  session_.session_ready = options_.session_ready;
  session_.workspace_attached = options_.workspace_attached;
  session_.document_length = status_.length;
  LocalProjection& p = primary.projection();
  p.read_only = status_.read_only;
  p.recompute_status();
  // The view keeps this callback and can outlive the host. The QPointer turns null when the host
  // is destroyed, so a late event is dropped instead of reaching a dead object.
  QPointer<DocumentHost> self(this);
  primary.set_event_sink([self](HostedView& view, KovaMarkEvent event) {
    if (self) self->on_view_event(view, std::move(event));
  });
  if (session_.context.service) primary.set_session(session_.context);
  // The pane must be in the list before active_pane() is used, and attach_primary_view in turn
  // needs the active pane, which fixes the order of these three lines.
  session_.panes.push_back(WindowPane::make(&primary, {}, true, now()));
  // A caret at offset 0 means the document shows from its top, so the pane does not follow it; a
  // caret placed further in is followed.
  active_pane().follow_caret = p.head != 0;
  panes_->attach_primary_view(*this);
}

// Flags the running session action as cancelled, so its job can stop early, and then takes the
// sink off the view.
DocumentHost::~DocumentHost() {
  session_.session_cancel->store(true);
  if (session_.primary_view) session_.primary_view->set_event_sink({});
}

// Events are posted to the foreground executor instead of emitted in place, so listeners do not
// run in the middle of a state change here. The event travels by value, but host state a listener
// reads is that of delivery time.
void DocumentHost::emit_event(HostEvent event) {
  QPointer<DocumentHost> self(this);
  framework::foreground_executor().post([self, event = std::move(event)]() mutable {
    if (self) Q_EMIT self->host_event(event);
  });
}

void DocumentHost::sync_document_status() {
  auto fresh = session_calls::read_status(context());
  if (!fresh) {
    // A closed or handed-over document's tab is going away; saying so is only noise.
    if (!session_calls::document_gone(fresh.error())) show_notice(EditWindowError::host(fresh.error().message));
    return;
  }
  // Compared before status_ is overwritten below. A new revision with the same path and dirty flag
  // counts as unchanged here and sends StatusSynced, not PathOrModifiedChanged.
  const bool changed = fresh->dirty != status_.dirty || path_changed(status_.path, fresh->path);
  session_.document_length = fresh->length;
  status_ = std::move(*fresh);
  if (changed)
    emit_event(hev::PathOrModifiedChanged{});
  else
    emit_event(hev::StatusSynced{});
}

// The common follow-up to anything that may have moved the session's revision. It can be called
// more than once for the same change, since the work below runs only when the stored revision
// differs.
void DocumentHost::after_revision_change() {
  auto fresh = session_calls::snapshot(context());
  // When no snapshot can be had, the status read is left to report the trouble and the refresh is
  // skipped.
  if (!fresh) {
    sync_document_status();
    return;
  }
  const uint64_t before = status_.revision;
  sync_document_status();
  // With the status at revision 7 before and after, nothing more happens; going from 7 to 8
  // refreshes the panes and everything derived from the text.
  if (status_.revision == before) return;
  panes_->refresh_all_panes(*this);
  emit_event(hev::RevisionMoved{});
  schedule_lint(false);
  refresh_writing_stats();
  schedule_toc_update(300, false);
  refresh_outline(false);
  // Every committed edit re-runs the search.
  if (!find_.find_query.empty())
    start_find(find_.find_query, find_.case_sensitive, find_.whole_word, std::exchange(find_.select_from, std::nullopt));
}

// Returns true only when the session's path differs from the known one, and takes over the whole
// status in that case. With an unchanged path, status_ stays as it was and no event is sent; a
// failed snapshot shows a notice and returns false.
bool DocumentHost::apply_session_result() {
  auto fresh = session_calls::snapshot(context());
  if (!fresh) {
    show_notice(fresh.error());
    return false;
  }
  if (!path_changed(status_.path, fresh->path)) return false;
  status_ = std::move(*fresh);
  for (size_t i = 0; i < session_.panes.size(); ++i) panes_->schedule_pane_viewport(*this, i, 16);
  emit_event(hev::StatusSynced{});
  return true;
}

void DocumentHost::set_saving(bool saving) {
  session_.saving = saving;
  // Saving, a session action and a reset share the view's one busy flag. Ending a save therefore
  // clears it only if neither of the other two still needs the view held.
  if (saving) primary().set_host_busy(true);
  else if (!session_.session_busy && !session_.resetting) primary().set_host_busy(false);
}

// Takes the error of a finished save, or nothing on success, and returns true for success. The
// status is read again in both cases, so the dirty flag and path come from the session and are not
// assumed from the outcome.
bool DocumentHost::finish_save(std::optional<EditWindowError> outcome) {
  set_saving(false);
  // A failed save names the file and says why.
  if (outcome)
    show_notice_text(i18n::fill_placeholders(
        i18n::app_text(options_.language, "save.failed"),
        {{"error", i18n::file_failure_text(options_.language, display_title(), *outcome)}}));
  sync_document_status();
  for (size_t i = 0; i < session_.panes.size(); ++i) panes_->schedule_pane_viewport(*this, i, 16);
  return !outcome;
}

void DocumentHost::set_shown_name(std::string name) {
  if (!status_.path || name.empty()) return;
  // The name is stored with the path it was given for. If the document later moves from a/x.md to
  // a/y.md, the pair no longer matches and the title falls back to the file name without anyone
  // clearing the old name.
  shown_name_ = std::pair(std::move(name), *status_.path);
}

std::string DocumentHost::file_name_or_untitled() const {
  if (shown_name_ && status_.path && *status_.path == shown_name_->second) return shown_name_->first;
  std::string name = status_.path ? std::filesystem::path(*status_.path).filename().string() : std::string();
  // No path, or a path without a file name part such as one ending in a slash, gives the localized
  // untitled text.
  return name.empty() ? std::string(i18n::app_text(options_.language, "document.untitled")) : name;
}

std::string DocumentHost::display_title() const { return file_name_or_untitled(); }

// Follows a move of files or folders, given as pairs of paths. Returns false for an unsaved
// document, for a path no pair applies to, and for a result that names the same place, so the
// event is sent only for a real change.
bool DocumentHost::rebase_path(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& pairs) {
  if (!status_.path) return false;
  auto moved = path_form::rebased_by_pairs(*status_.path, pairs);
  if (!moved || path_form::same(*moved, *status_.path)) return false;
  status_.path = std::move(*moved);
  emit_event(hev::PathOrModifiedChanged{});
  return true;
}

void DocumentHost::show_notice(const EditWindowError& error) {
  show_notice_text(i18n::localized_error_text(options_.language, error));
}

void DocumentHost::show_notice_text(std::string text) {
  // The status line and the event carry the same text. The text is moved into the session first,
  // and the event copies it from there.
  session_.status_text = std::move(text);
  emit_event(hev::Notice{session_.status_text});
  request_render();
}

// ---- View events ----

namespace {

template <class E, class... Of>
inline constexpr bool kOneOf = (std::is_same_v<E, Of> || ...);

// Edit groups are committed from whichever view of the document sends them (a second pane's
// typing must not vanish), and every view reports its own menus, footnote previews, pictures,
// layout and resources; the other events count only from the primary view.
template <class E>
inline constexpr bool kFromAnyView =
    kOneOf<E, ev::ContextMenuOpened, ev::BlockStatesChanged, ev::DeferredViewRequest, ev::ImagesChosen,
           ev::EditGroupReady, ev::HandoverGroupReady, ev::TocGroupReady, ev::WindowGeometry,
           ev::ContentHeightChanged, ev::MemoryReport, ev::RenderRequests, ev::WindowReset, ev::ViewportReport>;

}  // namespace

// Entry point for events from the views. The handler is chosen by event type and gets the event by
// reference, so it can move an edit group out of it. Its return value says whether to render here;
// false means the event was ignored or the handler arranges rendering itself.
void DocumentHost::on_view_event(HostedView& view, KovaMarkEvent event) {
  const bool is_primary = &view == session_.primary_view;
  const bool render = std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if (!kFromAnyView<E> && !is_primary) return false;
        return on(view, e);
      },
      event);
  if (render) request_render();
}

// Tells whether an event that names a window still speaks of the one in the primary view. It is
// also false until the session is ready, so handlers that would load a window do nothing before
// then.
bool DocumentHost::primary_shows(const WindowIdentity& id) const {
  const auto& m = primary().projection().window_model;
  return session_.session_ready && m && m->identity == id;
}

bool DocumentHost::on(HostedView& view, ev::BlockStatesChanged&) {
  // Overlays are closed in the other mounted views, while the sender keeps its own.
  for (auto& pane : session_.panes)
    for (auto& w : pane.mounted)
      if (w.view && w.view != &view) w.view->dismiss_overlays();
  return true;
}

bool DocumentHost::on(HostedView& view, ev::EditGroupReady& e) { return edit_group_ready(view, std::move(e.group), false); }
bool DocumentHost::on(HostedView& view, ev::TocGroupReady& e) { return edit_group_ready(view, std::move(e.group), true); }

bool DocumentHost::edit_group_ready(HostedView& view, EditGroup group, bool toc) {
  // Called for its side effect: it recomputes the formats at the caret and announces them if they
  // changed.
  active_inline_marks();
  if (!toc) {
    panes_->invalidate_pane(*this, session_.active_pane);
    // A task toggle is left out so that ticking a box does not pull the pane to a caret that may
    // be elsewhere. Edits to the table of contents skip this whole block for the same reason: they
    // are not typing at the caret.
    if (group.group_label != kTaskToggleGroup) active_pane().follow_caret = true;
  }
  start_view_commit(view, std::move(group), toc);
  return true;
}

// An edit planned for the host: its session action renders when it ends.
bool DocumentHost::on(HostedView& view, ev::HandoverGroupReady& e) {
  run_session_edit(view, std::move(e.group));
  return false;
}

bool DocumentHost::on(HostedView&, ev::SelectionChanged& e) {
  focus_pane(e.flag);  // renders
  return false;
}

// Navigation for a window that went is dropped.
bool DocumentHost::on(HostedView&, ev::CaretBeyondWindow& e) {
  if (!primary_shows(e.identity)) return false;
  // Both ends of the selection are the same offset, so the caret lands there collapsed once the
  // window is mounted.
  request_window_at(e.offset, Selection{e.offset, e.offset}, true);
  return true;
}

bool DocumentHost::on(HostedView& view, ev::SelectAllRequested&) {
  // The view may hold only a window of the text, so it is told the length of the whole document.
  view.select_all_from_host(session_.document_length);
  return true;
}

bool DocumentHost::on(HostedView&, ev::DocumentEdgeReached& e) {
  // With a window that is no longer current, or a session not ready, there is no neighbour to load
  // and a status text is shown instead.
  if (!primary_shows(e.identity))
    session_.status_text = std::string(i18n::app_text(options_.language, "host.demoBoundary"));
  else
    move_to_adjacent_window(e.direction != 0, e.extend != 0);
  return true;
}

bool DocumentHost::on(HostedView&, ev::DocumentEdgeRequested& e) {
  if (!primary_shows(e.identity)) return false;
  const uint64_t target = e.end ? session_.document_length : 0;
  // Extending keeps the anchor. In a document of length 5000 with the anchor at 1200, a jump to
  // the end selects 1200 to 5000 when extending and puts a bare caret at 5000 otherwise.
  const uint64_t anchor = e.extend == 1 ? primary().projection().anchor : target;
  request_window_at(target, Selection{anchor, target}, true);
  return true;
}

bool DocumentHost::on(HostedView&, ev::ObjectEditorChanged& e) {
  if (!e.open) session_.status_text = std::string(i18n::app_text(options_.language, "host.objectFinished"));
  return true;
}

bool DocumentHost::on(HostedView&, ev::CompositionChanged& e) {
  // The start of a composition makes the pane follow the caret. Its end is a chance to recentre a
  // window that has grown, which would be refused while input is pending.
  if (e.composing == 1)
    active_pane().follow_caret = true;
  else if (e.composing == 0)
    recenter_window_if_idle();
  return true;
}

bool DocumentHost::on(HostedView&, ev::StatusText& e) {
  session_.status_text = e.text;
  emit_event(hev::Notice{e.text});
  return true;
}

bool DocumentHost::on(HostedView&, ev::StatusError& e) {
  session_.status_text = e.text;
  // The status text is set in either case; only the notice event is held back, namely when a
  // workspace is attached and the primary view is already waiting for the host.
  if (!(session_.workspace_attached && primary().projection().awaiting_host)) emit_event(hev::Notice{e.text});
  return true;
}

// Run when the selection changes and after a window is mounted. It ends any scroll in the active
// pane, passes the selection on to the other panes and refreshes what depends on the caret.
void DocumentHost::focus_pane(uint8_t follow_caret) {
  WindowPane& active = active_pane();
  active.follow_caret = follow_caret != 0;
  if (!active.scroll_state.is_idle()) {
    panes_->reset_pane(*this, session_.active_pane);
    active.scroll_state = ScrollState::idle();
    panes_->schedule_pane_viewport(*this, session_.active_pane, 16);
  }
  const Selection sel = primary_selection();
  for (size_t i = 0; i < session_.panes.size(); ++i) {
    WindowPane& p = session_.panes[i];
    // The active pane's own view is the source of this selection, and a stale pane is skipped
    // because its text may not match these offsets.
    if (i == session_.active_pane || p.stale) continue;
    for (auto& w : p.mounted)
      if (w.view && w.view != session_.primary_view) w.view->set_selection_from_host(sel.anchor, sel.head);
  }
  active.scroll_state = ScrollState::idle();
  active_inline_marks();
  // The outline marks the heading that holds the caret.
  track_current_heading(sel.head);
  // The last refresh kept a table of contents because the caret was inside it; now it may go.
  if (toc_.toc_kept) {
    toc_.toc_settled_revision.reset();
    schedule_toc_update(300, false);
  }
  refresh_writing_stats();
  emit_event(hev::StatusSynced{});
  request_render();
}

// ---- Gate and queries ----

EditStatus DocumentHost::edit_blocker(bool skip_conflicted) const {
  const auto& s = session_;
  // The session's own flags are checked first, since any one of them blocks edits whatever state
  // the views are in.
  if (s.resetting || s.saving || s.session_busy || s.busy || s.locked) return EditWindowError::busy();
  auto blocks = [&](const HostedView& v) {
    const LocalProjection& p = v.projection();
    // The order of these tests matters. A view that awaits the host can be passed over on request,
    // and a detached view does not block; both must be settled before the test below, which would
    // count their leftover edits as a reason to wait.
    if (skip_conflicted && p.awaiting_host) return false;
    if (p.status == ProjectionStatus::Detached) return false;
    // Marked text, a held pointer, an open object draft or edits not yet confirmed mean the view's
    // text or selection is still in flux.
    return p.marked || p.pointer_active || p.object_draft_open || p.status == ProjectionStatus::WaitingForHost || !p.edit_history.empty();
  };
  if (blocks(primary())) return EditWindowError::busy();
  for (const auto& pane : s.panes)
    for (const auto& w : pane.mounted)
      if (w.view && blocks(*w.view)) return EditWindowError::busy();
  return {};
}

// Records where a command was started: window identity, anchor, head and editor surface. A dialog
// can hold this while the user is busy in it and hand it to check_request before anything is
// changed.
EditResult<RequestIdentity> DocumentHost::capture_request() const {
  if (auto r = edit_blocker(false); !r) return r.error();
  const LocalProjection& p = primary().projection();
  if (p.status != ProjectionStatus::Editable || !p.window_model) return EditWindowError::read_only();
  const auto& id = p.window_model->identity;
  return request_identity(id, p.anchor, p.head,
                          static_cast<uint8_t>(p.window_model->metadata.source_range ? 0 : primary().editor_mode()));
}

// Compares the present state with a captured one. A caret captured at 40 that is now at 41 gives a
// stale error, as does another window or another editor mode. Read-only is tested first, so a
// locked document reports that and not busy.
EditStatus DocumentHost::check_request(const RequestIdentity& identity) const {
  if (status_.read_only || session_.locked) return EditWindowError::read_only();
  if (auto r = edit_blocker(false); !r) return r;
  if (session_.source_mode) return EditWindowError::stale();
  const LocalProjection& p = primary().projection();
  if (!p.window_model) return EditWindowError::stale();
  const auto& id = p.window_model->identity;
  // A window with a source range counts as surface 0 whatever the view's mode. This must stay the
  // same rule as in capture_request, or requests that are still good would be rejected.
  const uint8_t surface = p.window_model->metadata.source_range ? 0 : primary().editor_mode();
  const RequestIdentity now = request_identity(id, p.anchor, p.head, surface);
  if (!(now == identity)) return EditWindowError::stale();
  return {};
}

// For operations that act on whatever is selected now: it checks that nothing blocks editing but
// compares no captured position. Operations started earlier go through run_on_primary_checked.
EditStatus DocumentHost::run_on_primary_unblocked(const std::function<EditStatus(HostedView&)>& op) {
  if (auto r = edit_blocker(false); !r) return r;
  return op(primary());
}

EditStatus DocumentHost::run_on_primary_checked(const RequestIdentity& identity,
                                                const std::function<EditStatus(HostedView&)>& op) {
  if (auto r = check_request(identity); !r) return r;
  return op(primary());
}

EditStatus DocumentHost::insert_inline_math_checked(const RequestIdentity& identity) {
  return run_on_primary_checked(identity, [](HostedView& v) { return v.insert_inline_math(); });
}

EditStatus DocumentHost::insert_inline_comment() {
  return run_on_primary_unblocked([](HostedView& v) { return v.insert_comment_command(); });
}

// Sends the command without any check here; callers that hold a captured position use
// send_checked_editor_command.
void DocumentHost::send_editor_command(const EditorCommand& command) { primary().run_edit_command(command); }

EditStatus DocumentHost::send_checked_editor_command(const RequestIdentity& identity, const EditorCommand& command) {
  if (auto r = check_request(identity); !r) return r;
  send_editor_command(command);
  return {};
}

void DocumentHost::set_heading_level(uint8_t level) { send_editor_command(cmd::SetHeading{level}); }
void DocumentHost::toggle_line_prefix(std::string prefix) { send_editor_command(cmd::ToggleLinePrefix{std::move(prefix)}); }
void DocumentHost::insert_block_template(std::string text, uint64_t caret) {
  send_editor_command(cmd::InsertBlock{std::move(text), caret, true});
}

EditResult<LinkContext> DocumentHost::link_at_selection() const {
  // The identity is captured before the link is looked up, so a blocked or read-only view fails
  // here with the general reason.
  auto identity = capture_request();
  if (!identity) return identity.error();
  auto found = primary().link_at_selection();
  if (!found) return found.error();
  LinkContext c;
  c.label = std::move(found->label);
  c.address = std::move(found->address);
  c.existing = found->request.is_link;
  c.source_range = found->request.node_range;
  c.identity = std::move(*identity);
  // Moved last because the lines above still read is_link and node_range from this request.
  c.request = std::move(found->request);
  return c;
}

// An empty edit means removing the link. The captured identity is checked first, because the node
// range in the request holds only for the text and selection it was read from.
EditStatus DocumentHost::apply_link_edit(const LinkContext& context, const std::optional<LinkEdit>& edit) {
  if (auto r = check_request(context.identity); !r) return r;
  // Only an existing link can be removed.
  if (!edit && !context.existing) return EditWindowError::range();
  return primary().apply_link_edit(context.request, edit);
}

EditStatus DocumentHost::insert_table(const RequestIdentity& identity, uint64_t rows, uint64_t columns) {
  return send_checked_editor_command(identity, cmd::InsertTable{rows, columns});
}

// Maps a marker to the number ToggleInline expects, so "~~" sends 3. These numbers are unrelated
// to the bits of active_inline_marks, where strike is the value 4. A marker outside the table,
// other than "[", does nothing.
void DocumentHost::toggle_inline_format(std::string_view marker) {
  static constexpr std::pair<std::string_view, uint8_t> kinds[] = {{"**", 0}, {"*", 1},      {"`", 2},
                                                                   {"~~", 3}, {"<u>", 4}, {"<mark>", 5}};
  for (const auto& [m, k] : kinds) {
    if (m == marker) {
      send_editor_command(cmd::ToggleInline{k});
      return;
    }
  }
  // The selected text becomes the label; with no selection or one over the length limit the label
  // is empty.
  if (marker == "[") send_editor_command(cmd::InsertLink{selected_text_short(), "https://"});
}

// Builds a bit set of the formats that enclose the selection, stores it in the session and sends
// an event on change. Outside editor mode 1, in a source range window or without a window, the
// result is 0, which also clears earlier marks.
uint8_t DocumentHost::active_inline_marks() {
  uint8_t bits = 0;
  const LocalProjection& p = primary().projection();
  if (p.window_model && !p.window_model->metadata.source_range && primary().editor_mode() == 1) {
    const uint64_t lo = std::min(p.anchor, p.head);
    const uint64_t hi = std::max(p.anchor, p.head);
    auto local = inline_commands::window_local_range(*p.window_model->text, p.window_model->identity.window_start, lo, hi);
    // Marks are positioned relative to the window's text, while anchor and head are document
    // offsets. A selection that cannot be converted to the window reports no formats.
    if (local) {
      for (const auto& mark : p.window_model->parsed->marks) {
        // Stopping here relies on the marks being ordered by where they open: once one opens past
        // the selection's start, the later ones do too.
        if (mark.open_start > local->first) break;
        // The mark must reach the selection's end. A mark over 2 to 10 encloses a selection of 4
        // to 6 but not one of 4 to 12. Nested marks add up, so strong around emphasis gives 1 + 2
        // = 3.
        if (mark.close_end < local->second) continue;
        switch (mark.format) {
          using records::InlineFormat;
          case InlineFormat::Strong: bits |= 1; break;
          case InlineFormat::Emphasis: bits |= 2; break;
          case InlineFormat::Strike: bits |= 4; break;
          case InlineFormat::Underline: bits |= 8; break;
          case InlineFormat::Highlight: bits |= 16; break;
          case InlineFormat::Superscript: bits |= 32; break;
          case InlineFormat::Subscript: bits |= 64; break;
          default: break;
        }
      }
    }
  }
  // Callers run this after edits and caret moves alike; comparing first keeps an unchanged result
  // from sending an event.
  if (bits != session_.inline_marks) {
    session_.inline_marks = bits;
    emit_event(hev::InlineMarksChanged{});
  }
  return bits;
}

std::string DocumentHost::selected_text_short() const {
  const LocalProjection& p = primary().projection();
  if (!p.window_model) return {};
  const uint64_t lo = std::min(p.anchor, p.head);
  const uint64_t hi = std::max(p.anchor, p.head);
  // A span of 200 is still returned and one of 201 gives an empty string. Using the smaller end as
  // lo keeps the subtraction from wrapping for a backward selection.
  if (hi - lo > 200) return {};
  auto local = inline_commands::window_local_range(*p.window_model->text, p.window_model->identity.window_start, lo, hi);
  if (!local) return {};
  return p.window_model->text->substr(local->first, local->second - local->first);
}

Selection DocumentHost::primary_selection() const {
  const LocalProjection& p = primary().projection();
  return {p.anchor, p.head};
}

// Unsaved work can sit in three places: in the session but not on disk, in the primary view but
// not yet confirmed, or in a view whose edit was refused and waits for the host.
bool DocumentHost::has_unsaved_input() const {
  return status_.dirty || !primary().projection().edit_history.empty() || any_view_awaiting_host();
}

bool DocumentHost::primary_has_pending_input() const { return primary().has_pending_input(); }

bool DocumentHost::any_view_awaiting_host() const {
  if (primary().projection().awaiting_host) return true;
  for (const auto& pane : session_.panes)
    for (const auto& w : pane.mounted)
      if (w.view && w.view->projection().awaiting_host) return true;
  return false;
}

bool DocumentHost::any_view_holds_object_draft() const {
  if (primary().projection().object_draft_open) return true;
  for (const auto& pane : session_.panes)
    for (const auto& w : pane.mounted)
      if (w.view && w.view->projection().object_draft_open) return true;
  return false;
}

// ---- Session actions ----

bool DocumentHost::can_start_session_action() {
  const auto& s = session_;
  // These states refuse silently, since another action is in progress. Pending input in the view
  // refuses with a busy text in the status line.
  if (s.source_mode || s.resetting || s.session_busy || s.saving || s.busy) return false;
  if (primary().has_pending_input()) {
    session_.status_text = display_text(EditWindowError::busy());
    return false;
  }
  return true;
}

// Starts a session action and returns its token, which the job and its continuation both keep.
// Panes are reset first, which stops their timers, so an action that ends without a mount must
// schedule them again.
std::shared_ptr<std::atomic<bool>> DocumentHost::enter_session_busy() {
  for (size_t i = 0; i < session_.panes.size(); ++i) panes_->reset_pane(*this, i);
  // The previous action's token is raised before it is replaced. Its job can then stop, and its
  // continuation fails in begin_continuation, so the latest action wins.
  session_.session_cancel->store(true);
  session_.session_cancel = std::make_shared<std::atomic<bool>>(false);
  session_.session_busy = true;
  primary().set_host_busy(true);
  session_.status_text = kPreparingWindow;
  request_render();
  return session_.session_cancel;
}

bool DocumentHost::begin_continuation(const std::shared_ptr<std::atomic<bool>>& token) {
  // A newer action flagged this one: its busy flag is the newer action's to clear.
  if (token->load()) return false;
  // Only the session's flag is lowered here. The view's busy flag stays as it is until the window
  // is mounted, the error is applied or the window is released.
  session_.session_busy = false;
  return true;
}

// Fits a requested selection to the window that was actually cut. The head is clamped to the
// window and moved back to a place a caret can stand; a bare caret stays bare by taking its anchor
// along, while the anchor of a real selection may lie outside the window.
Selection DocumentHost::map_mount_selection(const markdown_session::SourceWindow& window, Selection requested) {
  const uint64_t from = window.from, to = window.to;
  const std::string& text = window.text;
  const uint64_t h = std::min(requested.head, to);
  uint64_t l = 0;
  if (h > from) {
    l = h - from;
    // Walks back over UTF-8 continuation bytes. For a window from 100 holding "aé", a head of 102
    // falls inside the two-byte letter and becomes 101. Reaching index 1 on such a byte leads
    // straight to 0, the window's start.
    while (l < text.size() && utf8::is_continuation(static_cast<unsigned char>(text[l]))) {
      if (l == 1) {
        l = 0;
        break;
      }
      --l;
    }
    // A caret must not split a CR LF pair: in "ab\r\ncd" from 100, a head of 103 lies between the
    // two and becomes 102.
    if (l > 0 && l < text.size() && text[l - 1] == '\r' && text[l] == '\n') --l;
  }
  const uint64_t head = from + l;
  return {requested.anchor == requested.head ? head : requested.anchor, head};
}

// Loads the window around an offset and mounts it in the primary view. The request is dropped
// without an error to the caller when another action or pending input stands in the way. A find
// passes its generation so that its jump can be recognised as outdated on arrival.
void DocumentHost::request_window_at(uint64_t offset, std::optional<Selection> selection, bool reveal,
                                     std::optional<uint64_t> find_generation) {
  if (!can_start_session_action()) return;
  auto token = enter_session_busy();
  auto ctx = context();
  using R = EditResult<session_window::SessionWindow>;
  run_job<R>(
      [ctx, token, offset](framework::CancelToken) -> R {
        // The job listens to the session action's token and not to the one the runner passes in,
        // so that a newer session action cancels it.
        framework::CancelToken cancel(token);
        auto status = session_calls::snapshot(ctx);
        if (!status) return status.error();
        return session_window::jump_window(ctx, cancel, status->revision, offset);
      },
      [this, token, selection, reveal, find_generation](R result) {
        // Comes before the find check, so the session's busy flag is lowered even when the loaded
        // window is then dropped.
        if (!begin_continuation(token)) return;
        if (find_generation && *find_generation != find_.find_generation) {
          // The find that asked for this window was closed or changed: the window in place
          // stays, and keys typed while the jump was on its way go on in it.
          release_dropped_window();
          return;
        }
        if (!result) {
          apply_session_outcome(result.error());
          return;
        }
        if (auto m = mount_session_window(std::move(*result), selection); !m) {
          apply_session_outcome(m.error());
          return;
        }
        // Has to follow the mount, which sets reveal_pending to true itself; set earlier, a reveal
        // of false would be lost.
        session_.reveal_pending = reveal;
        primary().request_caret_reveal();
        request_render();
      });
}

// Undoes enter_session_busy when no window is mounted. The busy flag is lowered before the queued
// keys are replayed, because the view queues input while it is held, and the panes are scheduled
// again because entering had stopped their timers.
void DocumentHost::release_dropped_window() {
  primary().set_host_busy(false);
  session_.status_text.clear();
  for (size_t i = 0; i < session_.panes.size(); ++i) panes_->schedule_pane_viewport(*this, i, 16);
  primary().replay_queued_input();
  request_render();
}

// Works like request_window_at but lets the session choose the place, asks for no selection and
// does not test whether an action may start.
void DocumentHost::open_startup_window() {
  auto token = enter_session_busy();
  auto ctx = context();
  using R = EditResult<session_window::SessionWindow>;
  run_job<R>(
      [ctx, token](framework::CancelToken) -> R {
        framework::CancelToken cancel(token);
        auto status = session_calls::snapshot(ctx);
        if (!status) return status.error();
        auto w = session_window::startup_window(ctx, cancel, status->revision);
        if (!w) return w.error();
        return std::move(w->window);
      },
      [this, token](R result) {
        if (!begin_continuation(token)) return;
        if (!result) {
          apply_session_outcome(result.error());
          return;
        }
        if (auto m = mount_session_window(std::move(*result), std::nullopt); !m) apply_session_outcome(m.error());
        request_render();
      });
}

// Installs a loaded window in the primary view and brings pane, status and derived data in line
// with it. If the view refuses the window, the error is returned before the pane is touched, and
// the caller passes it to apply_session_outcome.
EditStatus DocumentHost::mount_session_window(session_window::SessionWindow window, std::optional<Selection> selection) {
  HostedView& view = primary();
  const uint64_t epoch = view.window_epoch() + 1;
  // The selection and the generation are both read from the window before it is moved into the
  // view below.
  if (selection) selection = map_mount_selection(window.source, *selection);
  session_.document_length = window.document_length;
  const uint64_t generation = window.identity.index_generation;
  if (auto r = view.install_host_window(std::move(window), epoch, session_.session_ready, selection); !r) return r;
  view.end_typing_run();
  WindowPane& pane = active_pane();
  pane.stale = false;
  pane.load_error.reset();
  pane.scroll_handle.offset = 0;
  session_.reveal_pending = true;
  pane.needs_measure = true;
  session_.status_text = kMountedPrefix + std::to_string(generation);
  // Attached after the install so that the pane takes its height from the new window's geometry.
  // The focus step comes last because it hands the selection to the other panes and reads the
  // caret of the mounted window.
  panes_->attach_primary_view(*this);
  after_revision_change();
  focus_pane(1);
  return {};
}

// Handles a session action that failed. A stale error with a ready session and a readable status
// is recovered quietly by reloading; other failures leave an error on the pane and show a notice.
void DocumentHost::apply_session_outcome(const EditWindowError& error) {
  const bool stale_error = error.kind == EditWindowError::Kind::Stale;
  if (stale_error && session_.resetting) return;
  auto status = session_calls::snapshot(context());
  WindowPane& pane = active_pane();
  if (!pane.stale) {
    // The window keeps the revision it was cut at while typing moves on: the view is in step
    // when the session holds the revision the view's commits were acknowledged at.
    const LocalProjection& p = primary().projection();
    // With the view acknowledged at revision 12 and the session also at 12, editing can go on; a
    // session at 14 makes the pane stale. A pane already stale is not re-examined, so callers can
    // set the flag beforehand to force it.
    pane.stale = !status || !p.window_model || status->revision != p.base_revision;
  }
  // A stale view is held, so nothing is typed into text that no longer matches the session; one in
  // step is released.
  primary().set_host_busy(pane.stale);
  after_revision_change();
  if (stale_error && session_.session_ready && status) {
    session_.document_length = status->length;
    pane.load_error.reset();
    if (pane.stale && status->selection)
      primary().set_selection_from_host(status->selection->anchor_byte, status->selection->head_byte);
    pane.needs_measure = true;
    for (size_t i = 0; i < session_.panes.size(); ++i)
      panes_->schedule_pane_viewport(*this, i, policies::shared_viewport_policy().quiet_ms);
    request_render();
    return;
  }
  pane.load_error = display_text(error);
  show_notice(error);
  for (size_t i = 0; i < session_.panes.size(); ++i) panes_->schedule_pane_viewport(*this, i, 16);
}

// Picks an offset just across the window's edge and loads the window around it. For a window from
// 4096 to 8192 that is 8192 going forward and 4095 going back, where mounting moves it to a
// character boundary. At either end of the document nothing happens.
void DocumentHost::move_to_adjacent_window(bool forward, bool extend) {
  const LocalProjection& p = primary().projection();
  if (!p.window_model) return;
  const uint64_t from = p.window_model->identity.window_start, to = p.window_model->identity.window_end;
  uint64_t target = 0;
  if (forward) {
    if (to >= session_.document_length) return;
    target = to;
  } else {
    if (from == 0) return;
    target = from - 1;
  }
  request_window_at(target, Selection{extend ? p.anchor : target, target}, true);
}

// Typing makes the window grow, so once it exceeds the group size it is cut anew around the caret.
// Returns true when the new window was requested, which tells finish_view_commit that no separate
// reread is needed.
bool DocumentHost::recenter_window_if_idle() {
  const LocalProjection& p = primary().projection();
  if (!p.window_model || p.window_model->length() <= session_window::group_bytes()) return false;
  if (primary().has_pending_input() || session_.session_busy || session_.saving || session_.source_mode)
    return false;
  const Selection sel{p.anchor, p.head};
  request_window_at(sel.head, sel, true);
  return true;
}

// ---- The typing road ----

void DocumentHost::start_view_commit(HostedView& view, EditGroup edit, bool toc) {
  auto ctx = context();
  // Edits and label are copied because the group itself moves into the job, while the continuation
  // needs them to shift offsets and confirm the group.
  std::vector<Replacement> edits = edit.edits;
  std::string label = edit.host_label;
  // The view's id is kept instead of its address: the view may be gone when the commit ends, and a
  // lookup can tell.
  const uint64_t view_id = view.view_id(), base = edit.base_revision;
  using R = EditResult<uint64_t>;
  run_job<R>([ctx, edit = std::move(edit), toc](framework::CancelToken) mutable -> R {
    return session_calls::commit(ctx, std::move(edit), toc);
  },
             [this, view_id, label = std::move(label), edits = std::move(edits), toc, base](R result) mutable {
               finish_view_commit(view_id, label, std::move(edits), toc, base, std::move(result));
             });
}

// Returns null when no view of the session has this id. The first match is kept because the walk
// continues to the end; the cast is needed because the walk takes a mutable session.
HostedView* DocumentHost::find_view(uint64_t view_id) const {
  HostedView* found = nullptr;
  for_each_view(const_cast<HostSession&>(session_), [&](HostedView& v) {
    if (!found && v.view_id() == view_id) found = &v;
  });
  return found;
}

// Ends a commit begun by start_view_commit. A refusal is first tried as an edit based on an older
// revision; a success is recorded, spread to the panes and then confirmed to the view that sent
// it.
void DocumentHost::finish_view_commit(uint64_t view_id, const std::string& label, std::vector<Replacement> edits,
                                      bool toc, uint64_t base, EditResult<uint64_t> result) {
  HostedView* found = find_view(view_id);
  if (!found) return;
  HostedView& view = *found;
  if (!result) {
    // True means the group has been dealt with, so the view must not be told that it failed.
    if (carry_refused_group(view_id, label, base)) {
      request_render();
      return;
    }
    view.await_host(display_text(result.error()));
    if (toc) emit_event(hev::TocSettled{display_text(result.error())});
    request_render();
    return;
  }
  const uint64_t revision = *result;
  // Recorded before anything else, so that a group from another view refused because of this
  // commit can be carried over it.
  note_committed_step(base, revision, edits);
  // A view other than the host's commits when the keyboard is in it: the user works there now,
  // and the host's view follows the commit as the other panes do. While the host's view holds
  // edits of its own it stays; those are carried over this commit when they come back refused.
  const HostedView& held = primary();
  const bool host_idle = !session_.session_busy && !session_.resetting && !session_.busy && !session_.saving;
  if (&view != &held && host_idle && !held.has_pending_input() && !held.projection().awaiting_host)
    panes_->follow_editing_view(*this, view);
  after_revision_change();
  if (auto st = session_calls::snapshot(context())) session_.document_length = st->length;
  panes_->install_pane_window(*this, session_.active_pane, edits);
  for (size_t i = 0; i < session_.panes.size(); ++i) {
    ScrollState& request = session_.panes[i].scroll_state;
    // A scroll still under way in another pane aims at an offset from before the commit; mapping
    // it keeps it on the same text.
    if (i != session_.active_pane && !request.is_idle()) request.offset = map_offset(request.offset, edits);
  }
  if (auto ack = view.confirm_edit_group(label, revision); !ack) session_.status_text = display_text(ack.error());
  // The reread waits until the primary view has no further unconfirmed edits, since its text would
  // otherwise be ahead of this revision. It is skipped if a recentred window is on its way.
  if (&view == &primary() && view.projection().edit_history.empty() && !recenter_window_if_idle())
    reread_after_commit(revision);
  request_render();
}

// Tries to move a refused edit onto the session's present revision. Returns true if the group was
// carried, will be retried or was dropped with a notice, and false if the caller should show the
// refusal.
bool DocumentHost::carry_refused_group(uint64_t view_id, const std::string& label, uint64_t base) {
  HostedView* view = find_view(view_id);
  if (!view) return false;
  const LocalProjection& p = view->projection();
  // The refused group must still be first in the view's history. A delayed retry may find it
  // already confirmed or gone, and must then leave the view alone.
  if (p.edit_history.empty() || p.edit_history.front().host_label != label) return false;
  auto status = session_calls::snapshot(context());
  // If the session still stands at the group's base, no other commit caused the refusal and there
  // is nothing to carry it over.
  if (!status || status->revision == base) return false;
  after_revision_change();
  if (auto steps = committed_between(base, status->revision)) {
    auto carried = view->rebase_pending_edits(status->revision, *steps);
    if (carried) return true;
    if (carried.error().kind == EditWindowError::Kind::Busy) {
      // Marked text or a press stands in the view: carried once it is done.
      after_ms(policies::shared_viewport_policy().quiet_ms,
               [this, view_id, front = label, base] { (void)carry_refused_group(view_id, front, base); });
      return true;
    }
  }
  // Reached when the steps in between are no longer known in full, or when the edits cannot be
  // fitted to them.
  drop_unappliable_edits(*view);
  return true;
}

void DocumentHost::drop_unappliable_edits(HostedView& view) {
  // Both panes show the session's text again, which a save writes.
  show_notice_text(std::string(i18n::app_text(options_.language, "host.editNotApplied")));
  // Read before the reset, so the caret can be put back where the user had it.
  const Selection at{view.projection().anchor, view.projection().head};
  (void)view.reset_window(true);
  if (&view == &primary()) {
    // Marked first so that apply_session_outcome keeps the pane stale, holds the view and reloads
    // it by its quiet path for stale errors.
    active_pane().stale = true;
    view.set_selection_from_host(at.anchor, at.head);
    apply_session_outcome(EditWindowError::stale());
    return;
  }
  for (size_t i = 0; i < session_.panes.size(); ++i) {
    if (!session_.panes[i].find_mounted(&view)) continue;
    session_.panes[i].stale = true;
    panes_->schedule_pane_viewport(*this, i, 16);
  }
}

void DocumentHost::note_committed_step(uint64_t from, uint64_t to, const std::vector<Replacement>& edits) {
  if (to == from) return;  // the commit changed nothing
  // Steps are added in commit order, which committed_between relies on. The oldest go first when
  // the limit is passed, so a group based far enough back can no longer be carried.
  committed_steps_.push_back(CommittedStep{from, to, edits});
  while (committed_steps_.size() > kCommittedStepsKept) committed_steps_.pop_front();
}

// Collects the edits that lead from one revision to another. With steps 4 to 5, 5 to 7 and 7 to 8,
// asking for 5 to 8 gives the last two. Equal revisions give an empty list; a gap, a start before
// the oldest step or an end that is not reached gives nothing, since a partial chain would
// misplace offsets.
std::optional<std::vector<std::vector<Replacement>>> DocumentHost::committed_between(uint64_t from,
                                                                                     uint64_t to) const {
  std::vector<std::vector<Replacement>> out;
  uint64_t at = from;
  for (const auto& step : committed_steps_) {
    if (at == to) break;
    if (step.from < at) continue;
    if (step.from != at) return std::nullopt;
    out.push_back(step.edits);
    at = step.to;
  }
  if (at != to) return std::nullopt;
  return out;
}

void DocumentHost::reread_after_commit(uint64_t revision) {
  // Typing commits every key: the window is read again once per burst, for the latest revision
  // (an older read would be dropped as old news anyway).
  reread_debounce_.call([this, revision] { run_reread(revision); });
}

// Reads the session's text for the current window and has the view check it against its own. The
// result confirms or questions what is shown; no new window is installed here.
void DocumentHost::run_reread(uint64_t revision) {
  const auto& m = primary().projection().window_model;
  if (!m) return;
  const uint64_t from = m->identity.window_start, to = m->identity.window_end;
  auto ctx = context();
  using R = EditResult<markdown_session::SourceWindow>;
  run_job<R>([ctx, revision, from, to](framework::CancelToken) -> R {
    return session_calls::window_query(ctx, revision, from, to);
  },
             [this, revision](R result) {
               HostedView& view = primary();
               const LocalProjection& p = view.projection();
               // The view moved on meanwhile (more typing, another window): the read is old news.
               if (p.base_revision != revision || !p.edit_history.empty() || session_.session_busy) return;
               if (!result) {
                 // A range that cannot be read back is treated as out of step, so the flag is set
                 // before the error is applied.
                 active_pane().stale = true;
                 apply_session_outcome(result.error());
                 return;
               }
               auto check = view.check_host_window(*result);
               if (check) {
                 session_.status_text = kAcknowledgedPrefix + std::to_string(revision);
               } else if (check.error().kind != EditWindowError::Kind::Stale &&
                          check.error().kind != EditWindowError::Kind::Busy) {
                 session_.status_text = display_text(check.error());
               }
               request_render();
             });
}

// Commits an edit the view left to the host and loads the window for the resulting revision in the
// same job. The view stays busy meanwhile, and the new window is mounted with the selection the
// edit asked for.
void DocumentHost::run_session_edit(HostedView& view, EditGroup edit) {
  session_.session_ready = true;
  auto token = enter_session_busy();
  auto ctx = context();
  const std::string host_label = edit.host_label;
  const Selection before = edit.selection_before;
  const Selection after = edit.selection_after;
  const std::vector<Replacement> committed = edit.edits;
  const uint64_t base = edit.base_revision;
  struct Outcome {
    // Both parts start as errors, so a job that stops after a refused commit leaves the window
    // marked as not loaded. Keeping them apart also lets a commit succeed when its window fails.
    EditResult<uint64_t> commit = EditWindowError::stale();
    EditResult<session_window::SessionWindow> window = EditWindowError::stale();
  };
  using R = EditResult<Outcome>;
  const uint64_t view_id = view.view_id();
  run_job<R>(
      [ctx, token, edit = std::move(edit), after](framework::CancelToken) mutable -> R {
        framework::CancelToken cancel(token);
        Outcome out;
        out.commit = session_calls::commit(ctx, std::move(edit), false);
        if (!out.commit) return out;
        // The window is located and built at the revision the commit returned, so it already
        // contains the edit.
        auto id = session_window::locate_target(ctx, cancel, *out.commit, false, 0);
        if (!id)
          out.window = id.error();
        else
          out.window = session_window::build_window(ctx, cancel, *out.commit, after.head, false, 0, std::move(*id));
        return out;
      },
      [this, token, host_label, before, after, view_id, committed, base](R result) {
        HostedView& v = primary();
        if (v.view_id() != view_id) return;
        // A refused hand-over never reached the view's text: the view shows the error, lets the
        // group go and takes a fresh window where the selection was, so it can go on.
        auto refused = [&](const EditWindowError& error, bool current) {
          v.await_host(display_text(error));
          if (!current) return;
          (void)v.reset_window(true);
          // Works only because the caller ran begin_continuation first: with session_busy still
          // set, the request would be refused. When a newer action is running, the return above
          // leaves the loading to it.
          request_window_at(before.head, before, true);
        };
        // The inner function lets the branches return early and still reach the render request
        // after it.
        [&] {
          if (!result) {
            refused(result.error(), begin_continuation(token));
            return;
          }
          Outcome& out = *result;
          // Evaluated once and kept, since both the refusal and the later mount depend on whether
          // this action is still the current one.
          const bool current = begin_continuation(token);
          // The view learns what became of its own edit even when a newer action took over;
          // only the window is dropped then.
          if (!out.commit) {
            refused(out.commit.error(), current);
            return;
          }
          note_committed_step(base, *out.commit, committed);
          if (auto applied = v.confirm_edit_group(host_label, *out.commit); !applied) {
            v.await_host(display_text(applied.error()));
            return;
          }
          if (!current) return;
          after_revision_change();
          // The view's text is from before the new window, so the pane is stale until the mount
          // below clears the flag. If the window failed to load, the flag makes
          // apply_session_outcome keep the view held.
          active_pane().stale = true;
          if (!out.window) {
            apply_session_outcome(out.window.error());
            return;
          }
          if (auto m = mount_session_window(std::move(*out.window), after); !m) apply_session_outcome(m.error());
        }();
        request_render();
      });
}

}  // namespace kova::host
