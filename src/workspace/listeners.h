// What the panels' elements hand to the workspace (listeners.cpp): sliders, zoom and status
// buttons, outline and navigation rows, toolbar popup triggers, the modifier keys and the tab
// strip's icon buttons. The workspace owns one; each listener ends by asking for a redraw
// unless it says otherwise.
//
//   ws->listeners().on_zoom_step(5, true);                      // 100 % -> 105 %
//   PanelListeners::on_zoom_slider(QPointer<Workspace>(ws), 0.5, false);
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

#include "components/icons.h"
#include "workspace_panels/outline_panel.h"

namespace kova::workspace {

class Workspace;

using workspace_panels::OutlineMenuRow;

class PanelListeners {
 public:
  explicit PanelListeners(Workspace& ws) : ws_(ws) {}

  // Slider listeners reach the workspace through a weak handle: "entity released" when gone.
  static std::optional<std::string> on_zoom_slider(const QPointer<Workspace>& weak, double fraction,
                                                   bool dragging);
  // The toolbar's instance does nothing without its captured value.
  static std::optional<std::string> on_content_width_slider(const QPointer<Workspace>& weak, bool captured,
                                                            double fraction, bool dragging);
  static std::optional<std::string> on_content_width_slider_2(const QPointer<Workspace>& weak,
                                                              double fraction, bool dragging);
  void on_zoom_step(int step, bool enabled);
  void on_zoom_reset_click();
  void on_status_trigger_click(uint8_t kind);
  void on_stats_metric_click(uint8_t index);
  void on_edit_lock_click();
  void retry_markdown_lint();
  void retry_outline();
  void on_outline_level_button(bool expand_all);
  // The outline tab (true) or the files tab of the navigation sidebar.
  void select_navigation_tab(bool outline);
  // One row of the outline context menu: "copy", "jump", "fold", "expand", "collapse",
  // "default", "reset" or "hide".
  void run_outline_menu_command(const std::string& command, const OutlineMenuRow& row);
  struct PopupAnchor {
    float x = 0, y = 0, height = 0;
    bool below = false;
  };
  void on_toolbar_popup_trigger(const std::optional<PopupAnchor>& anchor);
  void on_toolbar_popup_item(std::optional<uint32_t> choice);
  void on_modifiers_changed(Qt::KeyboardModifiers modifiers);
  // The tab strip's 28 x 28 icon buttons ("tab-overflow", "new-tab").
  QWidget* render_icon_button(const std::string& id, components::Icon icon, float emphasis, QWidget* parent);

 private:
  Workspace& ws_;
};

}  // namespace kova::workspace
