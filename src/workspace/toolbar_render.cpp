// The workspace's toolbar: each frame's strip, the popup it opens, and the popup's commit, which
// checks the identity captured at opening against the document before anything is inserted.
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "framework/overlay.h"
#include "framework/window.h"
#include "i18n/toolbar_i18n.h"
#include "shortcuts/shortcut_registry.h"
#include "components/panel_callbacks.h"
#include "components/widgets.h"
#include "themes/transition.h"
#include "workspace/diagram_templates.h"
#include "workspace/toolbar.h"
#include "workspace/toolbar_view.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {

constexpr int kToolbarPopupPriority = 6;

// Null when no settings are installed; the callers then fall back to defaults or skip the write.
Settings* toolbar_settings() { return framework::App::get().try_global<Settings>(); }

QString tb_text(std::string_view key) {
  return QString::fromStdString(std::string(toolbar_i18n::toolbar_text(toolbar_i18n::interface_language(), key)));
}

// The label, a blank and the key's shortcut; a tool without one shows its label alone.
QString tool_tooltip(std::string_view key, std::string_view label_key) {
  const std::string label(toolbar_i18n::toolbar_text(toolbar_i18n::interface_language(), label_key));
  return QString::fromStdString(
      components::toolbar::tooltip(label, shortcuts::shortcut_label(shortcuts::legacy_toolbar_command(key))));
}

// The stored width is a fraction, 0.6 without settings, which gives 60. Rounding instead of
// truncating keeps a float product just short of a whole percent from losing one.
int width_percent(const Settings* s) {
  return static_cast<int>(std::lround((s ? s->content_width : 0.6f) * 100.0f));
}

// Keeps the stored width within 45 to 90, so a request for 30 is written as 45. The slider's
// scale, (percent - 45) / 45, depends on these two limits.
void write_width_percent(int percent) {
  if (auto* s = toolbar_settings()) s->set_value("contentWidthPercent", Json(std::clamp(percent, 45, 90)), true);
}

}  // namespace

