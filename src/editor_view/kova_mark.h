// The editor view of one window: a focusable surface (key context "KovaMark", input method on)
// that lays out the window's render tree and paints it with the selection, a 1.5 px caret,
// the marked-text underline and the composition box. Every typed or composed text goes
// through replace_text_in_range; each change is an edit group sent to the host one at a time.
//
//   KovaMark view;
//   HostHarness h(path, std::nullopt, {}, &view);    // the host drives it as its primary view
//   kova::test::type_text(&view, "hi");  h.wait();   // two groups, one label, committed
#pragma once

#include <QPointer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

#include "app/open_profile.h"
#include "document_host/hosted_view.h"
#include "document_render/options.h"
#include "document_render/paint.h"
#include "document_render/paint_links.h"
#include "editor_view/code_highlights.h"
#include "editor_view/code_state_queries.h"
#include "editor_view/command_layer.h"
#include "editor_view/context_menu.h"
#include "editor_view/context_menu_ui.h"
#include "editor_view/node_controls.h"
#include "editor_view/object_editor.h"
#include "editor_view/overlay_states.h"
#include "objects/image_properties.h"
#include "editor_view/table_controls.h"
#include "editor_view/view_record.h"
#include "editor_view/view_tables.h"
#include "framework/margin_layer.h"
#include "framework/surface.h"
#include "framework/task.h"
#include "text_layout/hb_text_system.h"
#include "text_layout/layout.h"
#include "text_layout/navigation.h"
#include "themes/theme.h"

class QMimeData;

namespace kova::editor_view {

// Lays out a small sample the way a view does, once per process: the first document's view then
// finds its fonts matched, their tables loaded and the break rules built. For idle moments, such
// as the wait for the first document's session.
void warm_up_layout();

// The text system every view lays out and paints with (all of them live on the UI thread): the
// font ids of one view's paragraphs name the same faces in any other.
layout::HbTextSystem& view_text_system();

// A row of the emoji completion: the emoji, its first shortcode and its label in `language`.
std::string emoji_menu_row_text(const emoji_index::EmojiEntry& entry, std::string_view language);

class KovaMark final : public framework::Surface, public host::HostedView {
  Q_OBJECT

 public:
  using Range16 = std::optional<std::pair<uint64_t, uint64_t>>;
  explicit KovaMark(QWidget* parent = nullptr);
  ~KovaMark() override;

  const ViewRecord& record() const { return r_; }
  const BackgroundHighlighter& highlighter() const { return highlights_; }
  // The editing commands the view asks (the built-in plain layer unless replaced).
  void set_command_layer(CommandLayer& layer) { layer_ = &layer; }
  // The window identity events carry (empty before the first window).
  host::WindowIdentity identity() const {
    return r_.projection.window_model ? r_.projection.window_model->identity : host::WindowIdentity{};
  }
  // Every event the view reports reaches its subscribers, then the host's sink.
  void subscribe(std::function<void(const host::KovaMarkEvent&)> listener) {
    listeners_.push_back(std::move(listener));
  }
  const Theme& theme() const { return theme_; }
  // Pins the built-in light or dark palette; unpinned, the view follows the application's theme.
  void set_theme(bool dark);

  // Text input: `range` and `selected` in UTF-16 units (of the window text, or of the pre-edit
  // while a composition is open); `mark` keeps the text as marked text of the input method.
  void replace_text_in_range(Range16 range, std::string text, Range16 selected, bool mark);
  // Ends the input method's marking: commits a pre-edit, keeps inline marked text as typed.
  void unmark_text();
  // Opens the emoji completion on a shortcode before the caret, or closes it.
  void update_emoji_trigger();
  // A command chosen from the command menu; a typed trigger before the caret goes with it.
  void run_menu_command(const host::EditorCommand& command);
  // The open list's candidates: at most 8 catalogue entries for the typed shortcode, best first.
  std::vector<emoji_index::EmojiEntry> emoji_completions() const;
  // Commits (true) or drops the pre-edit; whether one was open.
  host::EditResult<bool> finish_composition(bool commit);
  // Lays the window out at the widget's width when the cache no longer matches.
  void ensure_layout() override;
  // The caret's rectangle (widget coordinates) from a current layout; none otherwise.
  std::optional<QRectF> caret_rectangle() const;
  void emit_status(const EditWindowError& error);
  // Sets the selection and reports it (SelectionChanged with `flag`); an open composition is
  // committed instead, its caret kept. Typing after it starts a new group label.
  void set_selection(uint64_t anchor, uint64_t head, bool flag);
  // Applies (or, past the group budget, hands over) a prepared plan as a group of `label`.
  host::EditStatus commit_object_draft(host::EditPlan plan, const std::string& label);

