// The document host of one workspace tab: it links the tab's editor views to the document
// session, commits their edits in the background, builds and mounts session windows, gates
// every command, and reports to its workspace through host events.
//
//   host::DocumentHost host(ctx, view, opened_status, {.session_ready = true});
//   QObject::connect(&host, &host::DocumentHost::host_event, ws,
//                    [ws, h = &host](const host::HostEvent& e) { ws->save_steps().on_host_event(h, e); });
//   host.request_window_at(offset, host::Selection{offset, offset}, true);
//
// Every method runs on the UI thread. Session work runs on the blocking pool and comes back
// through continuations bound to this object, so a host that is gone drops its results. Host
// events go out queued on the UI executor: a workspace reaction never runs inside a host method.
#pragma once

#include <algorithm>

#include <QObject>

#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document_host/dispatch.h"
#include "document_host/edge_keys.h"
#include "document_host/emoji.h"
#include "document_host/geometry.h"
#include "document_host/hosted_view.h"
#include "document_host/host_outline.h"
#include "document_host/session_calls.h"
#include "document_host/workspace_queries.h"
#include "framework/unique_function.h"
#include "framework/task.h"
#include "image_import/import.h"
#include "platform/path_prompt.h"

namespace kova {
class Settings;
namespace platform {
class SaveDialog;
}
}  // namespace kova

