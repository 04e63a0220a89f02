// Help › Check for updates: the install prompt of a downloaded release when one waits, else a
// manual check.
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
