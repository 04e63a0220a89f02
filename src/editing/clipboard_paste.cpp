// The text side of paste: pasted text made literal in Markdown, the formulas a text holds, and
// clipboard HTML read back as Markdown in one forward pass without a tree.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "common/syntax.h"
#include "common/white_space.h"
#include "editing/clipboard_content.h"
#include "markdown_parser/markdown_parser.h"
#include "structure/math_delimiters.h"

namespace kova::clipboard_content {

namespace md = markdown_parser;

namespace {

constexpr std::string_view kEscaped = "\\`*_~^<>$#|!+-.";
constexpr md::Extension kPasteExtensions =
    md::Extension::tables | md::Extension::strikethrough | md::Extension::tasklists | md::Extension::math;
constexpr std::string_view kTableOpen = "<table data-kova-table=\"semantic\"><tbody>";
constexpr std::string_view kTableClose = "</tbody></table>";

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_hex(char c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "&name;", "&#digits;" or "&#xhex;" at `i`: Markdown would show it as the character it names.
bool character_reference_at(std::string_view s, size_t i) {
  size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    ++j;
    const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    const size_t digits = j;
    while (j < s.size() && (hex ? ascii_hex(s[j]) : ascii_digit(s[j]))) ++j;
    return j > digits && j < s.size() && s[j] == ';';
  }
  if (j >= s.size() || !ascii_alpha(s[j])) return false;
  while (j < s.size() && (ascii_alpha(s[j]) || ascii_digit(s[j]))) ++j;
  return j < s.size() && s[j] == ';';
}

// The events of one Markdown text read as the paste reads formulas: math given its text back.
template <class F>
void each_math_event(std::string_view text, F&& f) {
  const MathProjection projection = math_delimiters::project_math(text, kPasteExtensions, {});
  md::Parser parser(projection.text.view(), kPasteExtensions);
  md::Event raw;
  std::string storage;
  while (parser.next(raw)) {
    if (raw.kind != md::EventKind::inline_math && raw.kind != md::EventKind::display_math) continue;
    f(structure_index::restore_math_event(projection, raw, storage));
  }
}

// `source` is one formula of the given kind, whole, whose text is `tex`.
bool formula_source_holds(std::string_view source, bool display, const std::string& tex) {
  bool accepted = false;
  each_math_event(source, [&](const md::Event& e) {
    if (e.start != 0 || e.end != source.size()) return;
    const bool kind = display ? e.kind == md::EventKind::display_math : e.kind == md::EventKind::inline_math;
    if (kind && e.text == tex) accepted = true;
  });
  return accepted;
}

size_t longest_backtick_run(std::string_view s) {
  size_t best = 0, run = 0;
  for (char c : s) {
    run = c == '`' ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

void paragraph_break(std::string& out) {
  if (out.empty() || (out.size() >= 2 && out.ends_with("\n\n"))) return;
  out += "\n\n";
}

// A link address kept inside "(...)": parentheses would end it early, and a blank or an angle
// bracket would stop it being a link and let the rest read as raw HTML.
std::string link_address(std::string_view href) {
  std::string out;
  out.reserve(href.size());
  for (char c : href) {
    if (c == '(') out += "%28";
    else if (c == ')') out += "%29";
    else if (c == ' ') out += "%20";
    else if (c == '<') out += "%3C";
    else if (c == '>') out += "%3E";
    else out += c;
  }
  return out;
}

// The table's HTML [start, end) of S as a semantic table, cells as HTML with one paragraph each.
std::string semantic_table(std::string_view s, size_t start, size_t end) {
  std::string t(kTableOpen);
  size_t pos = start;
  while (pos < end) {
    auto tag = syntax::parse_html_tag(s, pos);
    if (!tag || tag->end > end) {
      const size_t next = s.find('<', pos + 1);
      const size_t stop = next == std::string_view::npos || next > end ? end : next;
      const std::string_view text = s.substr(pos, stop - pos);
      if (!white_space::trim(text).empty()) t += text;
      pos = stop;
      continue;
    }
    const std::string_view written = s.substr(pos, tag->end - pos);
    pos = tag->end;
    const std::string& name = tag->name;
    if (name == "table" || name == "tbody" || name == "thead" || name == "tfoot") continue;
    t += written;
    if (tag->closing || (name != "td" && name != "th")) continue;
    const std::string closing = "</" + name + ">";
    const size_t close = s.find(closing, pos);
    if (close == std::string_view::npos || close + closing.size() > end) continue;
    const std::string_view content = white_space::trim(s.substr(pos, close - pos));
    if (content.size() > 2 && content.starts_with("<p>")) {
      t += content;
    } else {
      t += "<p>";
      t += content;
      t += "</p>";
    }
    t += closing;
    pos = close + closing.size();
  }
  t += kTableClose;
  return t;
}

}  // namespace

std::string escape_markdown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The line so far: blanks only (`lead`), its indent, and whether all after it are digits.
  bool lead = true, digit_run = false;
  size_t indent = 0, digits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      out += c;
      lead = true;
      digit_run = false;
      indent = digits = 0;
      continue;
    }
    const bool blank = c == ' ' || c == '\t';
    if (c == '[') {
      out += "&#91;";
    } else if (c == ']') {
      out += "&#93;";
    } else {
      const bool escaped = kEscaped.find(c) != std::string_view::npos ||
                           (c == '&' && character_reference_at(text, i)) || (c == '=' && lead && !blank) ||
                           (c == ')' && digit_run && digits <= 9 && indent <= 3);
      if (escaped) out += '\\';
      out += c;
    }
    if (lead) {
      if (blank) {
        indent += c == '\t' ? 4 : 1;
      } else {
        lead = false;
        digit_run = ascii_digit(c);
        digits = 1;
      }
    } else if (digit_run) {
      if (ascii_digit(c)) ++digits;
      else digit_run = false;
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

std::vector<std::string_view> math_sources(std::string_view text) {
  std::vector<std::string_view> out;
  if (text.find('$') == std::string_view::npos && text.find("\\(") == std::string_view::npos &&
      text.find("\\[") == std::string_view::npos)
    return out;
  each_math_event(text, [&](const md::Event& e) {
    if (e.end <= text.size() && e.start <= e.end) out.push_back(text.substr(e.start, e.end - e.start));
  });
  return out;
}

std::string markdown_for_paste(std::string_view text, std::string_view html) {
  std::string converted = html_to_markdown(html);
  if (!converted.empty()) {
    const auto wanted = math_sources(text);
    if (wanted.empty()) return converted;
    const auto found = math_sources(converted);
    size_t next = 0;
    bool all = true;
    for (std::string_view source : wanted) {
      while (next < found.size() && found[next] != source) ++next;
      if (next == found.size()) {
        all = false;
        break;
      }
      ++next;
    }
    if (all) return converted;
  }
  return std::string(text);
}

std::string html_to_markdown(std::string_view html) {
  const std::string sanitized = sanitize_html(html);
  const std::string_view s = sanitized;
  std::string out;
  out.reserve(s.size());
  std::vector<std::string> links;
  size_t pos = 0;
  while (pos < s.size()) {
    auto tag = syntax::parse_html_tag(s, pos);
    if (!tag) {
      const size_t next = s.find('<', pos);
      const size_t end = next == std::string_view::npos ? s.size() : next;
      if (end == pos) {
        ++pos;
        continue;
      }
      out += escape_markdown(syntax::decode_character_references(s.substr(pos, end - pos)));
      pos = end;
      continue;
    }
    const size_t tag_start = pos;
    pos = tag->end;
    const std::string& name = tag->name;
    const auto attribute = [&](const char* key) -> const std::string* {
      auto it = tag->attributes.find(key);
      return it == tag->attributes.end() ? nullptr : &it->second;
    };
    if (!tag->closing) {
      const std::string* cls = attribute("class");
      const std::string* tex = attribute("data-tex");
      if (cls && tex && (*cls == "math-block" || *cls == "math-inline")) {
        const std::string closing = "</" + name + ">";
        const size_t close = s.find(closing, pos);
        if (close != std::string_view::npos) {
          const bool display = *cls == "math-block";
          const std::string* source = attribute("data-kova-math-source");
          if (source && formula_source_holds(*source, display, *tex)) {
            out += *source;
          } else {
            // A data-tex of any page could close the formula early: it is written as a formula
            // only when it reads back as exactly that one formula.
            const std::string wrapped = display ? "$$\n" + *tex + "\n$$" : "$" + *tex + "$";
            const bool holds = formula_source_holds(wrapped, display, display ? "\n" + *tex + "\n" : *tex);
            if (display) out += "\n\n";
            out += holds ? wrapped : escape_markdown(*tex);
            if (display) out += "\n\n";
          }
          pos = close + closing.size();
          continue;
        }
      }
    }
    const std::string_view written = s.substr(tag_start, tag->end - tag_start);
    if (name == "a") {
      if (!tag->closing) {
        out += '[';
        const std::string* href = attribute("href");
        links.push_back(href ? *href : std::string());
      } else if (!links.empty()) {
        out += "](" + link_address(links.back()) + ")";
        links.pop_back();
      }
    } else if (name == "b" || name == "strong") {
      out += "**";
    } else if (name == "i" || name == "em") {
      out += '*';
    } else if (name == "s" || name == "del") {
      out += "~~";
    } else if (name == "u" || name == "sub" || name == "sup" || name == "mark" || name == "font" || name == "span") {
      out += written;
    } else if (name == "img") {
      if (!tag->closing) out += written;
    } else if (name == "br") {
      out += "<br>";
    } else if (name == "hr") {
      out += "\n\n---\n\n";
    } else if (name == "p" || name == "div") {
      paragraph_break(out);
    } else if (name == "blockquote") {
      paragraph_break(out);
      if (!tag->closing) out += "> ";
    } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
      out += "\n\n";
      if (!tag->closing) {
        out.append(static_cast<size_t>(name[1] - '0'), '#');
        out += ' ';
      }
    } else if (name == "li") {
      out += tag->closing ? "\n" : "- ";
    } else if (name == "pre" && !tag->closing) {
      const size_t close = s.find("</pre>", pos);
      if (close == std::string_view::npos) continue;
      std::string_view inner = s.substr(pos, close - pos);
      if (inner.size() >= 13 && inner.starts_with("<code>") && inner.ends_with("</code>"))
        inner = inner.substr(6, inner.size() - 13);
      const std::string code = syntax::decode_character_references(inner);
      const std::string fence(std::max<size_t>(3, longest_backtick_run(code) + 1), '`');
      out += "\n\n" + fence + "\n" + code;
      // A block's last line ends with its line feed already: another would add an empty line.
      if (!code.ends_with('\n')) out += '\n';
      out += fence + "\n\n";
      pos = close + 6;
    } else if (name == "code" && !tag->closing) {
      const size_t close = s.find("</code>", pos);
      if (close == std::string_view::npos) continue;
      const std::string code = syntax::decode_character_references(s.substr(pos, close - pos));
      const std::string fence(longest_backtick_run(code) + 1, '`');
      out += fence + " " + code + " " + fence;
      pos = close + 7;
    } else if (name == "table" && !tag->closing) {
      const size_t close = s.find("</table>", pos);
      if (close == std::string_view::npos) continue;
      out += "\n\n";
      out += semantic_table(s, tag_start, close + 8);
      out += "\n\n";
      pos = close + 8;
    }
  }
  const size_t first = out.find_first_not_of('\n');
  if (first == std::string::npos) return {};
  const size_t last = out.find_last_not_of('\n');
  return out.substr(first, last - first + 1);
}

}  // namespace kova::clipboard_content
