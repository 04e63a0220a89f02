// Link lookup and the popover's link edit. Unchanged source is kept byte for byte: an unchanged
// label is copied from the source, and an unchanged destination of an inline link is not
// rewritten at all.
#include "editing/link_edit.h"
#include "editing/link_selection.h"

#include "common/utf8_char.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "document_host/projection.h"
#include "kova_mark/parse.h"
#include "objects/link_display.h"
#include "common/syntax.h"

namespace kova::link_edit {

namespace md = markdown_parser;

namespace {

// A new link at a caret inside such an item is written as an <a> tag rather than in Markdown.
bool lnk_is_html_item(const parse::ParsedWindow& w, uint64_t at) { return w.node_at(at) != nullptr; }

// Offsets at or past the end count as boundaries, so a caller must check the range itself, as
// apply_link does with te <= t.size().
bool lnk_on_boundary(std::string_view t, uint64_t at) {
  return at == 0 || at >= t.size() || !utf8::is_continuation(static_cast<unsigned char>(t[at]));
}

}  // namespace

// Walks whole code points inwards from each end. A malformed byte reads as negative and stops the
// walk, so it stays in the result; a text of white space alone leaves a == n and gives an empty
// string.
std::string trim_unicode_space(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t a = 0;
  while (a < n) {
    int32_t i = a;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    a = i;
  }
  int32_t b = n;
  while (b > a) {
    int32_t i = b;
    UChar32 c;
    U8_PREV(s, 0, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    b = i;
  }
  return std::string(text.substr(a, b - a));
}

bool valid_destination(std::string_view d) {
  if (d.empty()) return false;
  for (unsigned char c : d)
    if (c < 0x20 || c == 0x7F) return false;
  // Without a colon there can be no scheme, so relative paths and anchors such as "#top" pass
  // here.
  const size_t colon = d.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string_view p = d.substr(0, colon);
  std::string lower;
  icu::UnicodeString::fromUTF8(icu::StringPiece(p.data(), static_cast<int32_t>(p.size()))).toLower().toUTF8String(lower);
  if (lower == "data" || lower == "javascript" || lower == "vbscript") return false;
  const auto alpha = [](unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
  // The part before the colon must have the shape of a scheme. In "a/b:c" the slash rules that out
  // and the text passes as a path, while "foo:bar" has the shape and then fails the list at the
  // end.
  const bool scheme = !p.empty() && alpha(p[0]) && std::all_of(p.begin(), p.end(), [&](unsigned char c) {
    return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
  if (!scheme) return true;
  // A single letter followed by a colon and a slash is a drive path: "C:/x" passes here, while
  // "C:x" goes on to the scheme list and is refused.
  if (p.size() == 1 && d.size() >= 3 && colon + 1 < d.size() && (d[colon + 1] == '\\' || d[colon + 1] == '/'))
    return true;
  return lower == "http" || lower == "https" || lower == "mailto" || lower == "file";
}

// Brackets become character references rather than backslash escapes, so they never count when
// brackets are matched. "&" is written as a reference too, so a typed "&lt;" stays those four
// characters instead of turning into "<".
std::string escape_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '[') out += "&#91;";
    else if (c == ']') out += "&#93;";
    else {
      if (std::string_view("\\`*_{}<>~^").find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
  }
  return out;
}

std::string format_destination(std::string_view d) {
  std::string out;
  out.reserve(d.size());
  bool space = false;
  for (char c : d) {
    if (c == '(' || c == ')' || c == '<' || c == '>' || c == '\\') out += '\\';
    if (c == '&') out += "&amp;";
    else out += c;
  }
  // White space is looked for by code point, since a Unicode blank takes several bytes. One
  // anywhere puts the destination in angle brackets, as the bare form would end there.
  const auto* s = reinterpret_cast<const uint8_t*>(d.data());
  const int32_t n = static_cast<int32_t>(d.size());
  for (int32_t i = 0; i < n && !space;) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    space = c >= 0 && u_isUWhiteSpace(c);
  }
  return space ? "<" + out + ">" : out;
}

// A pipe after an odd number of backslashes is already escaped and is left alone: "a|b" becomes
// "a\|b", and "a\\|b" becomes "a\\\|b". A second pass therefore changes nothing.
std::string escape_table_pipes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t backslashes = 0;
  for (char c : text) {
    if (c == '|' && backslashes % 2 == 0) out += '\\';
    out += c;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return out;
}

// The result goes between double quotes. Line breaks are written as character references, so the
// title stays on one source line and still reads back with its breaks.
std::string escape_link_title(std::string_view title) {
  std::string out;
  for (char c : title) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "&#13;"; break;
      case '\n': out += "&#10;"; break;
      default: out += c;
    }
  }
  return out;
}

// Tags are dropped before references are decoded; in the other order "&lt;b&gt;" would turn into a
// tag and vanish instead of giving the text "<b>". A "<" that starts no tag is kept.
std::string html_fragment_text(std::string_view fragment) {
  std::string raw;
  for (size_t i = 0; i < fragment.size();) {
    if (fragment[i] == '<') {
      if (auto tag = syntax::parse_html_tag(fragment, i); tag && tag->end > i) {
        if (tag->name == "br") raw += '\n';
        i = tag->end;
        continue;
      }
    }
    raw += fragment[i++];
  }
  return syntax::decode_character_references(raw);
}

// Counts nested brackets, so "[a[b]c](u)" gives 6, not 4. A source that closes a bracket before
// opening one, or never closes the first, gives nothing.
std::optional<uint64_t> label_end(std::string_view s) {
  int depth = 0;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '\\') {
      // The escaped character is skipped with its backslash. After a final backslash i passes the
      // end, which the loop condition handles.
      i += 2;
    } else if (c == '[') {
      ++depth, ++i;
    } else if (c == ']') {
      if (depth == 1) return i;
      if (depth == 0) return std::nullopt;
      --depth, ++i;
    } else if (c == '`') {
      // Brackets inside a code span are not label brackets, so the scan jumps to the next backtick
      // run of the same length: "[`]`](u)" gives 4.
      size_t run = i;
      while (run < s.size() && s[run] == '`') ++run;
      const size_t n = run - i;
      size_t j = run;
      std::optional<size_t> close;
      while (j < s.size()) {
        if (s[j] != '`') {
          ++j;
          continue;
        }
        size_t k = j;
        while (k < s.size() && s[k] == '`') ++k;
        if (k - j == n) {
          close = k;
          break;
        }
        j = k;
      }
      // A run without a partner is plain text; only the run itself is skipped and the brackets
      // after it still count.
      i = close ? *close : run;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

// Markdown links come from the parse events and <a> links from the marks. Both kinds share one
// record, whose node_range covers the markup and text_range the label alone.
host::EditResult<std::vector<LinkSelection>> window_links(const parse::ParsedWindow& w) {
  const std::string_view t = *w.text;
  std::vector<LinkSelection> out;
  for (const WindowEvent& ev : w.events) {
    if (!ev.is_start(md::Tag::link)) continue;
    LinkSelection l;
    const uint64_t s = ev.start, e = std::min<uint64_t>(ev.end, t.size());
    const std::string_view src = t.substr(s, e - s);
    l.node_range = {s, e};
    if (!src.empty() && src.front() == '[') {
      const auto close = label_end(src);
      // One label that doesn't close fails the whole call, and with it link_at_selection for
      // selections elsewhere in the window.
      if (!close) return EditWindowError::context(kBadLabel);
      l.text_range = {s + 1, s + *close};
    } else if (src.size() >= 2 && src.front() == '<' && src.back() == '>') {
      l.text_range = {s + 1, e - 1};
    } else {
      l.text_range = {s, e};
    }
    l.destination = ev.destination;
    l.title = ev.title;
    l.is_link = true;
    out.push_back(std::move(l));
  }
  for (const InlineMark& m : w.marks) {
    if (m.format != InlineFormat::Link) continue;
    const auto tag = syntax::parse_html_tag(t, m.open_start);
    if (!tag || tag->closing || tag->name != "a") continue;
    LinkSelection l;
    // All attributes are kept, not just href and title, so that apply_link can write the tag back
    // without losing any.
    l.attributes.insert(tag->attributes.begin(), tag->attributes.end());
    if (auto it = tag->attributes.find("href"); it != tag->attributes.end()) l.destination = it->second;
    if (auto it = tag->attributes.find("title"); it != tag->attributes.end()) l.title = it->second;
    l.node_range = {m.open_start, m.close_end};
    l.text_range = {m.content_start, m.content_end};
    l.is_link = l.is_html = true;
    out.push_back(std::move(l));
  }
  // The <a> links were appended after all the Markdown ones; link_at_selection takes the first
  // hit, so source order matters.
  std::stable_sort(out.begin(), out.end(), [](const LinkSelection& a, const LinkSelection& b) {
    return a.node_range.first < b.node_range.first;
  });
  return out;
}

std::string plain_label(const parse::ParsedWindow& w, uint64_t start, uint64_t end) {
  const std::string_view t = *w.text;
  end = std::min<uint64_t>(end, t.size());
  start = std::min(start, end);
  // When the whole range lies in one HTML item, the events are not consulted and the source is
  // read as an HTML fragment.
  if (const auto* item = w.node_at(start); item && item->element_end >= end)
    return html_fragment_text(t.substr(start, end - start));
  std::string out;
  bool appended = false;
  for (const WindowEvent& ev : w.events) {
    // The second test lets in events of zero length, which overlap nothing: one at 5 counts for
    // the range 5 to 9.
    if (!(ev.start < end && start < ev.end) && !(ev.start == ev.end && start <= ev.start && ev.start < end)) continue;
    if (ev.kind == md::EventKind::code) {
      // The event's text is the whole span, so the matching mark is needed to clip it to the
      // requested range.
      const InlineMark* span = nullptr;
      for (const InlineMark& m : w.marks)
        if (m.format == InlineFormat::Code && m.open_start == ev.start && m.close_end == ev.end) span = &m;
      if (!span) {
        out += ev.text;
      } else {
        const uint64_t a = std::max(start, span->content_start), b = std::min(end, span->content_end);
        std::string c(a < b ? t.substr(a, b - a) : std::string_view());
        // A code span's padding is not part of its text: " a " gives "a", while content of blanks
        // alone stays as it is.
        if (c.size() > 2 && c.front() == ' ' && c.back() == ' ' && c.find_first_not_of(' ') != std::string::npos)
          c = c.substr(1, c.size() - 2);
        std::string flat;
        for (size_t i = 0; i < c.size(); ++i) {
          // The CR of a CR LF pair is skipped and its LF becomes the blank, so the pair gives one
          // blank, not two.
          if (c[i] == '\r' && i + 1 < c.size() && c[i + 1] == '\n') continue;
          flat += (c[i] == '\r' || c[i] == '\n') ? ' ' : c[i];
        }
        out += flat;
      }
      appended = true;
    } else if (ev.kind == md::EventKind::text) {
      if (start <= ev.start && ev.end <= end) {
        out += ev.text;
      } else {
        const uint64_t a = std::max(start, ev.start), b = std::min(end, ev.end);
        const std::string_view part = t.substr(a, b - a);
        // If the event's text equals its source, the cut bytes are the label. Otherwise the source
        // holds something the parser decoded, and the cut part is decoded here.
        out += ev.text == t.substr(ev.start, ev.end - ev.start) ? std::string(part) : html_fragment_text(part);
      }
      appended = true;
    } else if ((ev.kind == md::EventKind::soft_break || ev.kind == md::EventKind::hard_break) && start <= ev.start &&
               ev.end <= end) {
      out += '\n';
      appended = true;
    }
  }
  if (!appended) return html_fragment_text(t.substr(start, end - start));
  return out;
}

host::EditResult<LinkSelection> link_at_selection(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head) {
  auto local =
      inline_commands::window_local_range(*w.text, w.identity.window_start, std::min(anchor, head), std::max(anchor, head));
  if (!local) return local.error();
  const auto [lo, hi] = *local;
  const bool caret = lo == hi;
  for (const auto& [rs, re] : w.context.unresolved_links) {
    // A caret at the end of an unresolved link is outside it, and a selection counts as soon as it
    // shares a byte. This is tested before the link lookup, so such a link is never returned as
    // editable.
    if (caret ? (rs <= lo && lo < re) : (rs < hi && lo < re)) return EditWindowError::context(kPendingReference);
  }
  auto links = window_links(w);
  if (!links) return links.error();
  // A selection inside one link, or over it with only blanks beside it, means that link: the
  // blanks stay outside it and its text stays whole.
  uint64_t in_lo = lo, in_hi = hi;
  const std::string_view t = *w.text;
  while (in_lo < in_hi && (t[in_lo] == ' ' || t[in_lo] == '\t')) ++in_lo;
  while (in_hi > in_lo && (t[in_hi - 1] == ' ' || t[in_hi - 1] == '\t')) --in_hi;
  for (const LinkSelection& l : *links) {
    // A caret counts at both edges, so one right after the closing parenthesis still means that
    // link. Between two touching links the earlier one wins.
    const bool hit = caret ? (l.node_range.first <= lo && lo <= l.node_range.second)
                           : in_lo < in_hi && l.node_range.first <= in_lo && in_hi <= l.node_range.second;
    if (!hit) continue;
    LinkSelection found = l;
    found.text = plain_label(w, l.text_range.first, l.text_range.second);
    found.reversed = head < anchor;
    return found;
  }
  if (caret) {
    // Reached only when no link was hit; a new link inside a code block would be shown as code.
    for (const WindowNode& n : w.nodes)
      if (n.kind == "code" && n.start <= lo && lo <= n.end) return EditWindowError::unsupported(kLinkInCode);
    LinkSelection fresh;
    fresh.node_range = fresh.text_range = {lo, lo};
    fresh.is_html = lnk_is_html_item(w, lo);
    return fresh;
  }
  return link_selection::selection_link(w, anchor, head, lo, hi, *links);
}

// The offsets are shifted because link_at_selection expects document offsets. With is_link
// cleared, apply_link refuses a call without a destination and never takes its
// unchanged-destination path; node_range stays, so a found link is replaced whole.
host::EditResult<LinkSelection> link_context_for_range(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head) {
  auto found = link_at_selection(w, anchor + w.identity.window_start, head + w.identity.window_start);
  if (!found) return found;
  found->text.clear();
  found->destination.clear();
  found->is_link = false;
  return found;
}

commands::CommandOutcome apply_link(const LinkSelection& r, const parse::ParsedWindow& w, std::string_view text,
                                    std::optional<std::string_view> destination) {
  const std::string_view t = *w.text;
  const uint64_t base = w.identity.window_start;
  const auto [ts, te] = r.text_range;
  // The request must still fit this window's text and cut no character, and removal needs an
  // existing link.
  if (!(ts <= te && te <= t.size() && lnk_on_boundary(t, ts) && lnk_on_boundary(t, te)) ||
      !(destination || r.is_link))
    return EditWindowError::range();
  bool unchanged = false;
  std::optional<std::string> dest;
  if (destination) {
    dest = std::string(*destination);
    if (r.is_link) {
      if (*dest == r.destination) {
        // The given destination may be the decoded display form. Getting it back untouched means
        // no change, so the source destination with its percent escapes is restored instead of
        // being rewritten decoded.
        unchanged = true;
      } else if (*dest == link_display::display_destination(r)) {
        dest = r.destination;
        unchanged = true;
      }
    }
    dest = trim_unicode_space(*dest);
    if (!valid_destination(*dest)) return EditWindowError::unsupported(kBadDestination);
  }
  std::string x(text);
  // Blank text falls back to the request's own text and then to the destination. This precedes the
  // hand-over below, where text equal to r.text means that only the destination changes.
  if (trim_unicode_space(x).empty()) x = !r.text.empty() ? r.text : dest ? *dest : std::string();
  if (r.spans_selection) return link_selection::apply_link_to_selection(r, w, r.anchor, r.head, x, dest);

  bool in_pipe_cell = false;
  for (const WindowNode& n : w.nodes)
    if (n.kind == "table-cell" && n.start <= r.node_range.first && r.node_range.second <= n.end) in_pipe_cell = true;

  // With unchanged text the label source is reused, so formatting such as **bold** inside it
  // survives.
  const std::string_view old_label = t.substr(ts, te - ts);
  std::string label = x != r.text ? (r.is_html ? link_display::escape_html_text(x) : escape_label(x))
                                  : std::string(old_label);
  // An HTML link escapes its label further down, together with its tag.
  if (in_pipe_cell && !r.is_html) label = escape_table_pipes(label);

  const auto select = [&](uint64_t start, uint64_t length) {
    host::EditPlan plan;
    plan.anchor = r.reversed ? start + length : start;
    plan.head = r.reversed ? start : start + length;
    return plan;
  };
  if (dest && unchanged) {
    if (label == old_label) return select(ts + base, label.size());
    // Only the inline form "[label](" lets the label change alone, leaving the destination bytes
    // as they are. Other forms, such as an autolink or "[a][b]", fall through and are rewritten
    // whole.
    if (r.node_range.second <= t.size() && te + 2 <= r.node_range.second && t.substr(te, 2) == "](") {
      host::EditPlan plan = select(ts + base, label.size());
      plan.edits.push_back({label, ts + base, te + base});
      return plan;
    }
  }

  // k is where the label starts inside s and length is its size, so the selection can be put on
  // the label after the edit.
  std::string s;
  uint64_t k = 0;
  uint64_t length = label.size();
  if (!dest) {
    // Removal puts the label source in place of the whole link; the text passed in plays no part.
    s = std::string(old_label);
    length = s.size();
  } else if (r.is_html) {
    std::map<std::string, std::string> attrs = r.attributes;
    attrs["href"] = *dest;
    std::string attr_text;
    for (const auto& [key, value] : attrs) attr_text += " " + key + "=\"" + link_display::escape_attribute(value) + "\"";
    s = "<a" + attr_text + ">" + label + "</a>";
    // A "|" written into a pipe cell would end the cell, in an HTML link as anywhere else.
    if (in_pipe_cell) {
      const std::string open = escape_table_pipes("<a" + attr_text + ">");
      label = escape_table_pipes(label);
      length = label.size();
      s = open + label + "</a>";
    }
    // Takes the first ">" as the end of the opening tag, which relies on escape_attribute leaving
    // none raw in a value.
    k = s.find('>') + 1;
  } else {
    // Label "a", destination "b c" and title "t" give [a](<b c> "t").
    std::string d = format_destination(*dest);
    std::string title = r.title.empty() ? std::string() : " \"" + escape_link_title(r.title) + "\"";
    if (in_pipe_cell) {
      d = escape_table_pipes(d);
      title = escape_table_pipes(title);
    }
    s = "[" + label + "](" + d + title + ")";
    k = 1;
  }
  // With the window at 100, the link at 10 and k = 1, the label selection starts at 111.
  host::EditPlan plan = select(r.node_range.first + base + k, length);
  plan.edits.push_back({std::move(s), r.node_range.first + base, r.node_range.second + base});
  return plan;
}

}  // namespace kova::link_edit

namespace kova::link_display {

std::string display_destination(const link_edit::LinkSelection& request) {
  std::string out;
  PercentSegments pieces(request.destination);
  while (auto piece = pieces.next()) out += piece->text;
  return out;
}

}  // namespace kova::link_display
