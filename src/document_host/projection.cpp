/*
 * Keeps the editable copy of one window of a document together with the queue of edits the session
 * has not confirmed yet. A local edit is checked, applied to the window at once and queued as a
 * labelled group; confirm_group takes groups off the front in order. Commits from elsewhere either
 * shift the window, are carried past the queued groups, or are refused. Positions in the
 * projection are document bytes and become window bytes only for access to the text. Models are
 * replaced rather than changed in place, and the per-block caches, keyed by offset, have to move
 * with the text.
 */
#include "document_host/projection.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "common/syntax.h"
#include "common/utf8_char.h"
#include "document_session/inline_templates.h"
#include "kova_mark/dialect.h"
#include "markdown_parser/markdown_parser.h"

namespace kova::inline_commands {

// Turns a document range into offsets of the window's text and refuses one that leaves the window
// or cuts a UTF-8 sequence or a CR LF pair. For a window at 100 with 50 bytes, 120 to 130 becomes
// 20 to 30, and 150 is still valid as the end of the text.
host::EditResult<std::pair<uint64_t, uint64_t>> window_local_range(std::string_view text, uint64_t window_start,
                                                                   uint64_t start, uint64_t end) {
  const uint64_t len = text.size();
  // The end is capped at the largest value, as a wrapped sum would come out below the start and
  // make valid ranges look out of bounds.
  const uint64_t window_end = window_start > UINT64_MAX - len ? UINT64_MAX : window_start + len;
  if (start < window_start || start > end || end > window_end) return EditWindowError::range();
  const uint64_t s = start - window_start, e = end - window_start;
  auto inside = [&](uint64_t l) { return l > 0 && l < len; };
  for (uint64_t l : {s, e})
    if (inside(l) && utf8::is_continuation(static_cast<unsigned char>(text[l])))
      return EditWindowError::utf8();
  for (uint64_t l : {s, e})
    if (inside(l) && text[l] == '\n' && text[l - 1] == '\r') return EditWindowError::range();
  return std::pair{s, e};
}

}  // namespace kova::inline_commands

namespace kova::commands {

// Edits must be sorted, must not overlap and are in coordinates of the text before any of them. A
// position touched by an edit, its edges included, goes to the end of the new text: after
// inserting 2 bytes at 10, position 10 becomes 12 and 9 stays. Replacing 5 to 8 by one byte keeps
// 6 at 6 and takes 20 to 18.
std::pair<uint64_t, uint64_t> map_range_through_edits(uint64_t anchor, uint64_t head,
                                                      const std::vector<host::Replacement>& edits) {
  auto map = [&](uint64_t x) {
    __int128 delta = 0;
    for (const auto& r : edits) {
      if (x < r.start) break;
      if (x <= r.end) return static_cast<uint64_t>(r.start + delta + r.text.size());
      delta += static_cast<__int128>(r.text.size()) - static_cast<__int128>(r.end - r.start);
    }
    const __int128 v = x + delta;
    return v < 0 ? uint64_t{0} : static_cast<uint64_t>(v);
  };
  return {map(anchor), map(head)};
}

}  // namespace kova::commands

