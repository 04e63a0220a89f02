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

bool rescan_recovery(RecoveryListFn list, std::function<void(std::optional<std::string> error)> done) {
  auto* catalog = framework::App::get().try_global<RecoveryCatalog>();
  if (!catalog || catalog->loading || catalog->rescanning) return false;
  catalog->rescanning = true;
  struct Rescan {
    text_document::Result<markdown_session::RecoveryListing> listing;
    std::set<std::string> older;
  };
  auto task = framework::spawn_blocking([list = std::move(list), cancel = catalog->cancel,
                                         listed = draft_times(catalog->entries)](const framework::CancelToken&) {
    Rescan out{list(cancel), {}};
    auto times = listed;
    if (out.listing) {
      auto found = draft_times(out.listing->found);
      times.insert(times.end(), found.begin(), found.end());
    }
    out.older = drafts_older_than_saved(times);
    return out;
  });
  task.then_on(qApp, [done = std::move(done)](Rescan result) {
    auto* c = framework::App::get().try_global<RecoveryCatalog>();
    if (!c) return;
    c->rescanning = false;
    auto error = merge_recovery_listing(*c, std::move(result.listing));
    if (!error) c->older_than_saved = std::move(result.older);
    if (done) done(std::move(error));
  });
  task.detach();
  return true;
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