// Lays out and fills the strip for one frame. The order matters: the fit decides which tools stay
// inline, set_frame applies it, and the button bounds are read into the anchor cells after that.
void Workspace::render_toolbar(framework::Instant now) {
  Settings* s = toolbar_settings();
  host::DocumentHost* host = model_.home_shown ? nullptr : active_document_host();
  WorkspaceTab* tab = host ? &model_.tabs[model_.active_tab] : nullptr;
  const uint8_t mode = tab ? tab->editor_mode : 0;
  const bool split = mode == 2;
  bool pair = false;
  if (tab) {
    auto group = comparison::group_containing(model_.groups, tab->tab_id);
    pair = group && group->kind != comparison::ComparisonGroup::Kind::Single;
  }
  const bool right_outline = !s || s->navigation_layout == NavigationLayout::RightOutline;
  // A cell is allocated once and then written through its pointer, so the writes further down can
  // dereference it without a check.
  for (auto& cell : model_.toolbar_anchors) {
    if (!cell) cell = std::make_shared<std::optional<QRectF>>();
  }

  // 1.-4. The width budget is the editor area's width in the last frame.
  const float width = model_.pane_bounds ? static_cast<float>(model_.pane_bounds->width()) : 0.0f;
  const toolbar::Fit fit = toolbar::fit_tools({width, right_outline, pair, split});
  // Kept in the model because the popup code needs it between frames: tools from this index on are
  // the rows of the more-tools popup.
  model_.toolbar_inline_count = fit.count;
  // 5. The more-tools popup closes once everything fits.
  if (model_.toolbar_popup && model_.toolbar_popup->kind == toolbar::kMoreToolsPopup) {
    if (fit.count == toolbar::kToolCount) {
      model_.toolbar_popup.reset();
      focus_active_editor();
    } else {
      // Keeps the highlight on a row that is still listed. If the inline count grows from 10 to 14
      // while row 11 is highlighted, the highlight moves to 14, the first tool left in the popup.
      auto& h = model_.toolbar_popup->highlighted;
      h = std::min<uint32_t>(std::max<uint32_t>(h, static_cast<uint32_t>(fit.count)), toolbar::kToolCount - 1);
    }
  }

  if (!toolbar_strip_) {
    toolbar_strip_ = new ToolbarStrip(toolbar_row_);
    toolbar_strip_->show();
    // The handlers stay in the strip, so they hold the workspace weakly and do nothing once it is
    // gone.
    QPointer<Workspace> weak(this);
    auto& h = toolbar_strip_->handlers();
    h.tool = [weak](size_t tool, QPointF at) {
      if (weak) run_toolbar_command(*weak, tool, {static_cast<float>(at.x()), static_cast<float>(at.y())});
    };
    h.more = [weak](QPointF at) {
      if (weak) weak->toggle_toolbar_popup(toolbar::kMoreToolsPopup, static_cast<float>(at.x()), static_cast<float>(at.y()));
    };
    h.button = [weak](std::string_view id, QPointF at) {
      if (weak) click_toolbar_button(*weak, id, {static_cast<float>(at.x()), static_cast<float>(at.y())});
    };
    // The three width handlers look up the editor mode when the event arrives. They are installed
    // once, so the split flag of the frame that built the strip would go stale. With a document in
    // split mode (2) they leave the width alone.
    h.width_compact = [weak](QPointF at) {
      if (!weak) return;
      const host::DocumentHost* active = weak->active_document_host();
      if (active && weak->model_.tabs[weak->model_.active_tab].editor_mode == 2) return;
      weak->toggle_toolbar_popup(toolbar::kWidthPopup, static_cast<float>(at.x()), static_cast<float>(at.y()));
    };
    h.width_slider = [weak](double fraction, bool dragging) {
      if (!weak) return;
      if (weak->active_document_host() && weak->model_.tabs[weak->model_.active_tab].editor_mode == 2) return;
      Workspace::on_content_width_slider_2(weak, fraction, dragging);
    };
    h.width_key = [weak](std::string_view key) {
      if (!weak) return false;
      if (weak->active_document_host() && weak->model_.tabs[weak->model_.active_tab].editor_mode == 2) return false;
      auto next = toolbar::width_control_key(width_percent(toolbar_settings()), key);
      // A key that gives no new width is reported as not handled, and nothing is written.
      if (!next) return false;
      write_width_percent(*next);
      weak->model_.notify();
      return true;
    };
    h.mode = [weak](uint8_t m) {
      if (weak) weak->set_editor_mode(m);
    };
  }
  toolbar_strip_->setGeometry(0, 0, toolbar_row_->width(), toolbar::kStripHeight);

  ToolbarFrame f;
  f.theme = theme::current();
  f.fit = fit;
  f.read_only = host && (host->status().read_only || host->session().locked);
  const uint8_t marks = host ? host->active_inline_marks() : 0;
  const auto popup_kind = model_.toolbar_popup ? std::optional<uint8_t>(model_.toolbar_popup->kind) : std::nullopt;
  const auto popover = model_.editor_popover ? std::optional(model_.editor_popover->kind) : std::nullopt;
  for (size_t i = 0; i < toolbar::kToolCount; ++i) {
    const auto& look = toolbar::kToolLooks[i];
    bool active = false;
    // Tools with a mark follow the inline marks at the selection, tested as bits. The other four
    // light up while their popup or popover is open; with none open the optional is empty and
    // equals no kind.
    if (look.mark) active = (marks & look.mark) != 0;
    else if (look.key == "diagram") active = popup_kind == toolbar::kDiagramPopup;
    else if (look.key == "math") active = popup_kind == toolbar::kFormulaPopup;
    else if (look.key == "table") active = popover == PopoverKind::Table;
    else if (look.key == "link") active = popover == PopoverKind::Link;
    f.active[i] = active;
    f.tooltips[i] = tool_tooltip(look.key, look.key);
  }
  f.more_active = popup_kind == toolbar::kMoreToolsPopup;
  f.more_tooltip = tb_text("more_tools");
  f.search_active = model_.find_bar != nullptr;
  f.search_tooltip = tool_tooltip("search", "search");
  f.width_percent = width_percent(s);
  // Maps 45 to 90 percent onto 0 to 1: 60 percent gives 15 / 45, about 0.33.
  f.slider_fraction = (f.width_percent - 45) / 45.0;
  f.split_mode = split;
  f.width_tooltip = tb_text(split ? "width_adaptive" : "width");
  f.mode = mode;
  f.pair = pair;
  f.mode_tooltips = {tool_tooltip("mode-semantic", "mode-semantic"), tool_tooltip("mode-source", "mode-source"),
                     tool_tooltip("mode-split", "mode-split")};
  auto& indicator = model_.toolbar_mode;
  // The modes lie 34 apart, so modes 0, 1 and 2 aim at 0, 34 and 68. The update comes before the
  // offset is read, so a mode change takes effect in the same frame.
  indicator.update(34.0f * mode, now, model_.reduced_motion);
  if (model_.reduced_motion) indicator.start.reset();
  f.indicator_offset = indicator.offset(now);
  f.split_guide_active = model_.split_guide_visible;
  f.split_guide_tooltip = tb_text("split-guide");
  f.outline_button = right_outline;
  f.outline_active = is_outline_shown();
  // The tooltip names what a click would do, so it says hide while the outline is shown.
  f.outline_tooltip = tool_tooltip("outline", f.outline_active ? "outline_hide" : "outline_show");
  f.hide_tooltip = tool_tooltip("hide-toolbar", "hide-toolbar");
  toolbar_strip_->set_frame(f);

  // The anchors this layout gives, read by the popups on the next interaction.
  for (size_t i = 0; i < toolbar::kToolCount; ++i) {
    const auto& look = toolbar::kToolLooks[i];
    if (!look.anchor_cell) continue;
    auto bounds = toolbar_strip_->window_bounds(toolbar_strip_->tool_button(i));
    *model_.toolbar_anchors[*look.anchor_cell] = bounds;
    // Moves the shared popup anchor along with an active tool's button. A button without bounds
    // leaves the anchor as it was, which keeps a popup opened from more-tools at that button.
    if (f.active[i] && bounds) *model_.toolbar_popup_anchor = *bounds;
  }
  *model_.toolbar_anchors[toolbar::kMoreCell] = toolbar_strip_->window_bounds(toolbar_strip_->more_button());
  *model_.toolbar_anchors[toolbar::kWidthCell] = toolbar_strip_->window_bounds(toolbar_strip_->width_control());
  if (popup_kind == toolbar::kWidthPopup) *model_.toolbar_popup_anchor = *model_.toolbar_anchors[toolbar::kWidthCell];
  if (indicator.running()) {
    QPointer<Workspace> weak(this);
    // Asks for another frame while the indicator is still sliding; once it stops, no further frame
    // is requested from here.
    framework::request_animation_frame(this, [weak] {
      if (weak) weak->model_.notify();
    });
  }
}

