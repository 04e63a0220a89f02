// Operations that the find bar, the replace and sidebar toggles, the editor popovers, the
// panels (outline, status bar, toolbar popups, explorer), Mini mode, export and the update flows
// provide. These are their smallest forms, kept apart so that the real ones replace them whole.
#include "app/settings.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {
Settings* stub_settings() { return framework::App::get().try_global<Settings>(); }
}  // namespace

void Workspace::open_find_bar(bool replace) {
  model_.find_bar_open = true;
  model_.find_bar_replace_mode = replace;
  model_.notify();
}

void Workspace::toggle_find() {
  // From the replace form the bar turns into the find form instead of closing.
  if (!model_.find_bar_open || model_.find_bar_replace_mode) {
    open_find_bar(false);
  } else {
    close_find_bar();
  }
}

void Workspace::close_find_bar() {
  model_.find_bar_open = false;
  model_.find_bar_replace_mode = false;
  focus_active_editor();
  model_.notify();
}

void Workspace::find_next(bool) {}

void Workspace::toggle_replace() {
  if (!model_.find_bar_open) {
    open_find_bar(true);
    return;
  }
  model_.find_bar_replace_mode = !model_.find_bar_replace_mode;
  model_.notify();
}

void Workspace::toggle_sidebar() { model_.notify(); }

void Workspace::show_editor_popover(bool table, std::optional<QPointF>) {
  if (!active_document_host()) return;
  const uint8_t kind = table ? 1 : 0;
  if (model_.editor_popover == kind) {
    model_.editor_popover.reset();
  } else {
    model_.editor_popover = kind;
  }
  model_.notify();
}

void Workspace::close_editor_popover(bool refocus) {
  model_.editor_popover.reset();
  if (refocus) focus_active_editor();
  model_.notify();
}

void Workspace::toggle_mini_mode() {}
void Workspace::start_export(host::DocumentHost*, uint8_t) {}
void Workspace::recover_documents() {}
void Workspace::check_for_updates() {}

bool Workspace::is_outline_shown() const {
  const Settings* s = stub_settings();
  return s && s->outline_visible;
}

void Workspace::set_outline_visible(bool visible) {
  if (Settings* s = stub_settings()) s->set_value("outlineVisible", Json(visible), true);
  model_.notify();
}

void Workspace::reset_outline_position() {}

void Workspace::set_outline_level(uint8_t level) {
  if (auto* host = active_document_host()) host->set_outline_level(std::clamp<uint8_t>(level, 1, 6));
}

void Workspace::toggle_status_popup(uint8_t kind) {
  if (model_.status_popup == kind) {
    close_status_popups();
  } else {
    model_.status_popup = kind;
  }
  model_.notify();
}

void Workspace::close_status_popups() {
  // A zoom slider drag still going on is written now.
  if (model_.zoom_change_pending) set_zoom_percent(zoom_percent(), true);
  model_.status_popup = 255;
  model_.zoom_change_pending = false;
  model_.lint_fix_refused = false;
  model_.notify();
}

void Workspace::set_writing_stats_metric(uint8_t index) {
  static constexpr const char* kMetrics[] = {"lines", "words", "visibleChars", "chars"};
  if (Settings* s = stub_settings()) s->set_value("writingStatsMetric", Json(kMetrics[std::min<uint8_t>(index, 3)]), true);
}

void Workspace::toggle_toolbar_popup(uint8_t kind, float, float) {
  if (model_.toolbar_popup == kind) {
    model_.toolbar_popup.reset();
  } else {
    model_.toolbar_popup = kind;
  }
  model_.notify();
}

void Workspace::commit_toolbar_popup(uint32_t) {
  model_.toolbar_popup.reset();
  model_.notify();
}

void Workspace::set_tree_search_text(std::optional<std::string>) {}
void Workspace::delete_tree_entry(bool, const std::filesystem::path&) {}

}  // namespace kova::workspace
