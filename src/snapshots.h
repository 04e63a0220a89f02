// Copies of a document kept in `gpui-snapshots` before it is overwritten by a save.
#pragma once

#include <filesystem>

#include "outcome.h"

namespace kova::snapshots {

inline constexpr size_t kKeptCopies = 20;

// Copies the file at `path` to gpui-snapshots/<file name>/<ms since 1970>.md and keeps the
// newest 20 copies of that name.
Outcome copy_before_save(const std::filesystem::path& path);
// The same into a given snapshot folder.
Outcome copy_before_save_in(const std::filesystem::path& snapshots_dir,
                            const std::filesystem::path& path);

}  // namespace kova::snapshots
