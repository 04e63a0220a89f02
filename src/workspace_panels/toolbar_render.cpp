// The toolbar's controller: each frame's strip, the popup it opens and the popup's keys; a
// chosen row goes to the workspace, which checks the identity captured at opening against the
// document before anything is inserted.
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "editing/editing_steps.h"
#include "framework/overlay.h"
#include "framework/window.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "shortcuts/shortcut_registry.h"
#include "components/panel_callbacks.h"
#include "components/widgets.h"
#include "themes/transition.h"
#include "workspace_panels/diagram_templates.h"
#include "workspace_panels/outline_controller.h"
#include "workspace_panels/toolbar.h"
#include "workspace_panels/toolbar_controller.h"
#include "workspace_panels/toolbar_view.h"

namespace kova::workspace_panels {

namespace {

// Handed to framework::deferred_layer when the popover is built, which fixes the layer the popup
// is shown in.
constexpr int kToolbarPopupPriority = 6;

// The label, a blank and the command's shortcut; a button without one shows its label alone.
QString tool_tooltip(std::string_view command, std::string_view label_key) {
  // The label is looked up in the Toolbar catalogue by key, while the shortcut comes from the
  // registry by command name, so the two arguments may differ, as with "find" and "search".
  const std::string label(i18n::ui_text(label_key, i18n::Catalogue::Toolbar));
  return QString::fromStdString(components::toolbar::tooltip(label, shortcuts::shortcut_label(command)));
}

int width_percent(const Settings* s) {
  return static_cast<int>(std::lround((s ? s->content_width : 0.6f) * 100.0f));
}

// A formula (choice 0 inline, 1 display) or diagram popup's row, inserted into `host` against the
// identity the popup captured. A diagram row of 8 or more never reaches the host: Range.
host::EditStatus insert_popup_row(host::DocumentHost& host, uint8_t kind, uint32_t choice,
                                  const host::RequestIdentity& request) {
  // Both formula choices pass the captured request along, so the host can refuse an insertion
  // whose target has changed since the popup opened.
  if (kind == toolbar::kFormulaPopup && choice == 0) return host.insert_inline_math_checked(request);
  if (kind == toolbar::kFormulaPopup && choice == 1) return editing_steps::display_math_checked(host, request);
  // Also catches a formula choice above 1 and the other popup kinds. The index is tested here,
  // before diagram_template_row reads its row.
  if (kind != toolbar::kDiagramPopup || choice >= toolbar::kDiagramTemplateCount) return EditWindowError::range();
  return host.send_checked_editor_command(
      request, host::cmd::InsertDiagram{std::string(toolbar::diagram_template_row(choice).text)});
}

// Used by the key handlers. The value is held to 45 to 90, the same span the slider covers, and
// the last argument is true, as it is for a slider change that is not part of a drag. Without
// installed settings the key has no effect.
void write_width_percent(int percent) {
  if (auto* s = installed_settings()) s->set_value("contentWidthPercent", Json(std::clamp(percent, 45, 90)), true);
}

}  // namespace

// Maps the slider's 0 to 1 onto 45 to 90 percent. A fraction of 0.5 gives 67.5, which rounds to
// 68; anything outside 0 to 1 is clamped first. render_toolbar does the reverse with (percent -
// 45) / 45.
void toolbar::store_content_width(double fraction, bool dragging) {
  const int percent = static_cast<int>(std::lround(45.0 + 45.0 * std::clamp(fraction, 0.0, 1.0)));
  if (auto* s = installed_settings()) s->set_value("contentWidthPercent", Json(percent), !dragging);
}

ToolbarController::ToolbarController(QWidget* owner, ToolbarCells cells, OutlineController& outline,
                                     ToolbarHooks hooks)
    : owner_(owner), cells_(cells), outline_(outline), hooks_(std::move(hooks)) {}

ToolbarController::~ToolbarController() = default;

// Shared by the strip's slider and the one in the width popup. The setting is written before
// changed() runs, so a redraw started by that hook already reads the new percent.
void ToolbarController::slide_content_width(double fraction, bool dragging) {
  toolbar::store_content_width(fraction, dragging);
  cells_.content_width_dragging = dragging;
  changed();
}

void ToolbarController::changed() const {
  if (hooks_.changed) hooks_.changed();
}

void ToolbarController::focus_editor() const {
  if (hooks_.focus_editor) hooks_.focus_editor();
}

// Ends the open popup with the given choice. For a formula or diagram the choice is the row's
// insert index, for more-tools it is the index into kTools. With no popup open it does nothing at
// all, not even a redraw.
void ToolbarController::commit(uint32_t choice) const {
  // 1.
  if (!cells_.popup) return;
  // The popup is taken out of the shared state before any hook or host call, so code reached from
  // here sees it closed and a second commit stops at the check above.
  ToolbarPopup popup = std::move(*cells_.popup);
  cells_.popup.reset();
  // 2., 3.
  if (popup.kind == toolbar::kWidthPopup || !popup.request || !popup.host) {
    // The width popup captures no request, so it ends up here: committing it only closes it. The
    // same happens when the host pointer has become null.
    changed();
    return;
  }
  // 4.
  const ToolbarContext ctx = context();
  // While the home view is shown the active document does not count, so the comparison below fails
  // and the user gets the notice instead of an insertion.
  host::DocumentHost* host = ctx.home_shown ? nullptr : ctx.host;
  const std::string_view language = i18n::interface_language();
  auto notice = [this](std::string text) {
    if (hooks_.notice) hooks_.notice(std::move(text));
  };
  // The popup belongs to the document it was opened on. If it was opened on one document and
  // another is active now, nothing is inserted and the user is told that the selection changed.
  if (!host || host != popup.host.data()) {
    notice(std::string(i18n::toolbar_text(language, "selection_changed")));
    changed();
    return;
  }
  // The insertion and the hooks run code that may destroy the document, so later steps test this
  // guarded pointer and do not rely on the raw one.
  QPointer<host::DocumentHost> target = host;
  auto refocus = [this, target] {
    if (target && hooks_.focus_document) hooks_.focus_document(*target);
  };
  // 6.
  if (popup.kind == toolbar::kMoreToolsPopup) {
    // Running a tool carries no request of its own, so the captured identity is checked here
    // first. Only a failed check returns the focus to the document; after a successful one, focus
    // is left to the tool.
    const host::EditStatus checked = host->check_request(*popup.request);
    if (!checked) {
      notice(i18n::edit_error_text(language, checked.error()));
      refocus();
    } else if (choice < toolbar::kToolCount && hooks_.run_tool) {
      // The same hook a visible tool button uses, but with the position of the click that opened
      // the popup, since the tool has no button on the strip at this width.
      hooks_.run_tool(choice, QPointF(popup.click_x, popup.click_y));
    }
    changed();
    return;
  }
  // 5.
  const host::EditStatus done = insert_popup_row(*host, popup.kind, choice, *popup.request);
  // The error is reported only while the document still exists. Focus goes back to the document
  // after a success as well as after a failure.
  if (!done && target) notice(i18n::edit_error_text(language, done.error()));
  refocus();
  changed();
}

// Null until render_toolbar has run for the first time.
ToolbarStrip* ToolbarController::toolbar_strip() const { return toolbar_strip_.data(); }

// In split mode the content width cannot be set by hand. Without a document the answer is false
// whatever editor_mode holds, which matches render_toolbar treating that case as mode 0.
bool ToolbarController::width_locked() const {
  const ToolbarContext ctx = context();
  return ctx.host && ctx.editor_mode == 2;
}

void ToolbarController::render_toolbar(framework::Instant now) {
  Settings* s = installed_settings();
  const ToolbarContext ctx = context();
  host::DocumentHost* host = ctx.host;
  // Without a document the mode segment shows mode 0, and the split and pair layouts are off.
  const uint8_t mode = host ? ctx.editor_mode : 0;
  const bool split = mode == 2;
  const bool pair = host && ctx.pair;
  const bool right_outline = !s || s->navigation_layout == NavigationLayout::RightOutline;
  // The anchor cells are filled in on demand. They must exist before the end of this method, where
  // the bounds are written through them.
  for (auto& cell : cells_.anchors) {
    if (!cell) cell = std::make_shared<std::optional<QRectF>>();
  }

  // 1.-4. The width budget is the editor area's width in the last frame.
  const float width = ctx.pane_bounds ? static_cast<float>(ctx.pane_bounds->width()) : 0.0f;
  // The count says how many tools stay on the strip: those with a smaller index are shown, the
  // rest move into the more-tools popup. toggle_toolbar_popup and the key handler read the stored
  // copy between frames.
  const toolbar::Fit fit = toolbar::fit_tools({width, right_outline, pair, split});
  cells_.inline_count = fit.count;
  // 5. The more-tools popup closes once everything fits.
  if (cells_.popup && cells_.popup->kind == toolbar::kMoreToolsPopup) {
    if (fit.count == toolbar::kToolCount) {
      cells_.popup.reset();
      focus_editor();
    } else {
      // The popup lists the tools from fit.count upwards, so the highlight has to stay in that
      // range while the window is resized. If the count grows from 10 to 12, a highlight on tool
      // 10 moves to tool 12.
      auto& h = cells_.popup->highlighted;
      h = std::min<uint32_t>(std::max<uint32_t>(h, static_cast<uint32_t>(fit.count)), toolbar::kToolCount - 1);
    }
  }

  if (!toolbar_strip_) {
    toolbar_strip_ = new ToolbarStrip(ctx.row);
    toolbar_strip_->show();
    // The strip belongs to the row and not to the controller, so its handlers may still be called
    // once the controller is gone. Each one tests this pointer first.
    QPointer<ToolbarController> weak(this);
    auto& h = toolbar_strip_->handlers();
    h.tool = [weak](size_t tool, QPointF at) {
      if (weak && weak->hooks_.run_tool) weak->hooks_.run_tool(tool, at);
    };
    h.more = [weak](QPointF at) {
      if (weak) weak->toggle_toolbar_popup(toolbar::kMoreToolsPopup, static_cast<float>(at.x()), static_cast<float>(at.y()));
    };
    h.button = [weak](std::string_view id, QPointF at) {
      if (weak && weak->hooks_.button) weak->hooks_.button(id, at);
    };
    h.width_compact = [weak](QPointF at) {
      // The compact control is only painted dimmer in split mode and still emits clicks, so the
      // lock has to be enforced here.
      if (!weak || weak->width_locked()) return;
      weak->toggle_toolbar_popup(toolbar::kWidthPopup, static_cast<float>(at.x()), static_cast<float>(at.y()));
    };
    h.width_slider = [weak](double fraction, bool dragging) {
      if (!weak || weak->width_locked()) return;
      weak->slide_content_width(fraction, dragging);
    };
    h.width_key = [weak](std::string_view key) {
      // False tells the control that the key was not used, and it then passes the key on. Only a
      // key that yields a new percent is written and reported as used.
      if (!weak || weak->width_locked()) return false;
      auto next = toolbar::width_control_key(width_percent(installed_settings()), key);
      if (!next) return false;
      write_width_percent(*next);
      weak->changed();
      return true;
    };
    h.mode = [weak](uint8_t m) {
      if (weak && weak->hooks_.set_editor_mode) weak->hooks_.set_editor_mode(m);
    };
  }
  // No layout of the row is relied on: the strip is stretched to the row's current width in every
  // frame.
  toolbar_strip_->setGeometry(0, 0, ctx.row->width(), toolbar::kStripHeight);

  ToolbarFrame f;
  f.theme = theme::current();
  f.fit = fit;
  // The tools act on the active document: none open, or one that cannot change, leaves them inert.
  f.tools_disabled = !host || host->status().read_only || host->session().locked;
  // A bit set of the inline formats at the selection, tested against each tool's mark below; zero
  // without a document, so no format button lights up.
  const uint8_t marks = host ? host->active_inline_marks() : 0;
  // Read after the more-tools popup may have been closed above, so a popup that has just gone does
  // not leave its button lit.
  const auto popup_kind = cells_.popup ? std::optional<uint8_t>(cells_.popup->kind) : std::nullopt;
  const auto popover = ctx.popover;
  for (size_t i = 0; i < toolbar::kToolCount; ++i) {
    const auto& tool = toolbar::kTools[i];
    bool active = false;
    // A tool with a mark is judged by that bit alone; what it opens is looked at only when it has
    // none.
    if (tool.mark) active = (marks & tool.mark) != 0;
    else if (tool.opens == toolbar::ToolOpens::Diagram) active = popup_kind == toolbar::kDiagramPopup;
    else if (tool.opens == toolbar::ToolOpens::Formula) active = popup_kind == toolbar::kFormulaPopup;
    else if (tool.opens == toolbar::ToolOpens::Table) active = popover == editor_popovers::PopoverKind::Table;
    else if (tool.opens == toolbar::ToolOpens::Link) active = popover == editor_popovers::PopoverKind::Link;
    f.active[i] = active;
    f.tooltips[i] = tool_tooltip(tool.shortcut, tool.key);
  }
  f.more_active = popup_kind == toolbar::kMoreToolsPopup;
  f.more_tooltip = i18n::ui_qtext("more_tools", i18n::Catalogue::Toolbar);
  f.search_active = ctx.find_bar_open;
  f.search_tooltip = tool_tooltip("find", "search");
  f.width_percent = width_percent(s);
  // The slider position for the shown percent: 60 gives 15 / 45, about 0.33, and 90 gives 1.
  f.slider_fraction = (f.width_percent - 45) / 45.0;
  f.split_mode = split;
  f.width_tooltip = i18n::ui_qtext(split ? "width_adaptive" : "width", i18n::Catalogue::Toolbar);
  f.mode = mode;
  f.pair = pair;
  f.mode_tooltips = {tool_tooltip("mode-semantic", "mode-semantic"), tool_tooltip("mode-source", "mode-source"),
                     tool_tooltip("mode-split", "mode-split")};
  auto& indicator = cells_.mode_indicator;
  // 34 is the width of one mode button, so the indicator's target is 0, 34 or 68. The strip must
  // use the same step for its buttons.
  indicator.update(34.0f * mode, now, context().reduced_motion);
  if (context().reduced_motion) indicator.start.reset();
  f.indicator_offset = indicator.offset(now);
  f.split_guide_active = ctx.split_guide_visible;
  f.split_guide_tooltip = i18n::ui_qtext("split-guide", i18n::Catalogue::Toolbar);
  f.outline_button = right_outline;
  f.outline_active = outline_.is_outline_shown();
  // The tooltip names what a click will do, so it says hide while the outline is shown.
  f.outline_tooltip = tool_tooltip("toggle-outline", f.outline_active ? "outline_hide" : "outline_show");
  f.hide_tooltip = tool_tooltip("toggle-toolbar", "hide-toolbar");
  // Must come before the anchors are read: it decides which buttons are visible, and a hidden
  // button has no bounds.
  toolbar_strip_->set_frame(f);

  // The anchors this layout gives, read by the popups on the next interaction.
  for (size_t i = 0; i < toolbar::kToolCount; ++i) {
    const auto& look = toolbar::kTools[i];
    if (!look.anchor_cell) continue;
    // Empty for a tool that did not fit, which clears its cell so that no popup opens at a stale
    // place.
    auto bounds = toolbar_strip_->window_bounds(toolbar_strip_->tool_button(i));
    *cells_.anchors[*look.anchor_cell] = bounds;
    // Keeps the shared popup anchor on the lit button as the strip moves. If the button is hidden
    // the earlier anchor stays.
    if (f.active[i] && bounds) *cells_.popup_anchor = *bounds;
  }
  *cells_.anchors[toolbar::kMoreCell] = toolbar_strip_->window_bounds(toolbar_strip_->more_button());
  *cells_.anchors[toolbar::kWidthCell] = toolbar_strip_->window_bounds(toolbar_strip_->width_control());
  // The width control can switch between its compact and full form while the popup is open, so the
  // anchor is copied anew in every frame.
  if (popup_kind == toolbar::kWidthPopup) *cells_.popup_anchor = *cells_.anchors[toolbar::kWidthCell];
  // The indicator moves only when a frame is drawn, so while it is under way another one is
  // requested. Without this it would stop partway until something else caused a redraw.
  if (indicator.running()) {
    QPointer<ToolbarController> weak(this);
    framework::request_animation_frame(owner_, [weak] {
      if (weak) weak->changed();
    });
  }
}

// ---- opening, committing and keys ----

void ToolbarController::toggle_toolbar_popup(uint8_t kind, float x, float y) {
  // 1. The same opener closes it.
  if (cells_.popup && cells_.popup->kind == kind) {
    // Closing this way inserts nothing and drops the captured request along with the popup.
    cells_.popup.reset();
    if (context().host) focus_editor();
    changed();
    return;
  }
  // 2.1 Popups 1 to 3 capture the document they will insert into.
  ToolbarPopup popup;
  // The new popup is built aside and stored at the end, so when an early return is taken, a popup
  // of another kind that is already open stays as it was.
  popup.kind = kind;
  host::DocumentHost* host = context().host;
  if (kind != toolbar::kWidthPopup) {
    // With no document there is nothing to insert into, so only the width popup can open.
    if (!host) return;
    auto identity = host->capture_request();
    if (!identity) {
      if (hooks_.notice)
        hooks_.notice(i18n::localized_error_text(i18n::interface_language(), identity.error()));
      changed();
      return;
    }
    popup.request = *identity;
    popup.host = host;
    // The inline formula row can be chosen only when the document's primary view is in mode 1;
    // otherwise it is listed but disabled.
    popup.inline_allowed = host->primary().editor_mode() == 1;
  }
  // 2.2
  const Settings* s = installed_settings();
  popup.highlighted = toolbar::initial_row(kind, popup.inline_allowed,
                                           s ? s->string_value("defaultDiagramType") : std::string("flowchart"),
                                           cells_.inline_count);
  // 2.3
  if (hooks_.close_editor_popover) hooks_.close_editor_popover();
  // 2.4 The opener's bounds; a tool behind more-tools opens at that button.
  size_t cell = toolbar::kMoreCell;
  // The strip shows tools with an index below the count. At 18 the formula button is on the strip
  // while the diagram one still needs 19, so a diagram popup then opens at the more-tools button.
  if (kind == toolbar::kWidthPopup) cell = toolbar::kWidthCell;
  else if (kind == toolbar::kFormulaPopup && cells_.inline_count >= 18) cell = toolbar::kMathCell;
  else if (kind == toolbar::kDiagramPopup && cells_.inline_count >= 19) cell = toolbar::kDiagramCell;
  // The cell is null until the first render_toolbar. An empty anchor is allowed:
  // render_toolbar_popup then falls back to the click position.
  const auto& source = cells_.anchors[cell];
  *cells_.popup_anchor = source ? *source : std::nullopt;
  // 2.5
  popup.click_x = x;
  popup.click_y = y;
  // Replaces an open popup of another kind without committing it. The view notices the different
  // kind on its next render and rebuilds itself.
  cells_.popup = std::move(popup);
  // 2.6 The list takes the keyboard once it is built.
  toolbar_popup_focus_ = true;
  changed();
}

bool ToolbarController::on_toolbar_popup_key(const std::string& key) {
  // Returns true when the key was used. The names handled here run from "up" to "escape", two to
  // six characters, so a single letter is turned away at once.
  if (key.size() < 2 || key.size() > 6) return false;
  auto& popup = cells_.popup;
  if (key == "up" || key == "down") {
    if (!popup) return true;
    if (popup->kind == toolbar::kWidthPopup) return false;
    // When there is no row to step to, the highlight stays put, but the key still counts as used.
    // The row to scroll to is a position in the list, which may differ from the row's choice index
    // because titles take up places too.
    if (auto step = toolbar::step_highlight(*popup, cells_.inline_count, key == "down")) {
      popup->highlighted = step->row;
      popup->scroll_to_row = step->scroll_row;
    }
    popup->keyboard_navigated = true;
    changed();
    return true;
  }
  if (key == "left" || key == "right" || key == "home" || key == "end") {
    // These keys move the slider, so in the list popups they are left for others to handle.
    if (!popup || popup->kind != toolbar::kWidthPopup) return false;
    // Here the key counts as used even when it gives no new percent, unlike in the strip's own
    // width control.
    if (auto next = toolbar::width_popup_key(width_percent(installed_settings()), key)) write_width_percent(*next);
    changed();
    return true;
  }
  if (key == "enter" || key == "space") {
    // There is nothing to confirm in the width popup, as its changes are stored while the slider
    // moves.
    if (popup && popup->kind == toolbar::kWidthPopup) return false;
    // With no popup the 0 has no effect, since commit returns at once, yet the key is still
    // reported as used.
    commit(popup ? popup->highlighted : 0);
    return true;
  }
  if (key == "escape") {
    // Escape closes whichever popup is open and also ends a slider drag, so the dragging flag does
    // not outlive the slider that set it.
    popup.reset();
    cells_.content_width_dragging = false;
    focus_editor();
    changed();
    return true;
  }
  return false;
}

// ---- the popup's view ----

void ToolbarController::render_toolbar_popup() {
  // Brings the popover in line with cells_.popup: closes it, rebuilds it for another kind, or
  // refreshes its content. The state cell decides, and the widgets follow it.
  const auto& popup = cells_.popup;
  const ToolbarContext ctx = context();
  // A hidden toolbar or the home view takes the popover away but leaves cells_.popup set, so the
  // popover is built anew if the toolbar returns with that state unchanged.
  const bool wanted = popup && !ctx.home_shown && ctx.row && ctx.row->isVisible();
  if (!wanted) {
    if (toolbar_popover_) {
      // Has to be read before closing, because the list cannot be asked for its focus afterwards.
      const bool had_focus = toolbar_popup_list_ && toolbar_popup_list_->hasFocus();
      // Removing the callback first keeps this close from running the handler set below, which is
      // meant for closes that start in the popover.
      toolbar_popover_->on_closed({});
      toolbar_popover_->close_popover();
      toolbar_popover_ = nullptr;
      toolbar_popup_list_ = nullptr;
      if (had_focus) focus_editor();
    }
    toolbar_popup_shown_kind_.reset();
    return;
  }
  // Another popup replaces the shown one.
  if (toolbar_popover_ && toolbar_popup_shown_kind_ != popup->kind) {
    // The callback must go first here: it would clear cells_.popup, which already holds the popup
    // about to be shown.
    toolbar_popover_->on_closed({});
    toolbar_popover_->close_popover();
    toolbar_popover_ = nullptr;
    toolbar_popup_list_ = nullptr;
  }
  const Theme theme = theme::current();
  const std::string_view language = i18n::interface_language();
  auto text = [language](std::string_view key) {
    return QString::fromStdString(std::string(i18n::toolbar_text(language, key)));
  };
  // Widgets and callbacks are set up once per opening. Rows, highlight and theme are passed in
  // again on every call.
  const bool fresh = !toolbar_popover_;
  if (fresh) {
    auto* list = new ToolbarPopupList();
    QPointer<ToolbarController> weak(this);
    list->on_commit = [weak](uint32_t index) {
      if (weak) weak->commit(index);
    };
    list->on_key = [weak](const std::string& key) { return weak && weak->on_toolbar_popup_key(key); };
    list->on_slider = [weak](double fraction, bool dragging) {
      if (weak) weak->slide_content_width(fraction, dragging);
    };
    // Used to place the popover when it is built. With no known opener bounds, a 1 by 1 rectangle
    // at the click point takes their place.
    const QRectF anchor = cells_.popup_anchor->value_or(QRectF(popup->click_x, popup->click_y, 1, 1));
    QWidget* win = owner_->window();
    auto* pop = new framework::Popover(win, win, anchor);
    pop->set_placement(framework::Placement::BelowLeft);
    pop->set_frame(components::floating_menu_frame());
    pop->set_vertical_scroll(true);
    pop->set_entrance(context().reduced_motion);
    pop->set_layer(framework::deferred_layer(kToolbarPopupPriority));
    // The opener toggles the popup on its own click.
    editor_popovers::BoundsCell cell = cells_.popup_anchor;
    // Reads the cell at the time of the press, so it follows an opener that has moved. If the
    // press closed the popup, the click that follows would find none open and open it again.
    pop->set_keep_open_on_press([cell](QPoint at) { return *cell && (*cell)->contains(QPointF(at)); });
    pop->set_content(list);
    // The callback is stored in the popover itself, so it refers back to it through a guarded
    // pointer.
    QPointer<framework::Popover> closing(pop);
    pop->on_closed([weak, closing] {
      if (!weak) return;
      // Escape or a press outside closed it from the popover's side: the keyboard it held goes
      // back to the editor.
      if (closing && closing->closed_with_focus()) weak->focus_editor();
      // Cleared before changed() is called, so a render started from there does not touch the
      // popover that is closing.
      weak->toolbar_popover_ = nullptr;
      weak->toolbar_popup_list_ = nullptr;
      weak->toolbar_popup_shown_kind_.reset();
      // Still set when the popover closed by itself. When the state was cleared first, there is
      // nothing left to reset and no extra redraw.
      if (weak->cells_.popup) {
        weak->cells_.popup.reset();
        weak->cells_.content_width_dragging = false;
        weak->changed();
      }
    });
    toolbar_popover_ = pop;
    toolbar_popup_list_ = list;
    toolbar_popup_shown_kind_ = popup->kind;
  }
  auto* list = toolbar_popup_list_.data();
  std::vector<ToolbarPopupRow> rows;
  using Row = ToolbarPopupRow;
  switch (popup->kind) {
    case toolbar::kFormulaPopup:
      // The second value of a row is the choice handed to commit, so 0 and 1 here must match the
      // cases in insert_popup_row.
      rows.push_back({Row::Kind::Choice, 0, text("inline_math"), "$…$", std::nullopt, popup->inline_allowed});
      rows.push_back({Row::Kind::Choice, 1, text("block_math"), "$$…$$", std::nullopt, true});
      break;
    case toolbar::kDiagramPopup: {
      // The position in this array is the template index used for the insertion, so its order has
      // to match the rows of diagram_template_row.
      static constexpr std::string_view kLabels[] = {"diagram_blank", "diagram_flowchart", "diagram_sequence",
                                                     "diagram_class", "diagram_state",     "diagram_pie",
                                                     "diagram_gantt", "diagram_er"};
      rows.push_back({Row::Kind::Title, 0, text("diagram_section"), {}, std::nullopt, true});
      rows.push_back({Row::Kind::Choice, 0, text(kLabels[0]), {}, std::nullopt, true});
      rows.push_back({Row::Kind::Title, 0, text("diagram_templates"), {}, std::nullopt, true});
      // The two titles take places in the list but are not choices. Choice 1 therefore sits at
      // list row 3: title, blank, title, flowchart.
      for (uint32_t i = 1; i < 8; ++i) rows.push_back({Row::Kind::Choice, i, text(kLabels[i]), {}, std::nullopt, true});
      break;
    }
    case toolbar::kMoreToolsPopup:
      // The choice is the tool's own index, not its place in this list. With 15 tools on the strip
      // the first row carries 15, and commit passes that number to run_tool.
      for (size_t i = cells_.inline_count; i < toolbar::kToolCount; ++i) {
        const auto& look = toolbar::kTools[i];
        rows.push_back({Row::Kind::Choice, static_cast<uint32_t>(i), text(look.key), {}, look.icon, true});
      }
      break;
    default:
      break;
  }
  // The width popup has no rows; the same list widget shows a slider in their place.
  if (popup->kind == toolbar::kWidthPopup) {
    const int percent = width_percent(installed_settings());
    list->set_slider((percent - 45) / 45.0, text("width"), percent, theme);
  } else {
    const bool narrow = popup->kind == toolbar::kFormulaPopup || popup->kind == toolbar::kDiagramPopup;
    list->set_rows(std::move(rows), popup->highlighted, theme, narrow ? 190 : 220);
  }
  // Opened only now, when the list has its content and with it its fixed size.
  if (fresh) toolbar_popover_->open();
  // The floating outline raises itself each frame; the popup stays over it.
  toolbar_popover_->raise();
  // The request is taken out as it is served. If it stayed, every frame would scroll back to that
  // row and undo the user's own scrolling.
  if (auto row = std::exchange(cells_.popup->scroll_to_row, std::nullopt)) {
    toolbar_popover_->scroll_to_visible(list->row_rect(*row));
  }
  // Focus is taken once per opening. Later frames leave it alone, so a redraw does not pull the
  // keyboard away from another widget.
  if (std::exchange(toolbar_popup_focus_, false)) list->setFocus(Qt::PopupFocusReason);
}

}  // namespace kova::workspace_panels
