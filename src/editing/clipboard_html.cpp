// The clipboard's HTML: Markdown rendered as plain structural tags with formulas kept as their
// source, and the whitelist every piece of raw HTML passes on its way out.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "common/syntax.h"
#include "common/white_space.h"
#include "editing/clipboard_content.h"
#include "markdown_parser/markdown_parser.h"
#include "structure/math_delimiters.h"
#include "themes/html_style.h"

namespace kova::clipboard_content {

namespace md = markdown_parser;

namespace {

// Escapes for element content only. Quotes stay as they are, so the result must not be placed
// inside an attribute value.
void append_text_escaped(std::string& out, std::string_view s) {
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
}

// Covers values that append_attribute puts between double quotes, which is why the double quote is
// escaped and the single quote is not.
void append_attribute_escaped(std::string& out, std::string_view s) {
  for (char c : s) {
    if (c == '"') out += "&quot;";
    else if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
}

// Writes the name as it stands and escapes only the value, so arbitrary text may be passed as the
// value but not as the name.
void append_attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  append_attribute_escaped(out, value);
  out += '"';
}

// Matching is byte for byte against these lowercase names. The array size must follow the list: a
// count that is too large leaves empty entries at the end, which would match an empty name.
constexpr std::array<std::string_view, 37> kAllowedTags = {
    "a",  "b",  "i",  "p",  "s",  "u",  "br", "em",  "ul",  "ol",  "li",  "h1",   "h2",   "h3",    "h4",    "h5",     "h6",
    "tr", "td", "th", "hr", "div", "del", "sub", "sup", "pre", "img", "span", "font", "mark", "code", "table", "tbody",
    "thead", "strong", "blockquote", "kbd"};
// These elements lose their content as well as their tags. Other unlisted tags lose only the tag,
// and the text between them stays.
constexpr std::array<std::string_view, 4> kSkippedTags = {"script", "style", "iframe", "object"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
  for (std::string_view n : list)
    if (n == name) return true;
  return false;
}

// An optional "+" and one or more ASCII digits with a value up to 65535.
bool small_number(std::string_view v) {
  // A lone "+" becomes empty here and fails the next check.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return false;
  uint32_t value = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Testing after each digit keeps the sum from overflowing however long the input is: the
    // largest value reached is 65535 * 10 + 9. For example, "70000" passes 7000 and is refused at
    // 70000.
    if (value > 65535) return false;
  }
  return true;
}

// "language-NAME" (or "lang-NAME"), the name a fence's info word could be.
bool code_language_class(std::string_view v) {
  // Splits at the first dash only, so "language-objective-c" gives the name "objective-c". A value
  // with several classes fails, since a space is not an accepted character.
  const size_t dash = v.find('-');
  if (dash == std::string_view::npos || (v.substr(0, dash) != "language" && v.substr(0, dash) != "lang")) return false;
  const std::string_view name = v.substr(dash + 1);
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '+' ||
          c == '#' || c == '.' || c == '-'))
      return false;
  return true;
}

// The class must be exactly one of the two names; a list such as "math-block wide" does not count.
bool math_class(const std::map<std::string, std::string>& attributes) {
  auto it = attributes.find("class");
  return it != attributes.end() && (it->second == "math-block" || it->second == "math-inline");
}