namespace kova::host {

namespace {

bool is_boundary(std::string_view text, uint64_t l) {
  return l == text.size() || (l < text.size() && !utf8::is_continuation(static_cast<unsigned char>(text[l])));
}

std::string host_label(LocalProjection& p) {
  // One sequence for the whole process: the views of a document (two panes, or two windows of
  // one pane) cut their labels from the same syntax version and index generation, and the
  // session refuses a label it has seen with other content.
  static std::atomic<uint64_t> sequence{0};
  p.edit_sequence = ++sequence;
  return p.window_model->identity.syntax_version + ":" + std::to_string(p.window_model->identity.index_generation) + ":" +
         std::to_string(p.edit_sequence);
}

// Checks 1 and 2 shared by both edit operations.
EditStatus check_editable(const LocalProjection& p) {
  // plan_local_edit sets host_ahead, so once a planned edit is queued neither operation takes
  // another while the flag stands.
  if (p.status != ProjectionStatus::Editable || p.host_ahead) return EditWindowError::read_only();
  if (p.awaiting_host) return EditWindowError::host(*p.awaiting_host);
  if (!p.window_model) return EditWindowError::detached();
  return {};
}

// Check 3: each current selection end inside the window is a valid position of its text.
EditStatus check_selection(const LocalProjection& p) {
  const auto& m = *p.window_model;
  const uint64_t ws = m.identity.window_start;
  for (uint64_t x : {p.anchor, p.head}) {
    // An end outside the window is skipped rather than refused: the selection may reach beyond the
    // text held here, and those bytes cannot be checked.
    if (x < ws || x > ws + m.length()) continue;
    if (auto r = inline_commands::window_local_range(*m.text, ws, x, x); !r) return r.error();
  }
  return {};
}

// The definitions the document gave the window that its own text held before an edit: the
// parser reads those from the text again, so one the edit took away resolves nothing.
void drop_window_definitions(session_window::WindowMetadata& metadata, std::string_view before) {
  // The search for ]: only saves a parse, since a link definition cannot exist without it.
  if (metadata.definitions.empty() || before.find("]:") == std::string_view::npos) return;
  markdown_parser::Parser parser(before, dialect::kEditorOptions);
  for (const auto& d : parser.reference_definitions()) {
    const auto it = metadata.definitions.find(syntax::normalize_link_label(d.label));
    // One the document defines first elsewhere stays.
    if (it != metadata.definitions.end() && it->second.href == d.destination && it->second.title == d.title)
      metadata.definitions.erase(it);
  }
}

std::vector<records::SourceEdit> source_edits(const std::vector<Replacement>& edits) {
  std::vector<records::SourceEdit> out;
  out.reserve(edits.size());
  for (const auto& r : edits) out.push_back({r.start, r.end, r.text});
  return out;
}

}  // namespace

// Only the two editing states are switched here. A projection that is detached, freshly installed
// or waiting for the host keeps its state until another step ends it.
void LocalProjection::recompute_status() {
  if (status == ProjectionStatus::Editable || status == ProjectionStatus::NotEditable)
    status = (host_ahead || read_only) ? ProjectionStatus::NotEditable : ProjectionStatus::Editable;
}

// Builds the whole model, parse included, before handing it out as a pointer to const. The parser
// is given the link definitions and footnotes of the metadata because the window's own text may
// not contain them.
std::shared_ptr<const WindowModel> make_model(WindowIdentity identity, std::string text,
                                              std::vector<InlineTemplate> templates,
                                              session_window::WindowMetadata metadata) {
  auto m = std::make_shared<WindowModel>();
  m->identity = std::move(identity);
  m->text = std::make_shared<const std::string>(std::move(text));
  m->templates = std::move(templates);
  m->metadata = std::move(metadata);
  ParseContext ctx;
  ctx.templates = m->templates;
  for (const auto& [label, ref] : m->metadata.definitions) ctx.definitions[label] = {ref.href, ref.title};
  ctx.footnotes = m->metadata.footnotes;
  auto parsed = parse::parse_window(m->identity, m->text, std::move(ctx), m->metadata.container_lead);
  m->parsed = std::make_shared<const parse::ParsedWindow>(std::move(parsed));
  return m;
}

bool delimiters_present(const InlineTemplate& t, std::string_view text, uint64_t window_start) {
  return inline_marks::delimiters_present(t, text, window_start);
}

// Tells whether the marks can stand together in one text. Each needs its four offsets in order, no
// two delimiters may overlap, and the spans must nest or be disjoint: 0 to 20 with 5 to 15 can
// pass, 0 to 10 with 5 to 15 cannot.
bool templates_coalesce(const std::vector<InlineTemplate>& templates) {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (const auto& t : templates) {
    if (t.open_end_byte < t.from_byte || t.close_start_byte < t.open_end_byte || t.to_byte < t.close_start_byte)
      return false;
    ranges.emplace_back(t.from_byte, t.open_end_byte);
    ranges.emplace_back(t.close_start_byte, t.to_byte);
  }
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].first < ranges[i - 1].second) return false;
  // Two spans are disjoint or one holds the other; crossing spans do not coalesce.
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const auto& t : templates) spans.emplace_back(t.from_byte, t.to_byte);
  // At equal starts the longer span comes first, so the outer one is on the stack when the inner
  // one is tested; the other order would report a nested pair as crossing.
  std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second > b.second;
  });
  std::vector<uint64_t> open_ends;  // ends of the spans holding the current one, innermost last
  for (const auto& [from, to] : spans) {
    while (!open_ends.empty() && open_ends.back() <= from) open_ends.pop_back();
    // Spans ending at or before this start have been popped, so the last entry is the innermost
    // span around it. Running past that end means the two cross.
    if (!open_ends.empty() && to > open_ends.back()) return false;
    open_ends.push_back(to);
  }
  return true;
}

// Queues an edit for the session without changing the window's text or selection, unlike
// apply_local_edit. Edits may lie outside the window; only ends that fall within it can be checked
// against the text. A failed check leaves the projection untouched.
EditStatus plan_local_edit(LocalProjection& p, std::vector<Replacement> edits, uint64_t anchor, uint64_t head,
                           std::string group_label, std::optional<std::vector<InlineTemplate>> restore_marks) {
  if (auto r = check_editable(p); !r) return r;
  if (edits.empty()) return {};
  if (auto r = check_selection(p); !r) return r;
  const auto& m = *p.window_model;
  const uint64_t ws = m.identity.window_start;
  for (size_t i = 0; i < edits.size(); ++i) {
    const auto& r = edits[i];
    if (r.end < r.start) return EditWindowError::range();
    // Edits that touch are allowed, two with the same start are not. 10 to 12 followed by 12 to 15
    // passes; an insertion at 12 followed by 12 to 15 fails.
    if (i > 0 && (r.start < edits[i - 1].end || r.start == edits[i - 1].start)) return EditWindowError::range();
    for (uint64_t x : {r.start, r.end}) {
      if (x < ws || x > ws + m.length()) continue;
      if (auto l = inline_commands::window_local_range(*m.text, ws, x, x); !l) return l.error();
    }
  }
  std::string id = host_label(p);
  p.edit_history.push_back(EditGroup{id, std::move(group_label), std::move(edits), std::move(restore_marks),
                                  p.base_revision, {p.anchor, p.head}, {anchor, head}});
  // confirm_group accepts an unchanged revision only for the group with this label.
  p.handover_label = std::move(id);
  p.host_ahead = true;
  if (p.status == ProjectionStatus::Editable || p.status == ProjectionStatus::NotEditable) p.status = ProjectionStatus::NotEditable;
  return {};
}