namespace kova::host {

using framework::UniqueFunction;
using markdown_session::DocumentStatus;

class CommandFunctions;
class LinkConfirmer;

// Captured when a popover or dialog opens; any difference at commit makes the request Stale.
struct RequestIdentity {
  std::string document_id;
  std::string syntax_version;
  uint64_t revision = 0, index_generation = 0, local_version = 0, window_start = 0, window_end = 0;
  uint64_t anchor = 0, head = 0;
  uint8_t surface = 0;
  bool operator==(const RequestIdentity&) const = default;
};

// A window's identity with a selection and the surface it was made on.
inline RequestIdentity request_identity(const WindowIdentity& id, uint64_t anchor, uint64_t head, uint8_t surface) {
  return RequestIdentity{id.document_id,  id.syntax_version, id.revision, id.index_generation, id.local_version,
                         id.window_start, id.window_end,     anchor,      head,                surface};
}

// What a quick-insert option captured when it started to run: the primary view's identity, the
// trigger text with its window-local range, and the pane that was active.
struct QuickInsertRequest {
  RequestIdentity identity;
  std::string trigger_text;
  uint64_t range_start = 0, range_end = 0;
  uint64_t pane_id = 0;  // the active pane's index
  // Pasted and dropped images go on a line of their own after the text they would land in.
  bool own_line = false;
  bool operator==(const QuickInsertRequest&) const = default;
};

// Whether the window text still holds the request's text at its range, on character boundaries.
bool request_range_holds(std::string_view text, const QuickInsertRequest& request);

// One image insertion from choosing the files to their inserted links (at most one at a time).
// Every asynchronous step compares its captured `seq` with the current one and drops a late
// answer; `progress` is shared with the import, which stops once it is marked cancelled.
struct ImageInsertion {
  QuickInsertRequest request;
  image_import::ImageHandlingSettings settings;
  std::optional<std::filesystem::path> document_path;
  std::shared_ptr<image_import::ImageImportControl> progress;
  uint64_t seq = 0;
};

// The save-as target of an untitled document that must be saved before images are copied beside it.
struct PendingImageSave {
  std::vector<image_import::ImageImportItem> files;
  uint64_t seq = 0;
  std::filesystem::path path;
};

struct QuickInsertState {
  std::optional<ImageInsertion> image_insertion;
  std::optional<PendingImageSave> pending_save;
  // Cancels a running import before dropping it, so that its completion finds nothing.
  void clear();
};

// Insertions of quick insert's Image option count from 1, those of InsertImage and pastes from
// 2^32, so that the two never share a number.
uint64_t next_quick_insert_image_seq();
uint64_t next_insert_image_seq();

struct HostSession {
  session_calls::SessionContext context;  // service, owner, document id
  std::string status_text;
  std::vector<WindowPane> panes;
  size_t active_pane = 0;
  HostedView* primary_view = nullptr;
  std::shared_ptr<std::atomic<bool>> session_cancel = std::make_shared<std::atomic<bool>>(false);
  uint64_t document_length = 0;
  bool workspace_attached = false;
  bool outline_suspended = false;
  bool resetting = false;
  bool source_mode = false;
  bool busy = false;
  bool saving = false;
  bool locked = false;
  bool session_ready = false;
  bool session_busy = false;
  // A replace-all runs, until its text is on screen: a save waits for it, else it would write
  // the text from before.
  bool replacing_all = false;
  bool reveal_pending = false;
  // Kept clear at the pane's bottom while the caret is followed after a jump from something
  // that floats there (the status chips); 0 once the caret has arrived.
  float reveal_bottom_inset = 0.0f;
  uint8_t inline_marks = 0;
  // The compact layout's content insets and where the floating outline goes (the panes' own).
  std::optional<viewport::ContentInsets> content_insets;
  viewport::OutlineClearance outline_clearance;
  bool outline_shown = false;
  bool divider_drag = false;
  // The left pane's share of the width in the split layout (0.25..0.75).
  float split_ratio = 0.5f;
  bool request_details = false;
  // The host's own resident bytes, counted with the first pane.
  uint64_t resident_bytes = 0;
  // What the views' layouts used and asked for; only grows while the host lives.
  ResourceKeys resource_keys;
  // The pending quick-insert trigger, handed on by the host's render.
  std::optional<ev::QuickInsertChosen> quick_insert_trigger;
  QuickInsertState quick_insert;
};

// Every view of the document once: the primary view, then each pane's own and mounted views.
template <class Fn>
void for_each_view(HostSession& s, Fn fn) {
  std::vector<HostedView*> seen;
  auto visit = [&](HostedView* v) {
    if (!v || std::find(seen.begin(), seen.end(), v) != seen.end()) return;
    seen.push_back(v);
    fn(*v);
  };
  visit(s.primary_view);
  for (auto& pane : s.panes) {
    visit(pane.view);
    for (auto& w : pane.mounted) visit(w.view);
  }
}

// The link popover's context: what the selection held and the identity it was read under.
struct LinkContext {
  std::string label;
  std::string address;
  bool existing = false;
  std::pair<uint64_t, uint64_t> source_range{0, 0};  // window-local
  RequestIdentity identity;
  link_edit::LinkSelection request;
};

struct HostOptions {
  bool session_ready = false;
  bool workspace_attached = false;
  std::string language = "zh-CN";
  PaneDriver* panes = nullptr;  // the built-in one-pane driver when null
  const Settings* settings = nullptr;       // the built-in defaults when null
  const framework::Clock* clock = nullptr;  // the system clock when null
  platform::SaveDialog* save_dialog = nullptr;  // the system's when null
  // The backspace command a rendered window's edge deletion runs; when empty, the command
  // functions' apply_command (whose built-in form removes the bytes).
  keyboard_session::DeleteCommand edge_delete;
  // The emoji catalogue the views' emoji triggers ask for (none: every load fails).
  std::shared_ptr<EmojiCatalogueSource> emoji;
  // The image and embed stores.
  std::shared_ptr<HostServices> services;
  CommandFunctions* commands = nullptr;  // the built-in editing command functions when null
  // The setting copyMarkdownSyntaxEnabled, read when a rich copy starts; off when unset.
  std::function<bool()> copy_markdown_syntax;
  // Asks before an attachment opens; without one attachments are not opened.
  LinkConfirmer* confirm_links = nullptr;
};

// What the save flow takes from a prepared host: the snapshot and the session link.
struct SaveJob {
  markdown_session::SnapshotInfo snapshot;
  session_calls::SessionContext context;
};

// The window that holds an offset, read again at the host revision.
struct ContainingWindow {
  markdown_session::SourceWindow window;
  std::shared_ptr<const WindowModel> model;
};

// What a session action that edits through the session hands its continuation: the window to
// mount with its selection, or `unchanged` when the command produced no edit.
struct WindowEdit {
  session_window::SessionWindow window;
  std::optional<Selection> selection;
  bool unchanged = false;
};

// A copied range: its Markdown text and, for a rich copy, its HTML.
struct CopiedText {
  std::string markdown;
  std::optional<std::string> html;
};

// What an undo or redo through session windows brings back: the heights only of the range the
// step changed (none when it changed nothing or they could not be read).
struct UndoOutcome {
  session_window::SessionWindow window;
  std::optional<Selection> restored;
  std::optional<session_window::HeightPatch> heights;
};

inline constexpr const char* kPreparingWindow = "正在准备原版会话窗口…";
inline constexpr const char* kMountedPrefix = "原版窗口会话 · 索引代数 ";
inline constexpr const char* kAcknowledgedPrefix = "原版会话已确认 · revision ";
inline constexpr const char* kAttachmentNeedsConfirmation = "打开附件需要确认：";
inline constexpr const char* kSelectionCopied = "完整选区已复制";
inline constexpr const char* kDemoBoundary = "当前演示片段已经到达文档边界";
inline constexpr const char* kAwaitingIndex = "结构索引仍在准备，就绪后显示新窗口";

class DocumentHost : public QObject {
  Q_OBJECT

