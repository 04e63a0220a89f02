// Raw HTML of a document in the exported page: an allow-list of tags and attributes, active
// and embedding elements dropped with their content, comments dropped, all text
// re-escaped. An element or comment is only dropped up to its end when the page has one.
#include <algorithm>
#include <array>
#include <charconv>

#include "common/syntax.h"
#include "common/white_space.h"
#include "document_export/html_page.h"
#include "tables/inline_html.h"
#include "themes/html_style.h"

namespace kova::html {

namespace de = document_export;
using de::EscapeMode;

namespace {

constexpr std::string_view kRawHtmlCommentKey = "--";

bool raw_html_allowed_tag(std::string_view name) {
  // Definition lists and keys are passive and read as their words run together without them.
  static constexpr std::array<std::string_view, 43> kAllowed = {
      "a",    "b",     "i",     "p",      "s",       "u",       "br",       "em",        "ul",  "ol",
      "li",   "h1",    "h2",    "h3",     "h4",      "h5",      "h6",       "tr",        "td",  "th",
      "hr",   "dl",    "dt",    "dd",     "div",     "del",     "sub",      "sup",       "pre", "col",
      "kbd",  "span",  "font",  "mark",   "code",    "table",   "tbody",    "thead",     "strong",
      "details", "summary",  "colgroup",  "blockquote"};
  return std::find(kAllowed.begin(), kAllowed.end(), name) != kAllowed.end();
}

bool raw_html_dropped_content(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kDropped = {"script", "iframe", "object", "xmp", "style", "textarea"};
  return std::find(kDropped.begin(), kDropped.end(), name) != kDropped.end();
}

// An unsigned 16-bit decimal: an optional "+", then ASCII digits only.
bool raw_html_u16(std::string_view v) {
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty() || v.size() > 5) return false;
  uint32_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  return n <= 65535;
}

std::optional<std::string> raw_html_kept_value(de::HtmlWriter& w, const syntax::HtmlTag& tag, const std::string& name,
                                               const std::string& value) {
  if (name == "title") return value;
  if (name == "align" || name == "data-align") {
    if (value == "left" || value == "center" || value == "right") return value;
    return std::nullopt;
  }
  if (name == "start" || name == "rowspan" || name == "colspan" || name == "span") {
    if (raw_html_u16(value)) return value;
    return std::nullopt;
  }
  if (name == "href") {
    if (tag.name != "a") return std::nullopt;
    return resources::resolve_href(w, value);
  }
  if (name == "open") {
    if (tag.name != "details") return std::nullopt;
    return std::string();
  }
  if (name == "color" || name == "class" || name == "face" || name == "size")
    return html_style::legacy_attribute_css(tag.name, name, value);
  return std::nullopt;
}

std::optional<std::string> raw_html_write_tag(de::HtmlWriter& w, const syntax::HtmlTag& tag) {
  de::HtmlOutput& out = w.output;
  if (tag.closing) return de::check_html_size(out, "</" + tag.name + ">");
  if (auto e = de::check_html_size(out, "<" + tag.name)) return e;
  html_style::InlineElement element{tag.name, tag.attributes};
  const std::string style = html_style::span_style(element, &w.request.theme);
  if (!style.empty()) {
    if (auto e = de::check_html_size(out, " style=\"")) return e;
    if (auto e = de::escape_html_into(out, style, EscapeMode::Attribute)) return e;
    if (auto e = de::check_html_size(out, "\"")) return e;
  }
  for (const auto& [name, value] : tag.attributes) {
    if (name == "style") continue;
    const auto kept = raw_html_kept_value(w, tag, name, value);
    if (!kept) continue;
    if (auto e = de::check_html_size(out, " " + name + "=\"")) return e;
    if (auto e = de::escape_html_into(out, *kept, EscapeMode::Attribute)) return e;
    if (auto e = de::check_html_size(out, "\"")) return e;
  }
  // The document's own anchors (`id`, or an old-style `name` on a link) stay link targets.
  auto anchor = tag.attributes.find("id");
  if (anchor == tag.attributes.end() && tag.name == "a") anchor = tag.attributes.find("name");
  if (anchor != tag.attributes.end())
    if (auto id = de::heading_ids::raw_anchor(w.extra_anchors, w.used_ids, anchor->second)) {
      if (auto e = de::check_html_size(out, " id=\"")) return e;
      if (auto e = de::escape_html_into(out, *id, EscapeMode::Attribute)) return e;
      if (auto e = de::check_html_size(out, "\"")) return e;
    }
  // A self-closed element that needs an end tag gets it, so what follows is not its content.
  const bool is_void = tag.name == "br" || tag.name == "hr" || tag.name == "col";
  if (tag.self_closing && !is_void) return de::check_html_size(out, "></" + tag.name + ">");
  return de::check_html_size(out, ">");
}

std::string raw_html_attribute(const syntax::HtmlTag& tag, const char* name) {
  auto it = tag.attributes.find(name);
  return it == tag.attributes.end() ? std::string() : it->second;
}

std::optional<std::string> raw_html_image(de::HtmlWriter& w, const syntax::HtmlTag& tag) {
  resources::ExportImage image;
  if (auto it = tag.attributes.find("width"); it != tag.attributes.end()) {
    image.width = it->second;
  } else if (auto st = tag.attributes.find("style"); st != tag.attributes.end()) {
    if (auto v = html_style::declaration_value(st->second, "width")) image.width = std::string(*v);
  }
  image.src = raw_html_attribute(tag, "src");
  image.alt = raw_html_attribute(tag, "alt");
  image.title = raw_html_attribute(tag, "title");
  if (tag.attributes.contains("data-align")) image.align = raw_html_attribute(tag, "data-align");
  else image.align = raw_html_attribute(tag, "align");
  return resources::write_image(w, image);
}

bool raw_html_ascii_equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// Where, at or after `from`, `hay` holds the end of the element `name` ("--": of a comment).
size_t raw_html_find_end(std::string_view hay, std::string_view name, size_t from) {
  if (name == kRawHtmlCommentKey) return hay.find("-->", from);
  for (size_t at = hay.find("</", from); at != std::string_view::npos; at = hay.find("</", at + 2)) {
    if (at + 2 + name.size() > hay.size() || !raw_html_ascii_equal_nocase(hay.substr(at + 2, name.size()), name))
      continue;
    auto tag = syntax::parse_html_tag(hay, at);
    if (tag && tag->closing && tag->name == name) return at;
  }
  return std::string_view::npos;
}

// Whether the element (or comment) opened at `position` of `piece` ends somewhere later in the
// page. Each name remembers its last answer, so a page full of unclosed tags stays linear.
bool raw_html_ends_later(de::HtmlWriter& w, std::string_view piece, size_t position, std::string_view name) {
  const std::string_view page = w.page_text;
  auto inside = [&](std::string_view outer) {
    return !outer.empty() && piece.data() >= outer.data() && piece.data() + piece.size() <= outer.data() + outer.size();
  };
  size_t from;
  if (inside(page)) {
    from = static_cast<size_t>(piece.data() - page.data()) + position;
  } else if (inside(w.piece_text) && !page.empty()) {
    // A piece followed by stubs is parsed from a copy; its places map back into the body.
    from = w.piece_offset + static_cast<size_t>(piece.data() - w.piece_text.data()) + position;
  } else {
    return raw_html_find_end(piece, name, position) != std::string_view::npos;
  }
  auto it = w.lookahead.find(name);
  if (it == w.lookahead.end()) it = w.lookahead.emplace(std::string(name), de::HtmlWriter::Lookahead{}).first;
  de::HtmlWriter::Lookahead& memo = it->second;
  if (memo.found != std::string_view::npos && memo.found >= from) return true;
  if (memo.searched_from != std::string_view::npos && memo.found == std::string_view::npos && from >= memo.searched_from)
    return false;
  memo.searched_from = from;
  memo.found = raw_html_find_end(page, name, from);
  return memo.found != std::string_view::npos;
}

std::optional<std::string> raw_html_text(de::HtmlWriter& w, std::string_view text) {
  return de::escape_html_into(w.output, html_text::decode_entities_owned(text), EscapeMode::Text);
}

}  // namespace

