// The page body, written event by event as the parser hands them out; a `details` body is
// written by a nested call that shares the writer's ids, numbers and budgets.
#include <algorithm>
#include <vector>

#include "common/utf8_char.h"

#include "common/heading_slug.h"
#include "common/syntax.h"
#include "document_export/heading_ids.h"
#include "document_export/html_page.h"
#include "document_export/link_targets.h"
#include "document_export/model.h"
#include "objects/image_properties.h"
#include "tables/inline_html.h"

namespace kova::document_export {

// Turns parsed Markdown into the HTML of a page body. write_blocks starts a BlockWriter, whose run
// loop pulls parser events, leaves out source that was already written, and hands the rest to the
// start, end and leaf writers; code blocks and images pull their own inner events from the same
// parser. Raw HTML goes to write_inline, and a details body comes back through write_blocks one
// level deeper. Output, counters, heading ids, footnote numbers and the skip state live in the
// shared HtmlWriter, so nested calls continue them. An empty optional means go on; a string is an
// error that ends the run.
std::string_view callout_class(markdown_parser::AlertKind kind) {
  switch (kind) {
    case markdown_parser::AlertKind::note: return "callout-note";
    case markdown_parser::AlertKind::tip: return "callout-tip";
    case markdown_parser::AlertKind::important: return "callout-important";
    case markdown_parser::AlertKind::warning: return "callout-warning";
    case markdown_parser::AlertKind::caution: return "callout-caution";
    case markdown_parser::AlertKind::none: break;
  }
  return "";
}

}  // namespace kova::document_export

namespace kova::html {

namespace de = document_export;
namespace mp = markdown_parser;
using de::EscapeMode;
using de::callout_title;

namespace {

// Appends at most `limit - collected` characters of `piece`.
void append_limited(std::string& collected, size_t& characters, std::string_view piece) {
  // The caller's `characters` carries over between calls, so the limit covers the whole heading
  // and not one piece. It counts UTF-8 sequences, not bytes: a two-byte letter adds 1.
  size_t at = 0;
  while (at < piece.size() && characters < de::kHeadingTextLimit) {
    size_t len = utf8::sequence_length(static_cast<unsigned char>(piece[at]));
    // A sequence cut off by the end of the piece is copied one byte at a time, so substr and `at`
    // stay within the piece.
    if (at + len > piece.size()) len = 1;
    collected.append(piece.substr(at, len));
    at += len;
    ++characters;
  }
}

// The lambda holds its own shared_ptr, so the definitions live as long as the parser that asks for
// them. A label without a definition gives nullopt, which leaves the reference unresolved.
mp::BrokenLinkResolver definitions_resolver(std::shared_ptr<const de::LinkDefinitions> definitions) {
  return [definitions](const mp::BrokenLink& link) -> std::optional<mp::ResolvedLink> {
    auto it = definitions->find(syntax::normalize_link_label(link.reference));
    if (it == definitions->end()) return std::nullopt;
    return mp::ResolvedLink{it->second.destination, it->second.title};
  };
}

// State of one open table. `column` is the index of the current cell in its row and picks the
// entry of `alignments`; `in_head` chooses between th and td.
struct TableEntry {
  std::vector<mp::Alignment> alignments;
  bool in_head = false;
  size_t column = 0;
};

// Writes one text, either a piece of the page (depth 0) or a details body. Offsets in events and
// in the consumed range are relative to this text, so each nested body needs its own instance.
class BlockWriter {
 public:
  BlockWriter(de::HtmlWriter& w, std::string_view text, int depth) : w_(w), text_(text), depth_(depth) {}

