// The text a footnote preview shows: the definition's text, read from the session at one
// revision through the structure index.
//
//   auto text = link_open::lookup_footnote(ctx, revision, "1", token);   // "脚注 1 · 点击查看" when empty
#pragma once

#include <string>

#include "document_host/session_calls.h"
#include "document_host/workspace_queries.h"

namespace kova::link_open {

inline constexpr uint64_t kFootnoteReadLimit = 8192;

// Stale when `token` is set or the revision moved; the placeholder text when the footnote has
// no definition or an empty one. Blocks; run it on a background task.
host::EditResult<std::string> lookup_footnote(const session_calls::SessionContext& ctx, uint64_t revision,
                                              const std::string& label, const host::Token& token);
std::string empty_footnote_text(const std::string& label);

}  // namespace kova::link_open
