// Finding the saved tab layout of a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "records/layout.h"

namespace kova::layouts {

// The last saved layout whose folder equals `folder` (component by component), unless a window
// that still exists shows it (`shown_in_window(id)`), in which case nothing.
std::optional<records::SavedLayout> find_for_folder(
    const std::vector<records::SavedLayout>& layouts, const std::filesystem::path& folder,
    const std::function<bool(uint64_t layout_id)>& shown_in_window);

}  // namespace kova::layouts