  // HostedView.
  uint64_t view_id() const override { return id_; }
  host::LocalProjection& projection() override { return r_.projection; }
  bool has_pending_input() const override;
  uint64_t window_epoch() const override { return r_.epoch; }
  host::EditStatus install_host_window(session_window::SessionWindow window, uint64_t epoch, bool session_ready,
                                       std::optional<host::Selection> selection) override;
  void set_host_busy(bool busy) override;
  // Parses and lays out `window` once the frame being drawn is done; the layout that mounts it
  // then takes its paragraphs from there.
  void lay_out_ahead(session_window::SessionWindow window) override;
  bool has_laid_out_ahead(uint64_t start) const override;
  void lay_out_once_placed() override { lay_out_when_placed_ = true; }
  // The tree laid out ahead, for window_start, while it waits for its window, and the parse it
  // was laid out from.
  const markdown_render::RenderTree* tree_laid_out_ahead(uint64_t window_start) const;
  const host::WindowModel* model_laid_out_ahead(uint64_t window_start) const;
  void set_primary(bool primary) override;
  void set_find_highlights(std::shared_ptr<const host::FindHighlights> marks) override;
  // The find matches inside the window shown, in window offsets (empty when none fall in it).
  paint::FindMarks window_find_marks() const;
  std::pair<uint64_t, uint64_t> shown_find_range(uint64_t start, uint64_t end) const;
  // Whether the next paint draws the caret: only the host's primary view does, not while an
  // object editor over it shows its own, and not while another pane of the window (the
  // explorer, the outline) has the keyboard.
  bool draws_caret() const;
  void queue_input_while_blocked() override { r_.queueing = true; }
  void queue_input_at_restored_caret() override {
    r_.queueing = true;
    r_.queue_at_caret = true;
  }
  void replay_queued_input() override;
  void set_selection_from_host(uint64_t anchor, uint64_t head) override;
  void end_typing_run() override { ++r_.edit_counter; }
  host::EditStatus confirm_edit_group(const std::string& host_label, uint64_t revision) override;
  host::EditStatus rebase_window(uint64_t revision, const std::vector<host::Replacement>& edits) override;
  host::EditStatus rebase_pending_edits(uint64_t revision,
                                       const std::vector<std::vector<host::Replacement>>& committed) override;
  host::EditResult<bool> flush_pending_input() override;
  void select_all_from_host(uint64_t document_end) override;
  host::EditStatus commit_popover_edit(host::EditPlan plan) override;
  host::EditResult<host::SelectionLink> link_at_selection() override;
  host::EditStatus apply_link_edit(const link_edit::LinkSelection& request,
                                   const std::optional<host::LinkEdit>& edit) override;
  host::EditStatus apply_toc_update(std::vector<host::Replacement> edits) override;
  void set_document_folder(std::optional<std::string> folder) override;
  // The open profile of the open that made this view: its first painted frames are measured.
  void set_open_profile(open_profile::RecordPtr record) { open_profile_ = std::move(record); }
  void set_session(std::optional<session_calls::SessionContext> session) override {
    r_.session = std::move(session);
  }
  void receive_emoji_catalogue(std::shared_ptr<const host::EmojiCatalogue> catalogue) override;
  // The load failed: the next shortcode letter asks again, and the menu says the data is missing.
  // The emoji menu is open on the notice that the data is unavailable, with no row to choose.
  bool completion_shows_only_unavailable() const {
    return r_.completion_open && r_.completion_emoji && r_.emoji_index_failed && !r_.emoji_index;
  }
  void clear_emoji_request() override {
    r_.emoji_index_requested = false;
    r_.emoji_index_failed = true;
    update();
  }
  void await_host(std::string text) override;
  host::EditStatus check_host_window(const host::HostWindow& window) override;
  void request_caret_reveal() override { update(); }
  void run_edit_command(const host::EditorCommand& command) override;
  void set_read_only(bool flag) override;
  void set_layout_zoom(std::optional<float> zoom) override;
  // How many document layouts this view has built.
  uint64_t layouts_built() const { return layouts_built_; }
  const host::QuickInsertPanelState* quick_insert_panel() const override {
    return r_.quick_insert ? &*r_.quick_insert : nullptr;
  }
  void close_quick_insert_panel() override { drop_quick_insert(); }
  void quick_insert_navigate(bool within_group, size_t group, bool forward) override;
  void set_quick_insert_error(std::string text) override;
  uint8_t editor_mode() const override { return r_.semantic ? 1 : 0; }
  void set_event_sink(Sink sink) override { sink_ = std::move(sink); }
  // The formula, diagram and image keys of the last layout, owned while this view shows them, with
  // those of an open object editor and its nested editor.
  void collect_resources(host::ResourceKeys& keys) const override;
  host::EditStatus reset_window(bool force) override;
  std::optional<host::CaretRect> caret_rect_cached() const override;
  void place_caret_at_point(float x, float y, bool extend) override;
  bool page_caret_to_point(float x, float y, bool extend, bool forward) override;
  std::optional<host::CaretBox> caret_rect_at(uint64_t offset) const override;
  std::optional<uint64_t> layout_position_at(float y) const override;
  std::optional<uint64_t> offset_at_point(float x, float y) const override;

  // ---- Layout pipeline, geometry queries and memory estimate ----
  // A caret rectangle in view coordinates with the window it was measured in.
  struct Caret {
    host::WindowIdentity identity;
    float x = 0, y = 0, width = 1.5f, height = 0;
  };
  // A caret line in tree coordinates.
  struct CaretLine {
    host::WindowIdentity identity;
    float top = 0, height = 0;
  };
  // The heading or paragraph under a height of the view, with its box's extent.
  struct TextRegionAt {
    uint64_t start = 0, end = 0;  // window offsets
    float top = 0, bottom = 0;
  };
  struct LayoutMetrics {
    host::WindowIdentity identity;
    uint64_t resources_generation = 0, style_generation = 0;
    float width = 0, zoom = 0, content_height = 0;
    std::optional<float> caret_top;  // tree coordinates, when the offset has a caret line
  };
  // Lays the window out at `width` (reusing the cache while the key is equal) and reports
  // memory, content height and window geometry to the host.
  void layout_document(float width);
  // Lays out for a view `widget_width` wide: at the width its canvas has inside the margins,
  // the one paint lays out at, so the host never sees two widths (and two heights) in turn.
  void layout_for_widget_width(float widget_width) { layout_document(canvas_width_for(widget_width)); }
  // Lays out as a window of a pane: the pane's insets are the space around the text column, so
  // the view keeps no margin of its own and windows follow each other without a gap; the
  // canvas is the whole view, `text_width` wide and as tall as the content.
  void layout_in_pane(float text_width) {
    margin_ = 0.0f;
    layout_document(std::max(text_width, 1.0f));
  }
  float canvas_width_for(float widget_width) const { return std::max(widget_width - 2 * margin(), 1.0f); }
  // What paint does first: records the canvas bounds, then lays out at a stable width.
  void prepaint();
  bool layout_cache_matches_model() const { return r_.layout_cache_matches_model(); }
  bool layout_cache_valid() const override;
  std::optional<ViewRect> cached_layout_size() const;
  std::optional<host::LayoutBox> cached_layout_rect() const override;
  std::optional<float> laid_out_height() const override;
  std::optional<host::BlockAt> block_under_y(float y) const override;
  std::optional<TextRegionAt> content_contains_y(float y) const;
  void invalidate_layout_cache();
  // Keeps a layout made for `old_identity` across a change that moved the window only.
  void rekey_layout_cache(const host::WindowIdentity& old_identity);
  std::optional<Caret> caret_rect_for(uint64_t offset) const;
  std::optional<Caret> caret_anchor() const;
  // Where a popup of that size goes below the caret, relative to the content origin.
  std::optional<QPointF> caret_point_in_view(float popup_width, float popup_height) const;
  std::optional<CaretLine> caret_line_at(uint64_t offset) const;
  // The window offset under a view point, on a character boundary.
  std::optional<uint64_t> point_to_offset(float x, float y) const;
  // The document offset under a view height and the top of its caret line (view coordinates).
  std::optional<std::pair<uint64_t, float>> layout_line_at(float y) const;
  std::optional<LayoutMetrics> layout_now(bool use_width, float width, uint64_t offset);
  void place_caret_with_goal(uint64_t offset, float y, bool extend);
  void select_block_range(uint64_t start, uint64_t end);
  void request_caret_placement(float x, float fraction, std::optional<uint64_t> anchor) override;
  uint64_t resident_bytes() const override;
  // ---- end of layout pipeline ----

