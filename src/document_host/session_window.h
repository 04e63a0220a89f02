// Session windows: contiguous byte ranges of a document at one revision, cut along the block
// boundaries of the structure index (semantic windows) or in plain source slices, with the
// reference definitions their blocks use. Every builder blocks (session calls, 10 ms polls of
// the index), so it runs inside a background task; a set cancel token ends it with Stale.
//
//   auto id = session_window::locate_target(ctx, token, revision, false, 0);
//   auto w = session_window::build_window(ctx, token, revision, offset, false, 0, std::move(*id));
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document_host/session_calls.h"
#include "framework/task.h"

namespace kova::session_window {

using framework::CancelToken;
using host::EditResult;
using session_calls::SessionContext;
using structure_index::StructureIdentity;

struct Reference {
  std::string href;
  std::string title;
  bool operator==(const Reference&) const = default;
};

struct WindowMetadata {
  std::vector<std::string> references;  // each once, byte-wise order
  std::vector<std::string> list_b, list_c, list_d;  // always empty here
  std::map<std::string, Reference> definitions;
  // Footnote labels the window's text refers to without defining them, each once, byte-wise
  // order, and those of them the document defines elsewhere (found by `resolve_definitions`).
  std::vector<std::string> footnote_references;
  std::vector<std::string> footnotes;
  // The document from the start of the top-level block that holds the window start up to it,
  // when the window begins inside that block's quotes or list items; empty otherwise. The
  // builders here start every window at a top-level block, so they leave it empty.
  std::string container_lead;
  bool semantic = false;
  bool source_range = false;
  bool more_after = false;
  bool definitions_incomplete = false;
  // Cut along lines around a place the index had not reached yet: the indexed window takes its
  // place once the pane has listed that far.
  bool estimated = false;
  bool operator==(const WindowMetadata&) const = default;
};

struct SessionWindow {
  markdown_session::SourceWindow source;
  StructureIdentity identity;
  std::optional<WindowMetadata> metadata;  // absent only for an empty document
  uint64_t document_length = 0;
};

struct StartupWindow {
  SessionWindow window;
  uint64_t first_line_end = 0;
};

// The policy's groupBytes, groupBlocks, and the plain slice step derived from them.
uint64_t group_bytes();
uint64_t group_blocks();
uint64_t slice_step();
inline constexpr uint64_t kWindowLimit = 1048576;
inline constexpr uint64_t kDefinitionBatch = 64;
inline constexpr size_t kFootnoteLookups = 256;  // per window; references past them stay text
inline constexpr std::chrono::milliseconds kPollInterval{10};
inline constexpr std::chrono::seconds kIndexWaitLimit{30};

inline constexpr const char* kIndexNotReady = "原版结构索引仍在准备，可重试当前定位";
inline constexpr const char* kPartialItem = "原版结构项需要分页续取，当前窗口暂缓挂载";
inline constexpr const char* kTargetNotPublished = "目标结构尚未发布";
inline constexpr const char* kBoundOverlap = "目标与已挂载窗口重叠，需重新定位完整边界";
inline constexpr const char* kWindowTooLarge = "完整结构超过原版单次窗口限制";

EditResult<StructureIdentity> locate_target(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                            bool bounded, uint64_t bound);
EditResult<SessionWindow> build_window(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                       uint64_t start, bool bounded, uint64_t bound, StructureIdentity identity);
EditResult<SessionWindow> locate_and_build(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                           uint64_t start, bool bounded, uint64_t bound);
EditResult<SessionWindow> source_slice_window(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                              uint64_t start, uint64_t block_from, uint64_t block_to, bool bounded,
                                              uint64_t bound, const StructureIdentity& identity);
EditResult<SessionWindow> read_range_window(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                            uint64_t from, uint64_t to, StructureIdentity identity);
EditResult<uint64_t> snap_to_boundary(const SessionContext& ctx, uint64_t revision, uint64_t offset);
// The labels of `[^label]` references in `text` whose definitions (`[^label]:` at a line's
// start) it does not hold, each once, byte-wise order, at most kFootnoteLookups.
std::vector<std::string> outside_footnote_labels(std::string_view text);
EditResult<WindowMetadata> resolve_definitions(const SessionContext& ctx, const CancelToken& token,
                                               uint64_t revision, const StructureIdentity& identity,
                                               WindowMetadata metadata);
EditResult<WindowMetadata> refresh_definitions(const SessionContext& ctx, const CancelToken& token,
                                               uint64_t revision, WindowMetadata metadata);
// How far ahead of the index a jump target must lie to be estimated rather than waited for
// (the index lists that much in a fraction of a second).
inline constexpr uint64_t kEstimateAhead = 1 << 20;
// The window of a place the user jumps to: built along the index once the index holds a whole
// window from there; while the index is still more than kEstimateAhead short of it, at once, as
// the source text around the place cut at line ends (`estimated`), so a far jump never waits
// for the index.
EditResult<SessionWindow> jump_window(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                      uint64_t target);
// The window of the document's last blocks (up to half a group, semantic, reaching the end), or
// none when they do not make one.
std::optional<SessionWindow> end_window(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                        uint64_t length, const StructureIdentity& identity);
// The source window of whole lines around `target` (at most one slice step long), `estimated`.
EditResult<SessionWindow> estimated_window(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                           uint64_t target, const StructureIdentity& identity);
EditResult<StartupWindow> startup_window(const SessionContext& ctx, const CancelToken& token, uint64_t revision);

}  // namespace kova::session_window
