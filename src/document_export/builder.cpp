// The Markdown walk and the HTML it meets: inline atoms, details bodies built again at a greater
// depth, semantic tables and runs of block elements read whole, and a raw walk over everything
// else (comments, formatting tags, colours, breaks, and any other tag kept as its source text
// with a note).
#include "document_export/builder.h"

#include <algorithm>
#include <cctype>

#include "common/syntax.h"
#include "common/utf8_char.h"
#include "kova_mark/parse.h"
#include "objects/image_properties.h"
#include "tables/html_block.h"
#include "tables/inline_html.h"
#include "tables/semantic_table.h"

namespace kova::document_export::model {

namespace mp = markdown_parser;

namespace {

// The same numbers come out of raw_cell_align and item_align, so cells from Markdown and from HTML
// carry one coding; 0 says the source named no alignment.
uint8_t cell_align(mp::Alignment a) {
  switch (a) {
    case mp::Alignment::left: return 1;
    case mp::Alignment::center: return 2;
    case mp::Alignment::right: return 3;
    case mp::Alignment::none: break;
  }
  return 0;
}

// Checked before the readers that take an HTML structure whole. A piece of exactly this size is
// still read whole; a larger one goes through raw_walk.
constexpr size_t kHtmlPieceLimit = 524288;

// The number is the kind handed to push_style, and it must match what start() passes for the
// Markdown marks: strong 0, em 1, del 3, sup 6, sub 7. 255 stands for none of the marks: links use
// it, and so does span_or_font.
std::optional<uint8_t> tag_style_kind(std::string_view name) {
  if (name == "b" || name == "strong") return 0;
  if (name == "i" || name == "em") return 1;
  if (name == "code" || name == "kbd" || name == "samp" || name == "tt") return 2;
  if (name == "s" || name == "del" || name == "strike") return 3;
  if (name == "u") return 4;
  if (name == "mark") return 5;
  if (name == "sup") return 6;
  if (name == "sub") return 7;
  if (name == "a") return 255;
  return std::nullopt;
}

// A Markdown table between its start and end events. While it is open, paragraphs inside it are
// not flushed, because the pending runs belong to the cell being read; row and column are the
// place of the next cell.
struct CollectedTable {
  Table table;
  std::vector<mp::Alignment> alignments;
  uint64_t row = 0, column = 0;
  bool header = false;
};

// A table written in plain HTML, read tag by tag as a browser lays it out: rows, header cells,
// spans placed around the cells that earlier row spans cover. Text met outside any cell goes
// before the table, as a browser moves it; tables inside a cell are read as its text.
struct RawTable {
  Table table;
  std::vector<uint64_t> covered_until;  // per column: the first row no earlier span covers
  // Set while a cell is open. Its runs gather in the builder's pending paragraph and are moved in
  // by close_raw_cell, so this one holds only the place, spans and alignment until then.
  std::optional<ExportCell> cell;
  // rows counts the rows opened so far, so the current row is rows - 1; column is where the search
  // for the next free column begins.
  uint64_t rows = 0, column = 0;
  // How many tables are open inside the current cell. Above 0, table tags turn into line breaks
  // and spaces instead of structure.
  uint32_t nested = 0;
};

// Reads a colspan or rowspan: leading blanks are skipped and digits read up to the first other
// character, so "3px" gives 3. A missing attribute, no digits or a zero all give 1, since a cell
// covers at least itself.
uint64_t span_attribute(const syntax::HtmlTag& tag, const char* name, uint64_t cap) {
  auto it = tag.attributes.find(name);
  if (it == tag.attributes.end()) return 1;
  uint64_t value = 0;
  size_t i = 0;
  const std::string& text = it->second;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // The cap is applied at every digit, so a long number cannot overflow: with a cap of 1000,
  // "99999" goes 9, 99, 999, 1000, 1000.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<uint64_t>(value * 10 + (text[i] - '0'), cap);
  return std::max<uint64_t>(value, 1);
}

// The alignment an HTML block tag asks for: 2 centre, 3 right, 1 left, 0 none said.
uint8_t raw_block_align(const syntax::HtmlTag& tag);

// The style attribute's text-align wins over the align attribute, because it is read second and
// overwrites it. Anything other than right or center, including nothing at all, reads as left, so
// a cell never gets 0 here.
uint8_t raw_cell_align(const syntax::HtmlTag& tag) {
  std::string align;
  if (auto it = tag.attributes.find("align"); it != tag.attributes.end()) align = it->second;
  if (auto it = tag.attributes.find("style"); it != tag.attributes.end()) {
    const std::string& style = it->second;
    if (size_t at = style.find("text-align"); at != std::string::npos) {
      const size_t colon = style.find(':', at);
      if (colon != std::string::npos) {
        // The value runs from the colon to the next semicolon, or to the end of the attribute:
        // "text-align: Right; color: red" gives "Right", which is lowercased below and returns 3.
        const size_t end = style.find(';', colon);
        align = std::string(syntax::trim_unicode_space(std::string_view(style).substr(
            colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1)));
      }
    }
  }
  // The parameter is an unsigned char because std::tolower is undefined for negative values, which
  // a plain char can hold for non-ASCII bytes.
  std::transform(align.begin(), align.end(), align.begin(), [](unsigned char c) { return std::tolower(c); });
  return align == "right" ? 3 : align == "center" ? 2 : 1;
}

// Unlike a cell, a block that names no alignment must return 0, so that raw_block_tag pushes no
// frame and the alignment of an enclosing block stays in force.
uint8_t raw_block_align(const syntax::HtmlTag& tag) {
  if (tag.name == "center") return 2;
  const bool said = tag.attributes.contains("align") ||
                    (tag.attributes.contains("style") && tag.attributes.at("style").find("text-align") != std::string::npos);
  return said ? raw_cell_align(tag) : 0;
}

// An unknown word gives 0 here, not left, so tag_run_group leaves the surrounding alignment alone.
uint8_t item_align(const std::optional<std::string>& align) {
  if (!align) return 0;
  std::string a = *align;
  std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return std::tolower(c); });
  return a == "right" ? 3 : a == "center" ? 2 : a == "left" ? 1 : 0;
}

bool is_blank(std::string_view text) {
  return syntax::trim_unicode_space(text).empty();
}

// Elements whose content a reader never sees.
bool hidden_content(std::string_view name) {
  return name == "script" || name == "style" || name == "iframe" || name == "object" || name == "xmp" ||
         name == "textarea" || name == "template" || name == "noscript";
}

// Walks one text and writes into a builder it shares with the walks above and below it: open
// styles, lists, quote depth and the event count pass into a details body, while the parser, the
// open tables and the skipped range belong to this walk alone. Each method returns a refusal
// message, or nothing to go on. Methods that need more than one event pull them through
// next_event(), which keeps one event in hand for the main loop when they stop early.
class TreeWalk {
 public:
  TreeWalk(ExportBuilder& b, std::string_view text, int depth) : b_(b), text_(text), depth_(depth) {}