 public:
  DocumentHost(session_calls::SessionContext context, HostedView& primary, DocumentStatus opened,
               HostOptions options = {});
  ~DocumentHost() override;

  HostSession& session() { return session_; }
  const HostSession& session() const { return session_; }
  const DocumentStatus& status() const { return status_; }
  HostedView& primary() const { return *session_.primary_view; }
  WindowPane& active_pane() { return session_.panes[session_.active_pane]; }
  // Background jobs started and not yet back (drivers wait for zero).
  uint64_t outstanding_jobs() const { return outstanding_; }
  PaneDriver& panes() { return *panes_; }

  // Status and titles.
  void sync_document_status();
  void after_revision_change();
  bool apply_session_result();
  bool finish_save(std::optional<EditWindowError> outcome);
  // While the file is written the session takes no window step: the primary view holds what
  // is typed (moves, chords, letters) and plays it once the save is done.
  void set_saving(bool saving);
  std::string display_title() const;
  std::string file_name_or_untitled() const;
  // The name the user opened the document by (a link's own name), shown while the document
  // keeps the path it was opened at.
  void set_shown_name(std::string name);
  // The document's path follows a rename of files on disk, given as (old path, new path)
  // pairs: the first pair whose old path holds it applies. True when the path changed.
  bool rebase_path(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& pairs);
  void show_notice(const EditWindowError& error);
  void show_notice_text(std::string text);

  // View events and focus.
  void on_view_event(HostedView& view, KovaMarkEvent event);
  void focus_pane(uint8_t follow_caret);

  // Gate, requests, commands and queries.
  EditStatus edit_blocker(bool skip_conflicted) const;
  EditResult<RequestIdentity> capture_request() const;
  EditStatus check_request(const RequestIdentity& identity) const;
  // The request of a quick-insert option taken from the primary view's open panel, and whether
  // one still describes the document: rendered editing, the same pane, window and selection, and
  // the trigger text still at its range.
  EditResult<QuickInsertRequest> capture_quick_insert_request() const;
  bool quick_insert_context_valid(const QuickInsertRequest& request) const;

  // ---- Image insertion (image_insertion.cpp) ----
  // Quick insert's Image option over the request: the chooser opens, the panel closes; an
  // unknown strategy is refused before anything changes.
  EditStatus start_quick_insert_image(const QuickInsertRequest& request);
  // workspace::InsertImage: the chooser for the primary view's selection.
  void choose_quick_insert_images();
  // Files chosen, pasted or dropped for the selection of `identity`.
  void insert_chosen_images(const RequestIdentity& identity, std::vector<image_import::ImageImportItem> files,
                            bool own_line = false);
  void quick_insert_images_chosen(uint64_t seq, std::vector<image_import::ImageImportItem> files);
  bool quick_insert_target_valid(const ImageInsertion& insertion) const;
  void start_image_import(uint64_t seq, std::vector<image_import::ImageImportItem> files);
  // Starts a waiting save-first once the document may be saved; runs on every render.
  void image_save_first_step();
  EditStatus run_on_primary_unblocked(const std::function<EditStatus(HostedView&)>& op);
  EditStatus run_on_primary_checked(const RequestIdentity& identity, const std::function<EditStatus(HostedView&)>& op);
  // Inline math at the primary view's selection once `identity` still holds.
  EditStatus insert_inline_math_checked(const RequestIdentity& identity);
  // The primary view's inline comment at its selection; refused while an edit blocker stands.
  EditStatus insert_inline_comment();
  void send_editor_command(const EditorCommand& command);
  EditStatus send_checked_editor_command(const RequestIdentity& identity, const EditorCommand& command);
  void set_heading_level(uint8_t level);
  void toggle_line_prefix(std::string prefix);
  void insert_block_template(std::string text, uint64_t caret);
  // The link popover's context at the primary view's selection, with the identity captured.
  EditResult<LinkContext> link_at_selection() const;
  // After the identity check, writes the link the context found (none removes it).
  EditStatus apply_link_edit(const LinkContext& context, const std::optional<LinkEdit>& edit);
  // The size popover's table: after the identity check, the primary view inserts it at its
  // selection and shows a refusal as its status.
  EditStatus insert_table(const RequestIdentity& identity, uint64_t rows, uint64_t columns);
  void toggle_inline_format(std::string_view marker);
  uint8_t active_inline_marks();
  std::string selected_text_short() const;
  Selection primary_selection() const;
  bool has_unsaved_input() const;
  bool primary_has_pending_input() const;
  bool any_view_awaiting_host() const;
  // An object editor's draft is open in one of the views: nothing settles until it closes.
  bool any_view_holds_object_draft() const;

