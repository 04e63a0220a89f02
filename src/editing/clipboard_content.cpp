/*
 * Turns plain paragraphs into HTML without interpreting any Markdown: lines gather until a blank
 * line or the end of the text, then flush escapes them into one p element.
 */
#include "editing/clipboard_content.h"

#include <vector>

#include "common/white_space.h"
#include "objects/link_display.h"

namespace kova::clipboard_content {

namespace {

bool blank(std::string_view s) { return white_space::trim(s).empty(); }

}  // namespace

std::string nodes_to_html(std::string_view markdown) {
  std::string out;
  std::string paragraph;
  auto flush = [&] {
    if (!blank(paragraph)) out += "<p>" + link_display::escape_html_text(paragraph) + "</p>";
    paragraph.clear();
  };
  std::string_view rest = markdown;
  for (;;) {
    const size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (blank(line)) {
      flush();
    } else {
      if (!paragraph.empty()) paragraph += '\n';
      paragraph += line;
    }
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  // The last paragraph may have no blank line after it.
  flush();
  // A line break inside a paragraph stays a break without putting one in the source.
  std::string shown;
  // Runs after escaping, so the inserted br tags are not escaped themselves.
  for (char c : out) {
    if (c == '\n') shown += "<br>";
    else shown += c;
  }
  return shown;
}

}  // namespace kova::clipboard_content
