// HTML rendering of the event stream in the CommonMark reference form.
#include <string>
#include <unordered_map>

#include "parser_impl.h"

namespace kova::markdown_parser {

using namespace std::string_view_literals;

using namespace detail;

namespace {

// Turns the parser's event stream into HTML text in one pass. The run method pulls events one at a
// time and sends each to event, or to alt_text while an image is open; both append to out_. What
// one event leaves for later ones lives in the fields: image depth and title, table alignments and
// cell index, footnote numbers. The output either stays in the caller's string or goes out in
// pieces through a callback, and fresh_line remembers the last byte sent so that the split does
// not change the line breaks.
class HtmlWriter {
 public:
  HtmlWriter(Parser::Impl& parser, std::string& out) : parser_(parser), out_(out) {}

  // With a `write`, the output is handed over and emptied whenever it holds a piece's worth.
  void run(const std::function<void(std::string_view)>* write = nullptr) {
    // The size is tested between events, so a piece may be longer than 64 KiB, but the output of
    // one event is never split over two pieces.
    constexpr std::size_t kPiece = 64 * 1024;
    while (const Event* next = parser_.next_event()) {
      const Event& e = *next;
      if (image_depth_ > 0) {
        alt_text(e);
      } else {
        event(e);
      }
      if (write && out_.size() >= kPiece) {
        // The clear below loses the last byte, which fresh_line still needs to tell whether the
        // next piece begins on a new line.
        written_ = true;
        written_back_ = out_.back();
        (*write)(out_);
        out_.clear();
      }
    }
    // The rest after the last event is below the piece size and goes out here; if there is nothing
    // left, write is not called.
    if (write && !out_.empty()) (*write)(out_);
  }

 private:
  Parser::Impl& parser_;
  std::string& out_;
  // Counts nested images, so that just the outermost end closes the tag; zero means normal
  // rendering.
  int image_depth_ = 0;
  // Held back from the image's start because the title attribute follows the alt text; already
  // escaped.
  std::string image_title_;
  bool in_table_head_ = false;
  std::vector<Alignment> aligns_;
  std::size_t cell_ = 0;
  bool table_body_open_ = false;
  std::unordered_map<std::string, int> footnote_numbers_;
  bool written_ = false;   // a piece has been handed to `write`
  char written_back_ = 0;  // its last byte

  // Adds a newline unless the output already ends with one. For an empty buffer the last byte
  // handed over decides, and if nothing was handed over no newline is added, so the output does
  // not open with a blank line.
  void fresh_line() {
    if (out_.empty() ? written_ && written_back_ != '\n' : out_.back() != '\n') out_.push_back('\n');
  }
  void esc(std::string_view s) { append_escaped_html(out_, s); }

  // Numbers labels in the order they are first met, whether by a reference or by a definition. The
  // size is read before the insertion, so the first label gets 1; a known label keeps its number.
  // Labels a, b, a give 1, 2, 1.
  int footnote_number(std::string_view label) {
    auto [it, inserted] = footnote_numbers_.emplace(std::string(label), int(footnote_numbers_.size()) + 1);
    return it->second;
  }

  // Runs while the alt attribute opened by start_tag is still unclosed, so just text may be
  // written. Tags and raw HTML inside the image are dropped: an image description of plain text
  // plus emphasis yields both texts without the em tags. The end that brings the depth back to
  // zero closes the attribute and adds the title.
  void alt_text(const Event& e) {
    switch (e.kind) {
      case EventKind::start:
        if (e.tag == Tag::image) ++image_depth_;
        break;
      case EventKind::end:
        if (e.tag == Tag::image && --image_depth_ == 0) {
          out_.append("\""sv);
          if (!image_title_.empty()) {
            out_.append(" title=\""sv);
            out_.append(image_title_);
            out_.append("\""sv);
          }
          out_.append(" />"sv);
        }
        break;
      case EventKind::text:
      case EventKind::code:
      case EventKind::inline_math:
      case EventKind::display_math:
        esc(e.text);
        break;
      case EventKind::soft_break:
      case EventKind::hard_break:
        out_.push_back(' ');
        break;
      case EventKind::footnote_reference:
        out_.append("[^"sv);
        esc(e.text);
        out_.append("]"sv);
        break;
      default:
        break;
    }
  }

