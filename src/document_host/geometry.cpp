/*
 * Turns the block summaries of the structure index into paging groups with estimated heights.
 * collect_range_summaries pages through the index, fills gaps on request and cuts non-semantic
 * blocks into source slices; page_geometry_for_window then merges neighbours into groups, and
 * collect_range_metadata chains the two. document_geometry, changed_range_heights and
 * extend_window_tail choose the byte range for that chain. The revision is compared before and
 * after the paging, so an edit in between ends in a stale error instead of a mixed listing.
 */
#include "document_host/geometry.h"

#include <algorithm>
#include <limits>

namespace kova::session_window {

using host::from_session_error;
using structure_index::StructureQuery;

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Compares before adding, so the sum cannot wrap; it stops at kMax.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > kMax - b ? kMax : a + b; }

// The status read before and after the pages: the revision must not have moved.
host::EditStatus check_revision(const SessionContext& ctx, const CancelToken& token, uint64_t revision) {
  if (token.cancelled()) return EditWindowError::stale();
  auto status = session_calls::snapshot(ctx);
  if (!status) return status.error();
  if (status->revision != revision) return EditWindowError::stale();
  return {};
}

// A summary's estimated height before it is laid out.
float paging_height(const BlockSummary& s) {
  const double u = static_cast<double>(std::max<uint64_t>(s.layout_units, 1));
  if (s.kind == "native_region") return static_cast<float>(32.0 * u);
  const uint64_t bytes = s.to_byte - s.from_byte;
  const uint64_t lines = s.to_line > s.from_line ? s.to_line - s.from_line : 0;
  // Bytes / 160 is rounded up. A block of 400 bytes, 2 lines and 1 layout unit gives n = max(3, 2,
  // 1) = 3 and a height of 8 + 72 = 80.
  const uint64_t n = std::max({bytes / 160 + (bytes % 160 != 0), lines, uint64_t{1}});
  return static_cast<float>(8.0 * u + 24.0 * static_cast<double>(n));
}

// One mounted range has to hold all of [start, end); two adjacent ones that cover it together do
// not count.
bool paging_inside_mounted(const std::vector<MountedRange>& mounted, uint64_t start, uint64_t end) {
  return std::any_of(mounted.begin(), mounted.end(),
                     [&](const MountedRange& m) { return m.from <= start && end <= m.to; });
}

}  // namespace

// Decides in collect_range_summaries whether a block is kept whole or cut into slices, and in
// page_geometry_for_window whether it may merge with its neighbours.
bool is_semantic(const BlockSummary& s) {
  return s.mode == "semantic" && s.semantic_complete && s.kind != "native_region";
}

uint64_t interpolated_line(const BlockSummary& s, uint64_t offset) {
  const uint64_t lines = s.to_line > s.from_line ? s.to_line - s.from_line : 0;
  const uint64_t span = s.to_byte - s.from_byte;
  if (span == 0) return s.from_line;
  const uint64_t into = offset - s.from_byte;
  uint64_t product = 0;
  if (lines != 0 && into > kMax / lines)
    product = kMax;
  else
    product = lines * into;
  return saturating_add(s.from_line, product / span);
}

