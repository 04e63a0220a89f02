// The host's outline: the state it keeps per document, the page cache it fills from an outline
// view of the structure index, and the background steps that read and change that view.
//
//   auto page = outline_queries::fetch_outline_page(ctx, identity, view_id, 0, std::nullopt);
//   if (page) outline_queries::store_outline_page(state, std::move(page->page));
//
// The host never holds a whole outline: at most kOutlinePages pages and kOutlineCacheBytes of
// estimated row cost. Rows are shared with the snapshots the panel reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document_host/records.h"
#include "document_host/session_calls.h"
#include "document_host/workspace_queries.h"
#include "framework/clock.h"
#include "framework/task.h"
#include "records/outline_records.h"

namespace kova::host {

using records::OutlineHeading;
using OutlineJson = records::Json;
using OutlinePage = records::Page;
using OutlineRows = std::shared_ptr<const std::vector<OutlineHeading>>;

inline constexpr size_t kOutlinePages = 8;
inline constexpr uint64_t kOutlineCacheBytes = 3145728;
inline constexpr uint64_t kOutlineNearEnd = 20;
inline constexpr std::chrono::seconds kOutlineAnchorLimit{30};
inline constexpr std::chrono::milliseconds kOutlineAnchorPause{50};
inline constexpr uint64_t kOutlineTrackDelayMs = 30;

inline constexpr const char* kOutlinePageOverBudget = "单页大纲超过缓存预算";
inline constexpr const char* kOutlinePageEmpty = "大纲页没有返回可显示的标题";
inline constexpr const char* kOutlinePageMissing = "大纲页缺少结果";
inline constexpr const char* kOutlineViewMissing = "大纲视图缺少身份";
inline constexpr const char* kOutlineAnchorTimeout = "大纲定位尚未完成，可重试";
inline constexpr const char* kOutlineHeadingChanged = "标题已变化，请在更新后的大纲中选择";
inline constexpr const char* kOutlineMoveBusy = "编辑器正忙，暂时不能移动章节。";
inline constexpr const char* kOutlineSectionMoved = "章节已移动";

// A heading's name across revisions: block id, a colon, its heading index in the block.
std::string heading_key(const OutlineHeading& h);

struct OutlinePageEntry {
  OutlineRows rows;
  uint64_t from_index = 0;
  uint64_t cost = 0;
};

struct OutlineState {
  std::optional<uint64_t> current_heading_byte;
  std::optional<uint64_t> tracked_byte;
  std::optional<uint64_t> refreshed_revision;
  std::optional<uint64_t> panel_scroll_target;
  std::deque<OutlinePageEntry> pages;  // oldest first
  uint64_t cached_bytes = 0;
  std::optional<structure_index::StructureIdentity> identity;
  std::optional<std::string> view_id;
  std::optional<std::string> error;
  std::optional<framework::Instant> debounce_started;
  TaskSlot refresh_task;
  TaskSlot track_task;
  Token query_token = new_token();
  Token jump_token = new_token();
  uint64_t view_generation = 0;
  uint64_t visible_count = 0;
  uint64_t track_generation = 0;
  uint64_t generation = 0;
  uint64_t scroll_row = 0;
  bool visible = false;
  bool in_sidebar = false;
  bool fold_policy_pending = false;
  bool level_change_pending = false;
  bool projection_complete = false;
  bool loading = false;
  bool incomplete = false;
  std::optional<bool> has_collapsed;
  std::optional<bool> has_expandable;
  uint8_t expand_level = 0;

  // The cached row at `position`, if any.
  const OutlineHeading* cached_row(uint64_t position) const;
};

// What the panel reads on every render.
struct OutlineSnapshot {
  std::optional<uint64_t> current_heading_byte;
  std::vector<OutlinePageEntry> pages;
  std::optional<std::string> error;
  std::optional<std::string> view_id;  // the outline view the rows come from
  uint64_t visible_count = 0;
  uint64_t revision = 0;
  uint64_t view_generation = 0;
  bool projection_complete = false;
  bool loading = false;
  bool incomplete = false;
  std::optional<bool> has_collapsed;
  std::optional<bool> has_expandable;
};

// A page with the completeness of the structure answer it came in.
struct FetchedOutlinePage {
  OutlinePage page;
  bool incomplete = false;
};

// One operation on a view before its first page is read again.
struct OutlineFoldRequest {
  std::string view_id, heading;
  bool collapsed = false;
};
struct OutlineLevelRequest {
  std::string view_id;
  uint8_t level = 1;
};
using OutlineRequest = std::variant<OutlineFoldRequest, OutlineLevelRequest>;

namespace outline_queries {

using session_calls::SessionContext;
using structure_index::StructureIdentity;

// The estimated bytes a page's rows hold in the cache.
uint64_t page_cost(const OutlinePage& page);
EditStatus store_outline_page(OutlineState& state, OutlinePage page);
EditResult<FetchedOutlinePage> fetch_outline_page(const SessionContext& ctx, const StructureIdentity& identity,
                                                  const std::string& view_id, uint64_t from,
                                                  std::optional<uint64_t> expected_generation);

// The index side of the anchored fetch, so that the loop can be driven without an index.
struct AnchorSource {
  virtual ~AnchorSource() = default;
  // The locate-anchor answer's first object (null when there is none).
  virtual EditResult<OutlineJson> locate(const std::string& key, uint64_t byte) = 0;
  virtual EditResult<FetchedOutlinePage> page(uint64_t from) = 0;
};
struct OutlineAnchor {
  std::string key;
  uint64_t byte = 0;
};
// The page that keeps the panel's place at `scroll_row`: rounds of locate and fetch with
// `pause` between them until a page with rows or a complete projection comes back, the token
// is set (Stale) or `limit` of `clock` time has passed.
EditResult<FetchedOutlinePage> anchored_page(AnchorSource& source, const Token& token, const framework::Clock& clock,
                                             const std::function<void()>& pause, uint64_t scroll_row,
                                             const std::optional<OutlineAnchor>& anchor,
                                             std::chrono::nanoseconds limit = kOutlineAnchorLimit);

// The index answers of the other outline operations.
EditResult<std::string> open_view(const SessionContext& ctx, const StructureIdentity& identity, uint8_t level);
EditStatus reset_fold_policy(const SessionContext& ctx, const StructureIdentity& identity, const std::string& view_id,
                             uint64_t serial, bool fold_root);
EditStatus run_operation(const SessionContext& ctx, const StructureIdentity& identity, const OutlineRequest& request);
// "byte" of the heading at or before `byte` (none when the answer has none).
EditResult<std::optional<uint64_t>> heading_at(const SessionContext& ctx, const StructureIdentity& identity,
                                               uint64_t byte);
// "fromByte" of the heading named by `key` (none when it is gone).
EditResult<std::optional<uint64_t>> resolve_heading(const SessionContext& ctx, const StructureIdentity& identity,
                                                    const std::string& key);
void release_view(const SessionContext& ctx, const std::string& view_id);

}  // namespace outline_queries
}  // namespace kova::host
