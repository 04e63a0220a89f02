// The outline controller's showing and hiding by layout, the saved place, level and fold
// requests with their scroll anchor, and the frame that draws the card or the sidebar's list.
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/overlay.h"
#include "framework/window.h"
#include "themes/transition.h"
#include "workspace_panels/outline_controller.h"
#include "workspace_panels/outline_view.h"

namespace kova::workspace_panels {

namespace {

// Above the document's popovers, below the drag hint and the toast.
constexpr int kOutlinePriority = 3;

// Before settings are installed the layout counts as RightOutline, so the callers take the
// floating card's path instead of failing on null.
NavigationLayout layout_of(const Settings* s) { return s ? s->navigation_layout : NavigationLayout::RightOutline; }

// The reset throws away a running animation first. With from and target equal, the fade then rests
// at the value, for changes that must show at once.
void snap(components::motion::Fade& fade, float value) {
  fade = {};
  fade.from = value;
  fade.target = value;
}

}  // namespace

// The cells hold references into the workspace's record, so that record has to outlive the
// controller.
OutlineController::OutlineController(QWidget* owner, OutlineCells cells, OutlineHooks hooks)
    : owner_(owner), cells_(cells), hooks_(std::move(hooks)) {}

OutlineController::~OutlineController() = default;

void OutlineController::changed() const {
  if (hooks_.changed) hooks_.changed();
}

void OutlineController::focus_editor() const {
  if (hooks_.focus_editor) hooks_.focus_editor();
}

void OutlineController::retry_outline() const {
  if (auto* host = context().host) host->refresh_outline(true);
}

QWidget* OutlineController::window() const { return owner_ ? owner_->window() : nullptr; }

// ---- showing, hiding and the saved place ----

bool OutlineController::is_outline_shown() const {
  // outlineVisible is tested before the layout, so turning it off hides the outline in the sidebar
  // layouts too, whatever their own keys say.
  const host::DocumentHost* host = context().host;
  const Settings* s = installed_settings();
  if (!host || !s || !s->outline_visible) return false;
  // The compact window withholds the panels.
  if (context().mini.withheld()) return false;
  // Both sidebar layouts need a visible sidebar. A temporary showing wins over the saved setting,
  // and a saved value other than true counts as not hidden.
  const bool sidebar_visible = context().sidebar_shown_temporarily || s->value("sidebarHidden") != Json(true);
  switch (s->navigation_layout) {
    case NavigationLayout::RightOutline: {
      // These bounds come from the last render_floating_outline call, so the answer is false until
      // a frame has set them. Clearance mode 1 keeps the card hidden even while outlineVisible is
      // true.
      const auto& bounds = *cells_.panel.container_bounds;
      return bounds && bounds->width() > 0 && host->session().outline_clearance.mode != 1;
    }
    case NavigationLayout::LeftTabs:
      return sidebar_visible && s->value("documentNavigationTab") == Json("outline");
    case NavigationLayout::LeftSplit:
      return sidebar_visible && s->value("documentNavigationOutlineCollapsed") != Json(true);
  }
  // Reached only with a layout value outside the three cases.
  return false;
}

void OutlineController::set_outline_visible(bool visible) {
  host::DocumentHost* host = context().host;
  Settings* s = installed_settings();
  // While Mini is active the request is dropped, and the saved settings keep the state of the full
  // window.
  if (!host || !s || context().mini.active) return;
  switch (s->navigation_layout) {
    case NavigationLayout::RightOutline: {
      auto& mode = host->session().outline_clearance.mode;
      // Showing forces mode 2. Hiding turns only a 2 into 1: a mode of 0 stays 0, and the hiding
      // then rests on outlineVisible alone.
      if (visible) mode = 2;
      else if (mode == 2) mode = 1;
      host->request_render();
      s->set_value("outlineVisible", Json(visible), true);
      break;
    }
    case NavigationLayout::LeftTabs:
      s->set_value("documentNavigationTab", Json(visible ? "outline" : "files"), true);
      break;
    case NavigationLayout::LeftSplit:
      s->set_value("documentNavigationOutlineCollapsed", Json(!visible), true);
      break;
  }
  // Showing must also undo a hidden sidebar and a false outlineVisible, or is_outline_shown would
  // still answer false. Hiding in the sidebar layouts leaves both values as they are.
  if (visible && s->navigation_layout != NavigationLayout::RightOutline) {
    s->set_value("sidebarHidden", Json(false), true);
    s->set_value("outlineVisible", Json(true), true);
  }
  changed();
}

void OutlineController::reset_outline_position() {
  // The drag ends first: finish_outline_drag saves a place only in the Dragging state, so a later
  // release can't write over this reset.
  cells_.panel.panel_drag = PanelDragState::Idle;
  if (Settings* s = installed_settings()) s->set_value("outlinePanelPosition", Json{{"positioned", false}}, true);
  changed();
}

void OutlineController::set_outline_level(uint8_t level) {
  // Must run before the host changes the level, because it records the rows as they stand now and
  // the next frames animate from them.
  host::DocumentHost* host = outline_host_for_change();
  if (!host) return;
  // Out-of-range levels are pulled in instead of refused: 0 becomes 1 and 9 becomes 6.
  host->set_outline_level(std::clamp<uint8_t>(level == 0 ? 1 : level, 1, 6));
}

void OutlineController::toggle_outline_heading(const records::OutlineHeading& row) {
  // Refused before outline_host_for_change is called, so a fold that won't happen leaves no scroll
  // anchor behind.
  if (layout_of(installed_settings()) != NavigationLayout::RightOutline && row.level < 2) return;
  if (host::DocumentHost* host = outline_host_for_change()) host->toggle_outline_fold(row);
}

host::DocumentHost* OutlineController::outline_host_for_change() {
  OutlinePanel& p = cells_.panel;
  host::DocumentHost* host = context().host;
  if (!p.shown || !host) return nullptr;
  const host::OutlineSnapshot snapshot = host->outline_rows();
  // Rows that are loading or in error give no usable start for the movement, so the change is
  // refused as a whole and callers get null.
  if (snapshot.loading || snapshot.error) return nullptr;
  const float pitch = layout_of(installed_settings()) == NavigationLayout::RightOutline ? 32 : 30;
  // The stored offset is zero or negative, with 0 at the top of the list. Negated, it is the
  // distance scrolled down.
  const double scrolled = -cells_.scroll.offset.y();
  const auto range = outline_visible_range(scrolled, p.list_height, pitch);
  // The range is computed from the scroll place and list height alone, so it may reach past the
  // last row. With 10 visible rows, a range of 6 rows from 7 ends at 10.
  const uint64_t end = std::min(range.first + range.count, snapshot.visible_count);
  auto rows = std::make_shared<std::vector<CapturedOutlineRow>>();
  for (uint64_t i = range.first; i < end; ++i) {
    // A position may have no row in the snapshot; it is left out of the anchor.
    const OutlineHeading* row = outline::find_row(snapshot, i);
    if (!row) continue;
    rows->push_back({host::heading_key(*row), row->position, row->collapsed, row->has_children,
                     snapshot.current_heading_byte == row->byte, row->level});
  }
  // The view id and generation let render_outline_panel tell when the change has arrived: same
  // view, different generation. The list height is kept because the card's height can animate
  // along with the rows.
  p.scroll_anchor = OutlineScrollAnchor{std::move(rows), snapshot.view_id, snapshot.view_generation, p.list_height};
  return host;
}

OutlineView* OutlineController::outline_card() const { return outline_card_.data(); }

// ---- the frame ----

void OutlineController::render_floating_outline() {
  OutlinePanel& p = cells_.panel;
  const Settings* s = installed_settings();
  const OutlineContext ctx = context();
  host::DocumentHost* host = ctx.host;
  // Home over open tabs only settles the panel, while home without tabs resets it.
  if (!host) {
    if (ctx.home_with_tabs) p.settle();
    else p.reset();
  }
  const bool right = layout_of(s) == NavigationLayout::RightOutline;
  // Set before is_outline_shown and render_outline_panel read it. Clearing it is also what makes
  // the floating outline count as not shown when there is no document or pane.
  if (right && host && ctx.pane_bounds) *p.container_bounds = QRectF(*ctx.pane_bounds);
  else *p.container_bounds = std::nullopt;
  const uint8_t mode = host ? ctx.editor_mode : 0;
  // The compact window draws no card at all (its fade would come back at rest).
  OutlineView* card =
      right && host && !ctx.mini.withheld() ? render_outline_panel(OutlineVariant::Floating, mode) : nullptr;
  // The card and its shadow are only hidden, so a later frame can show the same widgets again.
  if (!card) {
    if (outline_card_) outline_card_->hide();
    if (outline_shadow_) outline_shadow_->hide();
  }
}

// Both variants work on the same panel and scroll cells. The step that decides nothing is drawn
// comes after those that end drags, move focus and inform the host, so a null result can still
// have changed state.
OutlineView* OutlineController::render_outline_panel(OutlineVariant variant, uint8_t editor_mode, OutlineView* region) {
  OutlinePanel& p = cells_.panel;
  Settings* s = installed_settings();
  const framework::Instant now = framework::App::get().clock().now();
  const bool reduced = context().reduced_motion;
  const bool floating = variant == OutlineVariant::Floating;
  const NavigationLayout layout = layout_of(s);
  // 1. A frame that draws no list leaves no list bounds behind.
  *p.panel_bounds = std::nullopt;
  cells_.scroll.bounds = QRectF();
  host::DocumentHost* host = context().host;
  if (!host) return nullptr;
  // 2. Another document: its own cursor, scroll place and motions.
  const std::string key = host->session().context.document_id;
  if (p.document_key != key) {
    // The old document's scroll place is stored under its own key before the key and offset are
    // replaced.
    if (p.document_key) p.scroll_by_document[*p.document_key] = cells_.scroll.offset.y();
    // Read ahead of the reset, because the workspace's separate menu_open cell has to be cleared
    // to match afterwards.
    const bool menu_was_open = p.menu.open;
    p.reset();
    p.document_key = key;
    p.cursor = 0;
    p.cursor_key.reset();
    p.last_view.reset();
    // A document without a stored place gets 0 here and starts at the top.
    cells_.scroll.offset = QPointF(0, p.scroll_by_document[key]);
    if (menu_was_open) cells_.menu_open = false;
  }
  // 3.-4.
  const auto& cell = floating ? *p.container_bounds : *p.sidebar_bounds;
  // Without a container there is nothing to place the list in. The shown flag and the fade keep
  // their values until a frame has one.
  if (!cell) return nullptr;
  const QRectF container = *cell;
  // Eligible means the outline could be placed at all; shown also needs the settings to agree.
  // Losing eligibility hides at once, while losing only shown can fade out.
  const bool eligible = container.width() > 0 && (!floating || host->session().outline_clearance.mode != 1);
  const bool shown = is_outline_shown() && eligible;
  // 5.
  if (shown != p.shown) {
    // Captured before the host is told below that the outline is hidden, so the fade-out still has
    // rows to draw. Showing drops the copy and reads live rows again.
    p.retained = eligible && !shown ? std::optional(host->outline_rows()) : std::nullopt;
    p.shown = shown;
    // Hiding from mode 2 sets mode 1, which is not eligible, so the card goes at once. Hiding from
    // mode 0 stays eligible and fades over 160 ms. The tab layout switches without this fade.
    if (!eligible) snap(p.panel_fade, 0);
    else if (!floating && layout == NavigationLayout::LeftTabs) snap(p.panel_fade, shown ? 1 : 0);
    else p.panel_fade.set_target(shown, reduced, framework::Millis(160), now);
  }
  // 6.
  if (!shown) {
    // This block runs on each hidden frame that gets this far. The focus test keeps it from taking
    // the keyboard from other widgets, and hands it back only when the outline itself held it.
    if (p.focus && p.focus->hasFocus()) focus_editor();
    p.cancel_drags();
    cells_.drag.reset();
    // Anchor, reflow and heading transition are dropped so that a later showing doesn't resume a
    // movement from before the hiding.
    p.scroll_anchor.reset();
    p.reflow.reset();
    p.active_transition.reset();
    p.row_fades.clear();
    p.bulk_fade = {};
    if (!eligible) {
      snap(p.panel_fade, 0);
      p.retained.reset();
    }
  }
  // 7. In Mini the host keeps what it was told last: the compact editor suspends its outline.
  const MiniPresence mini = context().mini;
  const uint8_t level = s ? s->outline_expand_level : 2;
  if (!mini.active) {
    host->set_outline_visible(shown, level);
    // The comparison matters: asking for a render on each frame would keep the host rendering
    // without end.
    if (floating && host->session().outline_shown != shown) {
      host->session().outline_shown = shown;
      host->request_render();
    }
  }
  // 8.
  std::optional<host::OutlineSnapshot> drawn = shown ? std::optional(host->outline_rows()) : p.retained;
  // A hidden outline is drawn from the retained rows until its fade has both stopped and reached
  // 0. A shown one is drawn even at 0, since its fade is just starting.
  if (!drawn || (!shown && !p.panel_fade.is_running(now) && p.panel_fade.value(now) <= 0)) return nullptr;
  const host::OutlineSnapshot& snapshot = *drawn;
  // 9.
  if (!snapshot.has_expandable.value_or(false)) snap(p.bulk_fade, 0);
  // 10.
  if (p.scroll_anchor) {
    // Taken out first, so the anchor is gone unless it is put back. It is put back only while the
    // same view is loading; another view, an error or an unchanged generation discards it.
    OutlineScrollAnchor anchor = std::move(*p.scroll_anchor);
    p.scroll_anchor.reset();
    if (snapshot.loading) {
      if (anchor.view_id == snapshot.view_id) p.scroll_anchor = std::move(anchor);
    } else if (anchor.view_id == snapshot.view_id && anchor.generation != snapshot.view_generation &&
               !snapshot.error) {
      // The captured rows and old list height are the start of the movement, and this snapshot is
      // its end. It lasts 180 ms, or 90 with reduced motion.
      p.reflow = OutlineReflow{anchor.rows,
                               anchor.view_id,
                               anchor.list_height,
                               static_cast<float>(cells_.scroll.offset.y()),
                               now,
                               framework::Millis(reduced ? 90 : 180)};
    }
  }
  // 11.
  if (p.reflow && (now - p.reflow->start >= p.reflow->duration || p.reflow->view_id != snapshot.view_id))
    p.reflow.reset();
  // 12.
  if (floating && shown) {
    // active_memo holds the current heading of the last shown card frame. If the heading changes
    // again during a transition, a new one starts from the heading that was current just before.
    if (snapshot.current_heading_byte != p.active_memo) {
      p.active_transition = ActiveHeadingTransition{p.active_memo, snapshot.current_heading_byte, now,
                                                    framework::Millis(reduced ? 90 : 160)};
      p.active_memo = snapshot.current_heading_byte;
    }
    if (p.active_transition && now - p.active_transition->start >= p.active_transition->duration)
      p.active_transition.reset();
  }
  // 13.
  outline::prune_row_fades(p.row_fades, now);
  // 14.
  bool animating = p.panel_fade.is_running(now) || p.bulk_fade.is_running(now) || p.reflow || p.active_transition;
  for (const auto& f : p.row_fades) animating = animating || f.fade.is_running(now);
  // The chain feeds itself: changed() asks for a new frame, which comes back here and asks again
  // until nothing is running. The weak pointer covers a controller destroyed before the callback.
  if (animating) {
    QPointer<OutlineController> weak(this);
    framework::request_animation_frame(owner_, [weak] {
      if (weak) weak->changed();
    });
  }
  // 15. The keyboard cursor follows its heading into a new view.
  const std::optional<std::optional<std::string>> view(snapshot.view_id);
  // The outer optional is empty until a frame of this document has been recorded, the inner one
  // when the snapshot has no view id. The first frame after a document switch therefore counts as
  // a new view.
  if (p.last_view != view) {
    if (p.cursor_key) {
      // If the heading isn't found in the new view, the cursor keeps its index, which the clamp
      // below brings into range.
      if (const OutlineHeading* row = outline::find_row_by_key(snapshot, *p.cursor_key)) p.cursor = row->position;
    }
    p.last_view = view;
  }
  // With 6 rows a cursor of 9 becomes 5, and with none it becomes 0. The key is then read again
  // from the row the cursor ended on.
  p.cursor = std::min<uint64_t>(p.cursor, snapshot.visible_count > 0 ? snapshot.visible_count - 1 : 0);
  if (const OutlineHeading* row = outline::find_row(snapshot, p.cursor)) p.cursor_key = host::heading_key(*row);
  // 18. Heights (the list's scroll range needs them before the reveal).
  const OutlineRowMetrics metrics = outline_row_metrics(variant);
  OutlineHeightsInput in;
  in.variant = variant;
  in.total_rows = snapshot.visible_count;
  in.complete = snapshot.projection_complete;
  in.error = snapshot.error.has_value();
  in.partial = snapshot.incomplete;
  in.container_height = static_cast<float>(container.height());
  if (floating && snapshot.visible_count == 0)
    in.message_height =
        outline_message_list_height(snapshot, outline::card_width(static_cast<float>(container.width())));
  std::optional<SavedOutlinePosition> saved;
  if (floating && s) {
    saved = SavedOutlinePosition::load(*s, container,
                                       window() ? std::optional(static_cast<float>(window()->width())) : std::nullopt);
    // Only a card without a saved place is limited by the window: at a height of 900 its content
    // may take 640.
    if (!saved && window()) in.content_limit = static_cast<float>(window()->height()) - 260;
  }
  const float reflow_progress = p.reflow ? outline::eased(p.reflow->start, p.reflow->duration, now) : 1.0f;
  if (p.reflow && floating) in.reflow = std::pair(p.reflow->list_height, reflow_progress);
  const OutlineHeights heights = outline::panel_heights(in);
  // Kept for the input that arrives between frames: keys and anchors use the list height, and the
  // end of a panel drag uses the panel height.
  p.list_height = heights.list;
  p.panel_height = heights.panel;
  const double pad = metrics.sidebar ? 4 : 0;
  auto& scroll = cells_.scroll;
  // 20 items at a pitch of 30 with a pad of 4 in a list of 400 leave 204 to scroll. A list that
  // fits gives 0, and the clamp below then returns it to the top.
  scroll.max_offset = std::max(0.0, static_cast<double>(heights.items) * metrics.pitch + pad - heights.list);
  scroll.offset.setY(std::clamp(scroll.offset.y(), -scroll.max_offset, 0.0));
  // 16. A reveal the host asked for.
  if (auto target = std::exchange(host->outline_state().panel_scroll_target, std::nullopt)) {
    const double top = static_cast<double>(*target) * metrics.pitch;
    // Scrolls just far enough to show the whole row. With a pitch of 32, a list of 320 and no
    // scroll, row 12 spans 384 to 416, so the list moves to 96. A row fully in view moves nothing.
    // The request was cleared when read, so it acts once.
    double scrolled = -scroll.offset.y();
    if (top < scrolled) scrolled = top;
    else if (top + metrics.pitch > scrolled + heights.list) scrolled = top + metrics.pitch - heights.list;
    scroll.offset.setY(std::clamp(-scrolled, -scroll.max_offset, 0.0));
  }
  // 17.
  if (shown && !mini.active && snapshot.visible_count > 0)
    host->outline_scrolled_to(static_cast<uint64_t>(std::floor(-scroll.offset.y() / metrics.pitch)));

  // The view.
  OutlineView* out = region;
  if (floating) {
    // Made on the first frame that draws the card, then reused.
    if (!outline_card_) {
      auto& layers = framework::overlays_of(owner_);
      outline_shadow_ = new OutlineShadow(window());
      layers.add(outline_shadow_, framework::deferred_layer(kOutlinePriority));
      outline_card_ = new OutlineView(this, OutlineVariant::Floating, window());
      // Keys in the card reach the workspace's bindings (Ctrl+S, Ctrl+Z) as from the editor.
      framework::set_chain_parent(outline_card_, owner_);
      layers.add(outline_card_, framework::deferred_layer(kOutlinePriority));
    }
    out = outline_card_;
  }
  // A sidebar call without a region still updates the state above but draws nothing.
  if (!out) return nullptr;
  p.focus = out;
  // 19. Opacity and place.
  const float opacity = p.panel_fade.value(now) * outline::mini_fade(mini.switching).value_or(1.0f);
  QRectF box;
  if (floating) {
    const float width = outline::card_width(static_cast<float>(container.width()));
    std::optional<QPointF> live;
    // A press that hasn't passed the drag threshold leaves the card at its place.
    if (p.panel_drag == PanelDragState::Dragging) live = p.live_position;
    const OutlinePlacement at =
        outline::panel_width(container, heights.panel, saved, live,
                             outline::right_margin(static_cast<float>(container.width()), editor_mode == 2));
    // For a right-side placement x is the gap to the right edge: in a container of 1000, a card of
    // 240 with x 16 starts at 744.
    const float left = at.right_side ? static_cast<float>(container.width()) - at.x - width : at.x;
    // The card starts up to 4 pixels higher and comes down as it fades in; reduced motion leaves
    // it still.
    const float lift = reduced ? 0 : (1 - opacity) * 4;
    box = QRectF(container.left() + left, container.top() + at.top - lift, width, heights.panel);
    const QRect geometry(qRound(box.x()), qRound(box.y()), qRound(box.width()), qRound(box.height()));
    if (out->geometry() != geometry) out->setGeometry(geometry);
    outline_shadow_->setGeometry(geometry.adjusted(-OutlineShadow::kOutset, -OutlineShadow::kOutset,
                                                   OutlineShadow::kOutset, OutlineShadow::kOutset));
    // The last argument is true only when the fade is complete and the card's fill has no
    // transparency.
    outline_shadow_->set_look(theme::current().dark, opacity,
                              opacity >= 1 && outline_card_fill(theme::current()).alpha() == 255);
    outline_shadow_->show();
    // Its overlay layer stacks it: raising it here would lift it over menus and prompts.
    out->show();
    *p.panel_bounds = QRectF(geometry);
  } else {
    // The sidebar has already sized the region. Its place is mapped to window coordinates because
    // the pointers of the drags use them.
    box = QRectF(out->mapTo(window(), QPoint(0, 0)), out->size());
    *p.panel_bounds = box;
  }
  OutlineFrame frame;
  frame.variant = variant;
  frame.snapshot = snapshot;
  frame.heights = heights;
  frame.theme = theme::current();
  frame.now = now;
  frame.scrolled = -scroll.offset.y();
  frame.transition = p.active_transition;
  frame.reflow = p.reflow;
  frame.reflow_progress = reflow_progress;
  for (const auto& f : p.row_fades) frame.fades.emplace_back(f.key, f.fade.value(now));
  if (p.heading_drag && p.heading_drag->started) {
    const HeadingDrag& d = *p.heading_drag;
    OutlineDropIndicator drop;
    drop.source = d.source.position;
    // UINT64_MAX stands for no row under the pointer.
    drop.target = d.target ? d.target->position : UINT64_MAX;
    drop.zone = d.zone;
    drop.valid = d.valid;
    frame.drop = drop;
  }
  // 7. (of the card's elements) The ring shows while the card has the keyboard.
  if (!out->hasFocus()) p.cursor_visible = true;
  if (floating && out->hasFocus() && p.cursor_visible) frame.cursor = p.cursor;
  frame.bulk_fade = p.bulk_fade.value(now);
  frame.reduced_motion = reduced;
  frame.sidebar_layout = layout != NavigationLayout::RightOutline;
  // The list's bounds for the hit test and the auto-scroll; a list without rows has none.
  const QRectF list = out->list_rect();
  scroll.bounds = snapshot.visible_count > 0
                      ? QRectF(box.left() + list.left(), box.top() + list.top(), list.width(), heights.list)
                      : QRectF();
  // The sidebar's list is drawn at full strength, since the panel and Mini fades apply to the card
  // alone.
  frame.opacity = floating ? opacity : 1.0f;
  out->set_frame(std::move(frame));
  return out;
}

}  // namespace kova::workspace_panels