std::optional<std::string> write_inline_atom(de::HtmlWriter& writer, const InlineObject& atom) {
  if (const auto* image = std::get_if<inline_object::Image>(&atom)) {
    resources::ExportImage e;
    e.src = image->src;
    e.alt = image->alt;
    if (image->width)
      e.width = de::css_number(image->width->value) + (image->width->unit == ImageWidth::Unit::Percent ? "%" : "px");
    e.align = image->align.value_or("");
    return resources::write_image(writer, e);
  }
  if (const auto* math = std::get_if<inline_object::MathInline>(&atom)) return resources::write_math(writer, math->tex, false);
  // A comment is for the author: a browser shows none.
  if (std::holds_alternative<inline_object::Comment>(atom)) return std::nullopt;
  if (const auto* note = std::get_if<inline_object::FootnoteRef>(&atom)) return write_footnote_ref(writer, note->id);
  return std::nullopt;
}

std::optional<std::string> write_inline(de::HtmlWriter& writer, std::string_view html) {
  size_t pos = 0;
  while (pos < html.size()) {
    if (++writer.event_count > de::kEventLimit) return std::string(de::kTooManyEvents);
    if (auto e = de::check_html_deadline_often(writer.output)) return e;

    // A comment atom needs its "-->"; without one later in the page, asking again at every
    // "<!--" would scan the rest of the text each time.
    const bool opens_comment = html.compare(pos, 4, "<!--") == 0;
    const bool comment_can_close =
        opens_comment && !writer.skipped_element && !writer.in_comment &&
        raw_html_ends_later(writer, html, pos + 4, kRawHtmlCommentKey);
    if (!writer.skipped_element && !writer.in_comment && (!opens_comment || comment_can_close)) {
      if (auto atom = html_table::parse_inline_atom(html, pos); atom && atom->object && atom->source_end > pos) {
        if (auto e = write_inline_atom(writer, *atom->object)) return e;
        pos = atom->source_end;
        continue;
      }
    }

    if (!writer.skipped_element) {
      bool searching = writer.in_comment;
      if (!writer.in_comment && opens_comment) {
        if (!comment_can_close) {
          // Nothing ends it: the opener is text, and what follows stays on the page.
          if (auto e = de::escape_html_into(writer.output, "<!--", EscapeMode::Text)) return e;
          pos += 4;
          continue;
        }
        pos += 4;
        searching = true;
      }
      if (searching) {
        const size_t close = html.find("-->", pos);
        if (close == std::string_view::npos) {
          writer.in_comment = true;
          return std::nullopt;
        }
        writer.in_comment = false;
        pos = close + 3;
        continue;
      }
    }

    auto tag = syntax::parse_html_tag(html, pos);
    if (!tag || tag->end <= pos) {
      size_t next = html.find('<', pos + 1);
      if (next == std::string_view::npos) next = html.size();
      if (!writer.skipped_element)
        if (auto e = raw_html_text(writer, html.substr(pos, next - pos))) return e;
      pos = next;
      continue;
    }
    pos = tag->end;
    if (writer.skipped_element) {
      if (tag->closing && tag->name == *writer.skipped_element) writer.skipped_element.reset();
      continue;
    }
    if (raw_html_allowed_tag(tag->name)) {
      if (auto e = raw_html_write_tag(writer, *tag)) return e;
      continue;
    }
    if (raw_html_dropped_content(tag->name)) {
      if (tag->closing) continue;
      // Only an element that ends later is dropped whole; else the tag alone goes.
      if (raw_html_ends_later(writer, html, tag->end, tag->name)) writer.skipped_element = tag->name;
      continue;
    }
    if (tag->name == "img" && !tag->closing) {
      if (auto e = raw_html_image(writer, *tag)) return e;
      continue;
    }
  }
  return std::nullopt;
}

}  // namespace kova::html