  // ---- Caret movement and deletion by unit ----
  // Moves end here: `local_offset` in the window, snapped to the tree's nearest stop.
  void select_to_offset(uint64_t local_offset, bool extend);
  void move_caret_horizontally(bool forward, navigation::CaretUnit unit, bool extend);
  void move_to_line_edge(bool end, bool extend);
  void move_to_document_edge(bool end, bool extend);
  void arrow_up_down(bool down, bool extend);
  void move_caret_page(bool down, bool extend, float viewport_height);
  // The stop of a page move at (x, y) in tree coordinates: the offset there, or, where that is no
  // step on from the head, the next line past the point; none when neither moves on.
  std::optional<markdown_render::VerticalTarget> page_stop(const markdown_render::RenderTree& tree, float x, float y,
                                                           bool down) const;
  // Word or line-start deletion; a selection goes whole.
  void delete_by_unit(bool forward, navigation::CaretUnit unit);
  // The host goes on with a vertical move in a newly mounted window (view coordinates).
  void place_caret_at_host_point(float x, float y, bool extend);
  // The window is one part of a larger document.
  bool windowed() const;
  // Leaving the first or last line with Up or Down reports VerticalExit.
  void set_vertical_exit(bool flag) { r_.vertical_exit = flag; }
  // ---- end of caret movement ----

  // ---- Keys and actions ----
  // Runs one of the view's actions by name; false when the view does not answer it (passed on).
  bool run_key_action(const std::string& name);
  // The paste (editor::Paste, and with `plain` kova_mark::PastePlain): clipboard images go to
  // the host, a grid into the table cell at the caret, else the text is inserted (escaped for a
  // plain paste, converted from the clipboard's HTML for a normal one).
  void paste(bool plain);
  // Image files dropped at `at` (view coordinates): the caret moves there and the host imports
  // them as it does pasted ones. False when the view takes none (no image, read-only, in code).
  bool drop_images(const std::vector<std::string>& paths, QPointF at);
  // Files dropped at `at`: documents among them open through the window's route and nothing is
  // inserted; else their images as `drop_images`. False when the drop passes on.
  bool drop_files(const std::vector<std::filesystem::path>& paths, QPointF at);
  bool takes_drag(const QMimeData* mime) const;
  host::EditStatus check_object_range(uint64_t start, uint64_t end) const override;
  // Inline beside other text and in a table cell or heading (joined by blanks); otherwise a block
  // of images, one a line, followed by an empty paragraph with the caret on it.
  host::EditStatus insert_image_links(uint64_t start, uint64_t end, const std::vector<ImageProperties>& images,
                                      bool own_line = false) override;
  // ---- end of keys and actions ----

  // ---- Commands, host commands, tables and copy ----
  // Tab (false) and Shift-Tab (true): between table cells, code lines, list items, or a tab.
  void indent(bool outdent);
  bool tab_would_start_code(uint64_t caret) const;
  // Copies (or cuts) the selection, or the cell rectangle a drag selected, to the clipboard; a
  // selection that leaves the window is copied by the host.
  void copy_selection(bool cut);
  void run_table_action(const TableAction& action);
  // The caret's (row, column) in the table around it.
  std::optional<std::pair<uint64_t, uint64_t>> table_block_at() const;
  // ParagraphBefore (true) and ParagraphAfter: a table row inside a table, else a paragraph.
  void insert_paragraph(bool before);
  // The cell rectangle a pointer drag selected (kept only for the window it was made in).
  void set_cell_selection(std::optional<view_tables::CellSelection> cells) { r_.cell_selection = std::move(cells); }
  // New structure for the same window text: whether the model changed.
  host::EditResult<bool> apply_structure_update(session_window::WindowMetadata metadata) override;
  // Source presentation of the document: the view stops laying out until resumed.
  host::EditStatus suspend_layout();
  host::EditStatus resume_layout();
  host::EditStatus set_source_mode(uint8_t semantic) override;
  host::EditStatus set_semantic(bool flag) override;
  // The host's resend continuation: the newest group goes out again.
  host::EditStatus resend_edit_group();
  // Whether the host holds changes the view's text lacks.
  void set_host_ahead(bool ahead) override;
  void set_pending_caret_placement(float x, float fraction, std::optional<uint64_t> anchor);
  void set_object_editor_request(bool forward) override { r_.open_object_after_layout = forward; }
  // A press into an empty document's only window: the caret goes to its start; whether it did.
  bool place_caret_in_empty_document();
  // ---- end of commands, host commands, tables and copy ----

  // ---- Pointer input, prepaint reports and code-block controls ----
  // The canvas's pointer listeners: a left press with its click count, motion, release, and
  // the wheel (true when it scrolled something; otherwise the parent scrolls).
  void on_mouse_down(const framework::PointerEvent& event);
  void on_mouse_move(const framework::PointerEvent& event);
  void on_mouse_up(const framework::PointerEvent& event);
  bool on_scroll_wheel(const framework::WheelEvent& event);
  // A code block's copy button: its code goes on the clipboard and the button shows the copied
  // state for 1.2 s (1.5 s after a failure). `block` is the block's window offset.
  void copy_code_block(const host::WindowIdentity& drawn_for, std::string code, uint64_t block);
  // A code block's wrap (`wrap`) or fold toggle from the state `current` it was drawn with;
  // stored in the session first when the view has one.
  void toggle_code_block_state(const host::WindowIdentity& drawn_for, uint64_t block, bool current, bool wrap);
  // Prepaint after layout: the heading marker (the content mask's left edge at `mask_x`), then
  // the viewport report, emitted only when it differs from the last one.
  void update_heading_marker(float mask_x);
  void report_viewport();
  // ---- end of pointer input ----