// ---- opening, committing and keys ----

void Workspace::toggle_toolbar_popup(uint8_t kind, float x, float y) {
  // 1. The same opener closes it.
  if (model_.toolbar_popup && model_.toolbar_popup->kind == kind) {
    // Nothing is inserted on this path; the captured request is dropped with the popup.
    model_.toolbar_popup.reset();
    if (active_document_host()) focus_active_editor();
    model_.notify();
    return;
  }
  // 2.1 Popups 1 to 3 capture the document they will insert into.
  ToolbarPopup popup;
  popup.kind = kind;
  host::DocumentHost* host = model_.home_shown ? nullptr : active_document_host();
  // The width popup changes a setting rather than a document, so it needs no request and can open
  // without an active document.
  if (kind != toolbar::kWidthPopup) {
    if (!host) return;
    auto identity = host->capture_request();
    if (!identity) {
      // A failed capture leaves the model's popup untouched, so one of another kind that was
      // already open stays open beside the notice.
      set_notice_primary(error_text(identity.error()));
      model_.notify();
      return;
    }
    popup.request = *identity;
    popup.host = host;
    // Inline math needs the primary view in mode 1. The flag decides the starting row here and
    // disables the inline row when the list is built.
    popup.inline_allowed = host->primary().editor_mode() == 1;
  }
  // 2.2
  const Settings* s = toolbar_settings();
  popup.highlighted = toolbar::initial_row(kind, popup.inline_allowed,
                                           s ? s->string_value("defaultDiagramType") : std::string("flowchart"),
                                           model_.toolbar_inline_count);
  // 2.3
  close_editor_popover(false);
  // 2.4 The opener's bounds; a tool behind more-tools opens at that button.
  size_t cell = toolbar::kMoreCell;
  // With 18 tools inline the formula popup opens at its own button while the diagram popup still
  // uses more-tools; from 19 on both have their own, and with 17 neither has.
  if (kind == toolbar::kWidthPopup) cell = toolbar::kWidthCell;
  else if (kind == toolbar::kFormulaPopup && model_.toolbar_inline_count >= 18) cell = toolbar::kMathCell;
  else if (kind == toolbar::kDiagramPopup && model_.toolbar_inline_count >= 19) cell = toolbar::kDiagramCell;
  // The cell is null before the first toolbar frame. The anchor is then left empty, and the popup
  // is placed at the click point instead.
  const auto& source = model_.toolbar_anchors[cell];
  *model_.toolbar_popup_anchor = source ? *source : std::nullopt;
  // 2.5
  popup.click_x = x;
  popup.click_y = y;
  // This also replaces an open popup of another kind; render_toolbar_popup notices the changed
  // kind and swaps the widget.
  model_.toolbar_popup = std::move(popup);
  // 2.6 The list takes the keyboard once it is built.
  toolbar_popup_focus_ = true;
  model_.notify();
}