// Decides whether an attribute survives and under which name. Whatever matches no branch, or fails
// its branch's test, ends at nullopt and is dropped. The result is a view, usually of the name
// argument, so the caller's string must outlive it.
std::optional<std::string_view> kept_attribute(const syntax::HtmlTag& tag, const std::string& name,
                                               const std::string& value) {
  if (name == "rowspan" || name == "colspan" || name == "start") {
    if (small_number(value)) return name;
  } else if (name == "href") {
    if (tag.name == "a" && is_safe_url(value)) return name;
  } else if (name == "src") {
    if (tag.name == "img" && is_safe_url(value)) return name;
  } else if (name == "alt" || name == "title") {
    if (tag.name == "img") return name;
  } else if (name == "class") {
    if (value == "math-block" || value == "math-inline") return name;
    if ((tag.name == "code" || tag.name == "pre") && code_language_class(value)) return name;
  } else if (name == "data-tex" || name == "data-kova-math-source") {
    // The formula attributes depend on another attribute of the same tag: without a formula class
    // beside them they are dropped.
    if (math_class(tag.attributes)) return name;
  } else if (name == "align" || name == "data-align") {
    // Both spellings come out as "data-align", so "align=center" is rewritten and a second pass
    // through the filter leaves it unchanged.
    if (value == "left" || value == "center" || value == "right") return "data-align";
  }
  return std::nullopt;
}

void write_allowed_tag(std::string& out, const syntax::HtmlTag& tag) {
  // A closing tag is written from its name alone, without attributes.
  if (tag.closing) {
    out += "</" + tag.name + ">";
    return;
  }
  out += '<';
  out += tag.name;
  if (tag.name == "table") append_attribute(out, "data-kova-table", "semantic");
  // The incoming style text is not copied. The style is built anew from the tag's name and
  // attributes, and the loop below skips the original so that it is not written a second time.
  const std::string style = html_style::span_style({tag.name, tag.attributes}, nullptr);
  if (!style.empty()) append_attribute(out, "style", style);
  for (const auto& [name, value] : tag.attributes) {
    if (name == "style") continue;
    // The CSS helper is asked first. If it returns a value, that cleaned value is written and
    // kept_attribute is not consulted.
    if (auto cleaned = html_style::legacy_attribute_css(tag.name, name, value)) {
      append_attribute(out, name, *cleaned);
    } else if (auto kept = kept_attribute(tag, name, value)) {
      append_attribute(out, *kept, value);
    }
  }
  out += '>';
}

// The formula element: source with its delimiters, line ends as character references.
void write_formula(std::string& out, bool display, std::string_view formula, std::string_view source) {
  const char* element = display ? "div" : "span";
  out += '<';
  out += element;
  out += display ? " class=\"math-block\"" : " class=\"math-inline\"";
  append_attribute(out, "data-tex", formula);
  out += " data-kova-math-source=\"";
  // Escaping comes first and line ends second. In the other order the ampersand of "&#10;" would
  // itself be escaped and the reference would show up as text. A raw carriage return would be
  // normalised to a line feed by an HTML parser.
  std::string escaped;
  append_attribute_escaped(escaped, source);
  for (char c : escaped) {
    if (c == '\r') out += "&#13;";
    else if (c == '\n') out += "&#10;";
    else out += c;
  }
  out += "\">";
  append_text_escaped(out, formula);
  out += "</";
  out += element;
  out += '>';
}

// Holds its own copies because it is kept while later events are read, until the image ends.
struct ImageCapture {
  std::string destination, title, alt;
};

}  // namespace

// Comment stripping, math projection and the parser all receive this one set, so they agree on
// which syntax is active.
constexpr md::Extension kClipboardExtensions =
    md::Extension::tables | md::Extension::strikethrough | md::Extension::tasklists | md::Extension::math;


// Accepts an address without a colon, including an empty one, and otherwise only the four listed
// schemes in any letter case. Everything before the first colon counts as the scheme, so
// "notes/a.md" passes and "notes/a:b.md" is refused. Trimming affects only the test; callers write
// the address they passed in.
bool is_safe_url(std::string_view address) {
  const std::string_view url = syntax::trim_unicode_space(address);
  for (size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c < 0x20 || c == 0x7f) return false;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xc2 && i + 1 < url.size()) {
      const auto next = static_cast<unsigned char>(url[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return false;
    }
  }
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string scheme = syntax::ascii_lowercase(url.substr(0, colon));
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "file";
}