  std::optional<std::string> run() {
    // The walk of the outermost text has depth 0, so sixteen levels of nested details are built
    // and the seventeenth is refused. This bounds the recursion through html_event().
    if (depth_ > 16) return std::string(kBuildDetailsTooDeep.text);
    // The parser reads the prepared copy, but the offsets in its events are used on text_, so
    // positions in the two must agree. The copy is declared before the parser because the parser
    // works on a view of it.
    const syntax::TextCopy prepared = syntax::strip_html_comments(text_, kExportParserOptions);
    auto definitions = b_.link_definitions;
    mp::Parser parser(prepared.view(), kExportParserOptions,
                      [definitions](const mp::BrokenLink& link) -> std::optional<mp::ResolvedLink> {
                        if (!definitions) return std::nullopt;
                        // Called for a reference the parser cannot resolve from its own text. The
                        // label is normalized before the lookup; with no match the link stays
                        // unresolved.
                        auto it = definitions->find(syntax::normalize_link_label(link.reference));
                        if (it == definitions->end()) return std::nullopt;
                        return mp::ResolvedLink{it->second.destination, it->second.title};
                      });
    // The parser is a local of run(), so this pointer is good only while run() is on the stack.
    parser_ = &parser;
    while (next_event()) {
      // A copy, because handlers such as text() and code_block() read ahead and overwrite current_
      // while they still use this event.
      mp::Event ev = current_;
      // Marks the event as taken. A handler that reads ahead and does not use the event leaves the
      // flag set, and the loop then gets that event again.
      have_current_ = false;
      // The stub definitions after a piece are only there for its references.
      if (depth_ == 0 && ev.kind == mp::EventKind::start && ev.start >= b_.piece_end) break;
      // Part of the text may already have been written by a handler that read it straight from the
      // source. Events that start before consumed_end_ are dropped, save for the two cases below.
      if (ev.start < consumed_end_) {
        // An end event that starts no later than the skipped range belongs to a block around it.
        // It must still reach end(), or its flush and its list, quote or style would stay open.
        if (ev.kind == mp::EventKind::end && ev.start <= consumed_start_) {
        } else if (ev.kind == mp::EventKind::text && ev.end > consumed_end_) {
          // Text that reaches past the range keeps its tail: with bytes 10 to 20 consumed, a text
          // over 15 to 26 becomes 20 to 26. Taking it from text_ keeps it equal to its source, as
          // text() checks.
          ev.text = text_.substr(consumed_end_, ev.end - consumed_end_);
          ev.start = consumed_end_;
        } else {
          continue;
        }
      }
      // The marker's text carries its own space; the item's text starts after the one it has.
      if (after_task_marker_ && ev.kind == mp::EventKind::text && ev.text.starts_with(' ') &&
          ev.text.size() == ev.end - ev.start) {
        ev.text.remove_prefix(1);
        // The start moves along with the text so that text() still finds the event equal to its
        // source; the size test above makes sure that one byte of text is one byte of source.
        ++ev.start;
      }
      // Holds for the next dispatched event only, so a space later in the item is left alone.
      after_task_marker_ = ev.kind == mp::EventKind::task_list_marker;
      if (auto e = dispatch(ev)) return e;
    }
    // The loop ends alike at the end of the text and on a failure; error_ tells the two apart.
    if (error_) return error_;
    // A table whose closing tag never came ends with the text, so its cells are not lost.
    if (raw_table_) return close_raw_table();
    return std::nullopt;
  }

 private:
  // The next event into `current_`, counted and checked; false at the end or on a failure.
  bool next_event() {
    if (have_current_) return true;
    if (!parser_->next(current_)) return false;
    current_ = syntax::mark_html_comment(text_, current_);
    // A bool cannot carry the message, so it is kept in error_. Every loop over next_event() has
    // to look at error_ once it ends, or a cancel would pass for the end of the text.
    if (auto e = count()) {
      error_ = e;
      return false;
    }
    have_current_ = true;
    return true;
  }
  // The cancel flag on every event; the clock, which costs more than the event itself, on the
  // first one and every 64th after it.
  std::optional<std::string> count() {
    // The count lives in the builder, so the bodies of details and the steps of raw_walk,
    // apply_span_tags and the script scan all draw on one limit. The increment comes first, which
    // makes the first event number 1 and lets the test below catch it.
    if (++b_.event_count > kBuildEventLimit) return std::string(kBuildTooManyEvents.text);
    if (b_.event_count % 64 == 1 || (b_.deadline.cancelled && b_.deadline.cancelled->load()))
      return check_export_deadline(b_.deadline);
    return std::nullopt;
  }

  std::optional<std::string> dispatch(const mp::Event& ev) {
    switch (ev.kind) {
      case mp::EventKind::start: return start(ev);
      case mp::EventKind::end: return end(ev);
      case mp::EventKind::text: return text(ev);
      case mp::EventKind::code: {
        // A copy of the open style, so that code applies to this run alone and nothing has to be
        // popped.
        RunStyle style = b_.current_style();
        style.code = true;
        return b_.push_run(ExportRun{style, TextContent{std::string(ev.text)}});
      }
      case mp::EventKind::inline_math: return b_.push_styled_run(MathContent{std::string(ev.text), false});
      case mp::EventKind::display_math: {
        // Flushing on both sides gives display math a paragraph of its own, even in the middle of
        // a sentence.
        if (auto e = flush()) return e;
        if (auto e = b_.push_styled_run(MathContent{std::string(ev.text), true})) return e;
        return flush();
      }
      case mp::EventKind::html:
      case mp::EventKind::inline_html: return html_event(ev);
      case mp::EventKind::footnote_reference: return b_.push_styled_run(FootnoteRefContent{std::string(ev.text)});
      case mp::EventKind::soft_break: return b_.push_styled_run(LineBreakContent{true});
      case mp::EventKind::hard_break: return b_.push_styled_run(LineBreakContent{});
      case mp::EventKind::rule: {
        if (auto e = flush()) return e;
        return b_.push_block(Rule{});
      }
      case mp::EventKind::task_list_marker:
        return b_.push_styled_run(TextContent{ev.checked() ? "☑ " : "☐ "});
    }
    return std::nullopt;
  }

