#include "window_panes/window_service.h"

#include <algorithm>

namespace kova::viewport {

WindowSlot slot_from_geometry(const session_window::GeometryEntry& entry) {
  return WindowSlot{entry.id, static_cast<double>(entry.layout_units), entry.start, entry.end, 1, entry.height,
                    static_cast<uint8_t>(entry.source ? 0 : 1)};
}

EditResult<session_window::SessionWindow> SessionWindowService::load_window(const WindowLoad& load,
                                                                            const framework::CancelToken& cancel) {
  auto id = session_window::locate_target(load.context, cancel, load.revision, true, load.end);
  if (!id) return id.error();
  if (load.full)
    return session_window::build_window(load.context, cancel, load.revision, load.start, true, load.end,
                                        std::move(*id));
  return session_window::read_range_window(load.context, cancel, load.revision, load.start, load.end,
                                           std::move(*id));
}

EditResult<session_window::SessionWindow> WindowService::locate_window(const WindowLoad& load,
                                                                      const framework::CancelToken& cancel) {
  return session_window::jump_window(load.context, cancel, load.revision, load.start);
}

std::vector<WindowSlot> group_windows(const std::vector<session_window::GeometryEntry>& entries,
                                      const std::vector<session_window::MountedRange>& mounted) {
  // The same greedy rule as the window builder: a run of semantic blocks up to groupBlocks
  // blocks and groupBytes bytes; a source slice, a block that is not semantic, stands alone.
  // An entry may already be a paging group of several blocks: it counts as all of them.
  // A mounted window's edges stay slot edges: a window jumped to is cut where the builder put
  // it, and the pane places and measures a view only at the slot that starts where it does.
  auto mounted_edge = [&](uint64_t at) {
    return std::any_of(mounted.begin(), mounted.end(),
                       [at](const session_window::MountedRange& m) { return m.from == at || m.to == at; });
  };
  std::vector<WindowSlot> out;
  const uint64_t max_bytes = session_window::group_bytes(), max_blocks = session_window::group_blocks();
  uint64_t blocks = 0;
  bool open_mergeable = false;
  for (const auto& e : entries) {
    WindowSlot* open = out.empty() ? nullptr : &out.back();
    const uint64_t count = std::max<uint64_t>(e.summaries, 1);
    const bool joins = open && !e.source && e.mergeable && open_mergeable && open->flag != 0 &&
                       blocks + count <= max_blocks && e.end - open->start <= max_bytes && open->end == e.start &&
                       !mounted_edge(e.start);
    if (!joins) {
      out.push_back(slot_from_geometry(e));
      blocks = count;
      open_mergeable = e.mergeable;
      continue;
    }
    open->end = e.end;
    open->estimated_height += e.height;
    open->layout_units += static_cast<double>(e.layout_units);
    blocks += count;
  }
  return out;
}

EditResult<TailWindows> SessionWindowService::extend_tail(const TailLoad& load, const framework::CancelToken& cancel) {
  // The listing's block pages leave the index writer's batch open: making it commit at every
  // page split its write batches into a commit per step.
  session_calls::SessionContext ctx = load.context;
  ctx.batch_reads = true;
  auto id = session_window::locate_target(ctx, cancel, load.revision, true, load.from + 1);
  if (!id) return id.error();
  structure_index::StructureQuery q;
  q.kind = structure_index::StructureQuery::Kind::GenerationStatus;
  auto page = session_calls::query_structure(ctx, *id, q);
  if (!page) return host::from_session_error(page.error());
  if (page->state == "cancelled") return EditWindowError::stale();
  if (page->state == "failed") return host::index_failure(page->failure.value_or(page->state));
  if (page->state != "building" && page->state != "ready")
    return EditWindowError::host(page->failure.value_or(page->state));
  const bool building = page->state == "building";
  const uint64_t limit = building ? page->indexed : page->total;
  uint64_t to = std::min(limit, load.from + std::max<uint64_t>(chunk_bytes_, 1));
  if (to < limit) {
    // A chunk ends where a block starts: a block across its end would make the list stale.
    structure_index::StructureQuery at;
    at.kind = structure_index::StructureQuery::Kind::BlocksInRange;
    at.from = to;
    at.to = to + 1;
    at.summaries = true;
    auto blocks = session_calls::query_structure(ctx, *id, at);
    if (!blocks) return host::from_session_error(blocks.error());
    if (!blocks->items.empty()) {
      auto block = records::from_value<records::BlockSummary>(blocks->items.front());
      if (!block) return EditWindowError::host(block.message());
      to = block->from_byte > load.from ? block->from_byte : std::min(block->to_byte, limit);
    }
  }
  TailWindows out;
  out.document_length = page->total;
  out.index_ready = !building;
  if (to > load.from) {
    const bool growing = building && to == limit;
    auto geometry =
        session_window::collect_range_metadata(ctx, cancel, load.revision, *id, load.from, to, growing, load.mounted);
    // A store that left gaps between its blocks is listed again with the gaps as source text:
    // refused, the pane would show nothing of the document from here on.
    if (session_window::listed_with_gap(geometry, load.from, to, growing))
      geometry = session_window::collect_range_metadata(ctx, cancel, load.revision, *id, load.from, to, growing,
                                                        load.mounted, session_window::Gaps::Cover);
    if (!geometry) return geometry.error();
    out.windows = group_windows(*geometry, load.mounted);
  }
  const uint64_t covered = out.windows.empty() ? load.from : out.windows.back().end;
  out.end_reached = !building && covered >= page->total;
  return out;
}

}  // namespace kova::viewport