EditResult<std::vector<BlockSummary>> collect_range_summaries(const SessionContext& ctx, const CancelToken& token,
                                                              uint64_t revision, const StructureIdentity& identity,
                                                              uint64_t from, uint64_t to, bool building,
                                                              const std::vector<MountedRange>& mounted, Gaps gaps) {
  if (token.cancelled()) return EditWindowError::stale();
  if (auto r = check_revision(ctx, token, revision); !r) return r.error();
  std::vector<BlockSummary> kept;
  if (from >= to) return kept;

  std::vector<BlockSummary> received;
  uint64_t received_count = 0;
  std::optional<structure_index::PageCursor> cursor;
  // `first` lets the opening query run without a cursor; further rounds run while a page hands one
  // back.
  for (bool first = true; first || cursor; first = false) {
    if (token.cancelled()) return EditWindowError::stale();
    StructureQuery q;
    q.kind = StructureQuery::Kind::BlocksInRange;
    q.from = from;
    q.to = to;
    q.cursor = cursor;
    q.summaries = true;
    auto page = session_calls::query_structure(ctx, identity, q);
    if (!page) return from_session_error(page.error());
    if (page->fragment) return EditWindowError::context(kMetadataNeedsContinuation);
    for (const auto& item : page->items) {
      // Read from the parsed item: a text round trip per block was a third of a whole-document pass.
      auto s = records::from_value<BlockSummary>(item);
      if (!s) return EditWindowError::host(s.message());
      // An estimate of the memory held, a fixed share per summary plus its strings, tested before
      // the summary is stored so that a huge range stops early.
      received_count += 120 + s->id.size() + s->mode.size() + s->kind.size();
      if (received_count > kMetadataBudget) return EditWindowError::context(kReceivedOverBudget);
      received.push_back(std::move(*s));
    }
    // A cursor that does not move on would ask for the same page for ever.
    if (page->cursor && cursor && *page->cursor == *cursor) break;
    cursor = page->cursor;
  }
  if (auto r = check_revision(ctx, token, revision); !r) return r.error();
  if (gaps == Gaps::Cover) received = cover_gaps(std::move(received), from, to, building);

  const uint64_t step = slice_step();
  uint64_t kept_count = 0;
  for (auto& s : received) {
    if (is_semantic(s)) {
      // A semantic block is never cut, so one that reaches outside the range cannot be listed. Raw
      // blocks are clipped to the range instead.
      if (s.from_byte < from || s.to_byte > to) return EditWindowError::stale();
      kept_count += 128 + s.id.size() + s.kind.size();
      if (kept_count > kMetadataBudget) return EditWindowError::context(kKeptOverBudget);
      kept.push_back(std::move(s));
      continue;
    }
    const uint64_t b = std::max(from, s.from_byte), e = std::min(s.to_byte, to);
    if (b >= e) continue;
    const uint64_t f = s.from_byte;
    for (uint64_t p = b; p < e;) {
      if (token.cancelled()) return EditWindowError::stale();
      // The grid is counted from the block's start, not from the range's, so the same block is cut
      // at the same steps whatever range is asked for. With a block at 1000, a step of 100 and p =
      // 1250, the boundary is 1000 + (2 + 1) * 100 = 1300.
      const uint64_t boundary = saturating_add(f, ((p - f) / step + 1) * step);
      const uint64_t n = std::min(boundary, s.to_byte);
      // While the index grows, a short last slice at the end of the range is left for later.
      if (building && e - p < step && s.to_byte >= to && n >= e) break;
      const uint64_t c = std::min(n, e);
      auto q = snap_to_boundary(ctx, revision, c);
      if (!q) return q.error();
      uint64_t end = *q;
      // The snapped position may fall at or before p, which would make an empty slice; a second
      // try aims one step further, but not past the range.
      if (end <= p) {
        auto again = snap_to_boundary(ctx, revision, std::min(saturating_add(c, step), e));
        if (!again) return again.error();
        end = *again;
      }
      // Cuts the slice at the nearest mounted edge after p, so that page_geometry_for_window can
      // keep a mounted window as one group. `end` only shrinks, so the order of the ranges does
      // not matter: for a slice from 0 to 100 and a window from 40 to 70, the cuts fall at 40, 70
      // and 100. Reversed ranges and those larger than a group are ignored.
      for (const auto& m : mounted) {
        if (m.to < m.from || m.to - m.from > group_bytes()) continue;
        if (p < m.from && m.from < end) end = m.from;
        if (p < m.to && m.to < end) end = m.to;
      }
      // Each slice has to move p forward, or the loop would not end.
      if (end <= p) return EditWindowError::range();
      BlockSummary slice;
      // The start byte keeps the ids of slices from one block distinct.
      slice.id = s.id + ":source:" + std::to_string(p);
      slice.mode = "raw";
      slice.kind = "source_window";
      slice.from_byte = p;
      slice.to_byte = end;
      slice.from_line = interpolated_line(s, p);
      slice.to_line = interpolated_line(s, end);
      slice.layout_units = 1;
      slice.semantic_complete = false;
      kept_count += 136 + slice.id.size();
      if (kept_count > kMetadataBudget) return EditWindowError::context(kSourceOverBudget);
      kept.push_back(std::move(slice));
      p = end;
    }
  }
  return kept;
}