  // ---- Object edits ----
  // A control's rewrite of the window range [start, end) drawn for `drawn_for`: reported as Stale
  // when the view shows another window now; one group labelled "<syntax>:node:<n>", the selection
  // mapped through it.
  void apply_replacement_if_current(const host::WindowIdentity& drawn_for, uint64_t start, uint64_t end,
                                    std::string text);
  // A context action's rewrite of the window range [start, end): an end of the selection inside
  // the range (both edges included) goes just past the text, one after it moves by the change.
  void replace_range(uint64_t start, uint64_t end, std::string text);
  // One group labelled "<syntax>:context:<n>"; a refusal is reported.
  void apply_context_edit(host::EditPlan edit);
  // Plain text to the clipboard; a refusal is reported as an error status.
  void copy_text_to_clipboard(const std::string& text);
  // The object editor's preview of `request`, sent (as a render request) 200 ms after the last
  // such call while the window, the request key and the two values are unchanged; a later call
  // replaces the wait.
  void schedule_object_preview(host::ev::EmbedResourceRequest request, uint64_t request_key, uint32_t first,
                               uint32_t second);
  // ---- end of object edits ----

  // ---- Object editor ----
  // Opens the object at a window offset (a comment, a formula, a Mermaid block): whether an
  // editor is open afterwards. `caret_at_end` puts the nested caret at the text's end.
  bool open_object_editor_at(uint64_t offset, bool caret_at_end, bool select_text = false);
  // Left (false) and Right: into the object beside the caret, else one character.
  void edit_object_at_caret(bool rightward);
  // Opens the editor over the window range [start, end) as `kind` (HtmlBlock: told apart from the
  // text); refusals are reported.
  void open_object_draft(uint64_t start, uint64_t end, ObjectKind kind, std::optional<std::string> initial = {});
  // Confirms or cancels now, or records it while the nested editor holds pending input.
  void finish_object_edit(bool confirm);
  // The inline kinds' finish: recorded, then run once no input is pending.
  void request_object_edit_finish(bool confirm, bool caret_after);
  bool dismiss_object_editor();
  void leave_object_editor(bool downward);
  // A key reaching the view while an inline editor is open: true when handled.
  bool object_editor_key_down(int key, Qt::KeyboardModifiers modifiers);
  bool preview_key_down(int key);
  host::EditStatus commit_object_edit(bool confirm);
  // Ends every composition and confirms an open object: whether the view does not wait for its
  // host afterwards.
  host::EditResult<bool> commit_pending_input();
  std::optional<float> object_editor_height(float viewport_height) const;
  std::optional<std::pair<float, float>> object_preview_size(float viewport_height) const;
  std::optional<std::pair<uint64_t, resources::EmbedStatus>> object_preview_status() const;
  std::optional<QImage> object_preview_image() const;
  const ObjectEditor* object_editor() const { return object_editor_.get(); }
  // A new object at the selection (or the window range [start, end)): refused with the text kept,
  // or written and opened at the next frame, or opened in the editor to be filled in first.
  host::EditStatus insert_inline_math() override;
  host::EditStatus insert_comment_command() override;
  host::EditStatus insert_inline_comment(uint64_t start, uint64_t end, std::optional<std::string> text);
  host::EditStatus insert_inline_object(uint64_t start, uint64_t end, ObjectKind kind) override;
  // "$$" typed alone on a line, then Enter: the range becomes a display formula, its editor open.
  host::EditStatus insert_typed_formula(uint64_t start, uint64_t end);
  // The formula line that Enter opened and no text filled yet, while the caret still stands there.
  bool formula_line_pending() const;
  // Opens the front matter at the window's start; `select_title` selects the title's value.
  host::EditStatus edit_front_matter(bool select_title);
  // The draft's render request, sent at once (`immediate`) or after 200 ms without a change,
  // never for a key the embed store knows already.
  void request_object_preview(bool immediate);
  // Whether a preview request waits out its pause or its key is still rendering.
  bool preview_renders_pending() const;
  void toggle_preview_mode_menu();
  void choose_preview_mode(object_editor::PreviewMode mode);  // the embed editor's list: pan kept
  void choose_full_view_mode(object_editor::PreviewMode mode);  // the full view's: pan reset
  // The full view: its zoom by `step` around a window point (none: the centre), its four
  // controls (zoom out, reset, zoom in, close), the pointer, and opening it for a diagram.
  void zoom_preview(float step, std::optional<QPointF> anchor);
  void on_preview_control(int index);
  void on_preview_press(const framework::PointerEvent& event);
  void on_preview_drag(const framework::PointerEvent& event);
  void on_preview_release();
  void on_preview_wheel(const framework::WheelEvent& event);
  void open_full_view(uint64_t start, uint64_t end);
  // The full view's picture size (none without a picture), viewport and scale of the moment.
  std::optional<QSizeF> full_view_picture_size() const;
  QSizeF full_view_viewport() const;
  float full_view_scale() const;
  // Draws the full view over `size` with its hit boxes (the layer's paint).
  void render_full_view(QPainter& painter, framework::HitBoxList& boxes, QSizeF size);
  // Draws the embed editor's toolbar and preview pane (the pane's paint), `size` its extent.
  void render_embed_preview(QPainter& painter, framework::HitBoxList& boxes, QSizeF size);
  // The nested editor of an object draft opens nothing itself and passes its paragraph actions on.
  bool nested() const { return nested_parent_ != nullptr; }
  // Whether the press path's object opening applies (no pending history command, ready).
  bool object_editing() const { return r_.projection.object_draft_open; }
  // ---- end of object editor ----

