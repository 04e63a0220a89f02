/*
 * Turns a place in the document into a window of text at one revision, either whole semantic
 * blocks joined up to the group limits or a plain source slice. The usual path waits in
 * locate_target for the index to cover the place, lists the blocks there in build_window, then
 * goes through resolve_definitions for semantic blocks or source_slice_window and
 * read_range_window for source text. jump_window and startup_window sit on top and choose how far
 * to wait and where to start. Nothing is kept between calls: context, cancel token, revision and
 * index identity travel as arguments. Because these steps block, the token and the document's
 * revision are checked again along the way, and a mismatch ends the work as Stale.
 */
#include "document_host/session_window.h"

#include <algorithm>
#include <limits>
#include <set>

#include "app/policies.h"
#include "records/structure.h"

namespace kova::session_window {

using host::from_session_error;
using structure_index::StructureQuery;

uint64_t group_bytes() { return policies::shared_viewport_policy().group_bytes; }
uint64_t group_blocks() { return policies::shared_viewport_policy().group_blocks; }
// The step stays 8 bytes under the group limit because snapping to character boundaries can move
// both ends of a slice, and read_range_window refuses a range longer than group_bytes. A group of
// 100 gives a step of 92. For groups below 9 the result is 8, so the subtraction cannot wrap and
// the division in source_slice_window never sees zero.
uint64_t slice_step() {
  const uint64_t g = group_bytes();
  return g >= 9 ? g - 8 : 8;
}

namespace {

// Stops at the largest uint64_t instead of wrapping, so an offset near the top of the range still
// compares as far away when it is later cut to the document length.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

EditWindowError failed_state(const structure_index::StructurePage& page) {
  return host::index_failure(page.failure.value_or("failed"));
}

}  // namespace

// Polls the index until it can serve the caller: unbounded waits for "ready", bounded returns as
// soon as the indexed part reaches the bound, even while the build goes on. The first query comes
// before any sleep, so an index that is already far enough costs no delay. A state not named here
// is waited on like "building", up to the time limit.
EditResult<StructureIdentity> locate_target(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                            bool bounded, uint64_t bound) {
  if (token.cancelled()) return EditWindowError::stale();
  auto id = session_calls::ensure_structure(ctx, revision);
  if (!id) return from_session_error(id.error());
  const auto started = ctx.clock->now();
  for (;;) {
    if (token.cancelled()) return EditWindowError::stale();
    StructureQuery q;
    q.kind = StructureQuery::Kind::GenerationStatus;
    // Waiting for "ready" reads the state alone; a bound reads the progress.
    q.state_only = !bounded;
    auto page = session_calls::query_structure(ctx, *id, q);
    if (!page) return from_session_error(page.error());
    if (page->state == "ready") return *id;
    if (page->state == "building") {
      // The bound is cut to the total, otherwise a bound past the document's end could never be
      // reached during a build. With bound 70000 and total 5000, indexed 5000 is enough.
      if (bounded && page->indexed >= std::min(bound, page->total)) return *id;
    } else if (page->state == "failed") {
      return failed_state(*page);
    } else if (page->state == "cancelled") {
      return EditWindowError::stale();
    }
    // Exactly the limit still waits.
    if (ctx.clock->now() - started > kIndexWaitLimit) return EditWindowError::context(kIndexNotReady);
    ctx.clock->sleep(kPollInterval);
  }
}

// The caller must already have waited for the index to cover `start`; this method queries once and
// does not poll. The window may begin before `start`, since it opens at the start of the block
// found there.
EditResult<SessionWindow> build_window(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                       uint64_t start, bool bounded, uint64_t bound, StructureIdentity identity) {
  if (token.cancelled()) return EditWindowError::stale();
  auto status = session_calls::snapshot(ctx);
  if (!status) return status.error();
  if (status->revision != revision) return EditWindowError::stale();
  const uint64_t length = status->length;
  // An empty document has no block to look up, so an empty read at 0 supplies the source and the
  // metadata stays absent.
  if (length == 0) {
    auto w = markdown_session::read_window(*ctx.service, ctx.owner, ctx.document_id, revision, 0, 0);
    if (!w) return from_session_error(w.error());
    return SessionWindow{std::move(*w), std::move(identity), std::nullopt, 0};
  }
  // A start at or past the end falls on the last byte, which keeps the query range non-empty:
  // length 10 and start 10 ask for 9 to 10.
  start = std::min(start, length - 1);
  StructureQuery q;
  q.kind = StructureQuery::Kind::BlocksInRange;
  q.from = start;
  q.to = std::min(saturating_add(start, group_bytes()), length);
  auto page = session_calls::query_structure(ctx, identity, q);
  if (!page) return from_session_error(page.error());
  if (page->fragment) return EditWindowError::context(kPartialItem);
  std::vector<records::session_window::Block> blocks;
  blocks.reserve(page->items.size());
  for (const auto& item : page->items) {
    auto b = records::from_json<records::session_window::Block>(item.dump());
    if (!b) return EditWindowError::host(b.message());
    blocks.push_back(std::move(*b));
  }
  if (blocks.empty()) return EditWindowError::context(kTargetNotPublished);
  auto semantic = [](const records::session_window::Block& b) { return b.mode == "semantic" && b.semantic_complete; };
  // The first block alone decides the kind of window. If it is not complete semantic content, or
  // is a native region, the text is shown as a source slice of that block; a later block of that
  // sort merely ends the semantic window.
  const auto& first = blocks.front();
  if (!semantic(first) || first.kind == "native_region")
    return source_slice_window(ctx, token, revision, start, first.from_byte, first.to_byte, bounded, bound, identity);

  const uint64_t from = first.from_byte;
  uint64_t to = first.to_byte;
  std::set<std::string> labels(first.references.begin(), first.references.end());
  // The first block is already in, whatever its size, so the group limits apply from the second
  // on. With a group of 100 bytes, blocks 0-40, 40-90 and 90-130 give the window 0-90, because the
  // third would bring it to 130.
  for (size_t i = 1; i < blocks.size(); ++i) {
    const auto& b = blocks[i];
    if (i >= group_blocks() || !semantic(b) || b.to_byte - from > group_bytes()) break;
    // A block crossing the bound is left out whole, so the window ends at a block boundary before
    // text that is already mounted. If the blocks taken so far cross it too, no clean cut exists
    // and the caller must locate again.
    if (bounded && b.to_byte > bound) {
      if (to > bound) return EditWindowError::context(kBoundOverlap);
      break;
    }
    to = b.to_byte;
    labels.insert(b.references.begin(), b.references.end());
  }
  // Repeats the bound test for windows the loop never checked, such as a single block or one ended
  // by the group limits.
  if (bounded && to > bound) return EditWindowError::context(kBoundOverlap);
  // Needed because a lone first block may exceed the group size; it is accepted up to kWindowLimit
  // and refused beyond.
  if (to - from > kWindowLimit) return EditWindowError::context(kWindowTooLarge);

  WindowMetadata meta;
  meta.references.assign(labels.begin(), labels.end());
  meta.semantic = true;
  meta.more_after = to < length;
  auto text = session_calls::window_query(ctx, revision, from, to);
  if (!text) return text.error();
  // Footnote labels are taken from the text itself, so the read has to come before
  // resolve_definitions, which looks them up along with the link references collected from the
  // blocks.
  meta.footnote_references = outside_footnote_labels(text->text);
  auto resolved = resolve_definitions(ctx, token, revision, identity, std::move(meta));
  if (!resolved) return resolved.error();
  if (token.cancelled()) return EditWindowError::stale();
  return SessionWindow{std::move(*text), std::move(identity), std::move(*resolved), length};
}

// The same bound governs both halves: how far the index must have come and where the window must
// stop.
EditResult<SessionWindow> locate_and_build(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                           uint64_t start, bool bounded, uint64_t bound) {
  auto id = locate_target(ctx, token, revision, bounded, bound);
  if (!id) return id.error();
  return build_window(ctx, token, revision, start, bounded, bound, std::move(*id));
}

// Reads the index progress once to choose between waiting and estimating. The choice is not
// revisited, so an estimated window comes back at once even if the index catches up meanwhile.
EditResult<SessionWindow> jump_window(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                      uint64_t target) {
  if (token.cancelled()) return EditWindowError::stale();
  auto id = session_calls::ensure_structure(ctx, revision);
  if (!id) return from_session_error(id.error());
  StructureQuery q;
  q.kind = StructureQuery::Kind::GenerationStatus;
  auto page = session_calls::query_structure(ctx, *id, q);
  if (!page) return from_session_error(page.error());
  // The index must cover one group past the target, or the document's end. For target 3000000 and
  // a group of 100 the reach is 3000100: at indexed 1000000, adding kEstimateAhead gives 2048576,
  // which is short, so the window is estimated; at 2000000 it gives 3048576, so the index is
  // waited for.
  const uint64_t reach = std::min(saturating_add(target, group_bytes()), page->total);
  // A target the index reaches in a moment is waited for; one far ahead is estimated.
  if (page->state == "building" && saturating_add(page->indexed, kEstimateAhead) < reach)
    return estimated_window(ctx, token, revision, target, *id);
  auto located = locate_target(ctx, token, revision, true, reach);
  if (!located) return located.error();
  // A target at the end tries the tail window first; when that yields none, build_window below
  // still works, since it moves the start to the last byte.
  if (page->total > 0 && target >= page->total)
    if (auto tail = end_window(ctx, token, revision, page->total, *located)) return std::move(*tail);
  // Built unbounded on purpose: the reach only said how long to wait, and as a bound it would
  // reject a block that happens to cross it.
  return build_window(ctx, token, revision, target, false, 0, std::move(*located));
}

std::optional<SessionWindow> end_window(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                        uint64_t length, const StructureIdentity& identity) {
  // The window a jump to the end builds holds the last blocks, up to half a group, not the
  // last block alone: the pane's first frame at the end is then text from its top down
  // instead of one paragraph under a blank band while the windows before it load.
  const uint64_t half_bytes = std::max<uint64_t>(group_bytes() / 2, 1), half_blocks = std::max<uint64_t>(group_blocks() / 2, 1);
  // Both halves are at least 1, which keeps the index into `starts` below its size even for a tiny
  // group.
  StructureQuery q;
  q.kind = StructureQuery::Kind::BlocksInRange;
  q.from = length > half_bytes ? length - half_bytes : 0;
  q.to = length;
  auto page = session_calls::query_structure(ctx, identity, q);
  // Failures give no window rather than an error, because the caller falls back to an ordinary
  // build that reports its own.
  if (!page || page->fragment || page->items.empty()) return std::nullopt;
  std::vector<uint64_t> starts;
  for (const auto& item : page->items) {
    auto b = records::from_json<records::session_window::Block>(item.dump());
    if (!b) return std::nullopt;
    // A block that began before the queried range is dropped, so the window does not grow past
    // half a group backwards.
    if (b->from_byte >= q.from) starts.push_back(b->from_byte);
  }
  // With a single start the ordinary build would find the same last block, so there is nothing to
  // gain here.
  if (starts.size() <= 1) return std::nullopt;
  // Counts back from the end: six starts and a half group of four blocks select index 2, leaving
  // the last four blocks.
  const uint64_t start = starts[starts.size() > half_blocks ? starts.size() - half_blocks : 0];
  auto w = build_window(ctx, token, revision, start, false, 0, identity);
  // The build may stop early at a group limit or a block that is not semantic; a window short of
  // the end is no tail and is discarded.
  if (!w || w->source.to < length) return std::nullopt;
  return std::move(*w);
}

EditResult<SessionWindow> estimated_window(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                           uint64_t target, const StructureIdentity& identity) {
  if (token.cancelled()) return EditWindowError::stale();
  auto status = session_calls::snapshot(ctx);
  if (!status) return status.error();
  if (status->revision != revision) return EditWindowError::stale();
  const uint64_t length = status->length, step = slice_step();
  target = std::min(target, length);
  // The slice is centred on the target, and its start is then measured back from its end so that
  // it keeps its full length near the document's end. With step 100, length 1000 and target 980,
  // the end is cut from 1030 to 1000 and the start becomes 900 rather than 930.
  auto to = snap_to_boundary(ctx, revision, std::min(saturating_add(target > step / 2 ? target - step / 2 : 0, step), length));
  if (!to) return to.error();
  auto from = snap_to_boundary(ctx, revision, *to > step ? *to - step : 0);
  if (!from) return from.error();
  if (*from > target) from = snap_to_boundary(ctx, revision, target);
  if (!from) return from.error();
  auto around = markdown_session::read_window(*ctx.service, ctx.owner, ctx.document_id, revision, *from, *to);
  if (!around) return from_session_error(around.error());
  // Whole lines: from just after the first line end (unless at the document start) to just
  // after the last one (unless at its end), the target always inside.
  uint64_t a = around->from, b = around->to;
  const std::string& text = around->text;
  // A first line end beyond the target is ignored, and so is a missing one; the slice then keeps
  // its character boundary and may open mid-line. With the slice at 900, target 980 and a line
  // feed at index 30, the window starts at 931.
  if (a > 0)
    if (auto nl = text.find('\n'); nl != std::string::npos && around->from + nl + 1 <= target) a = around->from + nl + 1;
  // The last line end counts only if it lies after both the target and the new start, so trimming
  // can neither empty the window nor cut the target off.
  if (b < length)
    if (auto nl = text.rfind('\n'); nl != std::string::npos && around->from + nl + 1 > std::max(target, a))
      b = around->from + nl + 1;
  if (b <= a) return EditWindowError::range();
  // The trimmed range is read anew, which also verifies its exact ends and that the revision still
  // holds.
  auto w = read_range_window(ctx, token, revision, a, b, identity);
  if (w && w->metadata) w->metadata->estimated = true;
  return w;
}

EditResult<SessionWindow> source_slice_window(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                              uint64_t start, uint64_t block_from, uint64_t block_to, bool bounded,
                                              uint64_t bound, const StructureIdentity& identity) {
  if (token.cancelled()) return EditWindowError::stale();
  uint64_t f = 0, t = 0;
  // A bounded slice takes the caller's ends as they are, without snapping; an end inside a
  // character comes back from read_range_window as a Utf8 error.
  if (bounded) {
    f = start;
    t = bound;
  } else {
    const uint64_t step = slice_step();
    // Slices lie on a fixed grid counted from the block's start, so nearby starts share one slice.
    // With block_from 1000, step 100 and start 1250, the slice begins at 1200.
    const uint64_t a = block_from + (start > block_from ? (start - block_from) / step * step : 0);
    auto s0 = snap_to_boundary(ctx, revision, a);
    if (!s0) return s0.error();
    auto e0 = snap_to_boundary(ctx, revision, std::min(saturating_add(a, step), block_to));
    if (!e0) return e0.error();
    // Snapping can pull the slice's end to or below `start`. If 1300 snaps to 1298 and start is
    // 1299, the slice 1200-1298 would miss it, so the next one, from 1298 on, is taken. At the
    // block's end there is no next slice and the current one stands.
    if (*e0 > start || *e0 >= block_to) {
      f = *s0;
      t = *e0;
    } else {
      auto e1 = snap_to_boundary(ctx, revision, std::min(saturating_add(a, saturating_add(step, step)), block_to));
      if (!e1) return e1.error();
      f = *e0;
      t = *e1;
    }
  }
  // A slice must be non-empty, stay inside its block and fit one group; a bound beyond the block's
  // end is therefore a Range error, not a shorter slice.
  if (t > block_to || f >= t || f < block_from || t - f > group_bytes()) return EditWindowError::range();
  return read_range_window(ctx, token, revision, f, t, identity);
}

EditResult<SessionWindow> read_range_window(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                            uint64_t from, uint64_t to, StructureIdentity identity) {
  if (token.cancelled()) return EditWindowError::stale();
  if (to <= from || to - from > group_bytes()) return EditWindowError::range();
  auto w = markdown_session::read_window(*ctx.service, ctx.owner, ctx.document_id, revision, from, to);
  if (!w) return from_session_error(w.error());
  // The session reports the ends it actually used; a difference means a requested end was not a
  // character boundary.
  if (w->from != from || w->to != to) return EditWindowError::utf8();
  if (token.cancelled()) return EditWindowError::stale();
  // The status is read after the text, so the length stored in the window belongs to the same
  // revision.
  auto status = session_calls::snapshot(ctx);
  if (!status) return status.error();
  if (status->revision != revision) return EditWindowError::stale();
  WindowMetadata meta;
  meta.source_range = true;
  return SessionWindow{std::move(*w), std::move(identity), std::move(meta), status->length};
}

// Makes an empty read at the offset and takes the start the session reports, leaving the boundary
// rule to the session. It costs one session call and fails if the revision cannot be read.
EditResult<uint64_t> snap_to_boundary(const SessionContext& ctx, uint64_t revision, uint64_t offset) {
  auto w = markdown_session::read_window(*ctx.service, ctx.owner, ctx.document_id, revision, offset, offset);
  if (!w) return from_session_error(w.error());
  return w->from;
}

// Fills in definitions and footnotes from the label lists already in `metadata`. Earlier results
// are cleared first, so the same metadata can be passed again once the index has grown.
EditResult<WindowMetadata> resolve_definitions(const SessionContext& ctx, const CancelToken& token,
                                               uint64_t revision, const StructureIdentity& identity,
                                               WindowMetadata metadata) {
  metadata.definitions.clear();
  metadata.definitions_incomplete = false;
  // Labels go out in batches: 150 references make queries of 64, 64 and 22. The token is checked
  // before each, so a cancel waits for one query at most.
  for (size_t at = 0; at < metadata.references.size(); at += kDefinitionBatch) {
    if (token.cancelled()) return EditWindowError::stale();
    StructureQuery q;
    q.kind = StructureQuery::Kind::LinkDefinitions;
    const size_t end = std::min(metadata.references.size(), at + kDefinitionBatch);
    q.labels.assign(metadata.references.begin() + static_cast<std::ptrdiff_t>(at),
                    metadata.references.begin() + static_cast<std::ptrdiff_t>(end));
    auto page = session_calls::query_structure(ctx, identity, q);
    if (!page) return from_session_error(page.error());
    if (page->state == "failed") return failed_state(*page);
    if (page->state == "cancelled") return EditWindowError::stale();
    // While the index is still building, a label without an answer may yet be defined, so the
    // result is marked incomplete. Once it is ready, a missing label simply has no definition.
    if (page->state != "ready" && page->items.size() < q.labels.size()) metadata.definitions_incomplete = true;
    for (const auto& item : page->items) {
      if (!item.is_object()) return EditWindowError::range();
      auto key = item.find("key");
      auto def = item.find("definition");
      if (key == item.end() || !key->is_string() || def == item.end() || !def->is_object())
        return EditWindowError::range();
      auto href = def->find("href");
      if (href == def->end() || !href->is_string()) return EditWindowError::range();
      auto title = def->find("title");
      // A link needs its href, but a missing or non-string title just becomes empty.
      Reference ref{href->get<std::string>(),
                    title != def->end() && title->is_string() ? title->get<std::string>() : std::string()};
      metadata.definitions[key->get<std::string>()] = std::move(ref);
    }
  }
  metadata.footnotes.clear();
  for (const auto& label : metadata.footnote_references) {
    if (token.cancelled()) return EditWindowError::stale();
    StructureQuery q;
    q.kind = StructureQuery::Kind::ResolveTarget;
    q.name_space = "footnote";
    q.key = label;
    auto page = session_calls::query_structure(ctx, identity, q);
    if (!page) return from_session_error(page.error());
    if (page->state == "failed") return failed_state(*page);
    if (page->state == "cancelled") return EditWindowError::stale();
    const bool found = !page->items.empty() && page->items.front().is_object() &&
                       page->items.front().value("status", std::string()) == "found";
    // A footnote not found counts as unresolved only until the index is ready, the same rule as
    // for link definitions.
    if (found) metadata.footnotes.push_back(label);
    else if (page->state != "ready") metadata.definitions_incomplete = true;
  }
  if (token.cancelled()) return EditWindowError::stale();
  // The answers come from several queries, so one last status read rejects them all if the
  // document moved in between.
  auto status = session_calls::snapshot(ctx);
  if (!status) return status.error();
  if (status->revision != revision) return EditWindowError::stale();
  return metadata;
}

// Collects used and defined labels in one pass and returns the difference. For "a[^x] b[^y]", then
// a line "[^x]: note", x is both used and defined, so only y is returned.
std::vector<std::string> outside_footnote_labels(std::string_view text) {
  std::set<std::string> used, defined;
  for (size_t at = text.find("[^"); at != std::string_view::npos; at = text.find("[^", at + 2)) {
    size_t end = at + 2;
    while (end < text.size() && text[end] != ']' && text[end] != '[' && text[end] != ' ' && text[end] != '\t' &&
           text[end] != '\n' && text[end] != '\r')
      ++end;
    // Skips an empty label and one that meets a space, a line end, another bracket or the end of
    // the text before its closing bracket.
    if (end == at + 2 || end >= text.size() || text[end] != ']') continue;
    std::string label(text.substr(at + 2, end - at - 2));
    size_t line = at;
    while (line > 0 && text[line - 1] != '\n' && text[line - 1] != '\r') --line;
    // Only spaces may stand before a definition on its line; the same "[^x]:" after other text
    // counts as a use.
    const bool starts_line = text.substr(line, at - line).find_first_not_of(' ') == std::string_view::npos;
    if (end + 1 < text.size() && text[end + 1] == ':' && starts_line) defined.insert(std::move(label));
    else used.insert(std::move(label));
  }
  std::vector<std::string> out;
  for (auto& l : used) {
    // The limit counts labels returned, not labels seen, so those defined in the text itself do
    // not use it up.
    if (out.size() >= kFootnoteLookups) break;
    if (!defined.count(l)) out.push_back(l);
  }
  return out;
}

// Does not wait for the index: if it is still building, the result may again be marked incomplete
// and can be refreshed later.
EditResult<WindowMetadata> refresh_definitions(const SessionContext& ctx, const CancelToken& token,
                                               uint64_t revision, WindowMetadata metadata) {
  if (token.cancelled()) return EditWindowError::stale();
  auto id = session_calls::ensure_structure(ctx, revision);
  if (!id) return from_session_error(id.error());
  return resolve_definitions(ctx, token, revision, *id, std::move(metadata));
}

// Finds the window that reaches the end of the document's first line, along with that end's
// offset. The window at the start is used if it reaches far enough; otherwise a second one is
// built at the line end.
EditResult<StartupWindow> startup_window(const SessionContext& ctx, const CancelToken& token, uint64_t revision) {
  auto id = locate_target(ctx, token, revision, true, group_bytes());
  if (!id) return id.error();
  auto w = build_window(ctx, token, revision, 0, false, 0, std::move(*id));
  if (!w) return w.error();
  const uint64_t length = w->document_length;
  auto line_break = [](const std::string& text) { return text.find_first_of("\r\n"); };
  std::optional<uint64_t> found;
  if (auto p = line_break(w->source.text); p != std::string::npos) found = p;
  uint64_t p = w->source.to;
  // Reads on in group-sized pieces past the window, looking only for the first line break. Without
  // one, the document's length serves as the line end.
  while (!found && p < length) {
    if (token.cancelled()) return EditWindowError::stale();
    auto next = markdown_session::read_window(*ctx.service, ctx.owner, ctx.document_id, revision, p,
                                              std::min(saturating_add(p, group_bytes()), length));
    if (!next) return from_session_error(next.error());
    if (auto at = line_break(next->text); at != std::string::npos) found = next->from + at;
    if (next->to <= p) break;  // no progress: the session cannot read further
    p = next->to;
  }
  const uint64_t first_line_end = found.value_or(length);
  if (w->source.to >= first_line_end) return StartupWindow{std::move(*w), first_line_end};
  // Waits for one byte past the line end so the block holding it is listed. With slices of 100 and
  // a line end at 250, the first window is 0-100 and the second becomes 200-300.
  auto id2 = locate_target(ctx, token, revision, true, std::min(first_line_end + 1, length));
  if (!id2) return id2.error();
  auto w2 = build_window(ctx, token, revision, first_line_end, false, 0, std::move(*id2));
  if (!w2) return w2.error();
  return StartupWindow{std::move(*w2), first_line_end};
}

}  // namespace kova::session_window
