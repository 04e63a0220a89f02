// Operations that the panels (explorer), export,
// recovery and the update flows provide. These are their smallest forms, kept apart so that the real ones replace them whole.
#include "app/settings.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "shell/update_check.h"
#include "workspace/workspace.h"

namespace kova::workspace {

void Workspace::check_for_updates() {
  if (!window_) return;
  if (updates::screens().show_install_prompt && updates::screens().show_install_prompt(window_)) return;
  updates::check_now(window_, false);
}

}  // namespace kova::workspace
