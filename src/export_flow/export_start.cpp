// The front of an export or print request: it must not cut into a composition or run past edits
// the host has not committed, so it waits like the other document transitions and then hands the
// document it was asked for (shown or not by then) to the export job. A window runs one job at
// a time.
#include "document_host/document_host.h"
#include "i18n/failure_text.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"
#include "export_flow/export_run.h"

namespace kova::export_flow {

void start_export(ExportHost& window, QWidget* context, host::DocumentHost* host, uint8_t kind) {
  // 1. Nothing while a prompt or a close holds the window.
  if (!host || window.export_refused()) return;
  // 2. One job per window: a second request waits for the first to end.
  if (window.export_slot()) {
    window.services().notice(framework::Notice::Primary, notice_text(LocalizedMessage::make("export.busy")));
    return;
  }
  // 3-5. An older transition goes; a composition or a busy host makes the request wait. It runs
  // again for its document as long as a tab holds it, whichever tab is active by then.
  QPointer<QWidget> weak(context);
  QPointer<host::DocumentHost> captured(host);
  ExportHost* w = &window;
  auto again = [weak, w, captured, kind] {
    if (!weak || !captured || !w->holds_host(captured.data())) return;
    start_export(*w, weak.data(), captured.data(), kind);
  };
  if (!window.services().ready(*host, std::move(again))) return;
  // 6.
  if (!window.services().leave_mini()) return;
  // 7. A host that cannot take a command now says why.
  if (auto blocker = host->edit_blocker(false); !blocker) {
    window.services().notice(framework::Notice::Secondary,
        i18n::localized_error_text(i18n::interface_language(), blocker.error()));
    return;
  }
  window.start_export_job(*host, kind);
}

}  // namespace kova::export_flow
