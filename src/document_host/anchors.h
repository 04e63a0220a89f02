// Two reads beside the window builders: an in-document anchor (footnote, footnote reference or
// heading slug) to the byte offset it names, and the source text of any byte range of one
// revision, read from an immutable snapshot in pieces (also ranges far larger than a window).
//
//   auto at = session_window::resolve_anchor(ctx, token, revision, "fn-3");
//   auto text = session_window::read_snapshot_range(ctx, revision, from, to);
//
// Both block on the session; run them in background tasks.
#pragma once

#include <string>
#include <utility>

#include "document_host/session_window.h"

namespace kova::session_window {

inline constexpr uint64_t kSnapshotPiece = 1048572;
inline constexpr const char* kAnchorNotFound = "未找到锚点 ";

// (namespace, key): "fnref-" footnoteReference, "fn-" footnote, else slug.
std::pair<std::string, std::string> split_anchor(const std::string& anchor);

EditResult<uint64_t> resolve_anchor(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                    const std::string& anchor);
EditResult<std::string> read_snapshot_range(const SessionContext& ctx, uint64_t revision, uint64_t from, uint64_t to);

}  // namespace kova::session_window
