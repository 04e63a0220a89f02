/*
 * Turns the request for an empty table into a single outcome for the caller to commit.
 * insert_table checks the size and the selection, then takes one of two paths: inside an HTML
 * block insert_semantic_table rebuilds the whole block with a semantic table in it, elsewhere the
 * general block command makes the edit and fit_to_container reshapes it for the list item or quote
 * around it. The guarded checks work on window-local offsets, while the outcome carries document
 * offsets. A refusal returns before any outcome reaches the caller.
 */
#include "editing/table_insert.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "document_host/projection.h"
#include "editing/html_guards.h"
#include "i18n/edit_window_error.h"
#include "kova_mark/parse.h"
#include "kova_mark/table_model.h"
#include "objects/link_display.h"
#include "tables/html_block.h"
#include "tables/html_element.h"

namespace kova::table_insert {

namespace {

using Range = std::pair<uint64_t, uint64_t>;

// A caret touches what holds it; a range what it overlaps.
bool touches(uint64_t start, uint64_t end, uint64_t s, uint64_t e) {
  // Nodes are half-open: for a node at 10 to 20 a caret at 10 touches and one at 20 does not, and
  // a range ending at 10 does not overlap it.
  return s < e ? start < e && s < end : start <= s && s < end;
}

bool blanks_only(std::string_view t) { return t.find_first_not_of(" \t") == std::string_view::npos; }

bool white_only(std::string_view t) { return t.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// The list items and quotes holding the offset, outermost first.
std::vector<Range> container_path(const parse::ParsedWindow& w, std::string_view text, uint64_t o) {
  std::vector<Range> path;
  for (const WindowNode& n : w.nodes) {
    if (n.kind != "item" && n.kind != "quote") continue;
    // The end offset still belongs to the container when its last line has no line break, or when
    // the text stops there; after a line break the offset is already on the next line.
    const bool at_end = o == n.end && (o >= text.size() || o == 0 || text[o - 1] != '\n');
    if ((n.start <= o && o < n.end) || at_end) path.emplace_back(n.start, n.end);
  }
  return path;
}

void fit_to_container(std::string_view text, uint64_t base, uint64_t s, const parse::ParsedWindow& w,
                      const std::string& prefix, host::Replacement& r, uint64_t& caret) {
  const uint64_t L = commands::line_start(text, s);
  // c is the byte column of the insertion point and n the length of the prefix; their difference
  // drives the corrections below.
  const uint64_t c = s - L, n = prefix.size();
  // The table may follow the marker on its item's first line.
  const uint64_t m = commands::line_markers_end(text.substr(L, s - L));
  const auto node = container_node_at(w.nodes, text, s);
  const bool first_line = node ? commands::line_start(text, std::min<uint64_t>(node->start, text.size())) == L : L == 0;
  const std::string_view before = text.substr(L, c);
  const bool task = before.find("[ ]") != std::string_view::npos || before.find("[x]") != std::string_view::npos ||
                    before.find("[X]") != std::string_view::npos;
  // With only a marker and blanks before it, the table can start on this very line, so the line
  // breaks that would push it down are dropped. A task box rules this out.
  if (first_line && blanks_only(text.substr(L + m, s - L - m)) && !task) {
    // Blanks beyond the prefix would indent the table, so the replacement grows left over them.
    // With a 2-byte prefix and the insertion at column 4, start and caret both move back by 2.
    if (c > n && blanks_only(text.substr(L + n, s - L - n))) {
      r.start -= c - n;
      caret -= c - n;
    }
    // The min covers a text made of line breaks alone, where the search finds nothing.
    const size_t lead = std::min(r.text.find_first_not_of("\r\n"), r.text.size());
    r.text.erase(0, lead);
    caret -= lead;
    // In an indentation shorter than the prefix only the missing part is added: column 1 under a
    // 4-byte prefix gets 3 more bytes, and the caret moves by 3.
    if (white_only(before) && n > c) {
      r.text.insert(0, prefix.substr(c));
      caret += n - c;
    }
  }
  if (n == 0) return;
  // A leading break at the start of a line leaves a line with nothing on it, which needs the
  // prefix to stay inside the container.
  if (s == L && !r.text.empty() && (r.text[0] == '\n' || r.text[0] == '\r')) {
    r.text.insert(0, prefix);
    caret += n;
  }
  // Must be counted before the prefixes go in: the caret moves by one prefix for each line break
  // ahead of it. Two breaks and a 2-byte prefix move it by 4.
  const uint64_t upto = std::min<uint64_t>(caret - r.start, r.text.size());
  const uint64_t k = std::count(r.text.begin(), r.text.begin() + upto, '\n');
  std::string out;
  out.reserve(r.text.size() + k * n);
  for (char ch : r.text) {
    out += ch;
    if (ch == '\n') out += prefix;
  }
  r.text = std::move(out);
  caret += k * n;
  (void)base;
}

}  // namespace

std::string table_template(uint64_t rows, uint64_t columns) {
  // An empty cell is two spaces, so offset 2 of the template lies in the middle of the first
  // header cell.
  std::string header = "|", rule = "|";
  for (uint64_t c = 0; c < columns; ++c) {
    header += "  |";
    rule += " --- |";
  }
  std::string out = header + "\n" + rule;
  for (uint64_t r = 0; r < rows; ++r) out += "\n" + header;
  return out;
}

commands::CommandOutcome insert_table(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                      uint64_t rows, uint64_t columns, bool guarded) {
  if (rows < 1 || rows > 5 || columns < 1 || columns > 6) return EditWindowError::range();
  const std::string tmpl = table_template(rows, std::max<uint64_t>(columns, 2));
  if (!guarded) return commands::run_block_command(window, anchor, head, host::cmd::InsertBlock{tmpl, 2});
  if (!window.text) return EditWindowError::range();
  const std::string_view text = *window.text;
  const uint64_t base = window.identity.window_start;
  // The selection may run backwards, so it is ordered first. s and e are local offsets for the
  // checks; the block command below still gets the original anchor and head.
  auto local = inline_commands::window_local_range(text, base, std::min(anchor, head), std::max(anchor, head));
  if (!local) return local.error();
  const auto [s, e] = *local;
  // The checks that follow read parsed nodes, grids and marks, so a window whose parse is skipped
  // is refused first.
  if (window.context.skip_parse) return EditWindowError::context(kUnparsed);
  for (const WindowNode& n : window.nodes)
    if ((n.kind == "table" || n.kind == "code") && touches(n.start, n.end, s, e))
      return EditWindowError::unsupported(kNested);
  for (const auto& t : window.html_grids)
    if (touches(t.start, t.end, s, e)) return EditWindowError::unsupported(kNested);
  for (const auto& m : window.marks) {
    // A range may enclose a mark whole but not split it or lie inside it. For a mark at 10 to 20,
    // the range 10 to 20 passes, 12 to 15 is refused, and a caret passes at 10 but not at 11.
    const bool cut = s < e ? m.open_start < e && s < m.close_end && (m.open_start < s || m.close_end > e)
                           : m.open_start < s && s < m.close_end;
    if (cut) return EditWindowError::unsupported(kCutsFormat);
  }
  // Inside an HTML block the table is written as HTML: no Markdown lines go into HTML.
  if (auto html = html_table::insert_semantic_table(window, s, e, rows, std::max<uint64_t>(columns, 2)))
    return std::move(*html);
  // Reached only when no HTML block took the selection. An HTML node is then acceptable only if it
  // is a details block whose body holds both ends.
  for (const WindowNode& n : window.nodes) {
    if (n.kind != "html" || !touches(n.start, n.end, s, e)) continue;
    const bool in_body = std::any_of(window.details.begin(), window.details.end(), [&](const auto& d) {
      return d.start == n.start && d.end == n.end && d.body_start <= s && e <= d.body_end;
    });
    if (!in_body) return EditWindowError::unsupported(kOutsideHtmlBody);
  }
  auto prefix = container_prefix_at(window, s);
  if (!prefix) return prefix.error();
  // One prefix, taken at the start, serves every new line, so both ends must lie in the same chain
  // of containers.
  if (container_path(window, text, s) != container_path(window, text, e))
    return EditWindowError::unsupported(kAcrossContainers);
  auto out = commands::run_block_command(window, anchor, head, host::cmd::InsertBlock{tmpl, 2});
  if (!out) return out;
  // The fitting works on the first edit and takes its caret from the anchor, so an outcome without
  // edits cannot go on.
  if (out->edits.empty()) return EditWindowError::range();
  uint64_t caret = out->anchor;
  fit_to_container(text, base, s, window, *prefix, out->edits.front(), caret);
  out->anchor = out->head = caret;
  return out;
}

}  // namespace kova::table_insert

namespace kova::html_table {

namespace {

// Summary is listed so that the descent stops inside it and insert_semantic_table can refuse it,
// instead of taking its parent for the target.
bool is_paragraph_container(const HtmlElement& el) {
  return el.name == "section" || el.name == "summary" || el.name == "div" || el.name == "p";
}

// Writes body_rows + 1 rows, row 0 being the header. The caret search in insert_semantic_table
// depends on the exact "<th><p>" written here.
std::string empty_table(uint64_t body_rows, uint64_t columns) {
  std::string out = "<table data-kova-table=\"semantic\"><tbody>";
  for (uint64_t r = 0; r <= body_rows; ++r) {
    out += "<tr>";
    for (uint64_t c = 0; c < columns; ++c) out += r == 0 ? "<th><p></p></th>" : "<td><p></p></td>";
    out += "</tr>";
  }
  out += "</tbody></table>";
  return out;
}

// "<p" with the paragraph's attributes but its id (which must stay unique), sorted by name.
std::string reopening_tag(const HtmlElement& p) {
  std::string out = "<p";
  for (const auto& [name, value] : p.attributes) {
    if (name == "id") continue;
    out += ' ';
    out += name;
    out += "=\"";
    out += link_display::escape_attribute(value);
    out += '"';
  }
  out += '>';
  return out;
}

}  // namespace

std::optional<commands::CommandOutcome> insert_semantic_table(const parse::ParsedWindow& window, uint64_t start,
                                                              uint64_t end, uint64_t body_rows, uint64_t columns) {
  if (!window.text) return std::nullopt;
  const std::string_view text = *window.text;
  const HtmlBlock* block = nullptr;
  for (const HtmlBlock& b : window.html_tables) {
    if (b.start <= start && start < b.end) {
      block = &b;
      break;
    }
  }
  // None sends insert_table on to its Markdown path. From here on the start is inside HTML, so
  // each failure is a refusal instead.
  if (!block) return std::nullopt;
  if (end > block->end || end > text.size()) return paragraph_table_refusal();
  const SemanticCell* item = nullptr;
  for (const SemanticCell& c : block->items) {
    if (c.content_start <= start && end <= c.content_end) {
      item = &c;
      break;
    }
  }
  if (!item || !commands::is_item_boundary(window, *item, start) || !commands::is_item_boundary(window, *item, end))
    return paragraph_table_refusal();

  uint64_t at = block->start;
  const auto root = parse_element(text, at);
  if (!root) return paragraph_table_refusal();
  // Goes down one level per pass to the innermost paragraph container holding the whole selection.
  // The pointer refers into root, which must outlive it.
  const HtmlElement* inner = &*root;
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (const HtmlElement& c : inner->children) {
      if (is_paragraph_container(c) && c.content_start <= start && end <= c.content_end) {
        inner = &c;
        deeper = true;
        break;
      }
    }
  }
  if (root->name == "summary" || inner->name == "summary" || columns == 0) return paragraph_table_refusal();

