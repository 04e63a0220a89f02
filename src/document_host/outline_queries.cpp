// The outline's page cache and its structure queries. Every query here blocks on the index, so
// the callers run them in background steps.
#include <thread>

#include "document_host/host_outline.h"
#include "document_session/structure_calls.h"

namespace kova::host {

// The heading's index within its block is part of the key, so two headings that share a block id
// still differ, as in b7:0 and b7:1. resolve_heading looks up this same string, so the format is
// shared with the index.
std::string heading_key(const OutlineHeading& h) { return h.block_id + ":" + std::to_string(h.block_heading_index); }

// A page covers from_index up to, but not including, from_index plus its row count. With 50 rows
// from 100, position 149 is a hit and 150 a miss. The pointer goes into a cached page, so do not
// keep it across store_outline_page, which may drop that page.
const OutlineHeading* OutlineState::cached_row(uint64_t position) const {
  for (const auto& p : pages) {
    if (!p.rows || position < p.from_index || position - p.from_index >= p.rows->size()) continue;
    return &(*p.rows)[position - p.from_index];
  }
  return nullptr;
}

namespace outline_queries {

namespace {

using Kind = structure_index::StructureQuery::Kind;

// Stops at zero instead of wrapping, since a wrapped total would make the cache look full.
void drop_outline_cost(OutlineState& state, uint64_t cost) {
  state.cached_bytes = cost > state.cached_bytes ? 0 : state.cached_bytes - cost;
}

EditResult<structure_index::StructurePage> outline_call(const SessionContext& ctx, const StructureIdentity& identity,
                                                        const structure_index::StructureQuery& q) {
  auto page = session_calls::query_structure(ctx, identity, q);
  if (!page) return from_session_error(page.error());
  return std::move(*page);
}

// A missing key, a value that is not an unsigned number and a non-object all come out as no value,
// so callers treat a malformed answer like an absent one.
std::optional<uint64_t> outline_u64(const OutlineJson& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<uint64_t>();
}

}  // namespace

// Counts capacity rather than length, because the allocated bytes are what the page holds on to.
// The result is stored with the page, so the same amount is taken off when the page goes.
uint64_t page_cost(const OutlinePage& page) {
  uint64_t cost = 0;
  for (const auto& r : page.rows) cost += r.block_id.capacity() + r.title.capacity();
  return cost + page.rows.capacity() * 96 + 24;
}

// The counters are taken over even from an answer without rows. Such an answer is fine at or past
// the end but an error before it: with visible_count 30, from_index 30 is accepted and 10 is not.
// A page that alone exceeds the budget is refused before anything changes.
EditStatus store_outline_page(OutlineState& state, OutlinePage page) {
  const uint64_t cost = page_cost(page);
  if (cost > kOutlineCacheBytes) return EditWindowError::context(kOutlinePageOverBudget);
  state.view_generation = page.view_generation;
  state.visible_count = page.visible_count;
  state.projection_complete = page.projection_complete;
  if (page.has_collapsed) state.has_collapsed = page.has_collapsed;
  if (page.has_expandable) state.has_expandable = page.has_expandable;
  if (page.rows.empty()) {
    if (page.from_index < page.visible_count) return EditWindowError::context(kOutlinePageEmpty);
    return {};
  }
  // A page with the same start is replaced, not kept beside the new one, or cached_row could go on
  // returning the old rows.
  for (auto it = state.pages.begin(); it != state.pages.end(); ++it) {
    if (it->from_index != page.from_index) continue;
    drop_outline_cost(state, it->cost);
    state.pages.erase(it);
    break;
  }
  // Evicts from the front, the page stored longest ago, until the new one fits both the page count
  // and the byte budget.
  while (!state.pages.empty() && (state.pages.size() >= kOutlinePages || state.cached_bytes + cost > kOutlineCacheBytes)) {
    drop_outline_cost(state, state.pages.front().cost);
    state.pages.pop_front();
  }
  state.pages.push_back(
      {std::make_shared<const std::vector<OutlineHeading>>(std::move(page.rows)), page.from_index, cost});
  state.cached_bytes += cost;
  return {};
}

EditResult<FetchedOutlinePage> fetch_outline_page(const SessionContext& ctx, const StructureIdentity& identity,
                                                  const std::string& view_id, uint64_t from,
                                                  std::optional<uint64_t> expected_generation) {
  structure_index::StructureQuery q;
  q.kind = Kind::OutlinePage;
  q.view_id = view_id;
  q.from = from;
  q.view_generation = expected_generation;
  auto answer = outline_call(ctx, identity, q);
  if (!answer) return answer.error();
  if (answer->items.empty()) return EditWindowError::host(kOutlinePageMissing);
  auto page = records::from_value<OutlinePage>(answer->items.front());
  if (!page) return EditWindowError::host(page.message());
  return FetchedOutlinePage{std::move(*page), answer->state != "ready"};
}

// Polls until there is a page to show. An anchor sets the row through its key and byte; without
// one, or when a complete index does not know it, the last row known is used, at first scroll_row.
// The loop ends with a page, an error from the source, a cancelled token or the time limit.
EditResult<FetchedOutlinePage> anchored_page(AnchorSource& source, const Token& token, const framework::Clock& clock,
                                             const std::function<void()>& pause, uint64_t scroll_row,
                                             const std::optional<OutlineAnchor>& anchor,
                                             std::chrono::nanoseconds limit) {
  const framework::Instant started = clock.now();
  uint64_t index = scroll_row;
  for (bool first = true;; first = false) {
    // Between rounds the index worker gets the time it needs to get further.
    if (!first) pause();
    // Cancellation and the limit are checked after the pause and before any query, so a token set
    // during the pause costs no further call. The limit does not interrupt a call under way.
    if (is_set(token)) return EditWindowError::stale();
    if (clock.now() - started > limit) return EditWindowError::context(kOutlineAnchorTimeout);
    if (anchor) {
      auto located = source.locate(anchor->key, anchor->byte);
      if (!located) return located.error();
      if (auto position = outline_u64(*located, "position")) {
        index = *position;
      } else {
        const auto complete = located->is_object() ? located->find("complete") : located->end();
        // A missing position from an unfinished index may only mean that it has not got that far,
        // so it is asked again. Once complete is true, the anchor is taken as gone.
        if (!located->is_object() || complete == located->end() || *complete != OutlineJson(true)) continue;
      }
    }
    auto fetched = source.page(index);
    if (!fetched) return fetched.error();
    const OutlinePage& p = fetched->page;
    // The outline is shorter than the wanted row: with 40 visible rows, row 55 becomes 39 and the
    // next round fetches that. The count is used only once the projection is complete, as more
    // rows may follow before that.
    if (p.projection_complete && p.visible_count > 0 && index >= p.visible_count) {
      index = p.visible_count - 1;
      continue;
    }
    if (!p.rows.empty() || p.projection_complete) return fetched;
  }
}

EditResult<std::string> open_view(const SessionContext& ctx, const StructureIdentity& identity, uint8_t level) {
  structure_index::StructureQuery q;
  q.kind = Kind::OutlineOpen;
  q.level = level;
  auto answer = outline_call(ctx, identity, q);
  if (!answer) return answer.error();
  if (!answer->items.empty() && answer->items.front().is_object()) {
    auto it = answer->items.front().find("viewId");
    if (it != answer->items.front().end() && it->is_string()) return it->get<std::string>();
  }
  return EditWindowError::host(kOutlineViewMissing);
}

EditStatus reset_fold_policy(const SessionContext& ctx, const StructureIdentity& identity, const std::string& view_id,
                             uint64_t serial, bool fold_root) {
  structure_index::StructureQuery q;
  q.kind = Kind::OutlineFoldRoot;
  q.view_id = view_id;
  q.serial = serial;
  q.fold_root = fold_root;
  auto answer = outline_call(ctx, identity, q);
  if (!answer) return answer.error();
  return {};
}

EditStatus run_operation(const SessionContext& ctx, const StructureIdentity& identity, const OutlineRequest& request) {
  structure_index::StructureQuery q;
  if (auto* fold = std::get_if<OutlineFoldRequest>(&request)) {
    q.kind = Kind::OutlineFold;
    q.view_id = fold->view_id;
    q.heading_id = fold->heading;
    q.collapsed = fold->collapsed;
  } else {
    // Whatever is not a fold is read as a level change; std::get throws if the variant holds
    // anything else.
    const auto& level = std::get<OutlineLevelRequest>(request);
    q.kind = Kind::OutlineLevel;
    q.view_id = level.view_id;
    q.level = level.level;
  }
  auto answer = outline_call(ctx, identity, q);
  if (!answer) return answer.error();
  return {};
}

EditResult<std::optional<uint64_t>> heading_at(const SessionContext& ctx, const StructureIdentity& identity,
                                               uint64_t byte) {
  structure_index::StructureQuery q;
  q.kind = Kind::HeadingAt;
  q.byte = byte;
  auto answer = outline_call(ctx, identity, q);
  if (!answer) return answer.error();
  if (answer->items.empty()) return std::optional<uint64_t>();
  return outline_u64(answer->items.front(), "byte");
}

EditResult<std::optional<uint64_t>> resolve_heading(const SessionContext& ctx, const StructureIdentity& identity,
                                                    const std::string& key) {
  structure_index::StructureQuery q;
  q.kind = Kind::ResolveTarget;
  q.name_space = "heading";
  q.key = key;
  auto answer = outline_call(ctx, identity, q);
  if (!answer) return answer.error();
  // An unknown key and an answer without a usable target both give an empty value, which the jump
  // reports as a changed heading rather than as a failed query.
  if (answer->items.empty() || !answer->items.front().is_object()) return std::optional<uint64_t>();
  auto target = answer->items.front().find("target");
  if (target == answer->items.front().end()) return std::optional<uint64_t>();
  return outline_u64(*target, "fromByte");
}

void release_view(const SessionContext& ctx, const std::string& view_id) {
  // Only a view of this document is released; the outcome does not matter to anyone.
  (void)markdown_session::structure_index_of(*ctx.service).release_outline_view(ctx.document_id, view_id);
}

}  // namespace outline_queries
}  // namespace kova::host