// Edits are in coordinates of the current text, anchor and head in those of the text after the
// edit. The checks work on copies of the text and templates and come before the first change to p,
// so a refused edit leaves the projection as it was. Marks to restore count as work of their own,
// even without edits.
EditStatus apply_local_edit(LocalProjection& p, std::vector<Replacement> edits, uint64_t anchor, uint64_t head,
                            std::string group_label, std::optional<std::vector<InlineTemplate>> restore_marks) {
  if (auto r = check_editable(p); !r) return r;
  const auto& m = *p.window_model;
  const uint64_t ws = m.identity.window_start;
  const uint64_t lo = std::min(anchor, head), hi = std::max(anchor, head);
  if (edits.empty() && !restore_marks) {
    if (auto r = inline_commands::window_local_range(*m.text, ws, lo, hi); !r) return r.error();
    p.anchor = anchor;
    p.head = head;
    return {};
  }
  if (auto r = check_selection(p); !r) return r;
  std::vector<std::pair<uint64_t, uint64_t>> local;
  local.reserve(edits.size());
  for (size_t i = 0; i < edits.size(); ++i) {
    auto l = inline_commands::window_local_range(*m.text, ws, edits[i].start, edits[i].end);
    if (!l) return l.error();
    if (i > 0 && (l->first < local.back().second || l->first == local.back().first)) return EditWindowError::range();
    local.push_back(*l);
  }
  // A replacement by the same bytes changes nothing: the session would commit it without a new
  // revision, and a group never confirmed would hold every later key back.
  for (size_t i = edits.size(); i-- > 0;) {
    const auto [from, to] = local[i];
    if (std::string_view(*m.text).substr(from, to - from) != edits[i].text) continue;
    // Both lists shrink together because index i has to name the same edit in each. Going
    // backwards keeps the indexes still to be visited valid.
    edits.erase(edits.begin() + static_cast<std::ptrdiff_t>(i));
    local.erase(local.begin() + static_cast<std::ptrdiff_t>(i));
  }
  __int128 length = m.length();
  for (const auto& r : edits) {
    if (r.end < r.start) return EditWindowError::range();
    length += static_cast<__int128>(r.text.size()) - static_cast<__int128>(r.end - r.start);
    if (length < 0) return EditWindowError::range();
  }
  if (length > static_cast<__int128>(kLocalWindowLimit)) return EditWindowError::context(kLocalBudgetMessage);
  std::string text = *m.text;
  // Replacing from the last edit back keeps the earlier offsets valid, as each replacement moves
  // only the bytes after it.
  for (size_t i = edits.size(); i-- > 0;)
    text.replace(local[i].first, local[i].second - local[i].first, edits[i].text);
  // Checked against the new text, because the new selection may point at bytes that exist only
  // after the edit.
  if (auto r = inline_commands::window_local_range(text, ws, lo, hi); !r) return r.error();

  std::vector<InlineTemplate> templates = m.templates;
  inline_templates::retain_outside_all(templates, source_edits(edits), restore_marks.has_value());
  if (restore_marks) {
    for (const auto& t : *restore_marks) {
      if (!delimiters_present(t, text, ws)) return EditWindowError::range();
      templates.push_back(t);
    }
  }
  inline_templates::sort_dedup(templates);
  if (!templates_coalesce(templates)) return EditWindowError::range();
  // Once edits without effect are dropped and the marks merged, there may be nothing left to
  // commit, and then only the selection changes.
  if (edits.empty() && templates == m.templates) {
    p.anchor = anchor;
    p.head = head;
    return {};
  }

  // Per-block caches follow the text.
  std::map<uint64_t, uint8_t> expanded;
  // A state whose key lies in a replaced range is dropped, the others move along. Replacing 10 to
  // 20 drops keys 10 and 19 but keeps 20.
  for (const auto& [k, v] : p.block_open_states) {
    bool inside = std::any_of(edits.begin(), edits.end(), [k = k](const auto& r) { return r.start <= k && k < r.end; });
    if (!inside) expanded[commands::map_range_through_edits(k, k, edits).first] = v;
  }
  p.block_open_states = std::move(expanded);
  std::map<uint64_t, float> scroll;
  // Here a key at the very start of an edit survives and stays put. That is why only edits
  // starting before the key may move it: an insertion at 50 leaves key 50 alone, while one of 3
  // bytes at 40 makes it 53.
  for (const auto& [k, v] : p.wide_scroll) {
    bool inside = std::any_of(edits.begin(), edits.end(), [k = k](const auto& r) { return r.start < k && k < r.end; });
    if (inside) continue;
    std::vector<Replacement> before;
    for (const auto& r : edits)
      if (r.start < k && r.end <= k) before.push_back(r);
    scroll[commands::map_range_through_edits(k, k, before).first] = v;
  }
  p.wide_scroll = std::move(scroll);
  rebuild_block_caches(p, edits);

  std::string id = host_label(p);
  const Selection before{p.anchor, p.head};
  WindowIdentity identity = m.identity;
  identity.local_version += 1;
  identity.window_end = ws + static_cast<uint64_t>(length);
  session_window::WindowMetadata metadata = m.metadata;
  if (!edits.empty()) drop_window_definitions(metadata, *m.text);
  // The edits are moved away here, so the caches and the definitions, which still need them, are
  // dealt with first.
  p.edit_history.push_back(EditGroup{std::move(id), std::move(group_label), std::move(edits),
                                  std::move(restore_marks), p.base_revision, before, {anchor, head}});
  p.anchor = anchor;
  p.head = head;
  p.window_model = make_model(std::move(identity), std::move(text), std::move(templates), std::move(metadata));
  // Has to follow the new model, because it keeps only the keys that fit the current parse.
  prune_stale_caches(p);
  p.geometry.reset();
  return {};
}