  const std::string table = empty_table(body_rows, columns);
  std::string before, after;
  // The paragraph's own end tag is copied from the source and a new start tag follows the table: a
  // caret between ab and cd in one paragraph leaves ab closed before the table and cd in a second
  // paragraph, closed by the original end tag.
  if (inner->name == "p") {
    before = std::string(text.substr(inner->content_end, inner->end - inner->content_end));
    after = reopening_tag(*inner);
    if (inner == &*root) {
      // A paragraph that is a block by itself becomes two blocks with the table between them.
      auto prefix = table_insert::container_prefix_at(window, start);
      if (!prefix) return prefix.error();
      const std::string_view eol = commands::line_ending_near(text, start);
      std::string separator;
      // Ends the line, adds a line holding only the container prefix, and starts the next one with
      // the prefix, so that a blank line parts the blocks.
      separator.append(eol).append(*prefix).append(eol).append(*prefix);
      before += separator;
      after.insert(0, separator);
    }
  }
  std::string rebuilt(text.substr(block->start, start - block->start));
  rebuilt += before;
  // Taken before the table is appended, when the size is still the table's start; 7 is the length
  // of "<th><p>".
  const uint64_t caret = rebuilt.size() + table.find("<th><p>") + 7;
  rebuilt += table;
  rebuilt += after;
  rebuilt += text.substr(end, block->end - end);
  // The rebuilt block must still parse as one HTML block. A lone paragraph is exempt because it
  // has become several blocks.
  if (root->name != "p" && !parse_html_block(rebuilt, rebuilt.size())) return paragraph_table_refusal();

  const uint64_t base = window.identity.window_start;
  host::EditPlan plan;
  plan.edits.push_back({std::move(rebuilt), base + block->start, base + block->end});
  plan.anchor = plan.head = base + block->start + caret;
  return commands::CommandOutcome(std::move(plan));
}

}  // namespace kova::html_table
