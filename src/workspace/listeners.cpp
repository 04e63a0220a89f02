// What the panels' elements hand to the workspace: sliders, zoom and status buttons, outline and
// navigation rows, toolbar popup triggers, explorer rows, the modifier keys and the tab strip's
// icon buttons. Listeners end by asking for a redraw unless they say otherwise.
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/settings.h"
#include "components/icons.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "framework/element.h"
#include "themes/color.h"
#include "themes/theme.h"
#include "window_panes/pane_viewport.h"
#include "workspace/listeners.h"

#include "workspace/workspace.h"

namespace kova::workspace {

namespace {

constexpr const char* kListenerEntityReleased = "entity released";

uint8_t default_outline_level() {
  const Settings* s = installed_settings();
  return std::clamp<uint8_t>(s ? s->outline_expand_level : 1, 1, 6);
}

// The content width a slider fraction stands for: 45..90 percent.
int content_width_percent(double fraction) {
  return static_cast<int>(std::lround(45.0 + 45.0 * std::clamp(fraction, 0.0, 1.0)));
}

// The stored percent is written to the settings file only when the drag has ended.
void store_content_width(double fraction, bool dragging) {
  if (auto* s = installed_settings()) s->set_value("contentWidthPercent", Json(content_width_percent(fraction)), !dragging);
}

// A square icon button of the tab strip: the icon's colour and the background's opacity follow
// the emphasis (hover or active progress).
class IconButtonElement : public QWidget {
 public:
  IconButtonElement(components::Icon icon, float emphasis, QWidget* parent)
      : QWidget(parent), icon_(icon), emphasis_(emphasis) {
    setFixedSize(28, 28);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const float t = std::clamp(emphasis_, 0.0f, 1.0f);
    QColor background(0x80, 0x80, 0x80, 0x1A);
    background.setAlphaF(background.alphaF() * t);
    p.fillRect(rect(), background);
    const Theme* theme = framework::App::get().try_global<Theme>();
    const Theme fallback = Theme::builtin_default();
    const Theme& th = theme ? *theme : fallback;
    const QColor color = color::to_qcolor(color::mix_hsla(th.muted_foreground, th.foreground, emphasis_));
    components::paint_icon(p, icon_, QRectF(7, 7, 14, 14), color);
  }

