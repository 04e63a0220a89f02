// A pipe table rewritten as one line of semantic HTML: every row becomes a row of data cells,
// the delimiter's alignments become data-align, and each cell's inline Markdown becomes HTML.
#include <string>
#include <string_view>

#include "editing/table_actions.h"
#include "kova_mark/table_model.h"
#include "kova_mark/table_inline.h"
#include "objects/image_properties.h"
#include "objects/link_display.h"
#include "tables/inline_html.h"
#include "tables/semantic_table.h"

namespace kova::table {

namespace {

namespace md = markdown_parser;

// The refusal for block-level events inside a cell, which cell_html cannot write inline.
inline constexpr const char* kNoHtmlForm = "此单元格对象尚未提供 HTML 源码转换";

// Looks only at the first and last byte, so the range must carry no padding. ":--" gives left,
// "--:" right, ":-:" center, and dashes alone no attribute.
std::string_view delimiter_align_attribute(std::string_view d) {
  if (d.empty()) return {};
  const bool starts = d.front() == ':', ends = d.back() == ':';
  if (starts && ends) return " data-align=\"center\"";
  if (starts) return " data-align=\"left\"";
  if (ends) return " data-align=\"right\"";
  return {};
}

// An HTML block runs on to the next blank line, so a block that followed the table directly in
// its container (a heading, a list, a fence) would be swallowed by it: a blank line, carrying
// the container's markers, goes between them.
BasicResult<std::string, EditWindowError> separator_after(const TableModel& model, const parse::ParsedWindow& window,
                                                          std::string_view tail) {
  const std::string_view text = *window.text;
  // No separator is needed when the table has no line break of its own, when the tail already
  // holds two breaks, or when the table reaches the end of the window text.
  if (tail.empty() || tail.find('\n') != tail.rfind('\n') || model.end >= text.size()) return std::string();
  const auto container = table_insert::container_node_at(window.nodes, text, model.start);
  // The container ends with the table, so what follows lies outside it.
  if (container && container->end <= model.end) return std::string();
  auto prefix = table_insert::container_prefix_at(window, model.start);
  if (!prefix) return prefix.error();
  uint64_t line_end = text.find('\n', model.end);
  if (line_end == std::string_view::npos) line_end = text.size();
  // Leaves out the carriage return, so that an empty line ending in CRLF still counts as blank.
  if (line_end > model.end && text[line_end - 1] == '\r') --line_end;
  // Nothing but container markers on the next line means that the blank line is already there.
  if (content_start_after_prefix(text, model.end, line_end, *prefix) >= line_end) return std::string();
  // The blank line needs the markers but not their trailing blanks: the prefix "> " with the tail
  // "\n" gives ">\n", and a prefix of spaces leaves just the line break.
  std::string out = *prefix;
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  out += tail;
  return out;
}

// A link's start is empty here because cell_html writes it with its attributes. Tags without an
// entry add no markup, while the text inside them still comes through as events of its own.
std::string_view html_tag_of(md::Tag t, bool end) {
  switch (t) {
    case md::Tag::emphasis: return end ? "</em>" : "<em>";
    case md::Tag::strong: return end ? "</strong>" : "<strong>";
    case md::Tag::strikethrough: return end ? "</s>" : "<s>";
    case md::Tag::superscript: return end ? "</sup>" : "<sup>";
    case md::Tag::subscript: return end ? "</sub>" : "<sub>";
    case md::Tag::link: return end ? "</a>" : "";
    default: return {};
  }
}

// The HTML of one cell's content [from, to), or a refusal.
host::EditResult<std::string> cell_html(const parse::ParsedWindow& w, uint64_t from, uint64_t to) {
  const std::string_view text = *w.text;
  std::string out;
  // The range of the last image or HTML object written whole, handed to clip_event so that its
  // source is not written a second time.
  std::optional<table_inline::Range> skip;
  const auto& events = w.events;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const WindowEvent& raw = events[i];
    // The events are those of the whole window; only the ones lying entirely within the cell
    // count.
    if (raw.start < from || raw.end > to) continue;
    auto clipped = table_inline::clip_event(text, raw, skip);
    if (!clipped) continue;
    const WindowEvent& e = *clipped;
    switch (e.kind) {
      case md::EventKind::start:
        if (e.tag == md::Tag::link) {
          out += "<a href=\"" + link_display::escape_attribute(e.destination) + "\" title=\"" +
                 link_display::escape_attribute(e.title) + "\">";
        } else if (e.tag == md::Tag::image) {
          std::size_t cursor = i + 1;
          std::vector<WindowEvent> inside;
          while (cursor < events.size() && !(events[cursor].start >= from && events[cursor].end <= to)) ++cursor;
          // Passes on the rest of the cell's events, beyond the image's own end too. The range
          // skipped afterwards is therefore the one the call returns, not that of the start event.
          for (std::size_t k = cursor; k < events.size(); ++k)
            if (events[k].start >= from && events[k].end <= to) inside.push_back(events[k]);
          ImageSpan img = table_inline::image_properties_from_events(text, inside, e.destination, e.title, e.start, e.end);
          out += image_properties::img_tag(img.properties, true);
          skip = table_inline::Range{img.start, img.end};
          // The events of the alt text up to the image's end are consumed with it.
          int depth = 1;
          // Nested images raise the depth, so the loop ends at the matching end event. It leaves i
          // one past that event and the step back makes up for the outer increment: with the end
          // at index 7, i goes to 8, back to 7, and the outer loop continues at 8.
          while (++i < events.size() && depth > 0) {
            if (events[i].is_start(md::Tag::image)) ++depth;
            if (events[i].is_end(md::Tag::image)) --depth;
          }
          --i;
        } else {
          out += html_tag_of(e.tag, false);
        }
        break;
      case md::EventKind::end:
        out += html_tag_of(e.tag, true);
        break;
      case md::EventKind::text:
        out += link_display::escape_html_text(e.text);
        break;
      case md::EventKind::code:
        out += "<code>" + link_display::escape_html_text(e.text) + "</code>";
        break;
      case md::EventKind::inline_math:
      case md::EventKind::display_math:
        // Display math takes the inline form as well, since the target is a paragraph in a cell.
        // An object for which no form comes back adds nothing.
        out += link_display::inline_object_html(InlineObjectKind::MathInline, e.text).value_or("");
        break;
      case md::EventKind::footnote_reference:
        out += link_display::inline_object_html(InlineObjectKind::FootnoteRef, e.text).value_or("");
        break;
      case md::EventKind::inline_html: {
        auto atom = html_table::parse_inline_atom(text, e.start);
        // An object must end within the cell to be taken whole. An image keeps its source bytes,
        // other kinds are written anew from their body, and any other inline tag is copied as it
        // stands.
        if (atom && atom->source_end <= to && atom->object) {
          const InlineObjectKind k = kind_of(*atom->object);
          if (k == InlineObjectKind::Image) {
            out += text.substr(atom->source_start, atom->source_end - atom->source_start);
          } else {
            std::string body;
            if (const auto* m = std::get_if<inline_object::MathInline>(&*atom->object)) body = m->tex;
            if (const auto* c = std::get_if<inline_object::Comment>(&*atom->object)) body = c->text;
            if (const auto* f = std::get_if<inline_object::FootnoteRef>(&*atom->object)) body = f->id;
            out += link_display::inline_object_html(k, body).value_or("");
          }
          skip = table_inline::Range{atom->source_start, atom->source_end};
        } else {
          out += text.substr(e.start, e.end - e.start);
        }
        break;
      }
      case md::EventKind::soft_break:
        out += " ";
        break;
      case md::EventKind::hard_break:
        out += "<br>";
        break;
      case md::EventKind::html:
      case md::EventKind::rule:
      case md::EventKind::task_list_marker:
        // One such event refuses the cell, and through to_semantic_html the whole table, so no
        // partly converted text gets out.
        return EditWindowError::context(kNoHtmlForm);
    }
  }
  return out;
}

}  // namespace

