// The tab strip's entries (comparison.h's `TabStripEntry`), one per group in strip order, rebuilt
// each frame from what the window passes in: its groups, its tabs in order, the saved documents
// still to be restored and the library's favourites.
//
//   const auto entries = strip_entries(m.groups, tabs, m.restore_pending, library->snapshot().get());
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "comparison/comparison.h"
#include "records/layout.h"

namespace kova::host {
class DocumentHost;
}
namespace kova::library {
struct LibrarySnapshot;
}

namespace kova::comparison {

// One tab of the window, in tab-list order; its host is null while it has none.
struct StripTab {
  uint64_t tab_id = 0;
  const host::DocumentHost* host = nullptr;
};

// Titles (a pair's two joined by "｜", a tab still to be restored by its saved file name),
// unsaved changes and the favourite star of a single; an id found nowhere adds no title.
std::vector<TabStripEntry> strip_entries(const GroupList& groups, std::span<const StripTab> tabs,
                                         const std::map<uint64_t, records::SavedDocument>& restore_pending,
                                         const library::LibrarySnapshot* library);

}  // namespace kova::comparison