// Walks the input once, taking a comment, a tag or a run of text at each step. Comments vanish,
// and one that is not closed takes the rest of the input with it.
std::string sanitize_html(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  std::optional<std::string> skip;  // the element whose content is dropped
  size_t pos = 0;
  while (pos < html.size()) {
    if (html.substr(pos).starts_with("<!--")) {
      const size_t close = html.find("-->", pos + 4);
      pos = close == std::string_view::npos ? html.size() : close + 3;
      continue;
    }
    auto tag = syntax::parse_html_tag(html, pos);
    if (!tag) {
      // Searching from pos + 1 lets a "<" that starts no tag become text and guarantees progress:
      // "a < b" is handled as "a " and then "< b".
      const size_t next = html.find('<', pos + 1);
      const size_t end = next == std::string_view::npos ? html.size() : next;
      // References are decoded before escaping so that "&amp;" does not turn into "&amp;amp;". A
      // decoded "<" is escaped again and stays text.
      if (!skip) append_text_escaped(out, syntax::decode_character_references(html.substr(pos, end - pos)));
      pos = end;
      continue;
    }
    pos = tag->end;
    if (skip) {
      // Only a closing tag of the same name ends the skipping; without one, everything to the end
      // is dropped.
      if (tag->closing && tag->name == *skip) skip.reset();
      continue;
    }
    if (listed(kSkippedTags, tag->name)) {
      if (!tag->closing) skip = tag->name;
      continue;
    }
    if (listed(kAllowedTags, tag->name)) write_allowed_tag(out, *tag);
  }
  return out;
}

