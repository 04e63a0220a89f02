// The text side of paste: pasted text made literal in Markdown, the formulas a text holds, and
// clipboard HTML read back as Markdown in one forward pass without a tree.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/syntax.h"
#include "common/white_space.h"
#include "editing/clipboard_content.h"
#include "editing/commands.h"
#include "editing/text_filters.h"
#include "kova_mark/parse.h"
#include "markdown_parser/markdown_parser.h"
#include "structure/math_delimiters.h"

namespace kova::clipboard_content {

namespace md = markdown_parser;

namespace {

// Characters that get a backslash wherever they stand. Square brackets, "&", "=" and ")" are not
// listed, because escape_markdown treats those by a reference or by their place in the line.
constexpr std::string_view kEscaped = "\\`*_~^<>$#|!+-.";
// The math projection and the parser in each_math_event share this one set, so both read the text
// by the same rules.
constexpr md::Extension kPasteExtensions =
    md::Extension::tables | md::Extension::strikethrough | md::Extension::tasklists | md::Extension::math;
// The tbody opened here is closed by kTableClose, so the two strings have to change together.
constexpr std::string_view kTableOpen = "<table data-kova-table=\"semantic\"><tbody>";
constexpr std::string_view kTableClose = "</tbody></table>";

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_hex(char c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "&name;", "&#digits;" or "&#xhex;" at `i`: Markdown would show it as the character it names.
bool character_reference_at(std::string_view s, size_t i) {
  // The caller has already seen "&" at i, so reading starts one byte later. "&amp;" and "&#x41;"
  // answer true, "& b" and "&#;" false: a name must begin with a letter and a number needs at
  // least one digit. The name itself is not looked up.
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
  // The projection is declared before the parser because the parser reads a view of its text. The
  // callbacks in this file use the event during the call and keep offsets or a verdict, not the
  // event itself.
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
    // The formula must fill the source from its first byte to its last. In "$a$ b" a formula
    // ending at byte 3 of 5 is passed over, so text trailing a formula makes the answer false.
    if (e.start != 0 || e.end != source.size()) return;
    const bool kind = display ? e.kind == md::EventKind::display_math : e.kind == md::EventKind::inline_math;
    if (kind && e.text == tex) accepted = true;
  });
  return accepted;
}

size_t longest_backtick_run(std::string_view s) {
  size_t best = 0, run = 0;
  for (char c : s) {
    // Any other character resets the run, so "a``b`" gives 2. Callers make their fence one longer
    // than the result, which keeps the code from closing it.
    run = c == '`' ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

// A link address kept inside "(...)": parentheses would end it early, and a blank or an angle
// bracket would stop it being a link and let the rest read as raw HTML.
std::string link_address(std::string_view href) {
  // "f(1) x" becomes "f%281%29%20x". A "%" is copied as it stands, so an address that is already
  // encoded is not encoded a second time.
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
  // Tags are copied one by one between a fixed opening and closing, with the text between them.
  // Only an opening td or th is looked into further: its content is copied in one piece up to the
  // cell's closing tag, so tags inside a cell do not pass through the loop.
  std::string t(kTableOpen);
  size_t pos = start;
  while (pos < end) {
    auto tag = syntax::parse_html_tag(s, pos);
    if (!tag || tag->end > end) {
      // Reached for text, for a "<" that opens no tag and for a tag running past the end. The
      // search starts at pos + 1 so that such a "<" is stepped over; from pos it would be found
      // again and the loop would not advance.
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
    // Opening and closing tags are both dropped, since the wrapper supplies one table and one
    // tbody. Rows of a head or foot thereby end up in that single body.
    if (name == "table" || name == "tbody" || name == "thead" || name == "tfoot") continue;
    t += written;
    if (tag->closing || (name != "td" && name != "th")) continue;
    const std::string closing = "</" + name + ">";
    const size_t close = s.find(closing, pos);
    // Without a closing tag inside the range the opening tag stays written, and the content goes
    // through the loop like any other part.
    if (close == std::string_view::npos || close + closing.size() > end) continue;
    const std::string_view content = white_space::trim(s.substr(pos, close - pos));
    // Content that already begins with a paragraph is taken as it is, so a second paragraph is not
    // put around it; anything else, empty content too, is wrapped in one.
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

// One pass that decides each character from the state of the line before it. The state is updated
// after the character is written, so the tests for "=" and ")" see what stands to their left.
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
    // Brackets become references because a backslash before one would spell "\[", which
    // math_sources looks for as the opening of a formula.
    if (c == '[') {
      out += "&#91;";
    } else if (c == ']') {
      out += "&#93;";
    } else {
      // "=" matters as the first character of a line, where it could underline a heading. ")"
      // matters after one to nine digits indented by at most three, where it makes a list marker:
      // "12) a" becomes "12\) a", while "a) b" is left alone.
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
        // The first character that is no blank settles whether the line may still be a numbered
        // item; a later character that is no digit ends the run for the rest of the line.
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
  // The lines below are views into this string, so it has to live until the output is joined.
  const std::string escaped = escape_markdown(text);
  std::vector<std::string_view> lines;
  std::string_view rest = escaped;
  for (;;) {
    const size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The piece after the last line feed is pushed too, even when empty, so a text ending in a
    // line feed keeps it.
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  std::string out;
  out.reserve(escaped.size() + lines.size() * 2);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      // Two blanks at a line's end make a hard break: "a\nb" becomes "a  \nb". Next to an empty
      // line they are left out, as that line already separates paragraphs.
      if (!lines[i - 1].empty() && !lines[i].empty()) out += "  ";
      out += '\n';
    }
    out += lines[i];
  }
  return out;
}

std::string escape_cell_text(std::string_view text) {
  // Marks of lists, headings, quotes and setext underlines mean nothing inside a cell.
  constexpr std::string_view kBlockOnly = "-+#.)=>";
  // Escapes everything first, then takes back the backslashes a cell does not need, so both kinds
  // of text share one set of rules: "a-b" goes to "a\-b" and back to "a-b".
  const std::string escaped = escape_markdown(text);
  std::string out;
  out.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == '\\' && i + 1 < escaped.size()) {
      if (kBlockOnly.find(escaped[i + 1]) == std::string_view::npos) out += c;
      // A backslash is consumed together with the character it escapes. Taken singly, the second
      // half of an escaped backslash would be read as the start of another escape.
      out += escaped[++i];
    } else if (c == '\r') {
      out += '\n';
      // CR LF and a lone CR both come out as one line feed.
      if (i + 1 < escaped.size() && escaped[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string_view> math_sources(std::string_view text) {
  // The results are views into the text passed in, in document order, and last no longer than it
  // does.
  std::vector<std::string_view> out;
  // Without one of these openers the text is not parsed at all, which spares plain pastes the
  // projection.
  if (text.find('$') == std::string_view::npos && text.find("\\(") == std::string_view::npos &&
      text.find("\\[") == std::string_view::npos)
    return out;
  each_math_event(text, [&](const md::Event& e) {
    if (e.end <= text.size() && e.start <= e.end) out.push_back(text.substr(e.start, e.end - e.start));
  });
  return out;
}

std::string markdown_for_paste(std::string_view text, std::string_view html) {
  // The converted HTML wins if it has lost no formula of the plain text; otherwise the plain text
  // is returned unchanged. An empty conversion also falls back to it.
  std::string converted = html_to_markdown(html);
  if (!converted.empty()) {
    const auto wanted = math_sources(text);
    if (wanted.empty()) return converted;
    const auto found = math_sources(converted);
    size_t next = 0;
    bool all = true;
    // The wanted formulas must occur in the same order, with others allowed between them: "$a$",
    // "$b$" is met by "$a$", "$x$", "$b$" but not by "$b$", "$a$".
    for (std::string_view source : wanted) {
      while (next < found.size() && found[next] != source) ++next;
      if (next == found.size()) {
        all = false;
        break;
      }
      // A found formula answers for one wanted formula, so one written twice in the text must be
      // found twice.
      ++next;
    }
    if (all) return converted;
  }
  return std::string(text);
}

namespace {

// The Markdown being written from HTML: the open quotes, lists and items give every new line its
// prefix ("> " per quote, the marker's width per item), and breaks wait until content follows,
// so that white space between tags never turns into blank lines.
class MarkdownWriter {
 public:
  enum class Kind : uint8_t { Quote, List, Item };
  struct Open {
    Kind kind;
    bool ordered = false;
    // The number of the list's next item; used for ordered lists.
    uint64_t next = 1;
    // The width of an item's marker, by which its further lines are indented.
    size_t indent = 0;
  };
  std::string out;
  std::vector<Open> open;
  int pending = 0;  // 1 a line break, 2 a blank line, before the next content

  // Lists add nothing themselves; the items in them do. An item with marker "- " inside a quote
  // gives "> " followed by two blanks.
  std::string prefix() const {
    std::string p;
    for (const Open& o : open) {
      if (o.kind == Kind::Quote) p += "> ";
      else if (o.kind == Kind::Item) p.append(o.indent, ' ');
    }
    return p;
  }
  void block_break() { pending = 2; }
  // Raises a pending break but does not lower one, so a blank line already due survives.
  void line_break() { pending = std::max(pending, 1); }
  bool at_line_start() const { return pending > 0 || out.empty() || out.back() == '\n' || fresh_line_; }
  void emit(std::string_view s) {
    if (s.empty()) return;
    flush();
    out += s;
    fresh_line_ = false;
  }
  // Pending breaks written out with the prefix of the open containers.
  void flush() {
    const std::string p = prefix();
    if (out.empty()) {
      out += p;
      fresh_line_ = true;
    } else if (pending > 0) {
      // Blanks before a line's end show nothing in HTML; in Markdown two would break the line.
      if (out.find_first_not_of(' ') != std::string::npos)
        while (out.back() == ' ' && !fresh_line_) out.pop_back();
      if (pending == 2) {
        // The blank line carries the prefix without its trailing blanks: in a quote the break is
        // written as "\n>\n> ".
        std::string bare = p;
        while (!bare.empty() && bare.back() == ' ') bare.pop_back();
        out += "\n" + bare;
      }
      out += "\n" + p;
      fresh_line_ = true;
    }
    pending = 0;
  }
  // A block of lines (a code block's), each line under the prefix.
  void emit_lines(std::string_view lines) {
    flush();
    const std::string p = prefix();
    size_t at = 0;
    while (at < lines.size()) {
      const size_t lf = lines.find('\n', at);
      const size_t end = lf == std::string_view::npos ? lines.size() : lf;
      // The first line gets the prefix unless flush has just written it, which keeps it from
      // standing twice.
      if (!fresh_line_) out += p;
      out += lines.substr(at, end - at);
      out += '\n';
      fresh_line_ = false;
      at = end + 1;
    }
    // Leaves a started line, so that what the caller emits next, a closing fence, stands under the
    // same prefix.
    out += p;
    fresh_line_ = true;
  }
  Open* innermost(Kind kind) {
    for (auto it = open.rbegin(); it != open.rend(); ++it)
      if (it->kind == kind) return &*it;
    return nullptr;
  }
  // Drops the container together with whatever was opened inside it and left open. Without a match
  // nothing changes.
  void close(Kind kind) {
    for (size_t i = open.size(); i-- > 0;)
      if (open[i].kind == kind) {
        open.resize(i);
        return;
      }
  }

 private:
  // True while the output ends in a prefix just written, whose blanks must not be trimmed as the
  // end of a line.
  bool fresh_line_ = false;
};

// HTML text as Markdown text: white space collapsed as a browser shows it, none at a line's start.
// A full stop opens a list item only right after digits: anywhere else its backslash goes.
std::string without_needless_stop_escapes(std::string_view escaped, char before) {
  // The character before the text is passed in because the digits may come from an earlier piece
  // of output. "3\. x" keeps its backslash, "end\." loses it; the other escapes are copied as
  // pairs.
  std::string out;
  out.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\\' && i + 1 < escaped.size()) {
      const char prev = out.empty() ? before : out.back();
      if (escaped[i + 1] != '.' || ascii_digit(prev)) out += escaped[i];
      out += escaped[++i];
      continue;
    }
    out += escaped[i];
  }
  return out;
}

std::string collapsed_text(std::string_view text, bool line_start) {
  std::string out;
  out.reserve(text.size());
  // Starting as if a blank had just been seen drops the blanks at a line's start.
  bool space = line_start;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    if (blank) {
      if (!space) out += ' ';
      space = true;
    } else {
      out += c;
      space = false;
    }
  }
  return out;
}

}  // namespace

std::string lines_into_container(const parse::ParsedWindow& window, uint64_t at, std::string_view text) {
  const std::string_view doc = *window.text;
  if (text.find('\n') == std::string_view::npos || at > doc.size()) return std::string(text);
  // The caret may stand at the very end of an item or quote and still belong to it.
  const bool contained = std::any_of(window.nodes.begin(), window.nodes.end(), [&](const auto& n) {
    return (n.kind == "item" || n.kind == "quote") && n.start <= at && at <= n.end;
  });
  if (!contained) return std::string(text);
  const uint64_t ls = commands::line_start(doc, at);
  // Cut at the caret, so markers to its right do not count towards the prefix.
  const std::string_view line = doc.substr(ls, at - ls);
  uint64_t lead = commands::line_markers_end(line);
  while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
  const std::string prefix = text_filters::blank_prefix_keep_quotes(line.substr(0, lead));
  if (prefix.empty()) return std::string(text);
  std::string bare = prefix;
  while (!bare.empty() && bare.back() == ' ') bare.pop_back();
  // The rest of the caret's line follows the last pasted line.
  const bool rest = at < doc.size() && doc[at] != '\n' && doc[at] != '\r';
  std::string out;
  out.reserve(text.size() + prefix.size() * 4);
  size_t pos = 0;
  for (bool first = true;; first = false) {
    const size_t lf = text.find('\n', pos);
    std::string_view piece = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    if (!first) {
      std::string_view body = piece;
      if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
      // With a prefix of "> ", pasting "x\n\ny" gives "x\n>\n> y". An empty last line gets the
      // full prefix if the rest of the caret's line will stand on it.
      out += body.empty() && !(rest && lf == std::string_view::npos) ? bare : prefix;
    }
    out += piece;
    if (lf == std::string_view::npos) break;
    out += '\n';
    pos = lf + 1;
  }
  return out;
}

std::string html_to_markdown(std::string_view html) {
  // Views of this string are used throughout the loop, so it must outlive them.
  const std::string sanitized = sanitize_html(html);
  const std::string_view s = sanitized;
  MarkdownWriter w;
  using Kind = MarkdownWriter::Kind;
  w.out.reserve(s.size());
  std::vector<std::string> links;
  bool item_fresh = false;  // an item's marker was just written: its first paragraph follows it
  size_t pos = 0;
  while (pos < s.size()) {
    auto tag = syntax::parse_html_tag(s, pos);
    if (!tag) {
      const size_t next = s.find('<', pos);
      const size_t end = next == std::string_view::npos ? s.size() : next;
      // A "<" that opens no tag is dropped as one byte; without this step the loop would stay on
      // it.
      if (end == pos) {
        ++pos;
        continue;
      }
      // Decoding comes before escaping: "&lt;" becomes "<" and is then written "\<". The other way
      // round the sign would reach the Markdown bare.
      const std::string text = syntax::decode_character_references(s.substr(pos, end - pos));
      pos = end;
      // White space that lays out the HTML source (a line feed between tags) is no content.
      if (white_space::trim(text).empty() && text.find_first_of("\r\n") != std::string::npos) continue;
      // With nothing written and nothing pending the fragment's first text does not count as a
      // line's start, so its leading blank is kept.
      const bool line_start = w.at_line_start() && (w.pending > 0 || !w.out.empty());
      const std::string shown = text.find_first_of("\r\n\t") == std::string::npos && !line_start
                                    ? text
                                    : collapsed_text(text, line_start);
      // Flushed here because the next line reads the last character of the output, which must be
      // the one really standing before the text, after any break and prefix.
      if (!shown.empty()) w.flush();
      w.emit(without_needless_stop_escapes(escape_markdown(shown), w.out.empty() ? '\n' : w.out.back()));
      item_fresh = false;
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
      // The element's own content is skipped and replaced by the formula. A stored source is taken
      // over only if it reads back as one formula with the same tex and kind.
      if (cls && tex && (*cls == "math-block" || *cls == "math-inline")) {
        const std::string closing = "</" + name + ">";
        const size_t close = s.find(closing, pos);
        if (close != std::string_view::npos) {
          const bool display = *cls == "math-block";
          const std::string* source = attribute("data-kova-math-source");
          if (source && formula_source_holds(*source, display, *tex)) {
            w.emit(*source);
          } else {
            // A data-tex of any page could close the formula early: it is written as a formula
            // only when it reads back as exactly that one formula.
            const std::string wrapped = display ? "$$\n" + *tex + "\n$$" : "$" + *tex + "$";
            // A display formula stands on lines of its own between the "$$", so its text reads
            // back with a line feed on both sides.
            const bool holds = formula_source_holds(wrapped, display, display ? "\n" + *tex + "\n" : *tex);
            if (display) w.block_break();
            w.emit(holds ? wrapped : escape_markdown(*tex));
            if (display) w.block_break();
          }
          pos = close + closing.size();
          item_fresh = false;
          continue;
        }
      }
    }
    const std::string_view written = s.substr(tag_start, tag->end - tag_start);
    // Text or any tag ends the fresh state, but an opening p or div right after the marker sets it
    // again, so a paragraph inside a div still begins beside the marker.
    const bool was_fresh = std::exchange(item_fresh, false);
    if (name == "a") {
      if (!tag->closing) {
        w.emit("[");
        const std::string* href = attribute("href");
        // Addresses wait on a stack until the closing tag; a link without one gets an empty
        // address, which keeps openings and closings paired.
        links.push_back(href ? *href : std::string());
      } else if (!links.empty()) {
        w.emit("](" + link_address(links.back()) + ")");
        links.pop_back();
      }
    } else if (name == "b" || name == "strong") {
      w.emit("**");
    } else if (name == "i" || name == "em") {
      w.emit("*");
    } else if (name == "s" || name == "del") {
      w.emit("~~");
    } else if (name == "u" || name == "sub" || name == "sup" || name == "mark" || name == "font" || name == "span") {
      w.emit(written);
    } else if (name == "img") {
      if (!tag->closing) w.emit(written);
    } else if (name == "br") {
      w.emit("<br>");
    } else if (name == "hr") {
      w.block_break();
      w.emit("---");
      w.block_break();
    } else if (name == "p" || name == "div") {
      // An item's first paragraph stands beside its marker.
      if (tag->closing || !was_fresh) w.block_break();
      else item_fresh = true;
    } else if (name == "blockquote") {
      // The break is only noted here and written with the next content, by then under the
      // containers that are open after this tag.
      w.block_break();
      if (!tag->closing) w.open.push_back({Kind::Quote});
      else w.close(Kind::Quote);
    } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
      w.block_break();
      if (!tag->closing) w.emit(std::string(static_cast<size_t>(name[1] - '0'), '#') + " ");
    } else if (name == "ul" || name == "ol") {
      const bool nested = !w.open.empty() && w.open.back().kind == Kind::Item;
      if (!tag->closing) {
        // A list inside an item follows on the next line, with no blank line between.
        if (nested) w.line_break();
        else w.block_break();
        MarkdownWriter::Open list{Kind::List, name == "ol"};
        if (const std::string* start = attribute("start"); start && list.ordered)
          list.next = std::strtoull(start->c_str() + (start->starts_with('+') ? 1 : 0), nullptr, 10);
        w.open.push_back(list);
      } else {
        w.close(Kind::List);
        if (!w.open.empty() && w.open.back().kind == Kind::Item) w.line_break();
        else w.block_break();
      }
    } else if (name == "li") {
      if (!tag->closing) {
        // An item outside any list is written as a bullet.
        MarkdownWriter::Open* list = w.innermost(Kind::List);
        while (!w.open.empty() && w.open.back().kind == Kind::Item) w.open.pop_back();
        // The number has to be counted up before the new item is pushed, since that may move the
        // list this pointer leads to. A start of 3 gives "3. ", then "4. ".
        const std::string marker = list && list->ordered ? std::to_string(list->next++) + ". " : std::string("- ");
        w.line_break();
        // Emitted before the item is opened, so the marker is not indented by its own width. "10.
        // " then indents the item's further lines by four.
        w.emit(marker);
        w.open.push_back({Kind::Item, false, 1, marker.size()});
        item_fresh = true;
      } else {
        if (!w.open.empty() && w.open.back().kind == Kind::Item) w.open.pop_back();
        w.line_break();
      }
    } else if (name == "pre" && !tag->closing) {
      const size_t close = s.find("</pre>", pos);
      // Without its closing tag the element is passed over, and its content is converted like
      // ordinary text; code and table do the same.
      if (close == std::string_view::npos) continue;
      std::string_view inner = s.substr(pos, close - pos);
      std::string language;
      auto language_of = [&](const syntax::HtmlTag& t) {
        auto it = t.attributes.find("class");
        if (it == t.attributes.end()) return;
        const std::string& v = it->second;
        const size_t dash = v.find('-');
        // Takes what follows the first "-": a class of "language-cpp" gives "cpp". The code tag is
        // asked after pre and so overrides it.
        if (dash != std::string::npos) language = v.substr(dash + 1);
      };
      language_of(*tag);
      if (inner.starts_with("<code") && inner.ends_with("</code>")) {
        if (auto code = syntax::parse_html_tag(inner, 0); code && code->name == "code" && !code->closing) {
          language_of(*code);
          // 7 is the length of the closing code tag.
          inner = inner.substr(code->end, inner.size() - code->end - 7);
        }
      }
      const std::string code = syntax::decode_character_references(inner);
      // Three backticks at least, and one more than the longest run in the code: code holding
      // three gets a fence of four.
      const std::string fence(std::max<size_t>(3, longest_backtick_run(code) + 1), '`');
      w.block_break();
      w.emit(fence + language + "\n");
      // A block's last line ends with its line feed already: another would add an empty line.
      w.emit_lines(code.ends_with('\n') ? std::string_view(code).substr(0, code.size() - 1) : std::string_view(code));
      w.emit(fence);
      w.block_break();
      pos = close + 6;
    } else if ((name == "code" || name == "kbd") && !tag->closing) {
      const std::string closing = "</" + name + ">";
      const size_t close = s.find(closing, pos);
      if (close == std::string_view::npos) continue;
      const std::string code = syntax::decode_character_references(s.substr(pos, close - pos));
      const std::string fence(longest_backtick_run(code) + 1, '`');
      // The blanks keep a backtick at either end of the code apart from the fence; Markdown takes
      // one off each side again.
      w.emit(fence + " " + code + " " + fence);
      pos = close + closing.size();
    } else if (name == "table" && !tag->closing) {
      const size_t close = s.find("</table>", pos);
      if (close == std::string_view::npos) continue;
      w.block_break();
      // 8 is the length of the closing table tag; the table tags passed along are dropped in
      // semantic_table.
      w.emit(semantic_table(s, tag_start, close + 8));
      w.block_break();
      pos = close + 8;
    }
  }
  std::string& out = w.out;
  // A prefix left after the last line holds nothing.
  if (const size_t lf = out.rfind('\n'); lf != std::string::npos && out.find_first_not_of(" >", lf + 1) == std::string::npos)
    out.resize(lf);
  const size_t first = out.find_first_not_of('\n');
  // Nothing but line feeds counts as an empty conversion, which makes markdown_for_paste use the
  // plain text.
  if (first == std::string::npos) return {};
  const size_t last = out.find_last_not_of('\n');
  return out.substr(first, last - first + 1);
}

}  // namespace kova::clipboard_content