  std::optional<std::string> run() {
    // A depth equal to the limit is still written; the first level beyond it fails before anything
    // is parsed.
    if (depth_ > de::kDetailsDepthLimit) return std::string(de::kDetailsTooDeep);
    // A page_text that is already set stays, because the look-ahead for closing tags must see the
    // whole page and not just this piece.
    if (depth_ == 0 && w_.page_text.empty()) w_.page_text = text_;
    // The parser reads from this copy while the writers cut from text_, so `prepared` has to
    // outlive the parser.
    const syntax::TextCopy prepared = syntax::strip_html_comments(text_, de::kExportParserOptions);
    mp::Parser parser(prepared.view(), de::kExportParserOptions, definitions_resolver(w_.link_definitions));
    parser_ = &parser;
    mp::Event ev;
    // piece_end is tested at depth 0 only, since offsets inside a details body start again from 0
    // and can't be compared with it.
    while (parser.next(ev)) {
      // The stub definitions after a piece are only there for its references.
      if (depth_ == 0 && ev.kind == mp::EventKind::start && ev.start >= w_.piece_end) break;
      // Counted before any filtering, so events that are skipped below use up the budget too.
      if (auto e = count_and_check()) return e;
      ev = syntax::mark_html_comment(text_, ev);
      if (prepared.changed()) ev.text = in_original(prepared.view(), ev);
      // Source up to consumed_end_ was already written by write_image or write_raw_html, and its
      // events must not write it twice. With 10 to 20 consumed, a text event over 12 to 18 is
      // skipped, and one over 15 to 30 writes only 20 to 30. End events that start at or before 10
      // pass, so enclosing elements still get closed.
      if (ev.start < consumed_end_) {
        if (ev.kind == mp::EventKind::end && ev.start <= consumed_start_) {
          // the end of an element that encloses the consumed source
        } else if (ev.kind == mp::EventKind::text && ev.end > consumed_end_) {
          ev.text = text_.substr(consumed_end_, ev.end - consumed_end_);
        } else {
          continue;
        }
      }
      // write_inline sets these states when a dropped element or comment stays open past its own
      // piece of HTML. Raw HTML still goes there, since only it can find the closing tag; other
      // events write nothing until then.
      if (w_.skipped_element || w_.in_comment) {
        if (ev.kind == mp::EventKind::html || ev.kind == mp::EventKind::inline_html) {
          if (auto e = write_inline(w_, ev.text)) return e;
        } else if (!w_.skipped_element && ev.kind == mp::EventKind::text) {
          // The "-->" the comment was opened for may stand in plain text; the page goes on after it.
          if (const size_t close = ev.text.find("-->"); close != std::string_view::npos) {
            w_.in_comment = false;
            if (auto e = text(ev.text.substr(close + 3))) return e;
          }
        }
        continue;
      }
      // The marker writes its own space; the item's text starts after the one it has.
      if (after_task_marker_ && ev.kind == mp::EventKind::text && ev.text.starts_with(' ')) ev.text.remove_prefix(1);
      // Only the event right after the marker may lose its leading space, so the flag is set anew
      // for each event that gets this far.
      after_task_marker_ = ev.kind == mp::EventKind::task_list_marker;
      if (auto e = write_event(ev)) return e;
    }
    return std::nullopt;
  }

 private:
  // Raw HTML looks ahead in the page, which holds the original text, not the parser's copy.
  std::string_view in_original(std::string_view copy, const mp::Event& ev) const {
    // raw_html_ends_later locates a piece by its address inside page_text, so a view into the
    // parser's copy would not be found there. The same offset in text_ is used only if its bytes
    // are equal; otherwise the parser's view stays.
    if (ev.kind != mp::EventKind::html && ev.kind != mp::EventKind::inline_html) return ev.text;
    if (ev.text.data() < copy.data() || ev.text.data() + ev.text.size() > copy.data() + copy.size()) return ev.text;
    const size_t at = static_cast<size_t>(ev.text.data() - copy.data());
    if (at + ev.text.size() > text_.size()) return ev.text;
    const std::string_view original = text_.substr(at, ev.text.size());
    return original == ev.text ? original : ev.text;
  }

  std::optional<std::string> count_and_check() {
    // event_count is shared with write_inline and nested bodies, so splitting a page into many
    // details blocks doesn't raise the limit.
    if (++w_.event_count > de::kEventLimit) return std::string(de::kTooManyEvents);
    return de::check_html_deadline_often(w_.output);
  }
  std::optional<std::string> put(std::string_view bytes) { return de::check_html_size(w_.output, bytes); }
  std::optional<std::string> text(std::string_view t) { return de::escape_html_into(w_.output, t, EscapeMode::Text); }
  std::optional<std::string> attr(std::string_view t) {
    return de::escape_html_into(w_.output, t, EscapeMode::Attribute);
  }

