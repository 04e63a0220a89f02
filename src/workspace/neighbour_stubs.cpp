// Operations that the panels (toolbar popups, explorer), Mini mode, export,
// recovery and the update flows provide. These are their smallest forms, kept apart so that the real ones replace them whole.
#include "app/settings.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "workspace/workspace.h"

namespace kova::workspace {

void Workspace::toggle_mini_mode() {}
void Workspace::recover_documents() {}
void Workspace::check_for_updates() {}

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

void Workspace::delete_tree_entry(bool, const std::filesystem::path&) {}

}  // namespace kova::workspace