  // Blocks flush before they change any state, so text still pending keeps the quote depth, list
  // marker and heading level it was read under.
  std::optional<std::string> start(const mp::Event& ev) {
    switch (ev.tag) {
      case mp::Tag::paragraph:
        // Inside a Markdown table the pending runs are the cell's, and a flush would write them
        // out as a paragraph.
        if (table_) return std::nullopt;
        end_inline_only_aligns();
        return flush();
      case mp::Tag::heading: {
        if (auto e = flush()) return e;
        end_inline_only_aligns();
        // Set after the flush; set earlier, the level would fall on the text before the heading.
        b_.pending.heading_level = std::clamp<uint8_t>(ev.level, 1, 6);
        return std::nullopt;
      }
      case mp::Tag::block_quote: {
        if (auto e = flush()) return e;
        ++b_.quote_depth;
        if (ev.alert == mp::AlertKind::none) return std::nullopt;
        // A fresh style, not the current one, so the callout's title is bold whatever is open
        // around it. The flush that follows keeps it apart from the first paragraph of the quote.
        RunStyle bold;
        bold.bold = true;
        if (auto e = b_.push_run(ExportRun{bold, TextContent{std::string(callout_title(ev.alert))}})) return e;
        return flush();
      }
      case mp::Tag::code_block: return code_block(ev);
      case mp::Tag::html_block: return html_block(ev);
      case mp::Tag::list: {
        if (auto e = flush()) return e;
        // Lists deeper than the formats' nine levels keep the ninth level's indent.
        b_.document.lists.push_back(ExportList{ev.ordered(), ev.ordered() ? ev.number : 0});
        // The list was added to the document just above, so size() is its number counted from 1:
        // the first list gets 1, not 0. The depth is the count of lists already open, held at
        // kListDepth - 1.
        b_.list_stack.push_back(OpenList{ev.ordered(), ev.ordered() ? ev.number : 0, b_.document.lists.size(),
                                         std::min<size_t>(b_.list_stack.size(), kListDepth - 1)});
        return std::nullopt;
      }
      case mp::Tag::item: {
        if (auto e = flush()) return e;
        // An item outside any list gets no marker, and one left from before must not attach to its
        // text.
        if (b_.list_stack.empty()) b_.pending_marker.reset();
        else {
          const OpenList& l = b_.list_stack.back();
          // A copy of the list's state at this moment. The number itself moves on at the item's
          // end, so every paragraph of this item sees the same one.
          b_.pending_marker = ListMarker{l.ordered, l.number, l.list_id, l.depth};
        }
        return std::nullopt;
      }
      case mp::Tag::footnote_definition: {
        if (auto e = flush()) return e;
        // Stays set until the definition's end, and the flushes at both ends keep neighbouring
        // paragraphs out of the note.
        b_.footnote_label = std::string(ev.text);
        return std::nullopt;
      }
      case mp::Tag::table: {
        if (auto e = flush()) return e;
        // Refused before table_ is set, so no cell is collected for a table that is too wide.
        if (ev.alignments.size() > kTableColumns) return std::string(kTooManyColumns.text);
        table_.emplace();
        table_->alignments.assign(ev.alignments.begin(), ev.alignments.end());
        return std::nullopt;
      }
      case mp::Tag::table_head:
        if (table_) {
          // The head is row 0. Its end advances the row, so the first body row is 1.
          table_->header = true;
          table_->column = 0;
        }
        return std::nullopt;
      case mp::Tag::table_row:
        if (table_) table_->column = 0;
        return std::nullopt;
      // Nothing to prepare: the flush at the table's start, or the end of the cell before, has
      // left the pending paragraph empty.
      case mp::Tag::table_cell: return std::nullopt;
      // Frames are named after the HTML tags, so end() pops by the same name, and the kinds are
      // those of tag_style_kind.
      case mp::Tag::emphasis: return b_.push_style("em", 1);
      case mp::Tag::strong: return b_.push_style("strong", 0);
      case mp::Tag::strikethrough: return b_.push_style("del", 3);
      case mp::Tag::superscript: return b_.push_style("sup", 6);
      case mp::Tag::subscript: return b_.push_style("sub", 7);
      case mp::Tag::link: {
        std::string target(ev.destination);
        // An email autolink names only the address, so the scheme is added to make it a working
        // target.
        if (ev.link_form == mp::LinkForm::email) target = "mailto:" + target;
        return b_.push_style("a", 255, target);
      }
      case mp::Tag::image: return image(ev);
    }
    return std::nullopt;
  }

  std::optional<std::string> end(const mp::Event& ev) {
    // Hidden content that does not close within its block ends with it, not with the document.
    if (ev.tag == mp::Tag::paragraph || ev.tag == mp::Tag::heading || ev.tag == mp::Tag::html_block)
      hidden_.clear();
    switch (ev.tag) {
      case mp::Tag::paragraph:
        return table_ ? std::nullopt : flush();
      case mp::Tag::heading:
        return flush();
      case mp::Tag::block_quote: {
        if (auto e = flush()) return e;
        // Kept from going below zero, as the depth would wrap or turn negative and every later
        // paragraph would carry it.
        if (b_.quote_depth > 0) --b_.quote_depth;
        return std::nullopt;
      }
      case mp::Tag::list: {
        if (auto e = flush()) return e;
        if (!b_.list_stack.empty()) b_.list_stack.pop_back();
        return std::nullopt;
      }
      case mp::Tag::item: {
        if (auto e = flush()) return e;
        // An item with no text never used its marker; without the reset the next paragraph after
        // it would take it.
        b_.pending_marker.reset();
        // The number moves on at the end of the item, for ordered lists only, and stops at the
        // largest value instead of wrapping to 0.
        if (!b_.list_stack.empty() && b_.list_stack.back().ordered && b_.list_stack.back().number < UINT64_MAX)
          ++b_.list_stack.back().number;
        return std::nullopt;
      }
      case mp::Tag::footnote_definition: {
        if (auto e = flush()) return e;
        b_.footnote_label.reset();
        return std::nullopt;
      }
      case mp::Tag::table_cell: {
        if (!table_) return std::nullopt;
        ExportCell cell;
        // The cell takes the pending runs directly, without passing through a paragraph. Pending
        // is then replaced whole, so the next cell starts with no runs and no leftover settings.
        cell.runs = std::move(b_.pending.runs);
        b_.pending = Paragraph{};
        cell.row = table_->row;
        cell.column = table_->column;
        cell.header = table_->header;
        // A cell beyond the alignment list gets 0, so the lookup stays within bounds.
        cell.align = table_->column < table_->alignments.size() ? cell_align(table_->alignments[table_->column]) : 0;
        table_->table.cells.push_back(std::move(cell));
        ++table_->column;
        return std::nullopt;
      }
      case mp::Tag::table_head:
        if (table_) {
          ++table_->row;
          table_->header = false;
        }
        return std::nullopt;
      case mp::Tag::table_row:
        // The count includes the head row, and the check comes as each row ends, so an oversized
        // table stops early.
        if (table_ && ++table_->row > kTableRows) return std::string(kTooManyRows.text);
        return std::nullopt;
      case mp::Tag::table: {
        if (!table_) return std::nullopt;
        Table t = std::move(table_->table);
        t.rows = table_->row;
        // The width comes from the alignment list, so a table keeps its columns even where rows
        // are short of cells.
        t.columns = table_->alignments.size();
        table_.reset();
        return b_.push_block(std::move(t));
      }
      case mp::Tag::emphasis: b_.pop_style("em"); return std::nullopt;
      case mp::Tag::strong: b_.pop_style("strong"); return std::nullopt;
      case mp::Tag::strikethrough: b_.pop_style("del"); return std::nullopt;
      case mp::Tag::superscript: b_.pop_style("sup"); return std::nullopt;
      case mp::Tag::subscript: b_.pop_style("sub"); return std::nullopt;
      case mp::Tag::link: b_.pop_style("a"); return std::nullopt;
      // A code block's or an image's end event is taken by the method that reads it, as is that of
      // an HTML block shown literally. For other HTML blocks only the clearing of hidden_ above is
      // needed.
      case mp::Tag::code_block:
      case mp::Tag::html_block:
      case mp::Tag::image: return std::nullopt;
    }
    return std::nullopt;
  }

  // True when nothing is pending or the last thing was a break. Callers use it to avoid doubled
  // breaks and to drop white space that would open a line.
  bool at_line_start() const {
    const auto& runs = b_.pending.runs;
    return runs.empty() || std::holds_alternative<LineBreakContent>(runs.back().content);
  }

  // Inside a cell of an HTML table a paragraph's end is a line break: cells hold runs.
  std::optional<std::string> flush() {
    // Two p elements in a cell, holding a and b, give a, break, b, break: the second opening tag
    // adds nothing because the line is still empty, and close_raw_cell drops the last break.
    if (raw_table_ && raw_table_->cell)
      return at_line_start() ? std::nullopt : b_.push_styled_run(LineBreakContent{});
    return b_.flush_paragraph();
  }