  // ---- Overlays and node controls ----
  // What paint draws above the document, in order: overlay states made for an older window are
  // dropped first, then the node controls, then the code-block controls.
  void render_overlays(QPainter& painter, framework::HitBoxList& boxes);
  // The node controls as hit boxes over the document, and their menus on floating surfaces.
  void render_node_controls(QPainter& painter, framework::HitBoxList& boxes);
  // What the node controls' visibility reads of the view, and the layer it gives.
  node_controls::Gate control_gate() const;
  node_controls::Layer plan_node_controls() const;
  // The fenced code block whose content holds the caret (window offset of its start).
  std::optional<uint64_t> caret_code_block() const;
  bool node_menu_open() const { return r_.node_menu_open; }
  // The table controls over the table holding the caret (none when they are not drawn), painted
  // with their hit boxes; the size picker on its floating surface.
  std::optional<table_controls::Plan> plan_table_controls() const;
  // `margin`: the pass that paints the part beside the view (row buttons left of a table at the
  // column's edge) on the margin layer, which hands the pointer there back to the view.
  void render_table_controls(QPainter& painter, framework::HitBoxList& boxes, bool margin = false);
  // A toolbar item's or edge button's click, as drawn for `drawn` over the table [start, end).
  void click_table_control(const host::WindowIdentity& drawn, std::pair<uint64_t, uint64_t> range,
                           const table_controls::TableControlAction& action);
  // A picker cell: the table gets that many rows and columns.
  void choose_table_size(const host::WindowIdentity& drawn, uint64_t rows, uint64_t columns);
  void hover_table_size(uint64_t rows, uint64_t columns);
  table_controls::SizePicker* table_size_picker() const { return table_picker_; }
  // The part of the view its window shows (the visible bounds inside the scroll area of a pane).
  std::optional<ViewRect> visible_viewport() const;
  // The emoji menu's box under the caret (view coordinates), kept inside the visible viewport;
  // none while the menu is closed.
  std::optional<QRectF> emoji_menu_box() const;
  // Row `row` replaces the typed shortcode with its emoji; the editor keeps the focus.
  void apply_menu_entry(size_t row);
  // One box per visible inline comment (view coordinates), clipped by its containers.
  struct CommentBox {
    uint64_t start = 0, end = 0;  // window offsets
    QRectF rect;
    float content_x = 0, content_width = 0;
    bool editing = false;  // the object editor edits this comment
  };
  std::vector<CommentBox> inline_comment_boxes() const;
  // Where the edited comment's nested editor goes inside its box.
  std::optional<QRectF> comment_editor_slot() const;
  // A press on the comment at `start` drawn for `drawn`: confirms a comment being edited, then
  // opens this one.
  void open_inline_comment_at_press(const host::WindowIdentity& drawn, uint64_t start, bool select_text = false);
  // ---- end of overlays ----