// For [0, 100) and blocks [10, 40) and [40, 60) the result is a gap [0, 10), the two blocks and a
// gap [60, 100), the last one left out while building. Blocks must come in document order and are
// passed on unclipped; the clamping serves just to measure the gaps.
std::vector<BlockSummary> cover_gaps(std::vector<BlockSummary> blocks, uint64_t from, uint64_t to, bool building) {
  std::vector<BlockSummary> out;
  out.reserve(blocks.size() + 1);
  uint64_t at = from;
  auto gap = [&](uint64_t end) {
    BlockSummary g;
    g.id = "gap:" + std::to_string(at);
    g.mode = "raw";
    g.kind = "gap";
    g.from_byte = at;
    g.to_byte = end;
    // A gap's line count is not known, so it starts and ends on the line where the entry before it
    // ended, or on 0 at the front.
    g.from_line = g.to_line = out.empty() ? 0 : out.back().to_line;
    g.layout_units = 1;
    out.push_back(std::move(g));
  };
  for (BlockSummary& b : blocks) {
    const uint64_t start = std::clamp(b.from_byte, from, to);
    if (start > at) gap(start);
    // The maximum keeps an overlapping or nested block from moving the position back and producing
    // a false gap.
    at = std::max(at, std::min(b.to_byte, to));
    out.push_back(std::move(b));
  }
  if (!building && at < to) gap(to);
  return out;
}

bool listed_with_gap(const EditResult<std::vector<GeometryEntry>>& listing, uint64_t from, uint64_t to,
                     bool building) {
  if (!listing)
    return listing.error().kind == EditWindowError::Kind::Context && listing.error().detail == kSummariesNotContiguous;
  if (!listing->empty() && listing->front().start != from) return true;
  // An empty listing reaches no further than `from`, so it counts as a gap unless the range is
  // empty or the index is still building.
  const uint64_t reached = listing->empty() ? from : listing->back().end;
  return !building && reached < to;
}

EditResult<std::vector<GeometryEntry>> page_geometry_for_window(const std::vector<BlockSummary>& summaries,
                                                                const std::vector<MountedRange>& mounted) {
  const uint64_t max_blocks = group_blocks(), max_bytes = group_bytes();
  std::vector<GeometryEntry> out;
  for (const BlockSummary& s : summaries) {
    if (s.from_byte >= s.to_byte) return EditWindowError::range();
    const bool mergeable = is_semantic(s);
    const float height = paging_height(s);
    const MountedRange* covering = nullptr;
    bool boundary = false;
    for (const MountedRange& m : mounted) {
      if (!covering && m.from <= s.from_byte && s.to_byte <= m.to) covering = &m;
      // Testing the summary's start is enough: summaries are contiguous, so an edge at one's end
      // is met again at the start of the next.
      boundary = boundary || m.from == s.from_byte || m.to == s.from_byte;
    }
    if (!out.empty()) {
      GeometryEntry& last = out.back();
      if (s.from_byte != last.end) return EditWindowError::context(kSummariesNotContiguous);
      // A mounted window that starts with the group stays together even past the block and byte
      // limits and with raw slices in it.
      const bool kept_together = covering && covering->from == last.start;
      const bool merged = !boundary && last.mergeable && mergeable && last.summaries < max_blocks &&
                          s.to_byte - last.start <= max_bytes;
      if (kept_together || merged) {
        last.end = s.to_byte;
        last.to_line = s.to_line;
        last.layout_units = saturating_add(last.layout_units, s.layout_units);
        last.height += height;
        // One raw summary makes the group unmergeable, so after it the group grows only through a
        // covering mounted range.
        last.mergeable = last.mergeable && mergeable;
        last.source = last.source && s.kind == "source_window";
        // Computed again for the longer range: a merged block may reach past the mounted range
        // that held the group so far.
        last.mounted = paging_inside_mounted(mounted, last.start, last.end);
        ++last.summaries;
        continue;
      }
    }
    // Counts the group about to be added. At 120 bytes each, the budget of 33554432 admits 279620
    // groups.
    if ((out.size() + 1) * 120 > kMetadataBudget) return EditWindowError::context(kGeometryOverBudget);
    GeometryEntry g;
    g.id = s.id;
    g.start = s.from_byte;
    g.end = s.to_byte;
    g.from_line = s.from_line;
    g.to_line = s.to_line;
    g.layout_units = s.layout_units;
    g.source = s.kind == "source_window";
    g.mounted = paging_inside_mounted(mounted, g.start, g.end);
    g.mergeable = mergeable;
    g.height = height;
    out.push_back(std::move(g));
  }
  return out;
}

EditResult<std::vector<GeometryEntry>> collect_range_metadata(const SessionContext& ctx, const CancelToken& token,
                                                              uint64_t revision, const StructureIdentity& identity,
                                                              uint64_t from, uint64_t to, bool building,
                                                              const std::vector<MountedRange>& mounted, Gaps gaps) {
  auto kept = collect_range_summaries(ctx, token, revision, identity, from, to, building, mounted, gaps);
  if (!kept) return kept.error();
  return page_geometry_for_window(*kept, mounted);
}