  // Session actions.
  bool can_start_session_action();
  std::shared_ptr<std::atomic<bool>> enter_session_busy();
  // With `find_generation`, the window is dropped when the find has moved on by the time it
  // is built (another query, a closed bar): a late answer never moves the caret.
  void request_window_at(uint64_t offset, std::optional<Selection> selection, bool reveal,
                         std::optional<uint64_t> find_generation = std::nullopt);
  EditStatus mount_session_window(session_window::SessionWindow window, std::optional<Selection> selection);
  void apply_session_outcome(const EditWindowError& error);
  void move_to_adjacent_window(bool forward, bool extend);
  // A window job whose answer is no longer wanted: the view takes keys again in the window it has.
  void release_dropped_window();
  bool recenter_window_if_idle();
  void run_session_edit(HostedView& view, EditGroup edit);
  // Mounts the first window of the document (built on the blocking pool).
  void open_startup_window();

  // ---- Modes, resets and save preparation ----
  EditStatus set_source_mode(uint8_t semantic);
  void broadcast_read_only();
  // Every view and the gate are asked first: a refused reset changes nothing.
  EditStatus reset_windows(bool force);
  EditStatus close_in_session(bool force);
  // Runs in the background; `done` gets the save job on the UI thread (not when the host went).
  void prepare_save(UniqueFunction<void(EditResult<SaveJob>)> done);
  void window_containing(uint64_t offset, UniqueFunction<void(EditResult<ContainingWindow>)> done);

  // ---- Find and replace ----
  // With `select_from`, the first match at or after that byte (else the first match) becomes
  // current when the search is done.
  void start_find(std::string query, bool case_sensitive, bool whole_word,
                  std::optional<uint64_t> select_from = std::nullopt);
  void find_step(bool forward, bool wrap);
  void replace_current_match(std::string replacement);
  void replace_all_matches(std::string replacement);
  const FindState& find_state() const { return find_; }
  // What the views draw of the find state; none without matches.
  const std::shared_ptr<const FindHighlights>& find_highlights() const { return find_highlights_; }

  // ---- Lint ----
  void schedule_lint(bool force);
  // `bottom_inset`: the height at the pane's bottom that the revealed line stays clear of.
  bool reveal_lint_issue(const std::shared_ptr<const markdown_lint::LintReport>& report, uint64_t index,
                         float bottom_inset = 0.0f);
  const LintState& lint_state() const { return lint_; }

  // ---- Save-as ----
  // Busy while a preparation runs or the host is resetting, saving or busy; otherwise the flow
  // starts and `done` gets the chosen path (none: cancelled) or the error.
  EditStatus request_save_path(UniqueFunction<void(EditResult<std::optional<std::filesystem::path>>)> done);
  void set_workspace_root(std::optional<std::filesystem::path> root);
  const SaveAsState& save_as_state() const { return save_as_; }

