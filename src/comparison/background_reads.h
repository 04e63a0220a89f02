// The application's two reads in the background that windows wait for: the listing of the drafts
// earlier sessions left behind, and the import of the earlier generation's layouts. Both belong
// to the application: their results are applied even when the window that started them is gone.
//
//   comparison::start_recovery_scan(list, [](auto listing) { apply_recovery_listing(...); });
//   comparison::start_legacy_import(data_folder, [](const LegacyImportOutcome& o) { ... });
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "comparison/layout_store.h"
#include "comparison/recovery_catalog.h"

namespace kova::comparison {

// Reads the drafts on the blocking pool; `cancel` is raised when the application quits.
using RecoveryListFn = std::function<text_document::Result<markdown_session::RecoveryListing>(
    std::shared_ptr<std::atomic<bool>> cancel)>;

// Installs the draft catalogue and starts its listing, unless a catalogue is already there.
// `listed` takes the listing (or its error) on the UI thread.
using RecoveryListedFn = std::function<void(text_document::Result<markdown_session::RecoveryListing>)>;
void start_recovery_scan(RecoveryListFn list, RecoveryListedFn listed);

// Lists the drafts again on the blocking pool, for the recovery list, and merges them into the
// catalogue (merge_recovery_listing), with the drafts older than their saved files marked anew.
// `done` runs on the UI thread with the listing's error, if any. False, and nothing started,
// without a catalogue or while a listing runs.
bool rescan_recovery(RecoveryListFn list, std::function<void(std::optional<std::string> error)> done);

// While the layout store waits for the earlier layouts, runs the installed importer over
// `data_folder` on the background pool and merges its result into the store; `finished` runs
// with what the windows are told. Without an importer nothing waits for them any more.
void start_legacy_import(const std::filesystem::path& data_folder,
                         std::function<void(const LegacyImportOutcome&)> finished);

}  // namespace kova::comparison
