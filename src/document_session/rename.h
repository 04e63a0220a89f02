// Renaming or moving a file or folder that holds open documents, carrying the documents along
// without closing them. Crash-safe: each affected document gets "pending-rename.json" before
// the move and loses it once its new path is persisted (a restore replays a leftover intent).
// The move never replaces an existing target.
//
//   auto r = markdown_session::rename_file(svc, "/notes/a", "/notes/b");
//   if (!r) show_error(r.message());          // nothing was moved
//   else if (*r) show_notice(**r);            // moved; something to check before saving
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "document_session/service.h"
#include "app/outcome.h"

namespace kova::fs_util {
// Whether something exists at the path (a final link is not followed); the system error else.
Expected<bool> path_exists(const std::filesystem::path& path);
// Removed or absent: nothing; else "清理重命名意图失败：" with the system's text.
Outcome remove_file_if_exists(const std::filesystem::path& path);
}  // namespace kova::fs_util

namespace kova::markdown_session {

// The notices of the affected documents joined with "；" (none when there is nothing to say),
// or the error text when nothing was moved.
Expected<std::optional<std::string>> rename_file(MarkdownSessionService& svc, const fs::path& source,
                                                 const fs::path& target);

// Crash tests watch a rename pass its intents and its move.
enum class RenameStage : uint8_t { AfterIntents, AfterMove };
void set_rename_stage_observer(std::function<void(RenameStage)> observer);

// Paths component by component: `path` is `prefix` or lies under it.
bool path_starts_with(const fs::path& path, const fs::path& prefix);

}  // namespace kova::markdown_session