  std::optional<std::string> close_raw_cell() {
    // Does nothing with no cell open, so row, section and table tags can call this without asking
    // first.
    if (!raw_table_ || !raw_table_->cell) return std::nullopt;
    ExportCell cell = std::move(*raw_table_->cell);
    // Moving the cell out leaves the optional still set. The reset is what tells flush() and the
    // tag handlers that no cell is open.
    raw_table_->cell.reset();
    cell.runs = std::move(b_.pending.runs);
    b_.pending = Paragraph{};
    // The white space before the closing tag is no part of the cell.
    while (!cell.runs.empty()) {
      auto* text = std::get_if<TextContent>(&cell.runs.back().content);
      if (text) {
        // Trimming repeats because each dropped run uncovers another: for "a ", a break and "  ",
        // the blanks go, then the break, then "a " becomes "a" and the loop stops. An image or a
        // formula at the end stops it at once.
        const size_t keep = text->text.find_last_not_of(" \t\r\n");
        text->text.resize(keep == std::string::npos ? 0 : keep + 1);
      }
      if (std::holds_alternative<LineBreakContent>(cell.runs.back().content) || (text && text->text.empty()))
        cell.runs.pop_back();
      else
        break;
    }
    raw_table_->table.cells.push_back(std::move(cell));
    return std::nullopt;
  }

  std::optional<std::string> open_raw_cell(const syntax::HtmlTag& tag) {
    RawTable& t = *raw_table_;
    // A cell with no closing tag ends where the next one opens.
    if (auto e = close_raw_cell()) return e;
    // A cell met before any tr opens the first row itself, which keeps rows - 1 below from
    // wrapping.
    if (t.rows == 0) t.rows = 1;
    // With the earlier cell closed, what is still pending stood outside the cells. It is written
    // now, and so lands before the table, which is pushed only when it closes.
    if (auto e = b_.flush_paragraph()) return e;
    // Columns held by a span from an earlier row are skipped. A cell with rowspan 2 at row 0,
    // column 0 sets covered_until[0] to 2: in row 1 the first cell moves on to column 1, and in
    // row 2 column 0 is free again.
    const uint64_t row = t.rows - 1;
    while (t.column < t.covered_until.size() && t.covered_until[t.column] > row) ++t.column;
    // The cap is one above the limit, so an oversized span still fails the check below instead of
    // being quietly cut to fit.
    const uint64_t col_span = span_attribute(tag, "colspan", kTableColumns + 1);
    const uint64_t row_span = span_attribute(tag, "rowspan", kTableRows + 1);
    if (t.column + col_span > kTableColumns) return std::string(kHtmlTableOverBudget.text);
    // Columns met for the first time start at 0, which means no span covers them. The size of this
    // vector ends up as the table's width.
    if (t.covered_until.size() < t.column + col_span) t.covered_until.resize(t.column + col_span, 0);
    for (uint64_t c = t.column; c < t.column + col_span; ++c) t.covered_until[c] = row + row_span;
    ExportCell cell;
    cell.row = row;
    cell.column = t.column;
    cell.row_span = row_span;
    cell.col_span = col_span;
    cell.header = tag.name == "th";
    cell.align = raw_cell_align(tag);
    // The next cell of the row starts its search after this one's span.
    t.column += col_span;
    t.cell = std::move(cell);
    b_.pending = Paragraph{};
    return std::nullopt;
  }

  std::optional<std::string> close_raw_table() {
    if (auto e = close_raw_cell()) return e;
    // The table is taken out and raw_table_ cleared before the flush, so the builder gets the
    // loose text first and the walk is out of table mode.
    RawTable t = std::move(*raw_table_);
    raw_table_.reset();
    if (auto e = b_.flush_paragraph()) return e;
    // A table without cells leaves no block; loose text inside it has already been written.
    if (t.table.cells.empty()) return std::nullopt;
    t.table.rows = t.rows;
    t.table.columns = t.covered_until.size();
    // A span may ask for more rows than the table has: rowspan 5 in row 1 of a table of 3 rows
    // becomes 2. A cell's row is always below rows, since it was rows - 1 when the cell opened, so
    // the subtraction cannot wrap.
    for (auto& cell : t.table.cells) cell.row_span = std::min(cell.row_span, t.rows - cell.row);
    // Plain tables are read without column widths; the zeros keep one entry for each column.
    t.table.column_widths.assign(t.table.columns, 0.0f);
    return b_.push_block(std::move(t.table));
  }

  // The table, row, cell and section tags of a plain HTML table; nothing when `tag` is none.
  std::optional<std::optional<std::string>> raw_table_tag(const syntax::HtmlTag& tag) {
    // The outer optional says whether the tag was a table tag at all, the inner one carries a
    // refusal. A set outer value with an empty inner one means the tag is dealt with and the walk
    // goes on.
    const std::string& n = tag.name;
    const bool cell = n == "td" || n == "th";
    const bool structure = n == "table" || n == "tr" || cell || n == "thead" || n == "tbody" ||
                           n == "tfoot" || n == "caption" || n == "colgroup" || n == "col";
    if (!structure) return std::nullopt;
    if (raw_table_ && raw_table_->nested > 0) {
      // A table inside a cell: its rows are lines, its cells words.
      if (n == "table") raw_table_->nested += tag.closing ? -1 : 1;
      // Closing tags add nothing, as the break or space comes with the next opening tag. The
      // closing tag of the innermost table brings nested back to 0, and the outer cell is still
      // open.
      if (tag.closing) return std::optional<std::string>{};
      if (n == "tr" && !at_line_start()) return b_.push_styled_run(LineBreakContent{});
      if (cell && !at_line_start()) return b_.push_styled_run(TextContent{" "});
      return std::optional<std::string>{};
    }
    if (n == "table") {
      // A closing tag with no open table is swallowed without effect.
      if (tag.closing) return raw_table_ ? close_raw_table() : std::nullopt;
      if (raw_table_ && raw_table_->cell) {
        // The flush puts the inner table's text on a line of its own within the cell.
        raw_table_->nested = 1;
        return flush();
      }
      if (raw_table_) return std::optional<std::string>{};
      if (auto e = b_.flush_paragraph()) return e;
      raw_table_.emplace();
      return std::optional<std::string>{};
    }
    // Row and cell tags outside a table are swallowed; the text between them is kept as ordinary
    // text.
    if (!raw_table_) return std::optional<std::string>{};
    if (n == "tr" && !tag.closing) {
      if (auto e = close_raw_cell()) return e;
      // Rows are counted as they open. The closing tr only ends the open cell, through the last
      // line of this method.
      if (++raw_table_->rows > kTableRows) return std::string(kHtmlTableOverBudget.text);
      raw_table_->column = 0;
      return std::optional<std::string>{};
    }
    if (cell && !tag.closing && !tag.self_closing) return open_raw_cell(tag);
    if (n == "col" || n == "colgroup") return std::optional<std::string>{};
    // What remains, such as the closing tags of cells, rows and sections or a caption, ends the
    // open cell.
    return close_raw_cell();
  }

  // Tries to read a block whole at its start event. On success the range is marked as consumed and
  // run() drops the events inside it; otherwise nothing is written, and the same events reach
  // html_event() one by one.
  std::optional<std::string> html_block(const mp::Event& ev) {
    const uint64_t from = ev.start, to = std::min<uint64_t>(ev.end, text_.size());
    if (unclosed_raw_text_block(text_.substr(from, to - from))) return literal_html_block();
    if (auto tag = syntax::parse_html_tag(text_, from); tag && tag->name == "table" && !tag->closing) {
      if (to - from > kHtmlPieceLimit) return std::nullopt;
      if (auto table = html_table::read_semantic_table(text_, from, to)) {
        if (auto e = flush()) return e;
        if (auto e = html_table_block(*table)) return e;
        // The block's own end event starts no later than this point, so it still gets through to
        // end().
        consumed_start_ = from;
        consumed_end_ = to;
      }
      return std::nullopt;
    }
    if (to - from > kHtmlPieceLimit) return std::nullopt;
    // Reached only by blocks that do not open with a table tag; those were settled above, whether
    // their table could be read or not.
    if (auto groups = html_table::parse_tag_run(text_, from, to)) {
      if (auto e = flush()) return e;
      for (const auto& group : *groups)
        if (auto e = tag_run_group(group)) return e;
      consumed_start_ = from;
      consumed_end_ = to;
    }
    return std::nullopt;
  }

