// Renaming or moving a file or folder that holds open documents, carrying the documents along
// without closing them. Crash-safe: each affected document gets "pending-rename.json" before
// the move and loses it once its new path is persisted (a restore replays a leftover intent).
// The move never replaces an existing target.
//
//   auto r = markdown_session::rename_file(svc, "/notes/a", "/notes/b");
//   if (!r) show_error(render(r.error(), language));    // nothing was moved
//   for (const auto& notice : *r) show_notice(render(notice, language));  // check before saving
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "document_session/service.h"
#include "app/outcome.h"
#include "i18n/i18n_message.h"

namespace kova::fs_util {
// Whether something exists at the path (a final link is not followed); the system error else.
Expected<bool> path_exists(const std::filesystem::path& path);
// Removed or absent: nothing; else "session.renameIntentCleanFailed" with the system's text.
KeyedOutcome remove_file_if_exists(const std::filesystem::path& path);
}  // namespace kova::fs_util

namespace kova::markdown_session {

// The notices of the affected documents, in order (none when there is nothing to say), or why
// nothing was moved. Each document keeps its notice's Chinese text as its own notice.
KeyedExpected<std::vector<LocalizedMessage>> rename_file(MarkdownSessionService& svc, const fs::path& source,
                                                         const fs::path& target);

// Crash tests watch a rename pass its intents and its move.
enum class RenameStage : uint8_t { AfterIntents, AfterMove };
void set_rename_stage_observer(std::function<void(RenameStage)> observer);

// Paths component by component: `path` is `prefix` or lies under it.
bool path_starts_with(const fs::path& path, const fs::path& prefix);

}  // namespace kova::markdown_session
