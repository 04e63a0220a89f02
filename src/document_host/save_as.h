// Save-as preparation: the name job that proposes a file name from the document's first
// level-one heading, and the failure texts of the preparation.
//
//   auto name = save_as::suggest_name(ctx, revision, token, "zh-CN");   // "a_b_.md" for "# a:b?"
#pragma once

#include <string>
#include <string_view>

#include "document_host/session_calls.h"
#include "document_host/workspace_queries.h"

namespace kova::save_as {

inline constexpr std::chrono::seconds kTitleWait{30};
inline constexpr std::chrono::seconds kReadyWait{30};
inline constexpr std::chrono::milliseconds kReadyPoll{16};

// The untitled name in `language`: "未命名.md", "Untitled.md", ...
std::string untitled_file_name(std::string_view language);
// Host("save.prepareFailed" around `error`) in the interface language.
EditWindowError prepare_failed(const std::string& language, const std::string& error);

// Blocks (session and index calls); run it on a background task.
host::EditResult<std::string> suggest_name(const session_calls::SessionContext& ctx, uint64_t revision,
                                           const host::Token& token, const std::string& language);

}  // namespace kova::save_as