// Carries out the chosen row. The popup closes whatever the outcome, and a document edit goes
// through the request captured at opening, so a refused edit ends as a notice.
void Workspace::commit_toolbar_popup(uint32_t choice) {
  // 1.
  if (!model_.toolbar_popup) return;
  // The popup is taken out of the model before a command runs. Clearing it afterwards would also
  // discard a popup that the chosen tool had just opened.
  ToolbarPopup popup = std::move(*model_.toolbar_popup);
  model_.toolbar_popup.reset();
  // 2., 3.
  if (popup.kind == toolbar::kWidthPopup || !popup.request || !popup.host) {
    // The width popup has nothing to commit, and without a request or a living document there is
    // nothing to insert into, so the popup closes without a notice.
    model_.notify();
    return;
  }
  // 4.
  host::DocumentHost* host = model_.home_shown ? nullptr : active_document_host();
  const std::string_view language = toolbar_i18n::interface_language();
  // If the popup was opened over one document and another is active by now, the choice is refused
  // rather than applied to the wrong document.
  if (!host || host != popup.host.data()) {
    model_.notice_primary = std::string(toolbar_i18n::toolbar_text(language, "selection_changed"));
    model_.notify();
    return;
  }
  // Held weakly because the document may be gone after the edit. The refocus looks the tab up
  // again, since an index taken earlier could by then belong to another tab.
  QPointer<host::DocumentHost> target = host;
  auto refocus = [this, target] {
    if (!target) return;
    if (auto at = tab_of(target.data())) {
      if (auto& view = model_.tabs[*at].view) view->setFocus();
    }
  };
  // 6.
  if (popup.kind == toolbar::kMoreToolsPopup) {
    // The request is checked before the tool starts. On failure the focus returns to the editor;
    // on success it is left to the tool, which gets the click point that opened the list. A choice
    // past the last tool runs nothing.
    const host::EditStatus checked = host->check_request(*popup.request);
    if (!checked) {
      model_.notice_primary = toolbar_i18n::edit_error_text(language, checked.error());
      refocus();
    } else if (choice < toolbar::kToolCount) {
      run_toolbar_command(*this, choice, {popup.click_x, popup.click_y});
    }
    model_.notify();
    return;
  }
  // 5.
  host::EditStatus done = EditWindowError::range();
  if (popup.kind == toolbar::kFormulaPopup && choice == 0) {
    done = host->run_on_primary_checked(*popup.request, [](host::HostedView& view) -> host::EditStatus {
      // Inline math exists just in this view type; with another one the edit returns an
      // unsupported error, which becomes the notice below.
      auto* editor = dynamic_cast<editor_view::KovaMark*>(&view);
      if (!editor) return EditWindowError::unsupported("inline formula");
      return editor->insert_inline_math();
    });
  } else if (popup.kind == toolbar::kFormulaPopup && choice == 1) {
    done = editing_steps::display_math_checked(*host, *popup.request);
  } else if (popup.kind == toolbar::kDiagramPopup) {
    done = editing_steps::diagram_checked(*host, *popup.request, choice);
  }
  if (!done && target) model_.notice_primary = toolbar_i18n::edit_error_text(language, done.error());
  refocus();
  model_.notify();
}