  // ---- Table of contents, statistics, zoom, footnotes and cancellation ----
  // True when an update is now scheduled or running; false when none will come (a settled
  // revision, a host that cannot take one, source mode without a forced update), so that a
  // caller waiting for the refreshed table goes on.
  bool schedule_toc_update(uint64_t delay_ms, bool force);
  void note_toc_revision(uint64_t revision, std::optional<std::string> message);
  void refresh_writing_stats();
  // True while the pane's zoom is still settling.
  bool set_zoom_debounced(size_t pane, float zoom);
  // The pane's prepaint: hands `zoom` to set_zoom_debounced while the host is not busy with a
  // session operation, the pane still shows `captured` and width, height and scale are all
  // above 0 (its answer); otherwise drops the pane's pending zoom, deadline and timer (false).
  bool prepaint_zoom(size_t pane, const HostedView* captured, float width, float height, float scale, float zoom);
  void cancel_queries();
  void refresh_dependents();
  // The footnote's text for a preview (a DeferredViewRequest); `done` runs on the UI thread only while
  // the view still shows the window the request named.
  void preview_footnote(HostedView& view, const WindowIdentity& identity, std::string label,
                        UniqueFunction<void(std::string)> done);
  // The same for a hover card: the card's own token becomes the current lookup's.
  void preview_footnote(HostedView& view, const ev::DeferredViewRequest& request);
  const TocState& toc_state() const { return toc_; }
  const StatsState& stats_state() const { return stats_; }
  bool zoom_settling(size_t pane) const;
  uint64_t revision() const { return status_.revision; }
  const Settings& settings() const;
  framework::Instant now() const;
  // ---- Outline (host_outline.cpp, outline_jumps.cpp) ----
  // What the outline panel reads on every render, and its first visible row.
  OutlineSnapshot outline_rows() const;
  void outline_scrolled_to(uint64_t row);
  void set_outline_visible(bool visible, uint8_t level);
  void set_outline_level(uint8_t level);
  void toggle_outline_fold(const OutlineHeading& heading);
  // One fold or level change, then the first page again.
  void request_outline_page(OutlineRequest request);
  void refresh_outline(bool force);
  void start_outline_query();
  void reset_outline_state();
  // A chosen row: revealed at once when read at the current revision, else looked up again.
  void go_to_outline_heading(const OutlineHeading& heading, uint64_t row_revision);
  // The active pane's reading line moved to `byte`: the highlighted heading follows 30 ms later.
  void track_current_heading(uint64_t byte);
  // Whether tracking runs now: the floating outline is shown, not suspended, read at this revision.
  bool outline_tracks_reading() const;
  // Placement 0 before the target, 1 inside it, 2 after its section.
  void move_outline_section(const OutlineHeading& moved, const OutlineHeading& target, uint8_t placement,
                            uint64_t row_revision);
  const OutlineState& outline_state() const { return outline_; }
  OutlineState& outline_state() { return outline_; }

  // Keyboard steps that leave the mounted window (PageBeyondWindow and ContinueAcrossWindow).
  void keyboard_vertical_move(bool forward, bool extend, bool page);
  void keyboard_delete_at_window_edge(uint8_t unit, bool forward, bool extend, bool del);

  // The view's layout changed: false while a session action, a save or source mode is on.
  bool view_layout_changed(HostedView& view);
  // Re-render requests so far (the workspace repaints on render_requested).
  uint64_t render_requests() const { return render_requests_; }
  void request_render();
  // Runs `work` on the blocking pool; the closure it returns runs on the UI thread while the
  // host exists. Counted in outstanding_jobs().
  void run_background(UniqueFunction<UniqueFunction<void()>()> work);
  // Undo and redo (undo.cpp): through session windows, or on the whole-document window.
  void undo_redo(bool redo);
  // Commands over a selection that spans windows (cross_window.cpp): text replace and delete,
  // deletes at a window edge, block conversions; formats go to run_toolbar_global.
  void run_cross_window_command(uint64_t anchor, uint64_t head, EditorCommand command);
  // 0 footnote, 1 table of contents, at the primary view's selection.
  void insert_structure(uint8_t kind);
  // Inline formats across windows (global_format.cpp); kind 255 clears formatting.
  void run_toolbar_global(uint64_t anchor, uint64_t head, uint8_t kind);
  // The document properties block at the top (front_matter_cmd.cpp).
  EditStatus edit_front_matter();
  // Link activation, in-document jumps and outside targets (links.cpp).
  void activate_link(const std::string& target);
  void jump_to_link_target(std::string anchor);
  void open_link_externally(const std::string& target);
  // Puts the caret at `offset` of `revision` and brings it into view; a window that does not
  // hold it is built first (reveal.cpp). Source panes select the rest of the line.
  void reveal_offset(uint64_t offset, uint64_t revision);
  // Copy or cut of a selection the view cannot serve from its window (copy_cut.cpp).
  void copy_across_windows(uint64_t anchor, uint64_t head, bool cut);
  CommandFunctions& commands();