EditResult<std::vector<GeometryEntry>> document_geometry(const SessionContext& ctx, const CancelToken& token,
                                                         uint64_t revision, const std::vector<MountedRange>& mounted) {
  auto id = locate_target(ctx, token, revision, false, 0);
  if (!id) return id.error();
  // The length may already belong to a later revision; the revision check at the start of the
  // collection then returns stale before it is used.
  auto status = session_calls::snapshot(ctx);
  if (!status) return status.error();
  return collect_range_metadata(ctx, token, revision, *id, 0, status->length, false, mounted);
}

EditResult<HeightPatch> changed_range_heights(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                              const StructureIdentity& identity, uint64_t from, uint64_t old_to,
                                              uint64_t new_to, const std::vector<MountedRange>& mounted) {
  if (token.cancelled()) return EditWindowError::stale();
  auto status = session_calls::snapshot(ctx);
  if (!status) return status.error();
  if (status->revision != revision) return EditWindowError::stale();
  const uint64_t length = status->length;
  const int64_t delta = static_cast<int64_t>(new_to) - static_cast<int64_t>(old_to);
  // An empty document has no block to look up, and length - 1 below would wrap. The patch replaces
  // the old_to - new_to removed bytes with nothing.
  if (length == 0) return HeightPatch{0, static_cast<uint64_t>(-delta), 0, {}};
  // The block that holds byte `at`: its range.
  auto block_at = [&](uint64_t at) -> EditResult<std::pair<uint64_t, uint64_t>> {
    StructureQuery q;
    q.kind = StructureQuery::Kind::BlocksInRange;
    q.from = at;
    q.to = at + 1;
    q.summaries = true;
    auto page = session_calls::query_structure(ctx, identity, q);
    if (!page) return from_session_error(page.error());
    // With no block listed, the byte stands for itself. The min and max below likewise make sure
    // that the returned range holds `at`.
    if (page->items.empty()) return std::pair{at, at + 1};
    auto s = records::from_value<BlockSummary>(page->items.front());
    if (!s) return EditWindowError::host(s.message());
    return std::pair{std::min(s->from_byte, at), std::max(s->to_byte, at + 1)};
  };
  const uint64_t first = std::min(from, length - 1);
  // The last byte of the new text, or `from` after a pure deletion, kept inside the document.
  const uint64_t last = std::min(new_to > from ? new_to - 1 : from, length - 1);
  auto head = block_at(first);
  if (!head) return head.error();
  auto tail = last == first ? head : block_at(last);
  if (!tail) return tail.error();
  const uint64_t a = head->first, b = std::max(tail->second, new_to);
  auto entries = collect_range_metadata(ctx, token, revision, identity, a, b, false, mounted);
  if (!entries) return entries.error();
  // Maps the widened end back to the old text. With from 20, old_to 50 and new_to 30, delta is
  // -20; if the blocks at the ends span 10 to 40, the entries for [10, 40) replace the old [10,
  // 60).
  return HeightPatch{a, static_cast<uint64_t>(static_cast<int64_t>(b) - delta), b, std::move(*entries)};
}

// Lists the blocks from `from` to where the index has got, after asking for the state of its
// generation. A cancelled generation is reported as stale, and a failed or unknown state as an
// error.
EditResult<WindowTail> extend_window_tail(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                          uint64_t from, uint64_t bound, const std::vector<MountedRange>& mounted) {
  auto id = locate_target(ctx, token, revision, true, bound);
  if (!id) return id.error();
  StructureQuery q;
  q.kind = StructureQuery::Kind::GenerationStatus;
  auto page = session_calls::query_structure(ctx, *id, q);
  if (!page) return from_session_error(page.error());
  if (page->state == "cancelled") return EditWindowError::stale();
  if (page->state == "failed") return host::index_failure(page->failure.value_or(page->state));
  if (page->state != "building" && page->state != "ready")
    return EditWindowError::host(page->failure.value_or(page->state));
  const bool building = page->state == "building";
  auto geometry = collect_range_metadata(ctx, token, revision, *id, from, page->indexed, building, mounted);
  if (!geometry) return geometry.error();
  // While the index grows, the tail may stop short of the total, so it is returned as incomplete
  // without the coverage test below.
  if (building) return WindowTail{std::move(*geometry), page->total, false};
  // A ready index has to reach the total exactly. An empty geometry counts as reaching `from`,
  // which passes when `from` is already the end.
  const uint64_t covered = geometry->empty() ? from : geometry->back().end;
  if (covered != page->total) return EditWindowError::context(kTailNotContiguous);
  return WindowTail{std::move(*geometry), page->total, true};
}

}  // namespace kova::session_window