// Returns true when the key counts as handled. The key names used here run from two letters (up)
// to six (escape), so other lengths are turned away first.
bool Workspace::on_toolbar_popup_key(const std::string& key) {
  if (key.size() < 2 || key.size() > 6) return false;
  auto& popup = model_.toolbar_popup;
  if (key == "up" || key == "down") {
    // Without a popup the arrow is still reported as handled, though nothing moves. The width
    // popup has no rows to step through, so it declines the key.
    if (!popup) return true;
    if (popup->kind == toolbar::kWidthPopup) return false;
    if (auto step = toolbar::step_highlight(*popup, model_.toolbar_inline_count, key == "down")) {
      popup->highlighted = step->row;
      popup->scroll_to_row = step->scroll_row;
    }
    popup->keyboard_navigated = true;
    model_.notify();
    return true;
  }
  if (key == "left" || key == "right" || key == "home" || key == "end") {
    if (!popup || popup->kind != toolbar::kWidthPopup) return false;
    // At a limit there may be no new width; the key still counts as handled.
    if (auto next = toolbar::width_popup_key(width_percent(toolbar_settings()), key)) write_width_percent(*next);
    model_.notify();
    return true;
  }
  if (key == "enter" || key == "space") {
    if (popup && popup->kind == toolbar::kWidthPopup) return false;
    // Without a popup the 0 is a mere placeholder: commit_toolbar_popup returns before looking at
    // it.
    commit_toolbar_popup(popup ? popup->highlighted : 0);
    return true;
  }
  if (key == "escape") {
    popup.reset();
    // Escape can arrive in the middle of a slider drag, so the drag flag is cleared together with
    // the popup.
    model_.content_width_dragging = false;
    focus_active_editor();
    model_.notify();
    return true;
  }
  return false;
}

// ---- the popup's view ----