  // ---- For the viewport's pane operations (scrolling and layout by editor mode) ----
  // Arranges the panes for an editor mode (0 semantic, 1 source, 2 split) through the pane
  // driver; the error of the first step that fails.
  EditStatus set_pane_layout(uint8_t mode);
  // The compact window keeps the outline's work asleep; resuming asks for a frame.
  void set_outline_suspended(bool suspended);
  // Runs `work` on the blocking pool; the closure it returns runs on the UI thread while the
  // host exists. Counted in outstanding_jobs().
  void run_pane_job(UniqueFunction<UniqueFunction<void()>()> work) { run_background(std::move(work)); }
  void request_pane_render() { request_render(); }
  // The one-pane reveal: the caret goes to `offset` in the primary view when its window holds
  // it, else through the session (below).
  void reveal_offset_in_primary(uint64_t offset, uint64_t revision);
  // Builds the window of `offset` in a session action and mounts it in the primary view, the
  // rest of the line selected in a source view. The answer is dropped when `still_wanted` says
  // so; `revealed` runs after the mount (else the view reveals its caret).
  void reveal_offset_through_session(uint64_t offset, uint64_t revision, std::function<bool()> still_wanted = {},
                                     std::function<void()> revealed = {});
  // Whether the primary view's window, at the current revision, holds [from, to] and has laid
  // out its start.
  bool mounted_window_holds(uint64_t from, uint64_t to) const;

  // The caret of a window selection request as mounted: clamped into the window, moved back to
  // a character boundary and never between CR and LF; a collapsed request stays collapsed.
  static Selection map_mount_selection(const markdown_session::SourceWindow& window, Selection requested);

 Q_SIGNALS:
  // Queued: emitted from the UI executor, never inside a host method.
  void host_event(const kova::host::HostEvent& event);
  void render_requested();