  // ---- Image sizing and the code language panel ----
  // The hover pass: the width presets bar over the image under the pointer, or none.
  void update_hover_bar(QPointF pointer, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
  void hide_hover_bar();
  const ImageHover& image_hover() const { return image_hover_; }
  // A width preset clicked on the bar drawn for `drawn` over the image [start, end).
  // The image's width as its right edge is dragged to `right` (view x): a share of the column,
  // in percent from 5 to 100.
  uint8_t dragged_width_percent(const QRectF& image_box, float right) const;
  void apply_width_preset(const host::WindowIdentity& drawn, uint64_t start, uint64_t end, uint8_t value, bool active,
                          uint8_t active_preset);
  // Rewrites the image [start, end) (window offsets) with `props` as one context edit.
  void replace_image(uint64_t start, uint64_t end, const ImageProperties& props);
  // The size form (kind 1) or the alternative-text form (kind 0) of the image at `range`, hung
  // from `point` (view coordinates); the natural width from the image store when not given.
  void open_image_form(uint8_t kind, std::pair<uint64_t, uint64_t> range, QPointF point,
                       std::optional<uint32_t> natural_width = std::nullopt);
  // Applies (`commit`) or closes the form; `reset` writes no width.
  void apply_size_form(bool commit, bool reset);
  void toggle_image_form_unit();
  const ContextImageForm* image_form() const { return image_form_.get(); }
  // What the image picker was opened with, and what it answered.
  struct ImagePick {
    host::WindowIdentity identity;
    uint64_t anchor = 0, head = 0;
    bool editable = true;
  };
  struct ImagePickResult {
    bool failed = false;
    std::optional<std::vector<std::string>> paths;  // none: cancelled
  };
  void insert_chosen_images(const ImagePick& captured, const ImagePickResult& result);
  // The language label's click: opens the panel for the block at `block` (window offset), or
  // closes it when it is open there.
  void open_code_language_panel(uint64_t block);
  void set_code_language(std::string text);
  void close_code_language_panel();
  void on_code_language_field_event(const components::text_field::TextFieldEvent& e);
  const CodeLanguagePanel* code_language_panel() const { return code_panel_.get(); }
  // ---- end of image sizing ----

  // ---- The context menu ----
  // A right press (or the keyboard's request) at a view point: records what lies there and opens
  // the menu; nothing while a composition, a pointer selection or the host holds the view.
  void open_context_menu_at(float x, float y);
  // One navigation key ("up", "down", "left", "right", "home", "end", "enter", "space",
  // "escape", "tab"); any other name only redraws.
  void context_menu_key(const std::string& key);
  // Runs item `index` of the main list or of the open submenu: a parent opens its submenu, a leaf
  // closes the menu and runs only while the window and selection are those it opened on.
  void run_context_menu_item(size_t index, bool in_submenu);
  void close_context_menu();
  // A pointer move over a row, at a window point.
  void context_menu_pointer(size_t row, bool in_submenu, QPointF at);
  // The catalogue for the open menu (empty when none is open), built from the view's state now.
  std::vector<context_menu::ContextMenuItem> context_menu_items() const;
  const context_menu::ContextMenuState* context_menu() const { return context_ui_ ? &context_ui_->state : nullptr; }
  const ContextMenuUi* context_menu_ui() const { return context_ui_.get(); }
  // What a chosen item does to the target it was opened on.
  void run_context_action(context_menu::ContextMenuAction action, context_menu::ContextTarget target);
  // The view takes edits now: editable, no composition, no pointer selection, not waiting.
  bool accepts_edits() const;
  // Insert commands (a new link) go to the workspace instead of the view's own editors.
  void set_insert_via_workspace(bool on) { insert_via_workspace_ = on; }
  // Set from creation: workspace::Table is left to the elements around the view.
  void set_pass_on(bool on) { pass_on_ = on; }
  bool pass_on() const { return pass_on_; }
  void set_history_state(uint8_t can_undo, uint8_t can_redo) override {
    can_undo_ = can_undo != 0;
    can_redo_ = can_redo != 0;
  }
  // The copy-image task's end: PNG bytes or an error text for the window it started in.
  void finish_copy_image(const host::WindowIdentity& captured, std::variant<std::string, QByteArray> result);
  // Copied images still being encoded.
  uint64_t image_copies_pending() const { return image_copies_pending_; }
  // ---- end of the context menu ----

  // ---- Caret geometry in compositions and scroll regions ----
  // The open composition's pre-edit layout and where its text starts (view coordinates).
  std::optional<std::pair<QPointF, std::shared_ptr<const layout::ParagraphLayout>>> active_text_layout() const;
  // The caret at a byte offset of the pre-edit text; none without an active composition layout.
  std::optional<Caret> caret_metrics(uint64_t offset) const;
  // Up, Down, Page Up and Page Down inside a scroll region (a code block with its own scroll
  // bars): true when handled, false for the general move.
  bool move_caret_vertically(bool down, bool extend, bool page);
  // ---- end of caret geometry ----

 protected:
  void paint(QPainter& painter, framework::HitBoxList& boxes) override;
  // Typing repaints the nodes that changed since the last paint, the caret and the controls.
  std::optional<QRegion> changed_region() override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void resizeEvent(QResizeEvent* event) override;
  // Focus leaving the view (another element, another window or application) closes the
  // quick-insert panel; the panel itself never takes the focus.
  void focusOutEvent(QFocusEvent* event) override;
  void leaveEvent(QEvent* event) override;
  // Local image files dragged over the view are taken; anything else goes to the window.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // The keyboard's menu request points at the caret.
  QPointF context_menu_position() const override;

 private:
  // ---- Layout pipeline internals ----
  LayoutKey layout_key_for(float width);
  void rebuild_layout(LayoutKey key);
  // What a layout asked the stores for: the keys it used and the ones they did not know.
  struct LayoutAsks {
    std::set<uint64_t> embeds;
    std::set<ImageSource> images;
    std::vector<host::ev::ResourceRequest> wanted;
  };
  // `model` laid out as `key` says; `view_state` takes in the open object editor and the code
  // blocks' states, which belong to the window installed.
  markdown_render::RenderTree render_model(const host::WindowModel& model, const LayoutKey& key,
                                           markdown_render::LayoutCacheCell& cell, bool view_state, LayoutAsks& asks);
  void record_bounds();
  void record_layout_geometry();
  void snap_caret();
  // Where a caret near a window offset stands: the tree's nearest stop, or at the document's
  // start, where only cards, rules and hidden syntax come before the first text, that text.
  std::optional<uint64_t> caret_stop(uint64_t local_offset) const;
  void apply_caret_placement();
  // A placement the host asked for is applied once the window is laid out, before any key acts.
  void settle_caret_placement();
  // Scrolls code and wide blocks so that the caret stays in sight.
  void update_caret_geometry();
  void set_layout_selection(uint64_t anchor, uint64_t head);
  std::optional<Caret> caret_in_tree(uint64_t offset) const;
  std::optional<Caret> composition_caret() const;
  float device_scale() const;
  bool source_only() const;
  // The zoom layouts use: the one held while the pane's zoom settles, else the settings'.
  float layout_zoom() const;
  // Lays the open composition's pre-edit out when it changed since its last layout.
  void lay_out_composition(float width);
  uint64_t history_heap_bytes() const;
  // After a commit: opens the details blocks whose body holds the caret, and with `inserted`
  // (the edit wrote a details block) those that hold it anywhere.
  void open_details_at_caret(bool inserted);
  // ---- end of layout pipeline internals ----

  // ---- Movement and keys internals ----
  // The render tree when the layout matches the window (laid out first when it does not).
  const markdown_render::RenderTree* current_tree();
  // The caret's window offset, clamped into the window.
  uint64_t local_head() const;
  void install_key_actions();
  // Escape: whether something was closed (else it goes on outward).
  bool dismiss();
  // ParagraphBefore (true) and ParagraphAfter: false in a nested editor (passed on outward).
  bool paragraph_action(bool before);
  void newline(bool soft);
  // The fence just completed when the caret still stands on its untouched content line.
  const ViewRecord::FreshFence* fresh_fence() const;
  // Typed text or a key taken by that fence's info string: whether it was.
  bool fresh_fence_text(const std::string& text);
  bool fresh_fence_backspace();
  bool commit_fresh_fence(host::Replacement edit, const ViewRecord::FreshFence& next);
  // ---- end of movement and keys internals ----

  // ---- Command and host-command internals ----
  // Busy for install: waiting for the host, unconfirmed groups, marked text, a press, a draft.
  bool busy_for_install() const;
  // Drops the open quick-insert panel, reporting it.
  void drop_quick_insert();
  // Whether typing `text` over the window range [start, end) opens quick insert (the setting's
  // trigger, enabled, typed with nothing selected where the panel may open).
  bool quick_insert_trigger_typed(uint64_t start, uint64_t end, const std::string& text, bool mark) const;
  void open_quick_insert_at(uint64_t start, uint64_t end, std::string trigger);
  // The panel's keys while it is open: Up, Down, Left, Right and Enter; false when closed.
  bool quick_insert_key(int key);
  // What every accepted window install and surface switch resets.
  void reset_transient_state();
  uint64_t caret_window_offset() const;
  // A command over the current cell selection (table_clipboard::apply_cell_command), committed
  // or refused; false when no cell selection is current, so the command takes its usual path.
  bool edit_cell_range(const host::EditorCommand& command);
  // ---- end of command and host-command internals ----

  // Whether the window-local offset lies in a code block; whether input (a composition, marked
  // text, a press, edits on their way) holds back what the clipboard or a drop brings.
  bool in_code_block(uint64_t local) const;
  bool input_unsettled() const;
  // ---- Pointer internals ----
  // The canvas box with the pointer listeners, then the code-block buttons over it.
  void add_pointer_boxes(framework::HitBoxList& boxes);
  // Hover areas with the cursor each rendered part shows (its controls, scroll bars, cells).
  void add_cursor_regions(const markdown_render::RenderTree& tree, float ox, float oy, const markdown_render::Rect& visible,
                          framework::HitBoxList& boxes);
  void add_code_control_boxes(QPainter& painter, framework::HitBoxList& boxes);
  // Over every drawn footnote reference, a hover area whose tooltip is the footnote's card.
  void add_footnote_boxes(framework::HitBoxList& boxes);
  // The heading marker's box left of the canvas (view coordinates) while it is present; shown
  // through heading_marker_layer_, which paints it with paint_heading_marker.
  std::optional<QRectF> heading_marker_box() const;
  void show_heading_marker();
  void paint_heading_marker(QPainter& painter);
  // Press steps 4 and 5 (scrollbars, control nodes); true when the press ends there.
  bool press_scrollbar(float px, float py);
  bool press_control(float px, float py);
  void toggle_task_box(uint64_t box_offset, bool checked);
  void apply_code_block_state(uint64_t document_offset, bool value, bool wrap);
  std::optional<float> layout_zoom_;
  uint64_t layouts_built_ = 0;
  // A window given ahead, parsed and laid out between frames in slices; dropped once a layout
  // took it.
  std::optional<session_window::SessionWindow> ahead_window_;
  struct LaidOutAhead {
    uint64_t window_start = 0, revision = 0;
    std::shared_ptr<const markdown_render::RenderTree> tree;
    // The parse the tree was laid out from, and what it was parsed from: installing the same
    // window takes it instead of parsing again.
    std::shared_ptr<const host::WindowModel> model;
    std::shared_ptr<const session_window::SessionWindow> source;
  };
  std::optional<LaidOutAhead> ahead_;
  // The window given ahead while its slices run: its parse, the paragraphs its pieces laid out
  // so far (held by the pieces' trees; the cache keeps them weakly) and the next piece.
  struct AheadWork {
    std::shared_ptr<const host::WindowModel> model;
    std::shared_ptr<const session_window::SessionWindow> source;
    std::vector<std::pair<uint64_t, uint64_t>> pieces;  // window offsets, top-level blocks
    size_t next = 0;
    layout::ParagraphLayoutCache cache;
    std::vector<std::shared_ptr<const markdown_render::RenderTree>> laid_out;
  };
  std::unique_ptr<AheadWork> ahead_work_;
  bool ahead_slice_queued_ = false;
  void queue_ahead_slice();
  // One slice of the work ahead: the parse, a few pieces, or the whole window from the pieces.
  void lay_out_ahead_slice();
  // Trees of this view whose paragraphs the next layout may take (the window shown before an
  // install, the pieces laid out ahead of it); the layout drops them. Views share one text
  // system, so the first layout of a window also takes paragraphs from trees other views
  // stopped showing (see offer_shown_tree).
  std::vector<std::shared_ptr<const markdown_render::RenderTree>> lent_;
  void lend_layout(std::shared_ptr<const markdown_render::RenderTree> tree);
  // Hands the tree shown to the views that mount its window next (on an install, on close).
  void offer_shown_tree();
  // Set by lay_out_once_placed: the window installed next waits for the pane's layout.
  bool lay_out_when_placed_ = false;
  framework::Timer code_copy_timer_;
  framework::Timer object_preview_timer_;  // the pending preview request, at most one
  std::set<uint64_t> embed_keys_;  // the embed store's keys the last layout used
  std::set<ImageSource> image_keys_;  // the image store's keys the last layout used
  // Kept until the frame stages are done; then dropped so later paints cost nothing.
  open_profile::RecordPtr open_profile_;
  void finish_profiled_frame();
  // ---- end of pointer internals ----

  // ---- Node control internals ----
  void click_node_control(const node_controls::Control& control, const host::WindowIdentity& drawn);
  // Keeps the open menu's surface in step with the planned menu: opened, kept or closed.
  void show_node_menu(const std::optional<node_controls::Menu>& menu);
  QPointer<framework::Popover> node_menu_;
  std::string node_menu_key_;
  bool closing_node_menu_ = false;
  // Keeps the picker's surface in step with the plan: opened, kept or closed.
  void show_table_size_picker(const std::optional<table_controls::Plan>& plan);
  QPointer<framework::Popover> table_picker_surface_;
  QPointer<table_controls::SizePicker> table_picker_;
  std::string table_picker_key_;
  bool closing_table_picker_ = false;
  framework::MarginLayer table_margin_layer_{this};
  // ---- end of node control internals ----

  // ---- Image sizing internals ----
  bool image_controls_shown() const;
  // `margin`: painting only the part past the view's rectangle, on emoji_menu_layer_.
  void render_emoji_menu(QPainter& painter, framework::HitBoxList& boxes, bool margin = false);
  std::optional<QRectF> emoji_menu_box_for(size_t entries) const;
  void render_inline_comments(QPainter& painter, framework::HitBoxList& boxes);
  std::optional<std::tuple<std::pair<uint64_t, uint64_t>, QRectF, QRectF>> image_at_point(QPointF pointer) const;
  void render_image_controls(QPainter& painter, framework::HitBoxList& boxes);
  void close_image_form(bool focus_editor);
  // The language label's rectangle (view coordinates) of the block at `block`.
  std::optional<QRectF> language_area(uint64_t block) const;
  ImageHover image_hover_;
  // The image whose right edge is being dragged, with the edge's x while the press lasts.
  struct ImageResize {
    host::WindowIdentity identity;
    uint64_t start = 0, end = 0;
    QRectF box;
    float right = 0;
  };
  std::optional<ImageResize> image_resize_;
  std::unique_ptr<ContextImageForm> image_form_;
  std::unique_ptr<CodeLanguagePanel> code_panel_;
  // ---- end of image sizing internals ----

  // ---- Context menu internals ----
  // Brings the menu's widgets in line with its state (opens, moves or closes the submenu).
  void sync_context_menu();
  // The image prompt of the insert menu's image item.
  void choose_images();
  std::unique_ptr<ContextMenuUi> context_ui_;
  bool insert_via_workspace_ = false;
  bool pass_on_ = true;
  bool can_undo_ = false, can_redo_ = false;
  uint64_t image_copies_pending_ = 0;
  // ---- end of context menu internals ----

  // ---- Object editor internals ----
  std::unique_ptr<ObjectEditor> object_editor_;
  QPointer<KovaMark> nested_parent_;
  std::optional<bool> pending_history_redo_;  // asked inside a closed inline editor, sent next paint
  std::optional<bool> continue_after_leave_;  // true: rightward
  void build_object_panel();
  void place_object_panel();
  // A formula's or diagram's source pane scrolls: the nested editor as tall as its text, the
  // caret's line kept whole in view.
  void fit_embed_source();
  void close_object_editor();
  void on_nested_event(const host::KovaMarkEvent& event);
  void on_nested_changed();
  void replay_object_finish();
  void on_nested_focus(bool inside);
  void run_deferred_object_requests();
  // Composing, dragging, waiting for the host or editing an object: no new object now.
  bool busy_for_objects() const;
  host::EditResult<std::pair<uint64_t, uint64_t>> selection_in_window() const;
  // The inline formula's preview box and the full view's layer, kept in step with the editor.
  void place_inline_preview();
  void sync_full_view();
  // "id:index" of the full view's hovered box (empty id when none).
  std::string hovered_full_view_box() const;
  // The in-document block editor's slot: window range and height.
  std::optional<std::tuple<uint64_t, uint64_t, float>> object_slot() const;
  // ---- end of object editor internals ----

  void send(host::KovaMarkEvent event);
  static bool moves_across_window(const host::KovaMarkEvent& event);
  void set_composition(Range16 range, std::string text, Range16 selected, bool mark);
  // Applies (up to the group budget) or hands over one replacement of the window.
  host::EditStatus commit_edit(std::vector<host::Replacement> edits, uint64_t anchor, uint64_t head,
                               const std::string& label, bool allow_handover,
                               std::optional<std::vector<host::InlineTemplate>> restore = std::nullopt);
  // Semantic editing: a rendered view of a window that is not source-only.
  bool semantic_editing() const;
  // The inline marks whose content holds the window offset `start`, kept window-relative.
  static host::MarkSnapshot capture_marks(const host::WindowModel& model, uint64_t start);
  void close_completion();
  // Asks the session, in the background, for the window's code-block view states (once per
  // window, with the document's other views, see CodeStateQueries); the answer is applied only
  // while the view still shows that window.
  void fetch_code_states();
  void apply_code_states(const host::WindowIdentity& asked, const std::vector<uint64_t>& blocks,
                         CodeStateQueries::States states);
  void finish_edit_group();
  void set_marked(bool marked);
  void clear_marks();
  // Whether text must wait for the host; queues it when so (false: refused and reported).
  bool queue_if_held(const std::string& text);
  // An editing key while the host holds the window, or behind keys still queued: queued (true)
  // to run, in order with the text typed around it, once the view can take it.
  bool hold_key(const char* action);
  // A step across the window's edge while the host has not yet confirmed the edits before it:
  // the running key is queued instead (true), to run once they are confirmed.
  bool hold_step_for_commit(const host::KovaMarkEvent& event);
  // Queues the running key to run again once the view's unconfirmed edits are confirmed.
  bool hold_key_for_commit();
  // Why a menu command that changed nothing at `caret` (window offset) could not act; none
  // for a command that says nothing then.
  static const char* nothing_to_change(const host::WindowModel& model, uint64_t caret,
                                       const host::EditorCommand& command);
  // Typed text whose edit found the edits before it unconfirmed: it runs again once they are.
  bool hold_text_for_commit(const std::string& text);
  // A press at (x, y) while the host holds the window: queued with the keys, applied in order.
  void queue_press_at(float x, float y, bool extend);
  // Runs the queued keys soon after the view became editable (never inside the host's call).
  void schedule_key_replay();
  // Replays the queue in order; `keys`: queued keys run too, else the replay stops at the first.
  void replay_queue(bool keys);
  bool editable() const { return !r_.host_busy && !r_.projection.read_only && !r_.host_ahead(); }
  // The host is moving the window or holds edits the view lacks: input waits for it.
  bool host_holds() const { return r_.host_busy || r_.host_ahead(); }
  // A range of document offsets as window offsets, when both ends lie in the window.
  std::optional<std::pair<uint64_t, uint64_t>> local_range(uint64_t anchor, uint64_t head) const;
  std::optional<std::pair<uint64_t, uint64_t>> local_selection() const;
  // A selection from the last line of a table or code block that closes the window to the stop
  // after it covers only that block's closing syntax (a row's last pipe, the closing fence and
  // the line end): it ends at the block's last text stop instead, so an edit over it keeps the
  // block whole. True when nothing of the selection is left.
  bool trim_selection_after_closing_object();
  // The window range a pre-edit replaces when it commits (the selection it began over).
  std::optional<std::pair<uint64_t, uint64_t>> composition_local_range() const;
  float margin() const { return margin_; }

  const uint64_t id_;
  // Space around the canvas of a view shown on its own; none inside a pane.
  float margin_ = 24.0f;
  // The font size and line height the view lays its text out with in place of the settings'
  // (a comment's nested editor writes in the comment's own type).
  std::optional<std::pair<float, float>> text_metrics_;
  bool primary_ = true;
  std::shared_ptr<const host::FindHighlights> find_highlights_;
  ViewRecord r_;
  CommandLayer* layer_ = &command_layer();
  // Code blocks and source lines are highlighted off the UI thread; arrivals repaint.
  BackgroundHighlighter highlights_{this, [this] { update(); }};
  Sink sink_;
  framework::Timer key_replay_;
  const char* running_key_ = nullptr;  // the caret or editing key being carried out
  framework::MarginLayer heading_marker_layer_{this};
  // The emoji completion where it stands past the view (a short document's view ends with its text).
  framework::MarginLayer emoji_menu_layer_{this};
  std::vector<std::function<void(const host::KovaMarkEvent&)>> listeners_;
  Theme theme_;
  // What the screen shows of the view, when a paint drew all that changed: the tree it
  // painted and what else it drew; none when only a part was painted since.
  struct Painted {
    std::shared_ptr<const markdown_render::RenderTree> tree;
    QSize size;
    float ox = 0, oy = 0;
    Theme theme;
    std::optional<QRectF> caret;
    std::vector<QRectF> controls;  // the boxes of the controls painted over the text
  };
  std::optional<Painted> painted_;
  std::optional<QRegion> pending_damage_;  // marked dirty for the next paint by changed_region()
  std::size_t control_boxes_from_ = 0, control_boxes_to_ = 0;
  void paint_view(QPainter& painter, framework::HitBoxList& boxes);
  // The link targets of a parse, worked out once: every paint and every pointer press asks for
  // them, and the caret's blink paints many times over one parse. The parse is held weakly.
  struct LinkTargets {
    std::weak_ptr<const parse::ParsedWindow> parsed;
    std::vector<paint::LinkTarget> targets;
  };
  LinkTargets link_targets_;
  const std::vector<paint::LinkTarget>& window_link_targets(const std::shared_ptr<const parse::ParsedWindow>& parsed);
  // True when nothing but the tree and the caret is painted (no selection, marks, pre-edit or
  // find matches): the state a changed region can be worked out for.
  bool plain_paint_state() const;
  void record_painted(const framework::HitBoxList& boxes);
  bool theme_pinned_ = false;
  void follow_app_theme();
  layout::HbTextSystem& text_system_ = view_text_system();
  layout::ParagraphLayoutCache layout_cache_;
  markdown_render::LayoutCacheCell cache_cell_{&layout_cache_};
};

}  // namespace kova::editor_view