  std::optional<std::string> write_event(const mp::Event& ev) {
    switch (ev.kind) {
      case mp::EventKind::start: return write_start(ev);
      case mp::EventKind::end: return write_end(ev);
      case mp::EventKind::text: return text(ev.text);
      case mp::EventKind::code: {
        if (auto e = put("<code>")) return e;
        if (auto e = text(ev.text)) return e;
        return put("</code>");
      }
      case mp::EventKind::inline_math: return resources::write_math(w_, ev.text, false);
      case mp::EventKind::display_math: return resources::write_math(w_, ev.text, true);
      case mp::EventKind::html:
        // The source is escaped as text instead of being read as tags, because the element has no
        // end. The end offset is clamped to text_ before the length is taken.
        if (literal_block_) return text(text_.substr(ev.start, std::min(ev.end, text_.size()) - ev.start));
        return write_raw_html(ev);
      case mp::EventKind::inline_html: return write_raw_html(ev);
      case mp::EventKind::footnote_reference: return write_footnote_ref(w_, ev.text);
      case mp::EventKind::soft_break:
      case mp::EventKind::hard_break: return put("<br>\n");
      case mp::EventKind::rule: return put("<hr>\n");
      case mp::EventKind::task_list_marker:
        return put(ev.checked() ? "<input type=\"checkbox\" disabled checked> " : "<input type=\"checkbox\" disabled> ");
    }
    return std::nullopt;
  }

  std::optional<std::string> write_start(const mp::Event& ev) {
    switch (ev.tag) {
      case mp::Tag::paragraph: return put("<p>");
      case mp::Tag::heading: {
        // This has to come first: it issues the id and also sets heading_host_base, which the
        // alias below is made from.
        auto id = heading_id(w_, text_.substr(ev.start, ev.end - ev.start));
        if (!id) return id.message();
        // Builds the opening without a string allocation; level 2 gives <h2 id=" and the final 0
        // ends it as a C string. The clamp keeps the digit between 1 and 6, and write_end clamps
        // the same way so the tags match.
        const char open[] = {'<', 'h', static_cast<char>('0' + std::clamp<int>(ev.level, 1, 6)), ' ', 'i', 'd', '=', '"', 0};
        if (auto e = put(open)) return e;
        if (auto e = attr(*id)) return e;
        if (auto e = put("\">")) return e;
        // Links written for the hosts' slug style (underscores kept, repeats from -1) arrive too.
        if (!w_.heading_host_base.empty())
          if (auto alias = de::heading_ids::host_alias(w_.extra_anchors, w_.used_ids, w_.heading_host_base, *id)) {
            if (auto e = put("<a id=\"")) return e;
            if (auto e = attr(*alias)) return e;
            return put("\"></a>");
          }
        return std::nullopt;
      }
      case mp::Tag::block_quote: {
        if (ev.alert == mp::AlertKind::none) return put("<blockquote class=\"\">");
        if (auto e = put("<blockquote class=\"")) return e;
        if (auto e = put(de::callout_class(ev.alert))) return e;
        if (auto e = put("\"><strong class=\"callout-title\">")) return e;
        if (auto e = put(callout_title(ev.alert))) return e;
        return put("</strong>");
      }
      case mp::Tag::code_block: return write_code_block(ev);
      case mp::Tag::html_block:
        // Decided once at the block's start and kept until its end event, so every html event
        // between them is handled alike and the pre element is closed only if it was opened.
        literal_block_ = de::unclosed_raw_text_block(text_.substr(ev.start, std::min(ev.end, text_.size()) - ev.start));
        return literal_block_ ? put("<pre>") : std::nullopt;
      case mp::Tag::list: {
        if (!ev.ordered()) return put("<ul>");
        return put("<ol start=\"" + std::to_string(ev.number) + "\">");
      }
      case mp::Tag::item: return put("<li>");
      case mp::Tag::footnote_definition: {
        // A definition and its references get the same number whichever comes first, so the id
        // written here is the one write_footnote_ref links to.
        auto n = footnote_number(w_, ev.text);
        if (!n) return n.message();
        if (auto e = put("<aside class=\"footnote\" id=\"kova-footnote-" + std::to_string(*n) + "\"><sup>")) return e;
        if (auto e = text(ev.text)) return e;
        return put("</sup> ");
      }
      case mp::Tag::table: {
        // A stack, so that the innermost open table is the one whose cells are being written.
        tables_.push_back(TableEntry{{ev.alignments.begin(), ev.alignments.end()}, false, 0});
        return put("<div class=\"table-scroll\"><table>");
      }
      case mp::Tag::table_head:
        if (!tables_.empty()) {
          tables_.back().in_head = true;
          tables_.back().column = 0;
        }
        return put("<thead><tr>");
      case mp::Tag::table_row:
        if (!tables_.empty()) tables_.back().column = 0;
        return put("<tr>");
      case mp::Tag::table_cell: {
        if (tables_.empty()) return std::nullopt;
        const TableEntry& t = tables_.back();
        std::string open = t.in_head ? "<th style=\"text-align:" : "<td style=\"text-align:";
        // A cell beyond the declared columns gets no alignment, which leaves the text-align value
        // empty.
        const mp::Alignment a = t.column < t.alignments.size() ? t.alignments[t.column] : mp::Alignment::none;
        if (a != mp::Alignment::none) open += mp::to_string(a);
        open += "\">";
        return put(open);
      }
      case mp::Tag::emphasis: return put("<em>");
      case mp::Tag::strong: return put("<strong>");
      case mp::Tag::strikethrough: return put("<del>");
      case mp::Tag::superscript: return put("<sup>");
      case mp::Tag::subscript: return put("<sub>");
      case mp::Tag::link: return write_link(ev);
      case mp::Tag::image: return write_image(ev);
    }
    return std::nullopt;
  }

