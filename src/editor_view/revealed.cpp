/*
 * Tests each inline mark against the caret or selection, leaves out atoms that a table holds
 * whole, and merges the remaining marker ranges into the view's lasting list. Table ranges are
 * rebuilt on each call, and the caller's list is the only state changed.
 */
#include "editor_view/revealed.h"

#include <algorithm>

#include "document_host/mapping.h"
#include "tables/inline_html.h"

namespace kova::editor_view {

namespace {

// Pipe tables and semantic HTML tables, by start.
RevealedRanges table_ranges_of(const parse::ParsedWindow& window) {
  RevealedRanges tables;
  for (const WindowNode& n : window.nodes)
    if (n.kind == "table") tables.emplace_back(n.start, n.end);
  for (const html_table::SemanticTable& t : window.html_grids) tables.emplace_back(t.start, t.end);
  // The two sources are appended one after the other; the binary search in hidden_atom_in_table
  // needs them ordered by start.
  std::stable_sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return tables;
}

// Inside a table, an inline HTML atom keeps its syntax hidden: the table edits it as one object.
bool hidden_atom_in_table(const parse::ParsedWindow& window, const RevealedRanges& tables, const InlineMark& m) {
  if (m.format == InlineFormat::Link) return false;
  const auto after = std::upper_bound(tables.begin(), tables.end(), m.open_start,
                                      [](uint64_t at, const auto& t) { return at < t.first; });
  // The candidate is the last table starting at or before the mark. With tables 10 to 40 and 60 to
  // 90, a mark 62 to 70 lies in the second, while one from 45 to 50 fails as 40 < 50.
  if (after == tables.begin() || std::prev(after)->second < m.close_end) return false;
  if (!window.text) return false;
  const auto atom = html_table::parse_inline_atom(*window.text, m.open_start);
  return atom && atom->source_end == m.close_end;
}

}  // namespace

RevealedRanges nodes_in_order(const parse::ParsedWindow& window, uint64_t start, uint64_t end) {
  const bool caret = start == end;
  const RevealedRanges tables = table_ranges_of(window);
  RevealedRanges out;
  for (const InlineMark& m : window.marks) {
    // A caret reveals a construct it touches at either end; a selection one it overlaps.
    const bool reached = caret ? m.open_start <= start && start <= m.close_end : m.open_start < end && start < m.close_end;
    if (!reached || hidden_atom_in_table(window, tables, m)) continue;
    out.emplace_back(m.open_start, m.open_end);
    out.emplace_back(m.close_start, m.close_end);
  }
  if (!caret) return out;
  for (const WindowEvent& e : window.events) {
    if (e.kind != markdown_parser::EventKind::inline_html || e.start > start || start > e.end) continue;
    if (parse::html_tag_kind(e.text).second == parse::TagRole::none) continue;
    const std::pair<uint64_t, uint64_t> range{e.start, e.end};
    // A tag belonging to a mark was already judged above; skipping it here keeps a hidden atom's
    // tags from coming back.
    const bool paired = std::any_of(window.marks.begin(), window.marks.end(), [&](const InlineMark& m) {
      return range == std::pair{m.open_start, m.open_end} || range == std::pair{m.close_start, m.close_end};
    });
    if (!paired && std::find(out.begin(), out.end(), range) == out.end()) out.push_back(range);
  }
  return out;
}

const html_table::SemanticCell* node_at(const parse::ParsedWindow& window, uint64_t offset) {
  return window.node_at(offset);
}

const RevealedRanges& keep_revealed_ranges(RevealedRanges& revealed, const parse::ParsedWindow& window, uint64_t start,
                                           uint64_t end, std::optional<uint64_t> pin, bool marked,
                                           bool pointer_selected) {
  // The pin collapses the selection to a caret, so the inclusive ends and the unpaired tags apply
  // even while text is selected.
  if (pin) start = end = *pin;
  return mapping::merge_revealed(revealed, nodes_in_order(window, start, end), marked || pointer_selected);
}

}  // namespace kova::editor_view