 private:
  void emit_event(HostEvent event);
  void start_view_commit(HostedView& view, EditGroup edit, bool derived);
  // The view of this document with `view_id`: the primary one or one a pane mounts.
  HostedView* find_view(uint64_t view_id) const;
  // `base` is the revision the group was made on.
  void finish_view_commit(uint64_t view_id, const std::string& label, std::vector<Replacement> edits, bool toc,
                          uint64_t base, EditResult<uint64_t> result);
  // A group refused because the document moved on past `base`: the view carries its pending
  // edits over the commits made since and sends them again, or, when they cannot be carried,
  // takes the session's text back and the user is told once. False when the refusal had
  // another cause.
  bool carry_refused_group(uint64_t view_id, const std::string& label, uint64_t base);
  void drop_unappliable_edits(HostedView& view);
  // The edits of the commits the views made, newest last: what a refused group is carried over.
  struct CommittedStep {
    uint64_t from = 0, to = 0;
    std::vector<Replacement> edits;
  };
  static constexpr size_t kCommittedStepsKept = 64;
  std::deque<CommittedStep> committed_steps_;
  void note_committed_step(uint64_t from, uint64_t to, const std::vector<Replacement>& edits);
  // The edits of every commit from `from` to `to`, in order; none when one of them was made
  // elsewhere (an undo, a session action, a reload).
  std::optional<std::vector<std::vector<Replacement>>> committed_between(uint64_t from, uint64_t to) const;
  void reread_after_commit(uint64_t revision);
  void run_reread(uint64_t revision);
  // A lone commit's read goes out at once; typing's reads wait for a 100 ms pause in the
  // commits (at most 900 ms while they go on).
  framework::Debouncer reread_debounce_{framework::Millis(100), this, {framework::Millis(900), true}};
  // A session action's continuation: false when its token was flagged (result dropped, flag
  // kept); otherwise clears session_busy and returns true.
  bool begin_continuation(const std::shared_ptr<std::atomic<bool>>& token);
  // A blocking job on the pool whose result comes back on the UI thread while this host lives.
  template <class T, class Work, class Done>
  void run_job(Work work, Done done);
  void finish_keyboard_task(const std::shared_ptr<std::atomic<bool>>& token,
                            EditResult<keyboard_session::StepResult> result,
                            std::optional<keyboard_session::CaretPlacement> placement, bool follow_caret,
                            std::optional<bool> object_request);
  // The window a page move in the same direction would mount next, for the view to lay out
  // while it is idle.
  void fetch_window_ahead(const keyboard_session::VerticalTask& task);
  std::optional<uint64_t> fetching_ahead_;  // the start of the window fetch_window_ahead fetches
  void record_resources(HostedView& view, const ev::RenderRequests& event);
  void start_footnote_lookup(HostedView& view, const WindowIdentity& identity, std::string label, Token token,
                             UniqueFunction<void(std::string)> done);
  void finish_footnote_preview(uint64_t view_id, const WindowIdentity& identity, const Token& token,
                               EditResult<std::optional<std::string>> text, UniqueFunction<void(std::string)>& done);
  // Whether the view `view_id` (primary or mounted in a pane) still shows `identity`.
  bool shows_window(uint64_t view_id, const WindowIdentity& identity);
  void start_emoji_load(HostedView& view);
  // The continuations of an image insertion (image_insertion.cpp); each drops an answer whose
  // `seq` is no longer the insertion's.
  void on_quick_insert_images_answer(uint64_t seq, platform::PathPromptAnswer answer);
  void on_insert_image_answer(const RequestIdentity& identity, platform::PathPromptAnswer answer);
  void on_image_save_path_answer(uint64_t seq, std::vector<image_import::ImageImportItem> files,
                                 EditResult<std::optional<std::filesystem::path>> answer);
  void on_image_save_finished(uint64_t seq, std::vector<image_import::ImageImportItem> files,
                              EditResult<DocumentStatus> saved);
  void on_image_import_finished(uint64_t seq, std::shared_ptr<image_import::ImageImportControl> progress, bool upload,
                                Expected<image_import::ImageImportOutcome> outcome);
  // Stores a new insertion over the request, cancelling any earlier one.
  void begin_image_insertion(QuickInsertRequest request, uint64_t seq);
  // The request's context check; `rendered_only` also asks for rendered editing.
  bool request_context_valid(const QuickInsertRequest& request, bool rendered_only) const;
  bool image_insertion_is(uint64_t seq) const;
  void finish_emoji_load(const WindowIdentity& window, EditResult<std::shared_ptr<const EmojiCatalogue>> result);
  // One handler per view event, each true when the host renders after it: the edits, caret and
  // window moves in document_host.cpp; menus, copy, undo and redo, links, pictures, quick insert
  // and the view's reports in dispatch.cpp. An event without a handler does not compile.
  bool on(HostedView& view, ev::ContextMenuOpened& e);
  bool on(HostedView& view, ev::BlockStatesChanged& e);
  bool on(HostedView& view, ev::VerticalExit& e);
  bool on(HostedView& view, ev::DeferredViewRequest& e);
  bool on(HostedView& view, ev::QuickInsertChanged& e);
  bool on(HostedView& view, ev::QuickInsertChosen& e);
  bool on(HostedView& view, ev::ImagesChosen& e);
  bool on(HostedView& view, ev::EditGroupReady& e);
  bool on(HostedView& view, ev::HandoverGroupReady& e);
  bool on(HostedView& view, ev::TocGroupReady& e);
  bool on(HostedView& view, ev::SelectionChanged& e);
  bool on(HostedView& view, ev::CaretBeyondWindow& e);
  bool on(HostedView& view, ev::EditBeyondWindow& e);
  bool on(HostedView& view, ev::UndoRequested& e);
  bool on(HostedView& view, ev::RedoRequested& e);
  bool on(HostedView& view, ev::SelectAllRequested& e);
  bool on(HostedView& view, ev::DocumentEdgeReached& e);
  bool on(HostedView& view, ev::ContinueAcrossWindow& e);
  bool on(HostedView& view, ev::DocumentEdgeRequested& e);
  bool on(HostedView& view, ev::PageBeyondWindow& e);
  bool on(HostedView& view, ev::LinkActivated& e);
  bool on(HostedView& view, ev::ObjectEditorChanged& e);
  bool on(HostedView& view, ev::EmojiIndexWanted& e);
  bool on(HostedView& view, ev::CopyRequested& e);
  bool on(HostedView& view, ev::MemoryReport& e);
  bool on(HostedView& view, ev::RenderRequests& e);
  bool on(HostedView& view, ev::WindowReset& e);
  bool on(HostedView& view, ev::WindowGeometry& e);
  bool on(HostedView& view, ev::ContentHeightChanged& e);
  bool on(HostedView& view, ev::ViewportReport& e);
  bool on(HostedView& view, ev::CompositionChanged& e);
  bool on(HostedView& view, ev::StatusText& e);
  bool on(HostedView& view, ev::StatusError& e);
  bool edit_group_ready(HostedView& view, EditGroup group, bool toc);
  bool window_resized(HostedView& view, const WindowGeometry& geometry, float height);
  // The session is ready and the primary view shows the window `id` names.
  bool primary_shows(const WindowIdentity& id) const;
  // The shared continuation of the session actions that end in a WindowEdit.
  void finish_window_edit(const std::shared_ptr<std::atomic<bool>>& token, EditResult<WindowEdit> result);
  void finish_undo_redo(const std::shared_ptr<std::atomic<bool>>& token, EditResult<UndoOutcome> result);
  void finish_undo_in_window(bool redo, EditResult<session_window::SessionWindow> result,
                             std::optional<Selection> restored);
  void finish_selection_copy(const std::shared_ptr<std::atomic<bool>>& token, uint64_t anchor, uint64_t head,
                             bool cut, EditResult<CopiedText> copied);
  bool link_task_running_ = false;