  std::optional<std::string> write_end(const mp::Event& ev) {
    switch (ev.tag) {
      case mp::Tag::paragraph: return put("</p>\n");
      case mp::Tag::heading: {
        const char close[] = {'<', '/', 'h', static_cast<char>('0' + std::clamp<int>(ev.level, 1, 6)), '>', '\n', 0};
        return put(close);
      }
      case mp::Tag::block_quote: return put("</blockquote>\n");
      case mp::Tag::html_block:
        if (!literal_block_) return std::nullopt;
        literal_block_ = false;
        return put("</pre>\n");
      case mp::Tag::code_block:
      // write_code_block and write_image read up to and including their end event, so there is
      // nothing left to close here.
      case mp::Tag::image: return std::nullopt;
      case mp::Tag::list: return put(ev.ordered() ? "</ol>\n" : "</ul>\n");
      case mp::Tag::item: return put("</li>\n");
      case mp::Tag::footnote_definition: return put("</aside>\n");
      case mp::Tag::table:
        if (!tables_.empty()) tables_.pop_back();
        // Closes the tbody that the end of the table head opened.
        return put("</tbody></table></div>\n");
      case mp::Tag::table_head:
        if (!tables_.empty()) tables_.back().in_head = false;
        return put("</tr></thead><tbody>");
      case mp::Tag::table_row: return put("</tr>");
      case mp::Tag::table_cell: {
        if (tables_.empty()) return std::nullopt;
        const bool head = tables_.back().in_head;
        // Moves on only when a cell ends, so its start tag and end tag see the same column. In a
        // row with alignments left and right, the first cell uses index 0 and the second index 1.
        ++tables_.back().column;
        return put(head ? "</th>" : "</td>");
      }
      case mp::Tag::emphasis: return put("</em>");
      case mp::Tag::strong: return put("</strong>");
      case mp::Tag::strikethrough: return put("</del>");
      case mp::Tag::superscript: return put("</sup>");
      case mp::Tag::subscript: return put("</sub>");
      case mp::Tag::link: return put("</a>");
    }
    return std::nullopt;
  }