// Carries the code block caches through the edits. Replacing 4 to 8 by 10 bytes drops key 6, takes
// 8 to 14 and 20 to 26.
void rebuild_block_caches(LocalProjection& p, const std::vector<Replacement>& edits) {
  // Dropped inside [start, end), moved to the new end at `end`, shifted before a start.
  auto move = [&](uint64_t k) -> std::optional<uint64_t> {
    __int128 delta = 0;
    for (const auto& r : edits) {
      // The end is tested before the inside, so an insertion exactly at a block's start, where
      // start and end are equal, pushes the block along instead of dropping it.
      if (k == r.end) return static_cast<uint64_t>(r.start + delta + r.text.size());
      if (k >= r.start && k < r.end) return std::nullopt;
      if (k < r.start) break;
      delta += static_cast<__int128>(r.text.size()) - static_cast<__int128>(r.end - r.start);
    }
    return static_cast<uint64_t>(k + delta);
  };
  std::set<uint64_t> wrapped;
  for (uint64_t k : p.wrapped_code_blocks)
    if (auto m = move(k)) wrapped.insert(*m);
  std::map<uint64_t, std::pair<float, float>> code;
  for (const auto& [k, v] : p.code_scroll)
    if (auto m = move(k)) code[*m] = v;
  p.wrapped_code_blocks = std::move(wrapped);
  p.code_scroll = std::move(code);
}

// Throws out entries whose key does not fit the current parse or whose scroll values are negative
// or not finite. An open state may belong to a code block at any depth or to a block without a
// parent; a wide scroll needs only a valid character position in the window.
void prune_stale_caches(LocalProjection& p) {
  if (!p.window_model) return;
  const auto& m = *p.window_model;
  const uint64_t ws = m.identity.window_start;
  std::set<uint64_t> code_nodes, block_starts;
  for (const auto& n : m.parsed->nodes) {
    if (n.kind == "code") code_nodes.insert(ws + n.start);
    if (!n.parent) block_starts.insert(ws + n.start);
  }
  std::erase_if(p.wrapped_code_blocks, [&](uint64_t k) { return !code_nodes.count(k); });
  std::erase_if(p.code_scroll, [&](const auto& e) {
    const auto& [x, y] = e.second;
    return !code_nodes.count(e.first) || !std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0;
  });
  std::erase_if(p.block_open_states,
                [&](const auto& e) { return !code_nodes.count(e.first) && !block_starts.count(e.first); });
  std::erase_if(p.wide_scroll, [&](const auto& e) {
    const uint64_t k = e.first;
    return k < ws || k > ws + m.length() || !is_boundary(*m.text, k - ws) || !std::isfinite(e.second) ||
           e.second < 0;
  });
}

void clear_caches(LocalProjection& p) {
  p.block_open_states.clear();
  p.wide_scroll.clear();
  p.code_scroll.clear();
  p.wrapped_code_blocks.clear();
  p.marked_range.reset();
  p.reveal_pin.reset();
  p.revealed_ranges.clear();
  p.marked = p.pointer_active = p.pointer_selected = p.object_draft_open = false;
}

// Takes the measured layout of the current model and opens the window for editing, unless
// host_ahead or read_only forbids it. A measurement made for an earlier model is stale, and sizes
// that are zero, negative or not finite are refused.
EditResult<ev::WindowGeometry> record_window_geometry(LocalProjection& p, const WindowGeometry& geometry,
                                                        float scroll) {
  if (!p.window_model || geometry.identity != p.window_model->identity) return EditWindowError::stale();
  if (static_cast<uint8_t>(p.status) > 2) return EditWindowError::read_only();
  if (!std::isfinite(scroll) || scroll < 0 || !std::isfinite(geometry.width) || geometry.width <= 0 ||
      !std::isfinite(geometry.height) || geometry.height <= 0)
    return EditWindowError::range();
  p.geometry = geometry;
  p.status = (p.host_ahead || p.read_only) ? ProjectionStatus::NotEditable : ProjectionStatus::Editable;
  return ev::WindowGeometry{geometry, scroll};
}

