// Window structure metadata: the vertical extent of a document, or of the part after a
// position, from the block summaries of the structure index, without mounting that text.
// Blocks that cannot be shown semantically become plain source-window summaries, cut at the
// plain window steps and at the edges of the windows the caller has mounted.
//
//   auto geo = session_window::document_geometry(ctx, token, revision, {{w.from, w.to}});
//   auto tail = session_window::extend_window_tail(ctx, token, revision, from, bound, mounted);
//   auto patch = session_window::changed_range_heights(ctx, token, revision, id, from, old_to, new_to, mounted);
//
// Every call blocks on the session; run it in a background task.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document_host/session_window.h"
#include "records/structure.h"

namespace kova::session_window {

using records::BlockSummary;

// A mounted window's byte range; the paging keeps the blocks inside one together.
struct MountedRange {
  uint64_t from = 0;
  uint64_t to = 0;
  bool operator==(const MountedRange&) const = default;
};

// One paging group: a run of summaries with its byte range and estimated height.
struct GeometryEntry {
  std::string id;  // the first summary's
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t from_line = 0;  // the first summary's
  uint64_t to_line = 0;    // the last summary's
  uint64_t layout_units = 0;
  uint64_t summaries = 1;
  bool source = false;     // plain source-window slices only
  bool mounted = false;    // lies inside one of the caller's mounted ranges
  bool mergeable = false;  // every summary is complete semantic text
  float height = 0;
  bool operator==(const GeometryEntry&) const = default;
};

// The heights a history step changed: `entries` cover [from, new_to) of the new text and stand
// for [from, old_to) of the text before; everything after moves by new_to - old_to.
struct HeightPatch {
  uint64_t from = 0;
  uint64_t old_to = 0;
  uint64_t new_to = 0;
  std::vector<GeometryEntry> entries;
  int64_t delta() const { return static_cast<int64_t>(new_to) - static_cast<int64_t>(old_to); }
  bool operator==(const HeightPatch&) const = default;
};

struct WindowTail {
  std::vector<GeometryEntry> geometry;
  uint64_t end = 0;
  bool complete = false;
};

inline constexpr uint64_t kMetadataBudget = 33554432;
inline constexpr const char* kMetadataNeedsContinuation = "结构元数据需要续取，保留当前可编辑窗口";
inline constexpr const char* kReceivedOverBudget = "结构元数据超过宿主临时预算，保留当前窗口并等待分页几何适配";
inline constexpr const char* kKeptOverBudget = "窗口元数据超过宿主预算";
inline constexpr const char* kSourceOverBudget = "原文窗口元数据超过宿主预算";
inline constexpr const char* kTailNotContiguous = "索引未提供连续文档尾部";
inline constexpr const char* kSummariesNotContiguous = "原版索引尚未提供连续结构范围";
inline constexpr const char* kGeometryOverBudget = "窗口元数据超过宿主缓存预算，需要原版索引提供更粗粒度的分页几何";

// Semantic: mode "semantic", semantic complete and not a native region.
bool is_semantic(const BlockSummary& s);
// The line of `offset` inside `s`, interpolated over its byte span (saturating).
uint64_t interpolated_line(const BlockSummary& s, uint64_t offset);

// Whether a listing leaves a gap between blocks as it stands, or covers every gap of [from, to)
// with source text (the part at the end of a growing index excepted).
enum class Gaps { Refuse, Cover };

// The summaries of [from, to) with every non-semantic block cut into source-window slices.
// Covering, a gap is listed as a raw block of its own: a store written before every block kept
// the blank lines after it shows that text as source rather than no listing at all.
EditResult<std::vector<BlockSummary>> collect_range_summaries(const SessionContext& ctx, const CancelToken& token,
                                                              uint64_t revision, const StructureIdentity& identity,
                                                              uint64_t from, uint64_t to, bool building,
                                                              const std::vector<MountedRange>& mounted,
                                                              Gaps gaps = Gaps::Refuse);
// The raw summaries that fill the gaps of `blocks` (document order) within [from, to), merged in;
// a gap at the end is left out while `building`.
std::vector<BlockSummary> cover_gaps(std::vector<BlockSummary> blocks, uint64_t from, uint64_t to, bool building);
// The paging groups of contiguous summaries in document order. A summary joins the group
// before it when a mounted range covering it starts where the group starts, or when both are
// mergeable, no mounted range starts or ends at the summary, and the group stays within the
// policy's group_blocks summaries and group_bytes bytes. Height estimate of one summary, with
// u = max(layout units, 1): 32 u for a native region, else 8 u + 24 n with n the larger of its
// lines and its bytes / 160 (at least 1). Range for an empty summary; Context for a gap or past
// the metadata budget (120 bytes a group).
EditResult<std::vector<GeometryEntry>> page_geometry_for_window(const std::vector<BlockSummary>& summaries,
                                                                const std::vector<MountedRange>& mounted);

EditResult<std::vector<GeometryEntry>> collect_range_metadata(const SessionContext& ctx, const CancelToken& token,
                                                              uint64_t revision, const StructureIdentity& identity,
                                                              uint64_t from, uint64_t to, bool building,
                                                              const std::vector<MountedRange>& mounted,
                                                              Gaps gaps = Gaps::Refuse);
// Whether a listing of [from, to) came back with a gap: refused as not contiguous, or not
// starting at `from`, or (unless `building`) not reaching `to`.
bool listed_with_gap(const EditResult<std::vector<GeometryEntry>>& listing, uint64_t from, uint64_t to,
                     bool building);
EditResult<std::vector<GeometryEntry>> document_geometry(const SessionContext& ctx, const CancelToken& token,
                                                         uint64_t revision, const std::vector<MountedRange>& mounted);
// The geometry of a changed range [from, new_to) of a ready generation (it replaced
// [from, old_to)), widened to the blocks that hold its ends: no pass over the rest.
EditResult<HeightPatch> changed_range_heights(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                              const StructureIdentity& identity, uint64_t from, uint64_t old_to,
                                              uint64_t new_to, const std::vector<MountedRange>& mounted);
EditResult<WindowTail> extend_window_tail(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                          uint64_t from, uint64_t bound, const std::vector<MountedRange>& mounted);

}  // namespace kova::session_window
