/*
 * Reads list markers out of the window's text and answers searches over its parse nodes. The parse
 * says where an item lies; a scan of the item's first line then finds the prefix, marker, task box
 * and content. The searches by position and by list all go through that scan, so an item whose
 * marker cannot be read is absent from their results. Nothing is cached, and a result holds only
 * for the window it was read from.
 */
#include "editing/list_items.h"

#include <algorithm>

#include "common/white_space.h"
#include "editing/commands.h"
#include "kova_mark/parse.h"

namespace kova::list_commands {
namespace {

bool item_model_blank(char c) { return c == ' ' || c == '\t'; }
bool item_model_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

uint64_t line_end(std::string_view text, uint64_t position) {
  const size_t at = text.find_first_of("\r\n", std::min<uint64_t>(position, text.size()));
  return at == std::string_view::npos ? text.size() : at;
}

std::optional<ItemMarker> item_marker(const parse::ParsedWindow& window, size_t node) {
  if (node >= window.nodes.size()) return std::nullopt;
  const WindowNode& n = window.nodes[node];
  if (n.kind != "item" || !n.parent || *n.parent >= window.nodes.size() || window.nodes[*n.parent].kind != "list")
    return std::nullopt;
  const std::string_view text = *window.text;
  ItemMarker m;
  m.item = node;
  m.list = *n.parent;
  m.line_start = commands::line_start(text, n.start);
  const uint64_t le = line_end(text, m.line_start);
  uint64_t i = m.line_start;
  m.prefix_end = m.line_start;
  // Each '>' takes at most one space with it; further blanks count as indentation after
  // prefix_end. "> > - a" gives prefix_end 4.
  for (;;) {
    while (i < le && item_model_blank(text[i])) ++i;
    if (i < le && text[i] == '>') {
      ++i;
      if (i < le && text[i] == ' ') ++i;
      m.prefix_end = i;
      continue;
    }
    break;
  }
  // For an item nested on its parent's line, as in "- 1. a", the node's start lies past the outer
  // marker, so the scan must begin there and not at the line's first marker.
  uint64_t p = std::max<uint64_t>(n.start, i);
  while (p < le && item_model_blank(text[p])) ++p;
  if (p >= le) return std::nullopt;
  m.marker_start = p;
  uint64_t q = p;
  if (text[p] == '-' || text[p] == '*' || text[p] == '+') {
    q = p + 1;
  } else {
    while (q < le && item_model_digit(text[q])) ++q;
    if (q == p || q >= le || (text[q] != '.' && text[q] != ')')) return std::nullopt;
    ++q;
  }
  // A marker must be followed by a blank or the line end, so "-a" and "1.5" yield no item.
  if (q < le && !item_model_blank(text[q])) return std::nullopt;
  while (q < le && item_model_blank(text[q])) ++q;
  m.after_marker = q;
  const std::string_view box = text.substr(q, std::min<uint64_t>(3, le - q));
  // A box also needs a blank or the line end behind it: "[x]a" is plain content.
  if ((box == "[ ]" || box == "[x]" || box == "[X]") && (q + 3 == le || item_model_blank(text[q + 3]))) {
    m.task = true;
    uint64_t c = q + 3;
    while (c < le && item_model_blank(text[c])) ++c;
    m.content_start = c;
  } else {
    m.content_start = q;
  }
  uint64_t end = n.end;
  // A node that ends just after a line feed is not extended, or it would take in the indentation
  // of the next line.
  if (end != 0 && text[end - 1] != '\n')
    while (end < text.size() && item_model_blank(text[end])) ++end;
  m.end = std::max(end, m.content_start);
  return m;
}

// Walks the nodes backwards and settles on the first item that holds the position. If that item is
// unreadable or the position is on an empty later line, the answer is none; an enclosing item is
// not tried instead.
std::optional<ItemMarker> item_at(const parse::ParsedWindow& window, uint64_t position) {
  const std::string_view text = *window.text;
  for (size_t k = window.nodes.size(); k-- > 0;) {
    const WindowNode& n = window.nodes[k];
    if (n.kind != "item" || n.start > position) continue;
    bool holds = n.end >= position;
    // The parse may end an item before its trailing blanks, so a position reached from the node's
    // end over blanks alone still belongs to it.
    if (!holds && n.end > 0 && text[n.end - 1] != '\n')
      holds = std::all_of(text.begin() + n.end, text.begin() + position, item_model_blank);
    if (!holds) continue;
    auto m = item_marker(window, k);
    if (!m) return std::nullopt;
    const uint64_t ls = commands::line_start(text, position);
    if (ls != m->line_start && line_end(text, ls) == ls) return std::nullopt;
    return m;
  }
  return std::nullopt;
}

std::optional<ItemMarker> item_on_line(const parse::ParsedWindow& window, uint64_t position, uint64_t line_start) {
  std::optional<ItemMarker> best;
  for (size_t k = 0; k < window.nodes.size(); ++k) {
    const WindowNode& n = window.nodes[k];
    if (n.kind != "item" || n.start > position || position > n.end) continue;
    auto m = item_marker(window, k);
    // On "- 1. a" both items share the line; the marker further right is the inner one.
    if (m && m->line_start == line_start && (!best || m->marker_start >= best->marker_start)) best = m;
  }
  return best;
}

std::vector<ItemMarker> items_of_list(const parse::ParsedWindow& window, size_t list) {
  std::vector<ItemMarker> out;
  // Starts after the list's own node, which relies on children following their parent. Items of
  // nested lists have another parent and are skipped.
  for (size_t k = list + 1; k < window.nodes.size(); ++k) {
    const WindowNode& n = window.nodes[k];
    if (n.kind != "item" || n.parent != list) continue;
    if (auto m = item_marker(window, k)) out.push_back(*m);
  }
  return out;
}

std::vector<ItemMarker> items_from(const std::vector<ItemMarker>& items, size_t first, uint64_t start, uint64_t end) {
  std::vector<ItemMarker> out;
  // A bare caret counts as one byte wide, so an item whose line starts at the caret is touched,
  // while one starting exactly at the end of a non-empty selection is not.
  const uint64_t limit = std::max(start + 1, end);
  for (size_t k = first; k < items.size() && items[k].line_start < limit; ++k) out.push_back(items[k]);
  return out;
}

std::optional<ItemMarker> last_item(const parse::ParsedWindow& window, size_t list) {
  auto items = items_of_list(window, list);
  if (items.empty()) return std::nullopt;
  return items.back();
}

std::optional<size_t> previous_sibling_list(const parse::ParsedWindow& window, size_t list, uint64_t position) {
  const std::string_view text = *window.text;
  const auto parent = window.nodes[list].parent;
  std::optional<size_t> best;
  for (size_t k = 0; k < window.nodes.size(); ++k) {
    const WindowNode& n = window.nodes[k];
    // Two lists without a parent compare equal here, so top-level lists are siblings too.
    if (n.kind != "list" || n.parent != parent || n.end > position) continue;
    if (!white_space::trim(text.substr(n.end, position - n.end)).empty()) continue;
    if (!best || n.end >= window.nodes[*best].end) best = k;
  }
  return best;
}

std::optional<size_t> nested_list_of(const parse::ParsedWindow& window, size_t item) {
  std::optional<size_t> best;
  for (size_t k = 0; k < window.nodes.size(); ++k)
    if (window.nodes[k].parent == item && (!best || window.nodes[k].end >= window.nodes[*best].end)) best = k;
  if (best && window.nodes[*best].kind == "list") return best;
  return std::nullopt;
}

std::optional<ItemMarker> first_ordered_item(std::string_view text, const std::vector<ItemMarker>& items) {
  if (items.empty() || !item_model_digit(text[items.front().marker_start])) return std::nullopt;
  return items.front();
}

// Needs content_start <= end, which an ItemMarker guarantees. For "- a\n\n" with content_start 2
// and end 5, the content ends at 3 and so does the target.
std::optional<uint64_t> join_target(const parse::ParsedWindow& window, uint64_t end, uint64_t content_start) {
  const std::string_view text = *window.text;
  const std::string_view body = text.substr(content_start, end - content_start);
  const uint64_t content_end = content_start + body.size() - white_space::trailing_bytes(body);
  static constexpr std::string_view kBlocks[] = {"list", "code", "html", "quote", "table", "heading", "footnote"};
  for (const WindowNode& n : window.nodes) {
    // Only a block that starts inside the content and reaches its end rules out a join. Enclosing
    // nodes start earlier, and a block with text after it stops short.
    if (n.start < content_start || n.start >= content_end || n.end < content_end) continue;
    if (std::find(std::begin(kBlocks), std::end(kBlocks), n.kind) != std::end(kBlocks)) return std::nullopt;
  }
  for (const WindowEvent& e : window.events) {
    if (e.start < content_start || e.start >= content_end || e.end < content_end) continue;
    if (e.kind == markdown_parser::EventKind::display_math || e.kind == markdown_parser::EventKind::rule)
      return std::nullopt;
  }
  return std::min<uint64_t>(line_end(text, content_end), end);
}

}  // namespace kova::list_commands