// Puts the projection on hold with a message and leaves the queued groups in place. confirm_group
// and rebase_pending lift the hold by clearing the message and going back to Installed.
void rebase_error(LocalProjection& p, std::string message) {
  p.awaiting_host = std::move(message);
  p.group_sealed = false;
  p.status = ProjectionStatus::WaitingForHost;
}

// Takes the oldest group off the queue once the session has committed it. A label further back in
// the queue is stale, and a repeat of the last confirmed label succeeds without doing anything.
// With base_revision 7, a normal group needs revision 8 or more, while the handover group also
// passes with 7.
EditStatus confirm_group(LocalProjection& p, const std::string& confirmed, uint64_t revision) {
  // A copy: the caller may name the label by the group this pops.
  const std::string label = confirmed;
  if (p.last_confirmed_label == label) return {};
  if (p.edit_history.empty()) return EditWindowError::stale();
  const bool handover = p.handover_label == label;
  if (p.edit_history.front().host_label != label || revision < p.base_revision ||
      (revision == p.base_revision && !handover))
    return EditWindowError::stale();
  p.edit_history.pop_front();
  if (handover) p.handover_label.reset();
  p.last_confirmed_label = label;
  p.base_revision = revision;
  p.group_sealed = false;
  p.awaiting_host.reset();
  if (p.status == ProjectionStatus::WaitingForHost) p.status = ProjectionStatus::Installed;
  // The model gets the new revision only when no group is left, because until then its text holds
  // edits which that revision does not contain. Only the identity differs, so the copy shares the
  // text and the parse.
  if (p.edit_history.empty() && p.window_model && p.window_model->identity.revision != revision) {
    auto model = std::make_shared<WindowModel>(*p.window_model);
    model->identity.revision = revision;
    p.window_model = std::move(model);
  }
  return {};
}

// Moves a window to a new revision when the commit did not touch its text. It serves projections
// with host_ahead set and nothing pending; the edits must be sorted and in coordinates of the old
// text. With the window at 100 to 200, replacing 10 to 20 by 4 bytes gives 94 to 194.
EditStatus rebase_projection(LocalProjection& p, uint64_t revision, const std::vector<Replacement>& edits) {
  if (!p.host_ahead) return EditWindowError::read_only();
  const bool quiet = p.edit_history.empty() && !p.marked && !p.pointer_active && !p.object_draft_open;
  if (p.status != ProjectionStatus::Detached && (p.status == ProjectionStatus::WaitingForHost || !quiet))
    return EditWindowError::busy();
  if (!p.window_model) return EditWindowError::detached();
  if (revision <= p.base_revision) return EditWindowError::stale();
  if (!p.edit_history.empty() || p.status == ProjectionStatus::WaitingForHost ||
      p.status == ProjectionStatus::Detached)
    return EditWindowError::busy();
  const uint64_t ws = p.window_model->identity.window_start, we = p.window_model->identity.window_end;
  __int128 shift = 0;
  uint64_t previous_end = 0;
  for (const auto& e : edits) {
    if (e.end < e.start || e.start < previous_end) return EditWindowError::range();
    previous_end = e.end;
    // An insertion at the window's end counts as after it. In an empty window start and end
    // coincide, and there the insertion counts as before it and moves the window.
    if (e.start >= we && !(e.start == e.end && e.start == ws)) continue;  // after the window
    if (e.end <= ws) {
      shift += static_cast<__int128>(e.text.size()) - static_cast<__int128>(e.end - e.start);
      continue;
    }
    // A non-empty edit across the window's inside, or an insertion strictly inside it. An edit
    // that starts before an empty window and ends after its start touches it as well.
    return EditWindowError::context(kTouchingWindowMessage);
  }
  const __int128 start = ws + shift, end = we + shift;
  if (start < 0 || end < 0 || end > static_cast<__int128>(UINT64_MAX)) return EditWindowError::range();
  const auto [anchor, head] = commands::map_range_through_edits(p.anchor, p.head, edits);
  std::vector<Replacement> before;
  for (const auto& e : edits)
    if (e.end <= ws) before.push_back(e);
  // The window's text is not touched, so all cached keys take the same shift and none can collide.
  if (shift != 0) {
    auto move = [&](uint64_t k) { return static_cast<uint64_t>(k + shift); };
    std::map<uint64_t, uint8_t> open;
    for (const auto& [k, v] : p.block_open_states) open[move(k)] = v;
    p.block_open_states = std::move(open);
    std::set<uint64_t> wrapped;
    for (uint64_t k : p.wrapped_code_blocks) wrapped.insert(move(k));
    p.wrapped_code_blocks = std::move(wrapped);
    std::map<uint64_t, std::pair<float, float>> code;
    for (const auto& [k, v] : p.code_scroll) code[move(k)] = v;
    p.code_scroll = std::move(code);
    std::map<uint64_t, float> wide;
    for (const auto& [k, v] : p.wide_scroll) wide[move(k)] = v;
    p.wide_scroll = std::move(wide);
  }
  // Text and parse are kept: parsed nodes hold offsets from the window's start, so only the
  // identity and the templates, which hold document offsets, need the shift.
  auto model = std::make_shared<WindowModel>(*p.window_model);
  model->identity.window_start = static_cast<uint64_t>(start);
  model->identity.window_end = static_cast<uint64_t>(end);
  model->identity.revision = revision;
  for (auto& t : model->templates) {
    for (uint64_t* x : {&t.from_byte, &t.open_end_byte, &t.close_start_byte, &t.to_byte})
      *x = static_cast<uint64_t>(*x + shift);
  }
  // The layout still fits the unchanged text, so it gets the new identity instead of being
  // measured again.
  if (p.geometry) p.geometry->identity = model->identity;
  p.window_model = std::move(model);
  p.base_revision = revision;
  p.anchor = anchor;
  p.head = head;
  return {};
}