 private:
  components::Icon icon_;
  float emphasis_;
};

}  // namespace

// ---- status bar and zoom popup ----

std::optional<std::string> PanelListeners::on_zoom_slider(const QPointer<Workspace>& weak, double fraction,
                                                          bool dragging) {
  if (!weak) return std::string(kListenerEntityReleased);
  // 17 stops from 80 to 160; halves round away from zero.
  const int percent = 80 + 5 * static_cast<int>(std::lround(16.0 * std::clamp(fraction, 0.0, 1.0)));
  Workspace& w = *weak;
  if (w.model_.status_bar.popup == 0) {
    w.model_.status_bar.zoom_change_pending = dragging;
    w.set_zoom_percent(percent, !dragging);
  }
  w.model_.notify();
  return std::nullopt;
}

void PanelListeners::on_zoom_step(int step, bool enabled) {
  if (!enabled) return;
  ws_.set_zoom_percent(step == 0 ? 100 : ws_.zoom_percent() + step, true);
  ws_.model_.notify();
}

void PanelListeners::on_zoom_reset_click() {
  ws_.set_zoom_percent(100, true);
  ws_.model_.notify();
}

void PanelListeners::on_status_trigger_click(uint8_t kind) {
  ws_.toggle_status_popup(kind);
  ws_.model_.notify();
}

void PanelListeners::on_stats_metric_click(uint8_t index) {
  ws_.set_writing_stats_metric(index);
  ws_.model_.notify();
}

void PanelListeners::on_edit_lock_click() {
  ws_.toggle_edit_lock();
  ws_.model_.notify();
}

void PanelListeners::retry_markdown_lint() {
  ws_.model_.status_bar.lint_fix_refused = false;
  // Forced: the lint runs again even when revision and rule set are unchanged.
  if (auto* host = ws_.active_document_host()) host->schedule_lint(true);
  ws_.model_.notify();
}

void Workspace::set_zoom_percent(int percent, bool persist) {
  Settings* s = installed_settings();
  if (!s) return;
  const int clamped = std::clamp(percent, 80, 160);
  // The panes keep the text at their middle; the new zoom lays them out at the next frame.
  if (clamped != zoom_percent() && !model_.home_shown && model_.active_tab < model_.tabs.size()) {
    auto& tab = model_.tabs[model_.active_tab];
    if (tab.host && tab.panes) tab.panes->relayout_panes(*tab.host, std::nullopt);
  }
  s->set_value("zoomPercent", Json(static_cast<unsigned>(clamped)), persist);
  model_.notify();
}

// ---- toolbar ----

std::optional<std::string> PanelListeners::on_content_width_slider(const QPointer<Workspace>& weak,
                                                                   bool captured, double fraction,
                                                                   bool dragging) {
  if (!captured) return std::nullopt;
  return on_content_width_slider_2(weak, fraction, dragging);
}

std::optional<std::string> PanelListeners::on_content_width_slider_2(const QPointer<Workspace>& weak,
                                                                     double fraction, bool dragging) {
  // The setting is stored before the workspace is looked at.
  store_content_width(fraction, dragging);
  if (!weak) return std::string(kListenerEntityReleased);
  weak->model_.content_width_dragging = dragging;
  weak->model_.notify();
  return std::nullopt;
}

void PanelListeners::on_toolbar_popup_trigger(const std::optional<PopupAnchor>& anchor) {
  if (!anchor) return;
  ws_.toggle_toolbar_popup(0, anchor->x, anchor->below ? anchor->y + anchor->height : anchor->y);
  ws_.model_.notify();
}

void PanelListeners::on_toolbar_popup_item(std::optional<uint32_t> choice) {
  if (choice) ws_.commit_toolbar_popup(*choice);
  ws_.model_.notify();
}

// ---- outline and navigation ----

void PanelListeners::retry_outline() {
  // The query starts at once instead of after its delay; no redraw here.
  if (auto* host = ws_.active_document_host()) host->refresh_outline(true);
}

void PanelListeners::on_outline_level_button(bool expand_all) {
  ws_.set_outline_level(expand_all ? 6 : default_outline_level());
  ws_.model_.notify();
}

void PanelListeners::select_navigation_tab(bool outline) {
  if (Settings* s = installed_settings()) {
    if (outline) s->set_value("outlineVisible", Json(true), true);
    s->set_value("documentNavigationTab", Json(outline ? "outline" : "files"), true);
  }
  if (outline) {
    if (auto* focus = ws_.model_.outline.focus.data()) focus->setFocus(Qt::OtherFocusReason);
  } else {
    // The explorer's speed search comes with its panel; until then the files tab hands the
    // keyboard to the document.
    ws_.focus_active_editor();
  }
  ws_.model_.notify();
}

void PanelListeners::run_outline_menu_command(const std::string& command, const OutlineMenuRow& row) {
  ws_.model_.outline_menu_open = false;
  host::DocumentHost* host = ws_.active_document_host();
  if (command == "copy") {
    if (row.heading) QGuiApplication::clipboard()->setText(QString::fromStdString(row.text));
  } else if (command == "jump") {
    if (host && row.heading) host->go_to_outline_heading(*row.heading, row.revision);
  } else if (command == "fold") {
    if (row.heading && row.has_children) ws_.toggle_outline_heading(*row.heading);
  } else if (command == "expand") {
    ws_.set_outline_level(6);
  } else if (command == "collapse") {
    ws_.set_outline_level(1);
  } else if (command == "default") {
    ws_.set_outline_level(default_outline_level());
  } else if (command == "reset") {
    ws_.reset_outline_position();
  } else if (command == "hide") {
    ws_.set_outline_visible(false);
  }
  ws_.model_.notify();
}

// ---- tab strip, explorer and root ----

void TabStripSteps::toggle_hidden_tabs_menu() {
  ws_.model_.hidden_tabs_menu_open = !ws_.model_.hidden_tabs_menu_open;
  ws_.model_.notify();
}

void PanelListeners::on_modifiers_changed(Qt::KeyboardModifiers modifiers) {
  const bool held = modifiers.testFlag(Qt::ControlModifier) || modifiers.testFlag(Qt::MetaModifier);
  if (held == ws_.model_.link_modifier) return;
  ws_.model_.link_modifier = held;
  // Links change their cursor only over a document.
  if (!ws_.model_.home_shown) ws_.model_.notify();
}

QWidget* PanelListeners::render_icon_button(const std::string& id, components::Icon icon, float emphasis,
                                            QWidget* parent) {
  auto* button = new IconButtonElement(icon, emphasis, parent);
  framework::set_element_id(button, id);
  return button;
}

}  // namespace kova::workspace