  // Applies the span and font tags of [cursor, target); other text is not emitted.
  std::optional<std::string> apply_span_tags(size_t& cursor, size_t target) {
    // The readers of tables and tag runs hand over atoms, so colours and fonts set by tags between
    // the atoms are picked up here from the source. Counting each step keeps long markup under the
    // event limit and open to a cancel.
    while (cursor < target) {
      if (auto e = count()) return e;
      const size_t lt = text_.find('<', cursor);
      if (lt == std::string_view::npos || lt >= target) break;
      if (text_.substr(lt).starts_with("<!--")) {
        auto close = syntax::find_comment_close(text_.substr(lt + 4));
        // 4 bytes for the opening mark, the comment's text, then 3 for the closing mark. A comment
        // that does not close takes the rest of the range.
        cursor = close ? std::min(target, lt + 4 + *close + 3) : target;
        continue;
      }
      auto tag = syntax::parse_html_tag(text_, lt);
      if (tag && tag->end <= target) {
        if (tag->name == "span" || tag->name == "font")
          if (auto e = span_or_font(*tag)) return e;
        cursor = tag->end;
      } else {
        // Not a tag, or one that ends past the target: the search goes on one byte further, so the
        // loop cannot stall.
        cursor = lt + 1;
      }
    }
    // The cursor never moves backwards, even when the target lies before it.
    cursor = std::max(cursor, target);
    return std::nullopt;
  }

  std::optional<std::string> cell_runs(size_t& cursor, const std::vector<html_table::InlineNode>& nodes) {
    for (const auto& node : nodes) {
      // Tags before an atom are applied before its run is pushed, so the run takes the style open
      // at its place. The cursor belongs to the caller and carries on into the next cell, which
      // covers tags between cells too.
      if (auto e = apply_span_tags(cursor, node.source_start)) return e;
      if (auto e = atom_run(node)) return e;
      cursor = std::max<size_t>(cursor, node.source_end);
    }
    return std::nullopt;
  }

  // The caller flushes first, because the pending paragraph is used to gather each cell's runs.
  // The size is checked before anything is allocated for the table.
  std::optional<std::string> html_table_block(const html_table::SemanticTable& t) {
    if (t.columns > kTableColumns || t.rows > kTableRows) return std::string(kHtmlTableOverBudget.text);
    Table table;
    table.rows = t.rows;
    table.columns = t.columns;
    table.column_widths.assign(t.columns, 0.0f);
    size_t cursor = t.start;
    for (const auto& c : t.cells) {
      if (auto e = cell_runs(cursor, c.nodes)) return e;
      ExportCell cell;
      cell.runs = std::move(b_.pending.runs);
      b_.pending = Paragraph{};
      cell.row = c.row;
      cell.column = c.column;
      cell.row_span = c.row_span;
      cell.col_span = c.column_span;
      cell.header = c.header;
      cell.align = c.align == "right" ? 3 : c.align == "center" ? 2 : 1;
      // A cell spanning several columns brings a width for each of them, and a column keeps the
      // largest it is given. Widths 80 and 120 on a cell at column 1 raise columns 1 and 2 to at
      // least those values; entries past the table's edge are ignored.
      for (size_t i = 0; i < c.column_widths.size(); ++i)
        if (c.column + i < table.column_widths.size())
          table.column_widths[c.column + i] =
              std::max(table.column_widths[c.column + i], static_cast<float>(c.column_widths[i]));
      table.cells.push_back(std::move(cell));
    }
    // Tags after the last cell still count: a span closed there must be popped, or its style would
    // run on into the text after the table.
    if (auto e = apply_span_tags(cursor, t.end)) return e;
    return b_.push_block(std::move(table));
  }

  std::optional<std::string> tag_run_group(const html_table::HtmlBlock& group) {
    size_t cursor = group.start;
    size_t item = 0, table = 0;
    while (item < group.items.size() || table < group.tables.size()) {
      // Items and tables come as two lists, each followed in order, and are merged here by
      // position in the source; at the same position the item goes first.
      const bool take_item = table >= group.tables.size() ||
                             (item < group.items.size() && group.items[item].element_start <= group.tables[table].start);
      if (take_item) {
        const uint8_t align = item_align(group.items[item].align);
        // The empty name matches no closing tag in raw_block_tag, so the frame lasts until the pop
        // after the flush.
        if (align) b_.align_stack.emplace_back(std::string(), align);
        if (auto e = cell_runs(cursor, group.items[item].nodes)) return e;
        // The level is set only when the item left some runs; otherwise it would wait in the
        // pending paragraph and turn the next text into a heading. In a cell there are no headings
        // to set.
        if (group.heading_level && !b_.pending.runs.empty() && !(raw_table_ && raw_table_->cell))
          b_.pending.heading_level = *group.heading_level;
        // The flush comes before the pop, while the item's alignment is still in force.
        if (auto e = flush()) return e;
        if (align) b_.align_stack.pop_back();
        ++item;
      } else {
        if (auto e = html_table_block(group.tables[table])) return e;
        cursor = std::max<size_t>(cursor, group.tables[table].end);
        ++table;
      }
    }
    return apply_span_tags(cursor, group.end);
  }

  std::optional<std::string> html_event(const mp::Event& ev) {
    // The readers of whole structures stop at the piece limit; the raw walk is linear.
    if (ev.text.size() > kHtmlPieceLimit) return raw_walk(ev.text);
    // Atoms that are plain text go on to the readers below; only images, math, comments and
    // footnote references are taken here. The atom may end past this event, and the consumed range
    // then makes run() skip the parser's events for the rest of it.
    if (auto atom = html_table::parse_inline_atom(text_, ev.start); atom && atom->object) {
      consumed_start_ = atom->source_start;
      consumed_end_ = atom->source_end;
      if (auto e = atom_run(*atom)) return e;
      // When the atom ends inside the event, the rest of the event has not been read by anyone
      // yet.
      if (atom->source_end < ev.end) return raw_walk(text_.substr(atom->source_end, ev.end - atom->source_end));
      return std::nullopt;
    }
    if (auto details = syntax::parse_details_block(text_, ev.start)) {
      if (auto e = flush()) return e;
      // The opening tags and the summary before the body go through the raw walk, and the flush
      // after it keeps them out of the body's first paragraph.
      if (auto e = raw_walk(text_.substr(ev.start, details->body_start - ev.start))) return e;
      if (auto e = flush()) return e;
      // The body is parsed again as a text of its own, so its offsets start at 0 and its Markdown
      // is read even where this parser saw only HTML. The new walk writes into the same builder.
      if (auto e = build_export_tree(
              b_, text_.substr(details->body_start, details->body_end - details->body_start), depth_ + 1))
        return e;
      if (auto e = flush()) return e;
      consumed_start_ = ev.start;
      // Reaches to the end of the details element, usually far past this event, so the body is not
      // written a second time from this parser's events.
      consumed_end_ = details->end;
      return std::nullopt;
    }
    const size_t from = ev.start, to = std::min<size_t>(ev.end, text_.size());
    // Unlike in html_block(), no range needs marking, as the table lies within this one event.
    if (auto table = html_table::read_semantic_table(text_, from, to)) {
      if (auto e = flush()) return e;
      return html_table_block(*table);
    }
    if (auto groups = html_table::parse_tag_run(text_, from, to)) {
      if (auto e = flush()) return e;
      for (const auto& group : *groups)
        if (auto e = tag_run_group(group)) return e;
      return std::nullopt;
    }
    return raw_walk(ev.text);
  }