namespace {

__int128 net_change(const Replacement& r) {
  return static_cast<__int128>(r.text.size()) - static_cast<__int128>(r.end - r.start);
}

// Theirs goes before ours when it ends where ours starts or earlier; after it when it starts
// where ours ends or later; an edit that is neither changes bytes of the other.
bool goes_before(const Replacement& theirs, const Replacement& ours) { return theirs.end <= ours.start; }

bool one_edit_per_place(const std::vector<Replacement>& edits) {
  for (size_t i = 1; i < edits.size(); ++i)
    if (edits[i].start < edits[i - 1].end || edits[i].start == edits[i - 1].start) return false;
  return true;
}

Replacement shifted(const Replacement& r, __int128 shift) {
  return {r.text, static_cast<uint64_t>(r.start + shift), static_cast<uint64_t>(r.end + shift)};
}

// The blocks' open states, wide-table scrolls and code caches follow the text through `edits`.
void carry_block_states(LocalProjection& p, const std::vector<Replacement>& edits) {
  std::map<uint64_t, uint8_t> open;
  for (const auto& [k, v] : p.block_open_states) open[map_offset(k, edits)] = v;
  p.block_open_states = std::move(open);
  std::map<uint64_t, float> wide;
  for (const auto& [k, v] : p.wide_scroll) wide[map_offset(k, edits)] = v;
  p.wide_scroll = std::move(wide);
  rebuild_block_caches(p, edits);
}

}  // namespace

// Rewrites two sorted edit lists made against the same text so that each can be applied after the
// other. If ours inserts 3 bytes at 10 and theirs deletes 2 to 4, ours moves to 8 and theirs
// stays. For two insertions at one position theirs comes first. Edits that change each other's
// bytes are refused.
EditResult<CarriedEdits> carry_edits(const std::vector<Replacement>& ours, const std::vector<Replacement>& theirs) {
  CarriedEdits out;
  out.ours.reserve(ours.size());
  out.theirs.reserve(theirs.size());
  for (const auto& a : ours) {
    __int128 shift = 0;
    for (const auto& b : theirs) {
      if (goes_before(b, a))
        shift += net_change(b);
      else if (b.start >= a.end)
        break;  // this one and every later one come after
      else
        return EditWindowError::range();
    }
    out.ours.push_back(shifted(a, shift));
  }
  for (const auto& b : theirs) {
    __int128 shift = 0;
    for (const auto& a : ours) {
      if (goes_before(b, a)) break;
      shift += net_change(a);
    }
    out.theirs.push_back(shifted(b, shift));
  }
  // Carrying can bring edits together. When ours inserts at 5 and at 8 and theirs deletes 5 to 8,
  // both insertions end up at 5, which breaks the rule of one edit per place.
  if (!one_edit_per_place(out.ours) || !one_edit_per_place(out.theirs)) return EditWindowError::range();
  return out;
}