  session_calls::SessionContext context() const { return session_.context; }

  // Runs `fn` on the UI thread after `ms` (host clock), unless the host is gone.
  void after_ms(uint64_t ms, UniqueFunction<void()> fn);
  // The reset's checks without its effects.
  EditStatus check_reset(bool force) const;
  void clear_lint();
  void run_lint_job(Token cancel, uint64_t revision, uint64_t generation, bool default_rules);
  void cancel_stats();
  void start_toc_job(Token cancel, uint64_t generation, uint64_t revision, bool forced);
  void finish_toc_update(uint64_t generation, Token cancel, uint64_t revision, EditResult<std::vector<Replacement>> edits);
  void finish_writing_stats(uint64_t generation, StatsScope scope, uint64_t revision,
                            EditResult<writing_stats::WritingStatsResult> result);
  void finish_replace_current(EditResult<session_window::SessionWindow> result, Token token, uint64_t caret);
  std::string replaced_text(uint64_t count) const;
  void show_replace_progress(uint64_t scanned, uint64_t total, uint64_t matches);
  // A committed replace-all whose window could not be built: success with the count, and the
  // window once the index is ready.
  void finish_replace_all_without_window(uint64_t count, uint64_t anchor, const EditWindowError& error);
  void finish_find(uint64_t generation, uint64_t revision, Token token, FindOutcome outcome);
  void finish_find_step(uint64_t generation, uint64_t revision, uint64_t target,
                        EditResult<std::vector<FoundMatch>> page);
  // Makes `m` the selection: in place when the mounted window holds it, else in the window
  // built around it.
  void select_match(const FoundMatch& m, uint64_t generation);
  void cancel_search_later(std::string search_id);
  // Hands the matches of the page held and the current one to every view.
  void publish_find_highlights();

  // Outline steps (host_outline.cpp, outline_jumps.cpp).
  struct OutlineQueryResult;
  struct OutlineQueryCapture;
  void apply_outline_page(uint64_t generation, uint64_t revision, EditResult<FetchedOutlinePage> result);
  void apply_outline_query_result(const OutlineQueryCapture& captured, EditResult<OutlineQueryResult> result);
  void send_pending_outline_level();
  void reset_animating_panes();
  void release_outline_view_later(std::string view_id);
  const framework::Clock& clock() const;
  OutlineState outline_;

  HostSession session_;
  DocumentStatus status_;
  // The shown name and the path it stands for.
  std::optional<std::pair<std::string, std::string>> shown_name_;
  HostOptions options_;
  std::unique_ptr<PaneDriver> own_panes_;
  PaneDriver* panes_ = nullptr;
  uint64_t outstanding_ = 0;

  FindState find_;
  std::shared_ptr<const FindHighlights> find_highlights_;
  LintState lint_;
  TocState toc_;
  StatsState stats_;
  SaveAsState save_as_;
  std::map<uint64_t, ZoomState> zoom_;  // by pane serial
  Token footnote_cancel_ = new_token();
  std::unique_ptr<Settings> own_settings_;
  uint64_t render_requests_ = 0;
  bool save_first_queued_ = false;
};

template <class T, class Work, class Done>
void DocumentHost::run_job(Work work, Done done) {
  ++outstanding_;
  auto task = framework::spawn_blocking(std::move(work));
  task.then_on(this, [this, done = std::move(done)](framework::TaskResult<T> r) mutable {
    --outstanding_;
    if (!r.ok()) {
      done(T(EditWindowError::host(r.error().message)));
      return;
    }
    done(std::move(r).value());
  });
  task.detach();
}

// An operation id of a host-made transaction: prefix, document id, "-", Unix nanoseconds.
std::string host_operation_id(std::string_view prefix, const std::string& document_id);

}  // namespace kova::host
