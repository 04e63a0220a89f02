// The text side of a paste: pasted plain text made literal in Markdown, and the conversions
// between clipboard HTML and Markdown.
//
//   clipboard_content::escape_markdown("1. [a]")        // "1\. &#91;a&#93;"
//   clipboard_content::escape_plain_lines("a\r\nb")     // "a  \nb"
//   clipboard_content::html_to_markdown(html)           // "" when it cannot convert
//
// The HTML conversions are small for now: html_to_markdown passes one canonical semantic table
// through and reads paragraphs of plain text; anything else it cannot convert (the empty text),
// so the paste uses the clipboard's plain text. nodes_to_html writes paragraphs.
#pragma once

#include <string>
#include <string_view>

namespace kova::clipboard_content {

// Every Markdown syntax character gets a backslash; "[" and "]" become "&#91;" and "&#93;".
std::string escape_markdown(std::string_view text);
// escape_markdown, then each line break (LF, CR LF) between two non-empty lines a hard break.
std::string escape_plain_lines(std::string_view text);
// The Markdown of pasted HTML; the empty text when it cannot be converted.
std::string html_to_markdown(std::string_view html);
// html_to_markdown of the HTML, unless that is empty or the plain text holds a formula: then
// the plain text.
std::string markdown_from_html(std::string_view text, std::string_view html);
// The HTML of a Markdown text as the clipboard gets it: each paragraph (lines up to a blank
// line) "<p>" text "</p>", its inner line breaks as "<br>"; the empty text for blank text.
std::string nodes_to_html(std::string_view markdown);

}  // namespace kova::clipboard_content