// Puts commits from elsewhere underneath the groups still waiting for confirmation. The work is
// done on a copy that replaces p at the very end, so a conflict at any point leaves p as it was.
EditStatus rebase_pending(LocalProjection& p, uint64_t revision, const std::vector<std::vector<Replacement>>& committed) {
  if (!p.window_model) return EditWindowError::detached();
  if (p.edit_history.empty() || revision <= p.base_revision) return EditWindowError::stale();
  if (p.handover_label || p.marked || p.pointer_active || p.object_draft_open) return EditWindowError::busy();
  LocalProjection next = p;
  // Each commit is carried over the groups in their order; what is left of it is in the
  // coordinates of the text the view shows, and the window takes that.
  std::vector<std::vector<Replacement>> onto_window;
  for (const auto& commit : committed) {
    std::vector<Replacement> theirs = commit;
    for (auto& g : next.edit_history) {
      auto carried = carry_edits(g.edits, theirs);
      if (!carried) return carried.error();
      // The selection before a group belongs to the text without that group, so it follows theirs
      // as it stands here. The selection after it and the marks to restore follow theirs once
      // carried past the group. The order matters, because theirs is overwritten in between.
      g.selection_before = {map_offset(g.selection_before.anchor, theirs), map_offset(g.selection_before.head, theirs)};
      g.edits = std::move(carried->ours);
      theirs = std::move(carried->theirs);
      g.selection_after = {map_offset(g.selection_after.anchor, theirs), map_offset(g.selection_after.head, theirs)};
      if (g.restore_marks)
        for (auto& t : *g.restore_marks)
          for (uint64_t* x : {&t.from_byte, &t.open_end_byte, &t.close_start_byte, &t.to_byte}) *x = map_offset(*x, theirs);
    }
    onto_window.push_back(std::move(theirs));
  }
  const WindowModel& m = *p.window_model;
  uint64_t ws = m.identity.window_start;
  std::string text = *m.text;
  std::vector<InlineTemplate> templates = m.templates;
  for (const auto& edits : onto_window) {
    const uint64_t we = ws + text.size();
    __int128 shift = 0;
    std::vector<std::pair<uint64_t, uint64_t>> local;
    std::vector<size_t> inside;
    for (size_t i = 0; i < edits.size(); ++i) {
      const auto& e = edits[i];
      // An insertion exactly at either edge goes into the window's text here, whereas
      // rebase_projection leaves it outside.
      if (ws <= e.start && e.end <= we) {
        auto l = inline_commands::window_local_range(text, ws, e.start, e.end);
        if (!l) return l.error();
        local.push_back(*l);
        inside.push_back(i);
      } else if (e.end <= ws) {
        shift += net_change(e);
      } else if (e.start < we) {
        return EditWindowError::context(kTouchingWindowMessage);
      }
    }
    for (size_t k = local.size(); k-- > 0;)
      text.replace(local[k].first, local[k].second - local[k].first, edits[inside[k]].text);
    if (text.size() > kLocalWindowLimit) return EditWindowError::context(kLocalBudgetMessage);
    const __int128 start = ws + shift;
    if (start < 0 || start > static_cast<__int128>(UINT64_MAX)) return EditWindowError::range();
    // The start moves only after the commit's edits have been placed, since they are in
    // coordinates of the text before it. The next commit then works from the new start and text.
    ws = static_cast<uint64_t>(start);
    inline_templates::retain_outside_all(templates, source_edits(edits), false);
    std::tie(next.anchor, next.head) = commands::map_range_through_edits(next.anchor, next.head, edits);
    carry_block_states(next, edits);
  }
  for (const auto& t : templates)
    if (!delimiters_present(t, text, ws)) return EditWindowError::range();
  for (uint64_t x : {next.anchor, next.head}) {
    if (x < ws || x - ws > text.size()) continue;
    if (!is_boundary(text, x - ws)) return EditWindowError::range();
  }
  WindowIdentity identity = m.identity;
  identity.local_version += 1;
  identity.window_start = ws;
  identity.window_end = ws + text.size();
  identity.revision = revision;
  next.window_model = make_model(std::move(identity), std::move(text), std::move(templates), m.metadata);
  // A label names one content: the carried groups are new ones.
  for (auto& g : next.edit_history) {
    g.host_label = host_label(next);
    g.base_revision = revision;
  }
  next.base_revision = revision;
  next.group_sealed = false;
  next.awaiting_host.reset();
  if (next.status == ProjectionStatus::WaitingForHost) next.status = ProjectionStatus::Installed;
  // Unlike in rebase_projection the text may have changed, so the old layout is dropped.
  next.geometry.reset();
  prune_stale_caches(next);
  p = std::move(next);
  return {};
}

