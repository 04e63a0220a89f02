// The earlier generation's windows as saved layouts: each workspace record of its config.json
// (newest first, identical records once) becomes a `SavedLayout` whose documents carry the
// session keys under which the recovery list offers the same drafts. Only reads the earlier
// files; blocking, run on the pool.
//
//   auto result = comparison_legacy::import_legacy_workspaces(data_folder);
//   comparison::finish_legacy_import(store, std::move(result));
#pragma once

#include <filesystem>

#include "comparison/layout_store.h"

namespace kova::comparison_legacy {

// The layouts oldest first with the first unreadable draft's text, or the error text.
comparison::LegacyImportResult import_legacy_workspaces(const std::filesystem::path& data_folder);

}  // namespace kova::comparison_legacy