void Workspace::render_toolbar_popup() {
  // Brings the popup widget in line with the model: closes it when no longer wanted, replaces it
  // when the kind changed, builds it when missing, and refills its rows or slider on each call.
  const auto& popup = model_.toolbar_popup;
  const bool wanted = popup && !model_.home_shown && toolbar_row_->isVisible();
  if (!wanted) {
    if (toolbar_popover_) {
      // Read before closing, while the list can still hold the focus. The editor gets the keyboard
      // back just in that case, so a focus that has already moved elsewhere is not taken away.
      const bool had_focus = toolbar_popup_list_ && toolbar_popup_list_->hasFocus();
      toolbar_popover_->on_closed({});
      toolbar_popover_->close_popover();
      toolbar_popover_ = nullptr;
      toolbar_popup_list_ = nullptr;
      if (had_focus) focus_active_editor();
    }
    toolbar_popup_shown_kind_.reset();
    return;
  }
  // Another popup replaces the shown one.
  if (toolbar_popover_ && toolbar_popup_shown_kind_ != popup->kind) {
    // The callback is removed before closing. It would otherwise reset model_.toolbar_popup, which
    // at this point already holds the new popup.
    toolbar_popover_->on_closed({});
    toolbar_popover_->close_popover();
    toolbar_popover_ = nullptr;
    toolbar_popup_list_ = nullptr;
  }
  const Theme theme = theme::current();
  const std::string_view language = toolbar_i18n::interface_language();
  auto text = [language](std::string_view key) {
    return QString::fromStdString(std::string(toolbar_i18n::toolbar_text(language, key)));
  };
  const bool fresh = !toolbar_popover_;
  if (fresh) {
    auto* list = new ToolbarPopupList();
    QPointer<Workspace> weak(this);
    list->on_commit = [weak](uint32_t index) {
      if (weak) weak->commit_toolbar_popup(index);
    };
    list->on_key = [weak](const std::string& key) { return weak && weak->on_toolbar_popup_key(key); };
    list->on_slider = [weak](double fraction, bool dragging) { Workspace::on_content_width_slider_2(weak, fraction, dragging); };
    // An empty anchor falls back to a 1 by 1 rectangle at the click point.
    const QRectF anchor = model_.toolbar_popup_anchor->value_or(QRectF(popup->click_x, popup->click_y, 1, 1));
    auto* pop = new framework::Popover(window(), window(), anchor);
    pop->set_placement(framework::Placement::BelowLeft);
    pop->set_frame(components::floating_menu_frame());
    pop->set_vertical_scroll(true);
    pop->set_entrance(model_.reduced_motion);
    pop->set_layer(framework::deferred_layer(kToolbarPopupPriority));
    // The opener toggles the popup on its own click.
    AnchorCell cell = model_.toolbar_popup_anchor;
    // Without this a press on the opener would close the popup and the click that follows would
    // open it again. The captured cell is the one render_toolbar rewrites, so the test follows a
    // button that moves.
    pop->set_keep_open_on_press([cell](QPoint at) { return *cell && (*cell)->contains(QPointF(at)); });
    pop->set_content(list);
    // Handles a close that starts in the popover itself. The pointers are cleared first, and the
    // model is changed and notified just when it still has a popup.
    pop->on_closed([weak] {
      if (!weak) return;
      weak->toolbar_popover_ = nullptr;
      weak->toolbar_popup_list_ = nullptr;
      weak->toolbar_popup_shown_kind_.reset();
      if (weak->model_.toolbar_popup) {
        weak->model_.toolbar_popup.reset();
        weak->model_.content_width_dragging = false;
        weak->model_.notify();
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
      rows.push_back({Row::Kind::Choice, 0, text("inline_math"), "$…$", std::nullopt, popup->inline_allowed});
      rows.push_back({Row::Kind::Choice, 1, text("block_math"), "$$…$$", std::nullopt, true});
      break;
    case toolbar::kDiagramPopup: {
      static constexpr std::string_view kLabels[] = {"diagram_blank", "diagram_flowchart", "diagram_sequence",
                                                     "diagram_class", "diagram_state",     "diagram_pie",
                                                     "diagram_gantt", "diagram_er"};
      rows.push_back({Row::Kind::Title, 0, text("diagram_section"), {}, std::nullopt, true});
      rows.push_back({Row::Kind::Choice, 0, text(kLabels[0]), {}, std::nullopt, true});
      rows.push_back({Row::Kind::Title, 0, text("diagram_templates"), {}, std::nullopt, true});
      // The index is what commit_toolbar_popup receives: 0 for the blank diagram and 1 to 7 for
      // the templates. Title rows carry 0 as well, so the row kind is what tells them apart.
      for (uint32_t i = 1; i < 8; ++i) rows.push_back({Row::Kind::Choice, i, text(kLabels[i]), {}, std::nullopt, true});
      break;
    }
    case toolbar::kMoreToolsPopup:
      for (size_t i = model_.toolbar_inline_count; i < toolbar::kToolCount; ++i) {
        const auto& look = toolbar::kToolLooks[i];
        // Rows carry the tool's own index, not their position in the list. With 15 tools inline
        // the first row is 15, the number that the highlight and run_toolbar_command use.
        rows.push_back({Row::Kind::Choice, static_cast<uint32_t>(i), text(look.key), {}, look.icon, true});
      }
      break;
    default:
      break;
  }
  if (popup->kind == toolbar::kWidthPopup) {
    list->set_slider((width_percent(toolbar_settings()) - 45) / 45.0, theme);
  } else {
    list->set_rows(std::move(rows), popup->highlighted, theme);
  }
  if (fresh) toolbar_popover_->open();
  // The floating outline raises itself each frame; the popup stays over it.
  toolbar_popover_->raise();
  // The scroll request is taken out as it is read, so later frames do not pull the list back to
  // that row.
  if (auto row = std::exchange(model_.toolbar_popup->scroll_to_row, std::nullopt)) {
    toolbar_popover_->scroll_to_visible(list->row_rect(*row));
  }
  // Runs after open, when the list is on screen, and clears the flag so that later frames do not
  // take the keyboard again.
  if (std::exchange(toolbar_popup_focus_, false)) list->setFocus(Qt::PopupFocusReason);
}

}  // namespace kova::workspace