// Applies automatic table of contents edits and queues them as one group. Only edits inside the
// window change its text, but the group records all of them. One edit that crosses the window's
// edge or touches the selection refuses the whole set.
EditStatus apply_toc_edits(LocalProjection& p, std::vector<Replacement> edits) {
  if (edits.empty()) return {};
  if (!p.window_model) return EditWindowError::detached();
  uint64_t budget = 0;
  for (const auto& e : edits) {
    budget += e.text.size() + 40;
    if (budget > kTocBudget) return EditWindowError::context(kTocBudgetMessage);
  }
  const auto& m = *p.window_model;
  const uint64_t ws = m.identity.window_start, we = m.identity.window_end;
  const uint64_t lo = std::min(p.anchor, p.head), hi = std::max(p.anchor, p.head);
  __int128 shift = 0;
  uint64_t previous_end = 0;
  std::vector<std::pair<uint64_t, uint64_t>> local;
  std::vector<size_t> inside;
  for (size_t i = 0; i < edits.size(); ++i) {
    const auto& e = edits[i];
    if (e.end < e.start || e.start < previous_end) return EditWindowError::range();
    previous_end = e.end;
    if (e.text.size() > 32768) return EditWindowError::context(kTocBlockMessage);
    // A caret blocks edits that touch it on either side, a range only those that overlap it. Edit
    // 40 to 50 is refused with the caret at 50 but accepted with a selection from 50 to 60.
    if (lo != hi ? (e.start < hi && lo < e.end) : (e.start <= lo && lo <= e.end)) return EditWindowError::busy();
    if (e.end <= ws) {
      shift += static_cast<__int128>(e.text.size()) - static_cast<__int128>(e.end - e.start);
    } else if (e.start < we) {
      if (e.start < ws || e.end > we) return EditWindowError::context(kTocAcrossWindowMessage);
      auto l = inline_commands::window_local_range(*m.text, ws, e.start, e.end);
      if (!l) return l.error();
      local.push_back(*l);
      inside.push_back(i);
    }
  }
  // Edits before the window only move its start: replacing 30 bytes by 50 takes a start of 200 to
  // 220.
  const __int128 new_start = ws + shift;
  if (new_start < 0 || new_start > static_cast<__int128>(UINT64_MAX)) return EditWindowError::range();
  std::string text = *m.text;
  for (size_t k = local.size(); k-- > 0;)
    text.replace(local[k].first, local[k].second - local[k].first, edits[inside[k]].text);
  if (text.size() > kLocalWindowLimit) return EditWindowError::context(kTocWindowBudgetMessage);
  const uint64_t start = static_cast<uint64_t>(new_start);
  const auto [anchor, head] = commands::map_range_through_edits(p.anchor, p.head, edits);
  for (uint64_t x : {anchor, head}) {
    if (x < start || x - start > text.size()) continue;
    if (!is_boundary(text, x - start)) return EditWindowError::range();
  }
  std::vector<InlineTemplate> templates = m.templates;
  inline_templates::retain_outside_all(templates, source_edits(edits), false);
  for (const auto& t : templates)
    if (!delimiters_present(t, text, start)) return EditWindowError::range();

  // Nothing in p changes above this line, so a refusal leaves it alone. The caches go first
  // because the edits are moved into the group below.
  carry_block_states(p, edits);
  std::string label = host_label(p);
  const Selection before{p.anchor, p.head};
  WindowIdentity identity = m.identity;
  identity.local_version += 1;
  identity.window_start = start;
  identity.window_end = start + text.size();
  session_window::WindowMetadata metadata = m.metadata;
  p.edit_history.push_back(EditGroup{std::move(label), kAutomaticTocGroup, std::move(edits), std::nullopt,
                                     p.base_revision, before, {anchor, head}});
  p.anchor = anchor;
  p.head = head;
  p.window_model = make_model(std::move(identity), std::move(text), std::move(templates), std::move(metadata));
  p.geometry.reset();
  return {};
}

// Pending groups are thrown away unconfirmed, and the model is replaced by one without text,
// templates or metadata under the same identity. The Detached state then keeps local edits out.
void reset_projection(LocalProjection& p) {
  p.edit_history.clear();
  p.group_sealed = false;
  p.handover_label.reset();
  p.awaiting_host.reset();
  p.geometry.reset();
  p.mark_snapshot.reset();
  clear_caches(p);
  p.status = ProjectionStatus::Detached;
  if (p.window_model) {
    WindowIdentity identity = p.window_model->identity;
    p.window_model = make_model(std::move(identity), std::string(), {}, {});
  }
}

// Compares the window with the host's copy. Another revision or range is merely stale; the same
// revision and range with other text or marks is a conflict and puts the projection on hold. While
// groups are pending the window is ahead of its base revision, so no comparison is made.
EditStatus check_projection_current(LocalProjection& p, const HostWindow& host) {
  if (!p.edit_history.empty()) return EditWindowError::busy();
  const auto& id = p.window_model->identity;
  if (host.document_id != id.document_id || host.revision != p.base_revision || host.from != id.window_start ||
      host.to != id.window_end)
    return EditWindowError::stale();
  if (host.text == *p.window_model->text && host.inline_templates == p.window_model->templates) return {};
  rebase_error(p);
  return EditWindowError::context(kConflictError);
}

uint64_t map_offset(uint64_t offset, const std::vector<Replacement>& edits) {
  return commands::map_range_through_edits(offset, offset, edits).first;
}

// Each group's edits are in coordinates of the text left by the group before it, so the offset
// goes through them from oldest to newest. It enters as a position in the text before the pending
// groups and leaves as one in the text with them applied.
uint64_t map_offset_through_edits(const LocalProjection& p, uint64_t offset) {
  for (const auto& e : p.edit_history) offset = map_offset(offset, e.edits);
  return offset;
}

// Turns the templates of the caret spans from window offsets into document offsets. There is no
// result when they are suppressed, were taken for another caret position or are empty, or when the
// tag is not 1.
std::optional<std::vector<InlineTemplate>> caret_templates_for(const CaretSpans& spans, uint64_t window_start,
                                                               uint64_t caret, bool suppress) {
  if (spans.tag != 1 || suppress || spans.caret != caret || spans.templates.empty()) return std::nullopt;
  std::vector<InlineTemplate> out = spans.templates;
  for (auto& t : out) {
    t.from_byte += window_start;
    t.open_end_byte += window_start;
    t.close_start_byte += window_start;
    t.to_byte += window_start;
  }
  return out;
}

}  // namespace kova::host