  void start_tag(const Event& e) {
    switch (e.tag) {
      case Tag::paragraph:
        fresh_line();
        out_.append("<p>"sv);
        break;
      case Tag::heading:
        fresh_line();
        out_.append("<h"sv);
        // Writes a single digit, so the level must be below 10; level 2 gives the character 2.
        out_.push_back(char('0' + e.level));
        out_.append(">"sv);
        break;
      case Tag::block_quote:
        fresh_line();
        if (e.alert != AlertKind::none) {
          out_.append("<blockquote class=\"markdown-alert-"sv);
          out_.append(to_string(e.alert));
          out_.append("\">\n"sv);
        } else {
          out_.append("<blockquote>\n"sv);
        }
        break;
      case Tag::code_block: {
        fresh_line();
        std::string_view info = e.text;
        std::size_t sp = info.find_first_of(" \t");
        // The language is the info string up to its first space or tab: "rust ignore" gives rust.
        std::string_view lang = sp == npos ? info : info.substr(0, sp);
        if (!lang.empty()) {
          out_.append("<pre><code class=\"language-"sv);
          esc(lang);
          out_.append("\">"sv);
        } else {
          out_.append("<pre><code>"sv);
        }
        break;
      }
      case Tag::html_block:
        fresh_line();
        break;
      case Tag::list:
        fresh_line();
        if (e.ordered()) {
          if (e.number != 1) {
            out_.append("<ol start=\""sv);
            out_.append(std::to_string(e.number));
            out_.append("\">\n"sv);
          } else {
            out_.append("<ol>\n"sv);
          }
        } else {
          out_.append("<ul>\n"sv);
        }
        break;
      case Tag::item:
        fresh_line();
        // No newline here, so plain item text stays on the same line; a block inside the item
        // starts its own line through fresh_line.
        out_.append("<li>"sv);
        break;
      case Tag::footnote_definition:
        fresh_line();
        out_.append("<div class=\"footnote-definition\" id=\""sv);
        esc(e.text);
        out_.append("\"><sup class=\"footnote-definition-label\">"sv);
        out_.append(std::to_string(footnote_number(e.text)));
        out_.append("</sup>\n"sv);
        break;
      case Tag::table:
        fresh_line();
        out_.append("<table>\n"sv);
        // The alignments come with the table's start event, while the cells that need them arrive
        // later.
        aligns_.assign(e.alignments.begin(), e.alignments.end());
        table_body_open_ = false;
        break;
      case Tag::table_head:
        in_table_head_ = true;
        cell_ = 0;
        out_.append("<thead>\n<tr>\n"sv);
        break;
      case Tag::table_row:
        cell_ = 0;
        if (!table_body_open_) {
          out_.append("<tbody>\n"sv);
          table_body_open_ = true;
        }
        out_.append("<tr>\n"sv);
        break;
      case Tag::table_cell: {
        out_.append(in_table_head_ ? "<th"sv : "<td"sv);
        // A cell beyond the listed columns gets no align attribute.
        Alignment a = cell_ < aligns_.size() ? aligns_[cell_] : Alignment::none;
        if (a != Alignment::none) {
          out_.append(" align=\""sv);
          out_.append(to_string(a));
          out_.append("\""sv);
        }
        out_.append(">"sv);
        break;
      }
      case Tag::emphasis: out_.append("<em>"sv); break;
      case Tag::strong: out_.append("<strong>"sv); break;
      case Tag::strikethrough: out_.append("<del>"sv); break;
      case Tag::superscript: out_.append("<sup>"sv); break;
      case Tag::subscript: out_.append("<sub>"sv); break;
      case Tag::link:
        out_.append("<a href=\""sv);
        if (e.link_form == LinkForm::email) out_.append("mailto:"sv);
        append_normalized_url(out_, e.destination);
        if (!e.title.empty()) {
          // The first quote closes href and the last one is left open, so the closing text below
          // fits with or without a title.
          out_.append("\" title=\""sv);
          esc(e.title);
        }
        out_.append("\">"sv);
        break;
      case Tag::image:
        out_.append("<img src=\""sv);
        append_normalized_url(out_, e.destination);
        out_.append("\" alt=\""sv);
        image_title_.clear();
        append_escaped_html(image_title_, e.title);
        // From the next event on, run sends everything to alt_text until the matching end.
        image_depth_ = 1;
        break;
    }
  }

