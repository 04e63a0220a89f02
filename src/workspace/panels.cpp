// The workspace's side of its panels (the outline, the navigation sidebar and the toolbar): the
// controllers it owns, the contexts it hands them from its record and the hooks through which their
// user actions come back.
#include <QPointer>

#include "document_host/document_host.h"
#include "explorer_panel/explorer_panel.h"
#include "i18n/interface_texts.h"
#include "workspace/workspace.h"

namespace kova::workspace {

// The controllers are parts of the workspace made after its adapters and steps; they go first,
// so their hooks may hold the record and the parts.
void Workspace::install_panels() {
  using namespace workspace_panels;
  // These three are copied into the hook sets below, not moved, because later controllers need
  // them too. They capture `this`, so they read the workspace as it is when called.
  auto changed = [this] { model_.notify(); };
  auto focus_editor = [this] { focus_active_editor(); };
  // The host check comes first because active_tab may not index a tab; without an active document
  // the mode is reported as 0.
  auto editor_mode = [this] { return active_document_host() ? model_.tabs[model_.active_tab].editor_mode : uint8_t{0}; };

  OutlineHooks outline_hooks;
  // Builds a fresh context on every call, so the controller sees the record's current values
  // rather than those from when the panels were installed.
  outline_hooks.context = [this, editor_mode] {
    OutlineContext c;
    c.host = active_document_host();
    // True only when home covers existing tabs; home with no tabs gives false.
    c.home_with_tabs = model_.home_shown && !model_.tabs.empty();
    c.pane_bounds = model_.pane_bounds;
    c.editor_mode = editor_mode();
    c.reduced_motion = model_.reduced_motion;
    c.sidebar_shown_temporarily = model_.sidebar_shown_temporarily;
    c.mini = mini_->mini_presence();
    return c;
  };
  outline_hooks.changed = changed;
  outline_hooks.focus_editor = focus_editor;
  outline_hooks.notice = [this](std::string text) { set_notice_secondary(std::move(text)); };
  // Must be made before the other two controllers, which both receive *outline_. parts_ makes the
  // controller, and the workspace keeps a plain pointer to it.
  outline_ = &parts_.make<OutlineController>(
      this, OutlineCells{model_.outline, model_.outline_scroll, model_.outline_drag, model_.outline_menu_open},
      std::move(outline_hooks));

  NavigationHooks navigation_hooks;
  navigation_hooks.context = [this, editor_mode] {
    NavigationContext c;
    c.body_row = body_row_;
    c.home_shown = model_.home_shown;
    c.has_document = active_document_host() != nullptr;
    c.editor_mode = editor_mode();
    c.reduced_motion = model_.reduced_motion;
    c.sidebar_shown_temporarily = model_.sidebar_shown_temporarily;
    c.mini = mini_->mini_presence();
    return c;
  };
  navigation_hooks.changed = changed;
  navigation_hooks.focus_editor = focus_editor;
  navigation_hooks.show_home = [this] { show_home(); };
  // explorer_ is looked up when the panel is drawn, not when the hook is installed.
  navigation_hooks.files_panel = [this](float width, QWidget* slot) { return explorer_->render_panel(width, slot); };
  navigation_ = &parts_.make<NavigationController>(
      this, NavigationCells{model_.navigation, model_.navigation_width, model_.navigation_width_dragging}, *outline_,
      std::move(navigation_hooks));

  ToolbarHooks toolbar_hooks;
  toolbar_hooks.context = [this, editor_mode] {
    ToolbarContext c;
    c.row = toolbar_row_;
    c.host = active_document_host();
    c.home_shown = model_.home_shown;
    c.editor_mode = editor_mode();
    // A host guarantees that active_tab can be indexed, so the group lookup stays inside this
    // check. Without a host, c.pair keeps its default.
    if (c.host) {
      auto group = comparison::group_containing(model_.groups, model_.tabs[model_.active_tab].tab_id);
      // Being in a group is not enough: a tab in a Single group is not shown as a pair.
      c.pair = group && group->kind != comparison::ComparisonGroup::Kind::Single;
    }
    c.pane_bounds = model_.pane_bounds;
    // With no popover open the field is left at its default.
    if (model_.editor_popover) c.popover = model_.editor_popover->kind;
    c.find_bar_open = model_.find_bar != nullptr;
    c.split_guide_visible = model_.split_guide_visible;
    c.reduced_motion = model_.reduced_motion;
    return c;
  };
  toolbar_hooks.changed = changed;
  toolbar_hooks.focus_editor = focus_editor;
  // Toolbar notices go to the primary notice, while the outline's go to the secondary one.
  toolbar_hooks.notice = [this](std::string text) { set_notice_primary(std::move(text)); };
  toolbar_hooks.close_editor_popover = [this] { close_editor_popover(false); };
  toolbar_hooks.run_tool = [this](size_t tool, QPointF at) {
    // Qt's point holds doubles, so both coordinates are narrowed to float for the command.
    run_toolbar_command(*this, tool, {static_cast<float>(at.x()), static_cast<float>(at.y())});
  };
  toolbar_hooks.button = [this](std::string_view id, QPointF at) {
    click_toolbar_button(*this, id, {static_cast<float>(at.x()), static_cast<float>(at.y())});
  };
  toolbar_hooks.set_editor_mode = [this](uint8_t mode) { editor_modes_->set_editor_mode(mode); };
  toolbar_hooks.focus_document = [this](host::DocumentHost& host) {
    // The tab is found from the host at the time of the call. If the host has no tab any more, or
    // the tab has no view to take the keyboard, focus stays where it is.
    if (auto at = tab_of(&host)) {
      if (QWidget* view = keyboard_view(*at)) view->setFocus();
    }
  };
  toolbar_ = &parts_.make<ToolbarController>(
      this,
      ToolbarCells{model_.toolbar_popup, model_.toolbar_anchors, model_.toolbar_inline_count,
                   model_.toolbar_popup_anchor, model_.toolbar_mode, model_.content_width_dragging},
      *outline_, std::move(toolbar_hooks));
}

// ---- the outline ----

void Workspace::render_floating_outline() { outline_->render_floating_outline(); }
// Relies on install_panels having set outline_, as do the other render calls here on their own
// controllers.
void Workspace::render_outline_menu() { outline_->render_outline_menu(); }

// ---- the navigation sidebar ----

void Workspace::render_navigation_host() { navigation_->render_navigation_host(); }

// ---- the toolbar ----

void Workspace::render_toolbar(framework::Instant now) { toolbar_->render_toolbar(now); }
void Workspace::render_toolbar_popup() { toolbar_->render_toolbar_popup(); }

}  // namespace kova::workspace