BasicResult<std::string, EditWindowError> html_table_separator(const TableModel& model, const parse::ParsedWindow& window,
                                                               std::string_view tail) {
  return separator_after(model, window, tail);
}

// The window's text must be present, as cell_html reads it without a test. Events that cross
// either bound are left out.
host::EditResult<std::string> pipe_cell_html(const parse::ParsedWindow& window, uint64_t from, uint64_t to) {
  return cell_html(window, from, to);
}

commands::CommandOutcome to_semantic_html(const TableModel& model, const parse::ParsedWindow& window) {
  if (!window.text || model.end > window.text->size()) return EditWindowError::range();
  const std::string_view text = *window.text;
  const uint64_t base = window.identity.window_start;
  const uint64_t C = model.columns();
  std::string out = "<table data-kova-table=\"semantic\"><tbody>";
  for (const TableRow& row : model.rows) {
    out += "<tr>";
    for (uint64_t j = 0; j < row.cells.size(); ++j) {
      // Column j reads the delimiter cell of the same index, so a row longer than the delimiter
      // must stop here. A shorter row is not padded and gives fewer cells.
      if (j >= C) return EditWindowError::range();
      const auto [ds, de] = model.delimiter.cells[j];
      out += "<td";
      out += delimiter_align_attribute(text.substr(ds, de - ds));
      out += "><p>";
      const auto [cs, ce] = row.cells[j];
      auto html = cell_html(window, cs, ce);
      if (!html) return html.error();
      out += *html;
      out += "</p></td>";
    }
    out += "</tr>";
  }
  out += "</tbody></table>";
  // Reading the result back checks that it is a table and also finds the caret: the first node's
  // offset in the new text, later added to the table's document start.
  const auto table = html_table::read_semantic_table(out, 0, out.size());
  if (!table || table->cells.empty() || table->cells.front().nodes.empty()) return EditWindowError::range();
  // The line break that ends the table keeps the lines after it apart.
  const std::string_view source = text.substr(model.start, model.end - model.start);
  // The tail is the run of line breaks after the last other byte: a table ending in "|\r\n" gives
  // "\r\n".
  const size_t keep = source.find_last_not_of("\r\n");
  std::string tail(source.substr(keep == std::string_view::npos ? 0 : keep + 1));
  // Computed from the table's own tail, so it has to come before the append.
  auto separator = separator_after(model, window, tail);
  if (!separator) return separator.error();
  tail += *separator;
  const uint64_t caret = base + model.start + table->cells.front().nodes.front().source_start;
  host::EditPlan plan;
  plan.edits.push_back({out + tail, base + model.start, base + model.end});
  plan.anchor = plan.head = caret;
  return plan;
}

}  // namespace kova::table