  std::optional<std::string> atom_run(const html_table::InlineNode& atom) {
    // Marks are added on top of the open style, so bold text inside a coloured span keeps its
    // colour.
    RunStyle style = b_.current_style();
    for (auto mark : atom.marks) {
      switch (mark) {
        case html_table::InlineMark::Bold: style.bold = true; break;
        case html_table::InlineMark::Italic: style.italic = true; break;
        case html_table::InlineMark::Code: style.code = true; break;
        case html_table::InlineMark::Strike: style.strike = true; break;
        case html_table::InlineMark::Underline: style.underline = true; break;
        case html_table::InlineMark::Highlight: style.highlight = true; break;
        case html_table::InlineMark::Superscript: style.vertical = 1; break;
        case html_table::InlineMark::Subscript: style.vertical = -1; break;
        case html_table::InlineMark::Link: break;
      }
    }
    // The atom's own link replaces one that is open around it; without one the open link stays.
    if (atom.link) style.link = atom.link;
    if (!atom.object) return b_.push_run(ExportRun{style, TextContent{atom.text}});
    if (const auto* img = std::get_if<inline_object::Image>(&*atom.object)) {
      std::string width;
      // The unit is written out with the number, so 50 in percent becomes "50%". With no width the
      // string stays empty.
      if (img->width)
        width = css_number(img->width->value) + (img->width->unit == ImageWidth::Unit::Percent ? "%" : "px");
      return b_.push_run(ExportRun{style, ImageContent{img->src, img->alt, "", width, img->align.value_or("")}});
    }
    if (const auto* math = std::get_if<inline_object::MathInline>(&*atom.object))
      return b_.push_run(ExportRun{style, MathContent{math->tex, false}});
    // A comment is for the author, as in a browser.
    if (std::holds_alternative<inline_object::Comment>(*atom.object)) return std::nullopt;
    // What is left has to be a footnote reference: std::get throws for any other kind, so a new
    // inline object needs its own case above.
    const auto& ref = std::get<inline_object::FootnoteRef>(*atom.object);
    return b_.push_run(ExportRun{style, FootnoteRefContent{ref.id}});
  }

  // Every branch moves the cursor forward, and each step is counted. Offsets here are within the
  // piece passed in, not within text_.
  std::optional<std::string> raw_walk(std::string_view html) {
    size_t cursor = 0;
    while (cursor < html.size()) {
      if (auto e = count()) return e;
      if (!hidden_.empty()) {
        // hidden_ outlives the call: an element opened in one HTML event goes on hiding what
        // follows in the next ones until its closing tag or the end of the block.
        cursor = hidden_end(html, cursor);
        continue;
      }
      if (html.substr(cursor).starts_with("<!--")) {
        if (auto close = syntax::find_comment_close(html.substr(cursor + 4))) {
          cursor += 4 + *close + 3;
          continue;
        }
      }
      // An atom that takes up no bytes is passed over, as the loop would otherwise stay where it
      // is.
      if (auto atom = html_table::parse_inline_atom(html, cursor); atom && atom->object && atom->source_end > cursor) {
        if (auto e = atom_run(*atom)) return e;
        cursor = atom->source_end;
        continue;
      }
      auto tag = syntax::parse_html_tag(html, cursor);
      if (!tag) {
        // The search starts one byte on because the current byte may itself be a bracket that
        // opens no tag. "a < b" is read as "a " and then "< b".
        size_t next = html.find('<', cursor + 1);
        if (next == std::string_view::npos) next = html.size();
        const std::string_view piece = html.substr(cursor, next - cursor);
        // Moved before the blank test, whose continue would otherwise return to the same place for
        // ever.
        cursor = next;
        // White space between block tags, or where a line starts, shows nothing.
        if (is_blank(piece) && (at_line_start() || (raw_table_ && !raw_table_->cell))) continue;
        if (auto e = b_.push_styled_run(TextContent{syntax::decode_character_references(piece)})) return e;
        continue;
      }
      if (auto e = html_tag(*tag)) return e;
      cursor = tag->end;
    }
    return std::nullopt;
  }

  // Past the closing tag of the hidden element, or the whole text when it does not close here.
  size_t hidden_end(std::string_view html, size_t from) {
    // Closing tags of other elements are passed over, so markup inside a script or a template does
    // not end it.
    for (size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
      auto tag = syntax::parse_html_tag(html, at);
      if (tag && tag->closing && tag->name == hidden_) {
        hidden_.clear();
        return tag->end;
      }
    }
    // hidden_ stays set here, so the next piece of HTML or text is dropped as well.
    return html.size();
  }

  std::optional<std::string> html_tag(const syntax::HtmlTag& tag) {
    // The tag takes effect first: a block tag flushes the paragraph before it, and the anchor
    // added below then falls on the paragraph that this tag opens.
    if (auto e = html_tag_itself(tag)) return e;
    // The document's own anchor leads to the paragraph it opens or stands in.
    if (tag.closing) return std::nullopt;
    auto anchor = tag.attributes.find("id");
    // An id counts on any element, a name only on a link tag that has no id.
    if (anchor == tag.attributes.end() && tag.name == "a") anchor = tag.attributes.find("name");
    if (anchor != tag.attributes.end()) b_.add_anchor(anchor->second);
    return std::nullopt;
  }

  std::optional<std::string> html_tag_itself(const syntax::HtmlTag& tag) {
    // Table tags come first, since inside an open table they decide whether a cell is open, which
    // the handling of block tags depends on.
    if (auto handled = raw_table_tag(tag)) return *handled;
    if (auto kind = tag_style_kind(tag.name)) {
      // A self-closed element has no content to style.
      if (tag.self_closing) return std::nullopt;
      if (tag.closing) {
        b_.pop_style(tag.name);
        return std::nullopt;
      }
      std::optional<std::string> link;
      if (auto href = tag.attributes.find("href"); href != tag.attributes.end()) link = href->second;
      return b_.push_style(tag.name, *kind, link);
    }
    if (tag.name == "span" || tag.name == "font") return span_or_font(tag);
    if (tag.name == "br") return b_.push_styled_run(LineBreakContent{});
    if (tag.name == "hr") {
      if (auto e = flush()) return e;
      return b_.push_block(Rule{});
    }
    if (is_block_tag(tag.name)) return raw_block_tag(tag);
    // From here on raw_walk and text() drop everything until hidden_end() finds the closing tag or
    // end() closes the block.
    if (hidden_content(tag.name) && !tag.closing && !tag.self_closing) hidden_ = tag.name;
    // Any other element is dropped and its text kept, as a browser shows it.
    return std::nullopt;
  }