// Parses a copy with comments stripped and formulas projected, then turns each event back into its
// original form before writing it.
std::string markdown_to_html(std::string_view markdown) {
  const syntax::TextCopy stripped = syntax::strip_html_comments(markdown, kClipboardExtensions);
  const MathProjection projection = math_delimiters::project_math(stripped.view(), kClipboardExtensions, {});
  md::Parser parser(projection.text.view(), kClipboardExtensions);
  std::string out;
  out.reserve(markdown.size() + markdown.size() / 4);
  std::optional<ImageCapture> image;
  std::string storage;
  md::Event raw;
  // Set by a task marker and cleared by the very next event, whatever its kind, so one leading
  // space at most is removed: " done" after the box gives "☑ done".
  bool after_marker = false;
  bool in_head = false;  // header cells are written as such, so a paste keeps the header
  while (parser.next(raw)) {
    md::Event e = syntax::mark_html_comment(markdown, structure_index::restore_math_event(projection, raw, storage));
    // The parser leaves the space after a task box in the item's text; the box's glyph brings its own.
    if (std::exchange(after_marker, false) && e.kind == md::EventKind::text && e.text.starts_with(' '))
      e.text.remove_prefix(1);
    // While an image is open, its events feed the alt text instead of the output. Formatting
    // inside the description adds no tags, so "a *b* c" gives the alt "a b c".
    if (image) {
      if (e.kind == md::EventKind::text || e.kind == md::EventKind::code) {
        image->alt += e.text;
      } else if (e.is_start(md::Tag::image)) {
        image = ImageCapture{std::string(e.destination), std::string(e.title), {}};
      } else if (e.is_end(md::Tag::image)) {
        // A refused destination drops the whole image with its alt text, whereas a refused link
        // keeps its text under an empty href.
        if (is_safe_url(image->destination)) {
          out += "<img";
          append_attribute(out, "src", image->destination);
          append_attribute(out, "alt", image->alt);
          append_attribute(out, "title", image->title);
          out += '>';
        }
        image.reset();
      }
      continue;
    }
    switch (e.kind) {
      case md::EventKind::start:
        switch (e.tag) {
          case md::Tag::paragraph: out += "<p>"; break;
          case md::Tag::heading: out += "<h" + std::to_string(e.level) + ">"; break;
          case md::Tag::block_quote: out += "<blockquote>"; break;
          case md::Tag::code_block: {
            const std::string_view info = white_space::trim(e.text);
            // Only the first word of the info string names the language: "cpp numbered" gives
            // "language-cpp". A word with characters the class check refuses leaves a plain code
            // element.
            const std::string_view word = info.substr(0, info.find_first_of(" \t"));
            out += "<pre><code";
            if (!word.empty() && code_language_class("language-" + std::string(word)))
              append_attribute(out, "class", "language-" + std::string(word));
            out += ">";
            break;
          }
          case md::Tag::list:
            out += e.ordered() ? "<ol start=\"" + std::to_string(e.number) + "\">" : std::string("<ul>");
            break;
          case md::Tag::item: out += "<li>"; break;
          case md::Tag::table: out += "<table>"; break;
          case md::Tag::table_head:
            // The head writes its own row tags, and in_head makes both the opening and closing
            // cell tags come out as th until the head ends.
            out += "<thead><tr>";
            in_head = true;
            break;
          case md::Tag::table_row: out += "<tr>"; break;
          case md::Tag::table_cell: out += in_head ? "<th>" : "<td>"; break;
          case md::Tag::emphasis: out += "<em>"; break;
          case md::Tag::strong: out += "<strong>"; break;
          case md::Tag::strikethrough: out += "<del>"; break;
          case md::Tag::link:
            out += "<a";
            append_attribute(out, "href", is_safe_url(e.destination) ? e.destination : std::string_view());
            out += '>';
            break;
          case md::Tag::image: image = ImageCapture{std::string(e.destination), std::string(e.title), {}}; break;
          default: break;
        }
        break;
      case md::EventKind::end:
        switch (e.tag) {
          case md::Tag::paragraph: out += "</p>"; break;
          case md::Tag::heading: out += "</h" + std::to_string(e.level) + ">"; break;
          case md::Tag::block_quote: out += "</blockquote>"; break;
          case md::Tag::code_block: out += "</code></pre>"; break;
          case md::Tag::list: out += e.ordered() ? "</ol>" : "</ul>"; break;
          case md::Tag::item: out += "</li>"; break;
          case md::Tag::table: out += "</table>"; break;
          case md::Tag::table_head:
            out += "</tr></thead>";
            in_head = false;
            break;
          case md::Tag::table_row: out += "</tr>"; break;
          case md::Tag::table_cell: out += in_head ? "</th>" : "</td>"; break;
          case md::Tag::emphasis: out += "</em>"; break;
          case md::Tag::strong: out += "</strong>"; break;
          case md::Tag::strikethrough: out += "</del>"; break;
          case md::Tag::link: out += "</a>"; break;
          default: break;
        }
        break;
      case md::EventKind::text: append_text_escaped(out, e.text); break;
      case md::EventKind::code:
        out += "<code>";
        append_text_escaped(out, e.text);
        out += "</code>";
        break;
      case md::EventKind::inline_math:
      case md::EventKind::display_math:
        // Slices the original markdown, not the parsed copy, so the restored event's offsets must
        // refer to that text.
        write_formula(out, e.kind == md::EventKind::display_math, e.text, markdown.substr(e.start, e.end - e.start));
        break;
      case md::EventKind::html:
      // sanitize_html escapes the text parts itself; escaping here as well would turn the kept
      // tags into visible text.
      case md::EventKind::inline_html: out += sanitize_html(e.text); break;
      case md::EventKind::footnote_reference: break;
      case md::EventKind::soft_break:
      // Soft breaks also become br, since a bare line end would collapse to a space when the HTML
      // is displayed.
      case md::EventKind::hard_break: out += "<br>"; break;
      case md::EventKind::rule: out += "<hr>"; break;
      case md::EventKind::task_list_marker:
        out += e.checked() ? "☑ " : "☐ ";
        after_marker = true;
        break;
    }
  }
  return out;
}

}  // namespace kova::clipboard_content
