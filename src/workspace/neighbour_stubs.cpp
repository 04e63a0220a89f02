// Operations that the panels (outline, status bar, toolbar popups, explorer), Mini mode, export,
// recovery and the update flows provide. These are their smallest forms, kept apart so that the real ones replace them whole.
#include "app/settings.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {
Settings* stub_settings() { return framework::App::get().try_global<Settings>(); }
}  // namespace

void Workspace::toggle_mini_mode() {}
void Workspace::recover_documents() {}
void Workspace::check_for_updates() {}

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