  // A raw block tag ends the paragraph before it. Headings, lists and alignment read as their
  // Markdown equivalents do; inside a raw table's cell a block is only a line break.
  std::optional<std::string> raw_block_tag(const syntax::HtmlTag& tag) {
    const std::string& n = tag.name;
    const bool in_cell = raw_table_ && raw_table_->cell;
    const bool heading = n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6';
    if (in_cell || tag.self_closing) return flush();
    if (tag.closing) {
      // An empty heading would otherwise leave its level for the next paragraph.
      if (heading && b_.pending.runs.empty()) b_.pending.heading_level = 0;
      // Flushed before the frames go, so the paragraph is written with the alignment of the block
      // it stood in.
      if (auto e = flush()) return e;
      // Searched from the innermost frame outwards, and the frames above the match go with it:
      // with div and p on the stack, a closing div removes both. With no match the stack is left
      // alone.
      for (size_t i = b_.align_stack.size(); i > 0; --i) {
        if (b_.align_stack[i - 1].first == n) {
          b_.align_stack.resize(i - 1);
          break;
        }
      }
      // Only a list opened by a raw tag is closed here, so a stray closing tag cannot end a
      // Markdown list.
      if ((n == "ul" || n == "ol") && !b_.list_stack.empty() && b_.list_stack.back().raw) b_.list_stack.pop_back();
      if (n == "li" && !b_.list_stack.empty() && b_.list_stack.back().raw) close_raw_item(b_.list_stack.back());
      return std::nullopt;
    }
    if (auto e = flush()) return e;
    if (const uint8_t align = raw_block_align(tag)) b_.align_stack.emplace_back(n, align);
    if (heading) b_.pending.heading_level = static_cast<uint8_t>(n[1] - '0');
    if (n == "ul" || n == "ol") {
      const bool ordered = n == "ol";
      uint64_t start = 1;
      if (auto it = tag.attributes.find("start"); ordered && it != tag.attributes.end()) {
        const std::string& v = it->second;
        // At most nine digits, so std::stoull can neither fail nor overflow: "007" starts at 7,
        // while an empty value or "-3" leaves the start at 1.
        if (!v.empty() && v.size() <= 9 && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
          start = std::stoull(v);
      }
      b_.document.lists.push_back(ExportList{ordered, ordered ? start : 0});
      OpenList list{ordered, ordered ? start : 0, b_.document.lists.size(),
                    std::min<size_t>(b_.list_stack.size(), kListDepth - 1)};
      list.raw = true;
      b_.list_stack.push_back(list);
    }
    if (n == "li" && !b_.list_stack.empty() && b_.list_stack.back().raw) {
      OpenList& l = b_.list_stack.back();
      // An li without a closing tag ends where the next one opens: two in a row in an ordered list
      // are numbered 1 and 2.
      close_raw_item(l);
      l.item_open = true;
      b_.pending_marker = ListMarker{l.ordered, l.number, l.list_id, l.depth};
    }
    return std::nullopt;
  }

  // A raw p or heading left open ends where a Markdown block starts, as a browser ends it.
  void end_inline_only_aligns() {
    // Frames of div, center and other blocks stay, because those elements may hold whole Markdown
    // blocks.
    std::erase_if(b_.align_stack, [](const auto& frame) {
      const std::string& n = frame.first;
      return n == "p" || (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6');
    });
  }

  static void close_raw_item(OpenList& l) {
    // item_open keeps an item from counting twice when its closing tag and the next opening tag
    // both call this.
    if (l.item_open && l.ordered && l.number < UINT64_MAX) ++l.number;
    l.item_open = false;
  }

  static bool is_block_tag(std::string_view n) {
    // The size is written out and must follow the list: a larger number would add empty names, a
    // smaller one would not compile.
    static constexpr std::array<std::string_view, 29> kBlocks = {
        "p",      "div",        "section", "details", "summary",   "article", "aside", "header",
        "footer", "nav",        "main",    "h1",      "h2",        "h3",      "h4",    "h5",
        "h6",     "ul",         "ol",      "li",      "center",    "dl",      "dt",    "dd",
        "figure", "figcaption", "pre",     "address", "blockquote"};
    return std::find(kBlocks.begin(), kBlocks.end(), n) != kBlocks.end();
  }

  std::optional<std::string> span_or_font(const syntax::HtmlTag& tag) {
    if (tag.self_closing) return std::nullopt;
    if (tag.closing) {
      b_.pop_style(tag.name);
      return std::nullopt;
    }
    // A frame is pushed even when the tag sets nothing, so its closing tag pops this frame and not
    // an outer one of the same name.
    if (auto e = b_.push_style(tag.name, 255)) return e;
    const auto read = html_style::parse_inline_style(html_style::InlineElement{tag.name, tag.attributes});
    // The frame just pushed is on top, and the reference is used before anything else can push.
    // Properties the tag does not name keep the values the frame came with.
    RunStyle& style = b_.style_stack.back().second;
    if (!std::holds_alternative<std::monostate>(read.text)) style.color = read.text;
    if (!std::holds_alternative<std::monostate>(read.background)) style.background = read.background;
    if (read.font_family) style.font_family = read.font_family;
    if (read.font_size_permille && *read.font_size_permille) style.font_size = *read.font_size_permille;
    return std::nullopt;
  }

  // The block's lines as they stand, tags and all, set as code is.
  std::optional<std::string> literal_html_block() {
    if (auto e = flush()) return e;
    std::string source;
    while (next_event()) {
      have_current_ = false;
      if (current_.is_end(mp::Tag::html_block)) break;
      // Taken from text_ by offset and not from the event, whose text comes from the prepared
      // copy.
      if (current_.kind == mp::EventKind::html && current_.end <= text_.size())
        source.append(text_.substr(current_.start, current_.end - current_.start));
    }
    if (error_) return error_;
    // Charged to the builder before the block is pushed, so an oversized one is refused instead of
    // stored.
    if (auto e = b_.charge_code(source.size())) return e;
    return b_.push_block(CodeBlock{std::move(source), std::string(), true});
  }

  std::optional<std::string> code_block(const mp::Event& start) {
    // Reads every event up to the block's end itself, so none of the code reaches dispatch() to be
    // styled or scanned.
    if (auto e = flush()) return e;
    std::string code;
    while (next_event()) {
      have_current_ = false;
      if (current_.is_end(mp::Tag::code_block)) break;
      if (current_.kind == mp::EventKind::text) code.append(current_.text);
    }
    if (error_) return error_;
    std::string language;
    if (start.fenced()) {
      // Only the first word of the info string names the language: "cpp title=x" gives "cpp".
      // Indented blocks have none.
      const std::string_view info = syntax::trim_unicode_space(start.text);
      language = std::string(info.substr(0, info.find_first_of(" \t\n\r\f\v")));
    }
    if (auto e = b_.charge_code(code.size())) return e;
    return b_.push_block(CodeBlock{std::move(code), std::move(language)});
  }

  std::optional<std::string> image(const mp::Event& start) {
    ImageContent img;
    img.src = std::string(start.destination);
    img.title = std::string(start.title);
    size_t image_end = start.end;
    while (next_event()) {
      have_current_ = false;
      if (current_.is_end(mp::Tag::image)) {
        image_end = current_.end;
        break;
      }
      // The alt text is flat: marks inside it are dropped and their text kept, and a line break
      // becomes a space so that words do not run together.
      if (current_.kind == mp::EventKind::text || current_.kind == mp::EventKind::code) img.alt.append(current_.text);
      else if (current_.kind == mp::EventKind::soft_break || current_.kind == mp::EventKind::hard_break) img.alt += ' ';
    }
    if (error_) return error_;
    // An attribute block counts only when it follows the image directly, with nothing in between.
    if (image_end < text_.size() && text_[image_end] == '{') {
      const auto length = html_export::find_closing_brace(text_.substr(image_end + 1));
      if (length && *length <= kAttributeBlockLimit) {
        const size_t block_end = image_end + *length;
        // When the markup does not parse nothing is consumed, and the braces are shown as ordinary
        // text.
        if (auto props = image_properties::parse_markup(text_.substr(start.start, block_end - start.start))) {
          img.width = props->width;
          img.align = props->align;
          consumed_start_ = image_end;
          consumed_end_ = block_end;
        }
      }
    }
    return b_.push_styled_run(std::move(img));
  }

  // Where the stretch of `text` that starts at `from` ends: the whole rest when it fits, else
  // after a space looked for past the stretch, else at a whole character outside a run of
  // ASCII letters and digits (text without spaces, such as Chinese), else at a whole character.
  size_t stretch_end(std::string_view text, size_t from) const {
    // A stretch of 0 turns splitting off, so the whole text is one stretch.
    if (b_.stretch == 0 || text.size() - from <= b_.stretch) return text.size();
    // With a stretch of 10 and a space at byte 12, the cut falls at 13 if the window reaches that
    // far: the space stays at the end of the first part, and the next part begins with a word.
    const size_t window_end = std::min(text.size(), from + b_.stretch + kStretchSpaceWindow);
    for (size_t at = from + b_.stretch; at < window_end; ++at)
      if (text[at - 1] == ' ' || text[at - 1] == '\t') return at;
    const auto word_char = [&](size_t at) { return std::isalnum(static_cast<unsigned char>(text[at])) != 0; };
    for (size_t at = from + b_.stretch; at < window_end; ++at)
      if (!utf8::is_continuation(static_cast<unsigned char>(text[at])) && !(word_char(at - 1) && word_char(at)))
        return at;
    // The whole window is one long word, so it is cut at the stretch itself, moved on past UTF-8
    // continuation bytes so that no character is split.
    size_t at = from + b_.stretch;
    while (at < text.size() && utf8::is_continuation(static_cast<unsigned char>(text[at]))) ++at;
    return at;
  }

  // A paragraph-like text that has run its stretch goes on in a paragraph of its own with the
  // same indent and quote, so no paragraph outgrows what a page lays out: at a space, or past
  // twice the stretch anywhere. Headings and table cells stay whole.
  std::optional<std::string> stretch_break(std::string_view next) {
    if (b_.stretch == 0 || table_ || raw_table_ || b_.pending.heading_level != 0 || b_.pending.runs.empty() ||
        b_.pending_bytes < b_.stretch)
      return std::nullopt;
    // A space on either side of the cut will do: at the start of the coming text, or at the end of
    // the last pending run.
    bool at_space = !next.empty() && (next[0] == ' ' || next[0] == '\t');
    if (const auto* last = std::get_if<TextContent>(&b_.pending.runs.back().content))
      at_space = at_space || last->text.ends_with(' ') || last->text.ends_with('\t');
    else if (std::holds_alternative<LineBreakContent>(b_.pending.runs.back().content))
      at_space = true;
    // With a stretch of 100, a paragraph holding 100 to 199 bytes breaks only at a space, and one
    // of 200 or more breaks wherever the next text starts.
    if (!at_space && b_.pending_bytes < 2 * b_.stretch) return std::nullopt;
    return b_.flush_paragraph();
  }

  std::optional<std::string> text(const mp::Event& ev) {
    if (!hidden_.empty()) return std::nullopt;
    const auto source_of = [&](const mp::Event& e) { return text_.substr(e.start, e.end - e.start); };
    // Text that differs from its source, such as a decoded character reference, has no offsets of
    // its own in text_, so it is pushed as it stands and not scanned for script marks.
    if (ev.text != source_of(ev)) {
      for (size_t at = 0; at < ev.text.size();) {
        const size_t end = stretch_end(ev.text, at);
        const std::string_view stretch = ev.text.substr(at, end - at);
        if (auto e = stretch_break(stretch)) return e;
        if (auto e = b_.push_styled_run(TextContent{std::string(stretch)})) return e;
        at = end;
      }
      return std::nullopt;
    }
    size_t from = ev.start, to = ev.end;
    // Adjacent verbatim text events make one run.
    while (next_event()) {
      // Merging stops at a gap, at text already consumed and at text that differs from its source.
      // The event that stopped it stays in current_ for the main loop, which does the cutting and
      // dropping.
      if (current_.kind != mp::EventKind::text || current_.start != to || current_.start < consumed_end_ ||
          current_.text != source_of(current_))
        break;
      to = current_.end;
      have_current_ = false;
    }
    if (error_) return error_;
    const std::string_view run = text_.substr(from, to - from);
    // Counted over the whole merged run and refused before any scanning, so the scanner's work on
    // marks stays bounded.
    if (static_cast<size_t>(std::count_if(run.begin(), run.end(), [](char c) { return c == '^' || c == '~'; })) >
        kScriptMarkLimit)
      return std::string(kTextRunTooLong.text);
    // A long run is read a stretch at a time; a script's marks hold no space, so a stretch cut
    // after a space leaves every pair whole.
    std::vector<WindowEvent> pieces;
    for (size_t at = 0; at < run.size();) {
      const size_t end = stretch_end(run, at);
      // The break is decided before the stretch is pushed, so the stretch opens the new paragraph.
      if (auto e = stretch_break(run.substr(at, end - at))) return e;
      pieces.clear();
      // The scanner takes positions in text_, not in the run, hence the added from.
      parse::scan_super_sub_scripts(text_, from + at, from + end, pieces);
      for (const auto& piece : pieces) {
        if (auto e = count()) return e;
        if (piece.kind == mp::EventKind::start) {
          // Uses the same names and kinds as the parser's own superscript and subscript events, so
          // both sorts of frame are alike to the builder.
          if (auto e = b_.push_style(piece.tag == mp::Tag::superscript ? "sup" : "sub",
                                     piece.tag == mp::Tag::superscript ? 6 : 7))
            return e;
        } else if (piece.kind == mp::EventKind::end) {
          b_.pop_style(piece.tag == mp::Tag::superscript ? "sup" : "sub");
        } else if (!piece.text.empty()) {
          if (auto e = b_.push_styled_run(TextContent{piece.text})) return e;
        }
      }
      at = end;
    }
    return std::nullopt;
  }

  ExportBuilder& b_;
  // All event offsets and consumed positions index this view. For a details body it is the body
  // alone.
  std::string_view text_;
  int depth_;
  mp::Parser* parser_ = nullptr;
  mp::Event current_;
  // True while current_ has been read but not yet taken.
  bool have_current_ = false;
  std::optional<std::string> error_;
  std::optional<CollectedTable> table_;
  // Kept between HTML events, so a table that the parser splits into several blocks is still
  // collected as one.
  std::optional<RawTable> raw_table_;
  std::string hidden_;  // the element whose content is being dropped
  // The half-open range of text_ that a handler has already written; run() checks each event
  // against it.
  size_t consumed_start_ = 0, consumed_end_ = 0;
  bool after_task_marker_ = false;
};

}  // namespace

// The entry for a whole text and, with depth + 1, for the body of a details element. A refusal
// leaves in the builder whatever was written before it.
std::optional<std::string> build_export_tree(ExportBuilder& builder, std::string_view text, int depth) {
  return TreeWalk(builder, text, depth).run();
}

}  // namespace kova::document_export::model
