// Rebuildable caches that an ended session left in its folder: the structure index's SQLite
// files and the writing statistics' folders. The recovery scan sweeps them from the session
// folders it claims, within one entry budget per scan; links are never followed nor removed,
// and drafts are never touched.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/outcome.h"

namespace kova::app_cache {

inline constexpr uint64_t kSweepBudget = 65536;  // directory entries per scan
inline constexpr unsigned kStatsDepth = 7;

// `name` is `prefix` followed by exactly `count` non-empty groups of ASCII digits joined by '-'.
bool matches_cache_name(std::string_view name, std::string_view prefix, size_t count);

// Removes "structure-A-B-C.sqlite" files (and their -journal, -wal, -shm companions) and the
// `writing-stats` folders of "md-A-B-C" recovery folders; each entry looked at costs one unit.
Outcome sweep_stale_indexes(const std::filesystem::path& session_folder, uint64_t& budget,
                            const std::atomic<bool>& cancel);
// Empties and removes a statistics folder; a folder left non-empty (a link inside) stays.
Outcome sweep_stats_dir(const std::filesystem::path& folder, unsigned depth, uint64_t& budget,
                        const std::atomic<bool>& cancel);

}  // namespace kova::app_cache
