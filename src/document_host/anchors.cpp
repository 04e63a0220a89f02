/*
 * Anchor lookup splits the text into a namespace and key, queries the structure index and takes a
 * byte offset from the first item. Range reading takes a snapshot, checks its revision, joins
 * consecutive windows and then releases the snapshot. Both hand failures back as EditWindowError
 * values.
 */
#include "document_host/anchors.h"

namespace kova::session_window {

using host::from_session_error;
using structure_index::StructureQuery;

// "fnref-3" gives ("footnoteReference", "3") and "fn-3" gives ("footnote", "3"). A bare "fn-"
// yields an empty key, not a slug.
std::pair<std::string, std::string> split_anchor(const std::string& anchor) {
  if (anchor.size() >= 6 && anchor.starts_with("fnref-")) return {"footnoteReference", anchor.substr(6)};
  if (anchor.size() >= 3 && anchor.starts_with("fn-")) return {"footnote", anchor.substr(3)};
  return {"slug", anchor};
}

namespace {

// A JSON number that is a non-negative integer.
std::optional<uint64_t> offset_member(const nlohmann::ordered_json& target, const char* name) {
  auto it = target.find(name);
  if (it == target.end()) return std::nullopt;
  // Unsigned values are taken first, so one above the int64_t maximum is not squeezed through the
  // signed branch.
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return std::nullopt;
}

}  // namespace

EditResult<uint64_t> resolve_anchor(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                    const std::string& anchor) {
  auto id = locate_target(ctx, token, revision, false, 0);
  if (!id) return id.error();
  auto [name_space, key] = split_anchor(anchor);
  StructureQuery q;
  q.kind = StructureQuery::Kind::ResolveTarget;
  q.name_space = std::move(name_space);
  q.key = std::move(key);
  auto page = session_calls::query_structure(ctx, *id, q);
  if (!page) return from_session_error(page.error());
  if (!page->items.empty() && page->items.front().is_object()) {
    auto target = page->items.front().find("target");
    if (target != page->items.front().end() && target->is_object()) {
      // "byte" wins when usable. With {"byte": -1, "fromByte": 40} the first lookup yields nothing
      // and the result is 40; an offset of 0 still counts as found.
      if (auto at = offset_member(*target, "byte")) return *at;
      if (auto at = offset_member(*target, "fromByte")) return *at;
    }
  }
  return EditWindowError::context(kAnchorNotFound + anchor);
}

EditResult<std::string> read_snapshot_range(const SessionContext& ctx, uint64_t revision, uint64_t from,
                                            uint64_t to) {
  auto snap = markdown_session::take_snapshot(*ctx.service, ctx.owner, ctx.document_id, false);
  if (!snap) return EditWindowError::host(snap.error().message);
  EditResult<std::string> result = std::string();
  // The revision is compared first, because the offsets mean nothing against another revision's
  // length.
  if (snap->revision != revision) {
    result = EditWindowError::stale();
  } else if (from > to || to > snap->length) {
    result = EditWindowError::range();
  } else {
    std::string text;
    // Each window starts where the last one ended, even if that was short of the requested end.
    // When from equals to, the loop is skipped and the text is empty.
    for (uint64_t p = from; p < to;) {
      auto w = markdown_session::read_snapshot_window(*ctx.service, ctx.owner, snap->snapshot_id, p,
                                                      std::min(p + kSnapshotPiece, to));
      if (!w) {
        result = EditWindowError::host(w.error().message);
        break;
      }
      // A piece moved back before p or out past `to` would not join the text exactly.
      if (w->from != p || w->to <= p || w->to > to) {
        result = EditWindowError::range();
        break;
      }
      text += w->text;
      p = w->to;
    }
    if (result) result = std::move(text);
  }
  // Errors after the snapshot is taken are stored in `result` rather than returned, so that
  // control reaches this release. A release failure is reported only if the read succeeded.
  auto released = markdown_session::release_snapshot(*ctx.service, ctx.owner, snap->snapshot_id);
  if (!released && result) return EditWindowError::host(released.error().message);
  return result;
}

}  // namespace kova::session_window
