#include "editing/clipboard_content.h"

#include <vector>

#include "common/syntax.h"
#include "common/white_space.h"
#include "objects/link_display.h"
#include "tables/semantic_table.h"

namespace kova::clipboard_content {

namespace {

constexpr std::string_view kEscaped = "\\`*_~^<>$#|!+-.";

bool blank(std::string_view s) { return white_space::trim(s).empty(); }

// The text of `<p>...</p>` paragraphs holding no other markup, each decoded and escaped; none
// when the HTML is anything else.
std::optional<std::string> plain_paragraphs(std::string_view html) {
  std::string out;
  std::string_view rest = white_space::trim(html);
  if (rest.empty()) return std::nullopt;
  while (!rest.empty()) {
    if (!rest.starts_with("<p>")) return std::nullopt;
    const size_t close = rest.find("</p>");
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view inner = rest.substr(3, close - 3);
    if (inner.find('<') != std::string_view::npos) return std::nullopt;
    if (!out.empty()) out += "\n\n";
    out += escape_markdown(syntax::decode_character_references(inner));
    rest = white_space::trim(rest.substr(close + 4));
  }
  return out;
}

}  // namespace

std::string escape_markdown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '[') out += "&#91;";
    else if (c == ']') out += "&#93;";
    else {
      if (kEscaped.find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
  }
  return out;
}

std::string escape_plain_lines(std::string_view text) {
  const std::string escaped = escape_markdown(text);
  std::vector<std::string_view> lines;
  std::string_view rest = escaped;
  for (;;) {
    const size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  std::string out;
  out.reserve(escaped.size() + lines.size() * 2);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      if (!lines[i - 1].empty() && !lines[i].empty()) out += "  ";
      out += '\n';
    }
    out += lines[i];
  }
  return out;
}

std::string html_to_markdown(std::string_view html) {
  const std::string_view trimmed = white_space::trim(html);
  if (html_table::read_semantic_table(trimmed, 0, trimmed.size())) return std::string(trimmed);
  if (auto paragraphs = plain_paragraphs(trimmed)) return std::move(*paragraphs);
  return {};
}

std::string markdown_from_html(std::string_view text, std::string_view html) {
  std::string converted = html_to_markdown(html);
  // Without a formula reader a formula of the plain text cannot be found again in the
  // conversion: the plain text keeps it.
  const bool formula = text.find('$') != std::string_view::npos || text.find("\\(") != std::string_view::npos ||
                       text.find("\\[") != std::string_view::npos;
  if (converted.empty() || formula) return std::string(text);
  return converted;
}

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
  flush();
  // A line break inside a paragraph stays a break without putting one in the source.
  std::string shown;
  for (char c : out) {
    if (c == '\n') shown += "<br>";
    else shown += c;
  }
  return shown;
}

}  // namespace kova::clipboard_content