  std::optional<std::string> write_link(const mp::Event& ev) {
    std::string destination(ev.destination);
    if (ev.link_form == mp::LinkForm::email) destination = "mailto:" + destination;
    const auto href = resources::resolve_href(w_, destination);
    if (auto e = put("<a href=\"")) return e;
    // A destination that resolve_href gives nothing for still gets an anchor with an empty href,
    // so the closing tag from write_end has its partner.
    if (href)
      if (auto e = attr(*href)) return e;
    if (auto e = put("\" title=\"")) return e;
    if (auto e = attr(ev.title)) return e;
    return put("\">");
  }

  // Takes the block's events from the parser itself, because the highlighter needs the code as a
  // whole. The local `ev` keeps `start`, which refers to the event in run, from being overwritten.
  std::optional<std::string> write_code_block(const mp::Event& start) {
    std::string code;
    mp::Event ev;
    while (parser_->next(ev)) {
      if (auto e = count_and_check()) return e;
      if (ev.is_end(mp::Tag::code_block)) break;
      if (ev.kind == mp::EventKind::text) code.append(ev.text);
    }
    std::string_view language;
    if (start.fenced()) {
      std::string_view info = syntax::trim_unicode_space(start.text);
      // The language is the first word of the fence's info string: "cpp numbered" gives "cpp".
      // Without a space find_first_of returns npos and substr takes it all; an indented block
      // keeps an empty language.
      const size_t space = info.find_first_of(" \t\n\r\f\v");
      language = info.substr(0, space);
    }
    return resources::write_code_or_diagram(w_, code, language);
  }

  // Joins the content between the image's start and end into plain alt text: emphasis inside loses
  // its tags but keeps its words, and a line break becomes a space.
  std::optional<std::string> write_image(const mp::Event& start) {
    resources::ExportImage image;
    image.src = std::string(start.destination);
    image.title = std::string(start.title);
    mp::Event ev;
    size_t image_end = start.end;
    while (parser_->next(ev)) {
      if (auto e = count_and_check()) return e;
      if (ev.is_end(mp::Tag::image)) {
        image_end = ev.end;
        break;
      }
      if (ev.kind == mp::EventKind::text || ev.kind == mp::EventKind::code) image.alt.append(ev.text);
      else if (ev.kind == mp::EventKind::soft_break || ev.kind == mp::EventKind::hard_break) image.alt += ' ';
    }
    // An attribute block counts only if its brace follows the image directly. If it is too long or
    // doesn't parse, nothing is marked as consumed and it stays on the page as text.
    if (image_end < text_.size() && text_[image_end] == '{') {
      const auto length = html_export::find_closing_brace(text_.substr(image_end + 1));
      if (length && *length <= de::kAttributeBlockLimit) {
        const size_t block_end = image_end + *length;
        if (auto props = image_properties::parse_markup(text_.substr(start.start, block_end - start.start))) {
          image.width = props->width;
          image.align = props->align;
          // Tells run that the attribute block is used up, so the text event that follows is cut
          // or skipped.
          consumed_start_ = image_end;
          consumed_end_ = block_end;
        }
      }
    }
    return resources::write_image(w_, image);
  }

  std::optional<std::string> write_raw_html(const mp::Event& ev) {
    // An atom is read from the page text and may reach past this event. The consumed range then
    // makes run pass over the later events it covers, while a rest inside this event is written
    // here.
    if (auto atom = html_table::parse_inline_atom(text_, ev.start)) {
      consumed_start_ = atom->source_start;
      consumed_end_ = atom->source_end;
      if (auto e = write_inline(w_, text_.substr(atom->source_start, atom->source_end - atom->source_start))) return e;
      if (atom->source_end < ev.end)
        return write_inline(w_, text_.substr(atom->source_end, ev.end - atom->source_end));
      return std::nullopt;
    }
    // A details block is written in three parts: its opening source, its body as Markdown one
    // level deeper, and its closing source. The order matters, as all three append to the same
    // output.
    if (auto details = syntax::parse_details_block(text_, ev.start)) {
      if (auto e = write_inline(w_, text_.substr(ev.start, details->body_start - ev.start))) return e;
      if (auto e = write_blocks(w_, text_.substr(details->body_start, details->body_end - details->body_start),
                                depth_ + 1))
        return e;
      if (auto e = write_inline(w_, text_.substr(details->body_end, details->end - details->body_end))) return e;
      // The parser still delivers the events of the body just written, so the whole block is
      // marked as consumed.
      consumed_start_ = ev.start;
      consumed_end_ = details->end;
      return std::nullopt;
    }
    return write_inline(w_, ev.text);
  }

