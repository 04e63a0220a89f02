// Copies of a document kept in `kova-snapshots` before it is overwritten by a save.
#pragma once

#include <filesystem>

#include "app/outcome.h"

namespace kova::snapshots {

inline constexpr size_t kKeptCopies = 20;

// The copies of one file: "<file name>-<16 hex digits of the SHA-256 of its full path>", so two
// files of the same name in different folders never share one rotation.
std::filesystem::path copy_folder(const std::filesystem::path& snapshots_dir, const std::filesystem::path& path);

// Copies the file at `path` to kova-snapshots/<copy folder>/<ms since 1970>.md ("-1", "-2", ...
// before ".md" when that name is taken) and keeps the newest 20 copies of that file.
Outcome copy_before_save(const std::filesystem::path& path);
// The same into a given snapshot folder.
Outcome copy_before_save_in(const std::filesystem::path& snapshots_dir,
                            const std::filesystem::path& path);

}  // namespace kova::snapshots
