// The front of an export or print request: it must not cut into a composition or run past edits
// the host has not committed, so it waits like the other document transitions and then hands the
// document it was asked for (shown or not by then) to the export job. A window runs one job at
// a time.
#include "document_host/document_host.h"
#include "framework/window.h"
#include "i18n/i18n_message.h"
#include "workspace/workspace.h"

namespace kova::workspace {

void Workspace::start_export(host::DocumentHost* host, uint8_t kind) {
  // 1. Nothing while a prompt or a close holds the window.
  if (!host || window_shows_prompt() || model_.window_closing || model_.dialog_open) return;
  // 2. One job per window: a second request waits for the first to end.
  if (model_.export_slot) {
    set_notice_primary(render_message(LocalizedMessage::make("export.busy")));
    return;
  }
  // 3-5. An older transition goes; a composition or a busy host makes the request wait. It runs
  // again for its document as long as a tab holds it, whichever tab is active by then.
  QPointer<Workspace> weak(this);
  QPointer<host::DocumentHost> captured(host);
  auto again = [weak, captured, kind] {
    if (!weak || !captured || !weak->tab_of(captured.data())) return;
    weak->start_export(captured.data(), kind);
  };
  if (check_readiness(*host, std::move(again)) != Readiness::Ready) return;
  // 6.
  if (!ensure_not_in_mini()) return;
  // 7. A host that cannot take a command now says why.
  if (auto blocker = host->edit_blocker(false); !blocker) {
    set_notice_secondary(error_text(blocker.error()));
    return;
  }
  if (export_job_) export_job_(*host, kind);
}

}  // namespace kova::workspace
