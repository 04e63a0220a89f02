#include "comparison/background_reads.h"

#include <QCoreApplication>

#include "framework/app.h"
#include "framework/task.h"

namespace kova::comparison {

void start_recovery_scan(RecoveryListFn list, RecoveryListedFn listed) {
  auto& app = framework::App::get();
  if (app.try_global<RecoveryCatalog>()) return;
  app.set_global<RecoveryCatalog>(RecoveryCatalog{});
  auto cancel = app.try_global<RecoveryCatalog>()->cancel;
  cancel_scan_at_quit(*app.try_global<RecoveryCatalog>());
  auto task = framework::spawn_blocking(
      [list = std::move(list), cancel](const framework::CancelToken&) { return list(cancel); });
  task.then_on(qApp, [listed = std::move(listed)](text_document::Result<markdown_session::RecoveryListing> listing) {
    if (listed) listed(std::move(listing));
  });
  task.detach();
}

void start_legacy_import(const std::filesystem::path& data_folder,
                         std::function<void(const LegacyImportOutcome&)> finished) {
  auto& app = framework::App::get();
  auto* store = app.try_global<LayoutStore>();
  if (!store || !store->legacy_pending) return;
  const auto* importer = app.try_global<LegacyLayoutImporter>();
  if (!importer || !importer->run) {
    // Nothing here reads the earlier workspaces: nothing waits for them, and the book keeps
    // `legacy_imported` false for an import that can.
    store->legacy_pending = false;
    return;
  }
  auto task = framework::spawn_background([run = importer->run, data_folder](const framework::CancelToken&) {
    return run(data_folder);
  });
  task.then_on(qApp, [finished = std::move(finished)](LegacyImportResult result) {
    auto* store = framework::App::get().try_global<LayoutStore>();
    if (!store) return;
    const auto outcome = finish_legacy_import(*store, std::move(result));
    if (finished) finished(outcome);
  });
  task.detach();
}

}  // namespace kova::comparison