  void end_tag(const Event& e) {
    switch (e.tag) {
      case Tag::paragraph: out_.append("</p>\n"sv); break;
      case Tag::heading:
        out_.append("</h"sv);
        out_.push_back(char('0' + e.level));
        out_.append(">\n"sv);
        break;
      case Tag::block_quote:
        fresh_line();
        out_.append("</blockquote>\n"sv);
        break;
      // No fresh_line here: a newline added inside pre would become part of the code shown.
      case Tag::code_block: out_.append("</code></pre>\n"sv); break;
      case Tag::html_block: fresh_line(); break;
      case Tag::list:
        fresh_line();
        out_.append(e.ordered() ? "</ol>\n" : "</ul>\n");
        break;
      case Tag::item: out_.append("</li>\n"sv); break;
      case Tag::footnote_definition:
        fresh_line();
        out_.append("</div>\n"sv);
        break;
      case Tag::table:
        if (table_body_open_) out_.append("</tbody>\n"sv);
        out_.append("</table>\n"sv);
        break;
      case Tag::table_head:
        out_.append("</tr>\n</thead>\n"sv);
        in_table_head_ = false;
        break;
      case Tag::table_row: out_.append("</tr>\n"sv); break;
      case Tag::table_cell:
        out_.append(in_table_head_ ? "</th>\n" : "</td>\n");
        ++cell_;
        break;
      case Tag::emphasis: out_.append("</em>"sv); break;
      case Tag::strong: out_.append("</strong>"sv); break;
      case Tag::strikethrough: out_.append("</del>"sv); break;
      case Tag::superscript: out_.append("</sup>"sv); break;
      case Tag::subscript: out_.append("</sub>"sv); break;
      case Tag::link: out_.append("</a>"sv); break;
      // Not reached for a matched image, since alt_text takes its end event.
      case Tag::image: break;
    }
  }

  void event(const Event& e) {
    switch (e.kind) {
      case EventKind::start: start_tag(e); break;
      case EventKind::end: end_tag(e); break;
      case EventKind::text: esc(e.text); break;
      case EventKind::code:
        out_.append("<code>"sv);
        esc(e.text);
        out_.append("</code>"sv);
        break;
      case EventKind::inline_math:
        out_.append("<span class=\"math math-inline\">"sv);
        esc(e.text);
        out_.append("</span>"sv);
        break;
      case EventKind::display_math:
        out_.append("<span class=\"math math-display\">"sv);
        esc(e.text);
        out_.append("</span>"sv);
        break;
      case EventKind::html:
      case EventKind::inline_html:
        out_.append(e.text);
        break;
      case EventKind::footnote_reference: {
        // Points at the id that start_tag writes for the definition, which is built from the label
        // in the same way.
        out_.append("<sup class=\"footnote-reference\"><a href=\"#"sv);
        esc(e.text);
        out_.append("\">"sv);
        out_.append(std::to_string(footnote_number(e.text)));
        out_.append("</a></sup>"sv);
        break;
      }
      case EventKind::soft_break: out_.push_back('\n'); break;
      case EventKind::hard_break: out_.append("<br />\n"sv); break;
      case EventKind::rule:
        fresh_line();
        out_.append("<hr />\n"sv);
        break;
      case EventKind::task_list_marker:
        out_.append(e.checked() ? "<input checked=\"\" disabled=\"\" type=\"checkbox\">"
                                : "<input disabled=\"\" type=\"checkbox\">");
        break;
    }
  }
};

}  // namespace

void render_html(Parser& parser, std::string& out) {
  HtmlWriter w(*parser.impl_, out);
  w.run();
}

// The view passed to write is good just during the call, because the buffer is cleared and
// refilled afterwards.
void render_html(Parser& parser, const std::function<void(std::string_view)>& write) {
  std::string out;
  out.reserve(128 * 1024);
  HtmlWriter w(*parser.impl_, out);
  w.run(&write);
}

std::string render_html(std::string_view markdown, Extension extensions, BrokenLinkResolver resolver) {
  Parser p(markdown, extensions, std::move(resolver));
  std::string out;
  out.reserve(markdown.size() + markdown.size() / 4);
  render_html(p, out);
  return out;
}

}  // namespace kova::markdown_parser