  de::HtmlWriter& w_;
  std::string_view text_;
  int depth_;
  // Points to a local of run, so it is valid only while run is active.
  mp::Parser* parser_ = nullptr;
  std::vector<TableEntry> tables_;
  // Byte range of text_ already written, end exclusive. Both start at 0, which matches no event.
  size_t consumed_start_ = 0;
  size_t consumed_end_ = 0;
  bool after_task_marker_ = false;
  bool literal_block_ = false;  // an unclosed script, pre, style or textarea block: its source as text
};

}  // namespace

// Returns nullopt on success, else the error message. What was written before an error stays in
// the writer's output.
std::optional<std::string> write_blocks(de::HtmlWriter& writer, std::string_view text, int depth) {
  return BlockWriter(writer, text, depth).run();
}

kova::Expected<std::string> heading_id(de::HtmlWriter& writer, std::string_view heading_source) {
  // Counts every heading, also those with a usable slug, so the fallback name follows the
  // position: if only the third heading has no slug characters, its base is "heading-3".
  ++writer.heading_count;
  if (++writer.piece_headings > de::kHeadingLimit) return kova::Expected<std::string>::fail(de::kTooManyHeadings);
  mp::Parser parser(heading_source, de::kExportParserOptions);
  std::string collected;
  size_t characters = 0;
  mp::Event ev;
  // Parses the heading's source again and keeps the visible words, so markup and raw HTML don't
  // get into the id.
  while (parser.next(ev)) {
    switch (ev.kind) {
      case mp::EventKind::text:
      case mp::EventKind::code:
      case mp::EventKind::inline_math: append_limited(collected, characters, ev.text); break;
      case mp::EventKind::soft_break:
      case mp::EventKind::hard_break: append_limited(collected, characters, " "); break;
      default: break;
    }
  }
  const std::string lowered = de::heading_ids::lowercase(collected);
  const std::string slug = de::heading_ids::join_pieces(heading_slug::filter_chars(lowered));
  // Made from the lowercased text and not from the slug, since filter_chars has already taken
  // characters out of that one.
  writer.heading_host_base = de::heading_ids::host_slug_base(lowered, UINT64_MAX);
  const std::string base = slug.empty() ? "heading-" + std::to_string(writer.heading_count) : slug;
  return de::heading_ids::issue(writer.used_ids, writer.slug_counts, base);
}

kova::Expected<uint64_t> footnote_number(de::HtmlWriter& writer, std::string_view label) {
  const std::string key(label);
  // Known labels are answered before the limit is tested, so a page at the limit can still repeat
  // its footnotes.
  if (auto it = writer.footnote_numbers.find(key); it != writer.footnote_numbers.end()) return it->second;
  if (writer.footnote_numbers.size() >= de::kFootnoteLimit) return kova::Expected<uint64_t>::fail(de::kTooManyFootnotes);
  // Numbers follow the first appearance, in a reference or a definition: the labels b, a, b give
  // 1, 2, 1. Entries must not be removed, or the size would give out a number twice.
  const uint64_t n = writer.footnote_numbers.size() + 1;
  writer.footnote_numbers.emplace(key, n);
  return n;
}

// The link target uses the number, but the reader sees the label, which is document text and so is
// escaped.
std::optional<std::string> write_footnote_ref(de::HtmlWriter& writer, std::string_view label) {
  auto n = footnote_number(writer, label);
  if (!n) return n.message();
  if (auto e = de::check_html_size(writer.output, "<sup><a href=\"#kova-footnote-" + std::to_string(*n) + "\">"))
    return e;
  if (auto e = de::escape_html_into(writer.output, label, EscapeMode::Text)) return e;
  return de::check_html_size(writer.output, "</a></sup>");
}

}  // namespace kova::html
