// What a copy puts on the clipboard and what a paste takes from it: the rich copy of a selection
// (its Markdown or rendered text, and HTML), the clipboard's HTML dialect and its whitelist,
// pasted plain text made literal in Markdown, and the conversions from clipboard HTML.
//
//   auto copy = clipboard_content::copy_selection_rich(*model.parsed, from, to, /*markdown=*/false);
//   if (copy) platform::clipboard().write_html(copy->plain, copy->html);
//   clipboard_content::markdown_to_html("$x<y$")        // <span class="math-inline" data-tex="x&lt;y" ...
//   clipboard_content::sanitize_html("<b onclick=x>a") // "<b>a"
//   clipboard_content::escape_markdown("1. [a]")        // "1\. &#91;a&#93;"
//   clipboard_content::escape_plain_lines("a\r\nb")     // "a  \nb"
//   clipboard_content::html_to_markdown("<p><b>a</b> b</p>")       // "**a** b"
//   clipboard_content::markdown_for_paste("$x$", "<p>x</p>")        // "$x$": the HTML lost it
//
// nodes_to_html writes the paragraphs of a pasted table cell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document_host/records.h"
#include "framework/task.h"
#include "document_host/session_calls.h"

namespace kova::parse {
struct ParsedWindow;
}

namespace kova::clipboard_content {

// ---- Rich copy ----

// A copy's two forms: the Unicode text and the HTML fragment (body content, no envelope).
struct RichCopy {
  std::string plain;
  std::string html;
  bool operator==(const RichCopy&) const = default;
};

inline constexpr uint64_t kCopyBudget = 67108864;  // plain and HTML bytes of a joined copy
inline constexpr const char* kCopyBudgetMessage = "复制内容超过 64 MiB 剪贴板预算；原文已保留";
inline constexpr const char* kIncompleteStructureMessage = "选区含不完整的超大结构，请在源码模式复制以保留原文";

// An HTML span or font open at some offset: its opening tag's bytes in the window text.
struct OpenStyleTag {
  std::string name;  // "span" or "font"
  uint64_t start = 0, end = 0;
  bool operator==(const OpenStyleTag&) const = default;
};
inline constexpr size_t kOpenStyleTagLimit = 64;  // deeper nesting is only counted

// The span and font elements open at `offset` of the window text, outermost first.
std::vector<OpenStyleTag> open_style_tags_at(const parse::ParsedWindow& window, uint64_t offset);

// The copy of [start, end) of the window text: the selection's Markdown with the styles and
// inline delimiters it cuts re-opened and closed, as plain text (`markdown`) or rendered text,
// and that Markdown as HTML. Range when the range is reversed, past the text or off a UTF-8
// character boundary.
host::EditResult<RichCopy> copy_selection_rich(const parse::ParsedWindow& window, uint64_t start, uint64_t end,
                                               bool markdown);
// The rendered text of [start, end): text as shown, block ends as line feeds, cells as tabs.
std::string rendered_text(const parse::ParsedWindow& window, uint64_t start, uint64_t end);

// Appends one window's copy to a joined copy; Unsupported when plain and HTML together then pass
// kCopyBudget. `more`: another window follows, so rendered text ends its line.
host::EditStatus join_window_copy(RichCopy& joined, const RichCopy& part, bool more, bool markdown);
// The copy of document range [start, end) at `revision`, one structure window at a time (each
// built, re-parsed under "clipboard", copied and dropped); Stale once `token` is cancelled,
// Context for a window with a cut-off oversized structure, the window services' errors as they are.
host::EditResult<RichCopy> copy_window_selection(const session_calls::SessionContext& ctx,
                                                 const framework::CancelToken& token, uint64_t revision,
                                                 uint64_t start, uint64_t end, bool markdown);

// ---- The clipboard's HTML ----

// Markdown (tables, strikethrough, task lists, math) as the clipboard's HTML dialect: plain
// structural tags, formulas as one element with their source in data-kova-math-source, raw
// HTML through sanitize_html, unsafe links emptied and unsafe images dropped.
std::string markdown_to_html(std::string_view markdown);
// Raw HTML down to the 36 allowed tags and their kept attributes; comments and the content of
// script, style, iframe and object dropped, text decoded and escaped again.
std::string sanitize_html(std::string_view html);
// An address without control characters whose scheme, if any, is http, https, mailto or file.
bool is_safe_url(std::string_view address);

// ---- Paste ----

// Every Markdown syntax character gets a backslash; "[" and "]" become "&#91;" and "&#93;"; so do
// "&" where it begins a character reference, ")" after a line's opening digits and "=" as a
// line's first non-blank character. Other characters are copied.
std::string escape_markdown(std::string_view text);
// escape_markdown, then each line break (LF, CR LF) between two non-empty lines a hard break.
std::string escape_plain_lines(std::string_view text);
// Plain text for a pipe-table cell: escape_markdown without the escapes only a line's start
// needs (a cell holds one line of inline text), CR LF and CR as LF, no hard-break blanks.
std::string escape_cell_text(std::string_view text);
// The exact source of each formula of the text, delimiters included, in source order.
std::vector<std::string_view> math_sources(std::string_view text);
// html_to_markdown of the HTML, unless that is empty or loses or rewrites a formula the plain
// text holds: then the plain text.
std::string markdown_for_paste(std::string_view text, std::string_view html);
// Pasted text at window offset `at`: when that line is in a list item or a quote, every line
// after the first gets the line's container prefix (markers as blanks, quotes kept; a blank
// line the prefix without its trailing blanks), so the pasted blocks stay in the item.
std::string lines_into_container(const parse::ParsedWindow& window, uint64_t at, std::string_view text);
// The Markdown of (sanitised) clipboard HTML: the rich copy's constructs back as they were
// written, formulas with their source, semantic tables as HTML, every other tag dropped and its
// text escaped. Leading and trailing line feeds are trimmed; empty when nothing is left.
std::string html_to_markdown(std::string_view html);
// The HTML of a Markdown text as the clipboard gets it: each paragraph (lines up to a blank
// line) "<p>" text "</p>", its inner line breaks as "<br>"; the empty text for blank text.
std::string nodes_to_html(std::string_view markdown);

}  // namespace kova::clipboard_content
