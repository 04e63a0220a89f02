/*
 * Reads HTML tags, comments, front matter and `details` blocks straight out of Markdown text by
 * byte offset. parse_html_tag is the base: the searches for closing tags, images, code elements
 * and summaries call it at a "<" and go on from the `end` it reports. A `details` block is checked
 * in two steps, first the opening tag with its summary, then a forward scan of the body that
 * tracks lines, fences and nesting. The Unicode space helpers near the end serve the blank tests,
 * the toc comment check and link labels. No state outlives a call.
 */
#include "common/syntax.h"

#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/ascii.h"
#include "common/utf8_char.h"

namespace kova::syntax {

namespace md = markdown_parser;

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// These bytes end an attribute name without being consumed. Where one stands at the start of a
// name, parse_html_tag sees an empty name and rejects the whole tag.
bool is_attribute_name_stop(char c) {
  return is_html_space(c) || c == '"' || c == '\'' || c == '/' || c == '<' || c == '=' || c == '>';
}

// Returns text.size() when nothing but space is left, so callers test the bound before they read.
std::size_t skip_html_space(std::string_view text, std::size_t i) {
  while (i < text.size() && is_html_space(text[i])) ++i;
  return i;
}

// The scalar value of a numeric reference body, when it is one the helpers decode.
std::optional<char32_t> numeric_reference(std::string_view body) {
  bool hex = !body.empty() && (body[0] == 'x' || body[0] == 'X');
  std::string_view digits = hex ? body.substr(1) : body;
  // "&#;" and "&#x;" carry no digits and stay as they are in the text.
  if (digits.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : digits) {
    unsigned d;
    if (is_ascii_digit(c)) {
      d = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    v = v * (hex ? 16 : 10) + d;
    // Testing inside the loop keeps v at or below 0x10FFFF before the next multiplication, so a
    // long run of digits cannot overflow it.
    if (v > 0x10FFFF) return std::nullopt;
  }
  // Surrogates have no UTF-8 form. A refused number leaves the reference as literal text.
  if (v >= 0xD800 && v <= 0xDFFF) return std::nullopt;
  // Of the control characters below space, tab, LF, form feed and CR are decoded: "&#9;" becomes a
  // tab, while "&#11;" stays.
  if (v < 0x20 && v != '\t' && v != '\n' && v != '\f' && v != '\r') return std::nullopt;
  return static_cast<char32_t>(v);
}

// Arguments are evaluated before the call, so put has filled buf by the time append reads it. Four
// bytes hold the longest UTF-8 sequence.
void append_code_point(std::string& out, char32_t c) {
  char buf[4];
  out.append(buf, utf8::put(c, buf));
}

}  // namespace

// The pointer drops the length and is read as a C string below, so the parser's value must be
// followed by a zero byte.
const char* named_character_reference(std::string_view name) {
  std::string_view value = md::named_character_reference(name);
  return value.empty() ? nullptr : value.data();
}

// `copied` marks the first source byte not yet in `out`; plain text is appended in one piece when
// a reference decodes. For "a&amp;b", amp is 1 and semi 5: "a" and "&" are written, copied becomes
// 6, and the final append adds "b". Output is not scanned again, so "&amp;lt;" yields "&lt;".
std::string decode_character_references(std::string_view text) {
  std::size_t amp = text.find('&');
  if (amp == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  while (amp != std::string_view::npos) {
    std::size_t semi = amp + 1;
    // A second "&" ends the candidate, so the outer loop can start afresh there. The distance
    // limit keeps a stray "&" from scanning far ahead.
    while (semi < text.size() && text[semi] != ';' && text[semi] != '&' && !is_html_space(text[semi]) &&
           semi - amp <= 40) {
      ++semi;
    }
    // If nothing decodes, the search resumes one byte on and `copied` stays put, which leaves the
    // source text for a later append.
    std::size_t next = amp + 1;
    if (semi < text.size() && text[semi] == ';' && semi > amp + 1) {
      std::string_view body = text.substr(amp + 1, semi - amp - 1);
      if (body[0] == '#') {
        if (auto cp = numeric_reference(body.substr(1))) {
          out.append(text.substr(copied, amp - copied));
          append_code_point(out, *cp);
          copied = next = semi + 1;
        }
      } else if (const char* value = named_character_reference(body)) {
        out.append(text.substr(copied, amp - copied));
        out.append(value);
        copied = next = semi + 1;
      }
    }
    amp = text.find('&', next);
  }
  out.append(text.substr(copied));
  return out;
}

// After the name, each turn of the loop finishes the tag, reads one attribute or gives up, so it
// makes progress on any input. Closing tags take the same path and may carry attributes too. Text
// that runs out before ">" gives no tag.
std::optional<HtmlTag> parse_html_tag(std::string_view text, std::size_t offset) {
  if (offset >= text.size() || text[offset] != '<') return std::nullopt;
  HtmlTag tag;
  std::size_t i = offset + 1;
  if (i < text.size() && text[i] == '/') {
    tag.closing = true;
    ++i;
  }
  // "<!--", "<?" and "< a" fail here, so callers that care about comments must look for them
  // separately.
  if (i >= text.size() || !is_ascii_letter(text[i])) return std::nullopt;
  std::size_t name_start = i;
  while (i < text.size() && (is_ascii_letter(text[i]) || is_ascii_digit(text[i]) || text[i] == '-')) ++i;
  tag.name = ascii_lowercase(text.substr(name_start, i - name_start));
  for (;;) {
    i = skip_html_space(text, i);
    if (i >= text.size()) return std::nullopt;
    if (text[i] == '>') {
      tag.end = i + 1;
      return tag;
    }
    // A "/" that is not directly followed by ">" falls through to the empty-name test below and
    // rejects the tag.
    if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '>') {
      tag.end = i + 2;
      tag.self_closing = true;
      return tag;
    }
    std::size_t attr_start = i;
    while (i < text.size() && !is_attribute_name_stop(text[i])) ++i;
    if (i == attr_start) return std::nullopt;
    std::string attr = ascii_lowercase(text.substr(attr_start, i - attr_start));
    i = skip_html_space(text, i);
    // Without "=" the range stays empty, and the attribute is stored with an empty value.
    ByteRange raw{i, i};
    if (i < text.size() && text[i] == '=') {
      i = skip_html_space(text, i + 1);
      if (i >= text.size()) return std::nullopt;
      if (text[i] == '"' || text[i] == '\'') {
        // The value runs to the same kind of quote and may contain ">", "<" or line breaks.
        std::size_t close = text.find(text[i], i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        raw = {i + 1, close};
        i = close + 1;
      } else {
        // An unquoted value ends at space or ">", so a slash belongs to it: <a href=x/> has the
        // value "x/" and is not self-closing.
        std::size_t v = i;
        while (i < text.size() && !is_html_space(text[i]) && text[i] != '>') ++i;
        if (i == v) return std::nullopt;
        raw = {v, i};
      }
    }
    // A repeated attribute overwrites the earlier one, and href_span is overwritten with it, so
    // both describe the same href.
    tag.attributes[attr] = decode_character_references(text.substr(raw.first, raw.second - raw.first));
    if (tag.name == "a" && attr == "href") tag.href_span = raw;
  }
}

std::optional<ImgTag> find_img_tag(std::string_view text, uint64_t start, uint64_t end) {
  end = std::min<uint64_t>(end, text.size());
  // Testing i < end first keeps the unsigned difference from wrapping; more than 3 then means that
  // four bytes are there to compare.
  for (uint64_t i = start; i < end && end - i > 3; ++i) {
    if (!ascii::iequal(text.substr(i, 4), "<img")) continue;
    auto tag = parse_html_tag(text, i);
    // "<imgx" also matches the four bytes, but its parsed name differs, and that ends the search.
    if (!tag || tag->name != "img" || tag->closing || tag->end > end || !tag->attributes.contains("src")) {
      return std::nullopt;
    }
    return ImgTag{i, tag->end, std::move(tag->attributes)};
  }
  return std::nullopt;
}

std::optional<ByteRange> find_closing_tag(std::string_view text, std::string_view name, std::size_t start) {
  std::size_t i = start;
  while (i < text.size()) {
    std::size_t lt = text.find('<', i);
    if (lt == std::string_view::npos) return std::nullopt;
    auto tag = parse_html_tag(text, lt);
    if (!tag) {
      // A "<" that opens no tag is stepped over by one byte, since a real tag may start right
      // after it.
      i = lt + 1;
      continue;
    }
    if (tag->closing && tag->name == name) return ByteRange{lt, tag->end};
    // Resuming past the tag keeps a "<" inside a quoted attribute value from being taken for a
    // tag.
    i = tag->end;
  }
  return std::nullopt;
}

// The offset is relative to the view passed in, so a caller that cut off the opening "<!--" must
// add those four bytes back.
std::optional<std::size_t> find_comment_close(std::string_view text) {
  std::size_t at = text.find("-->");
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

md::Event mark_html_comment(std::string_view text, md::Event event) {
  // The bounds are tested before compare: they prove that four bytes exist at start, and compare
  // would throw for a start past the end.
  if (event.kind == md::EventKind::inline_html && event.end <= text.size() && event.end >= event.start + 4 &&
      text.compare(event.start, 4, "<!--") == 0) {
    event.text = text.substr(event.start, event.end - event.start);
  }
  return event;
}

// The parser keeps reading the original text while edits go to the copy. Equal length is what lets
// offsets from the parser be used in the copy, even after earlier replacements.
TextCopy strip_html_comments(std::string_view text, md::Extension options) {
  TextCopy out(text);
  if (text.find("<!--") == std::string_view::npos) return out;
  md::Parser parser(text, options);
  // Only HTML blocks are looked at: their inline content need not be parsed.
  parser.skip_inline_content();
  md::Event e;
  while (parser.next(e)) {
    if (!e.is_start(md::Tag::html_block)) continue;
    std::size_t s = e.start;
    // The line end is cut off first; otherwise the test for a line break below would reject
    // one-line blocks as well.
    std::string_view block = text.substr(s, e.end - s);
    while (!block.empty() && (block.back() == '\n' || block.back() == '\r')) block.remove_suffix(1);
    if (block.size() < 4 || block.compare(0, 4, "<!--") != 0) continue;
    if (block.find_first_of("\r\n") != std::string_view::npos) continue;
    std::size_t close = block.find("-->", 4);
    if (close == std::string_view::npos) continue;
    std::size_t n = close - 4;
    // Nothing but space after the comment means that it has the line to itself, and it is left
    // alone.
    if (is_blank(block.substr(close + 3))) continue;
    std::string body = ascii_lowercase(trim_unicode_space(block.substr(4, n)));
    if (body == "toc" || body == "/toc") continue;
    std::string& copy = out.edit();
    // The comment takes 4 + n + 3 bytes and the span 5 + (n + 1) + 1, both n + 7. With
    // "<!--ab-->", n is 2 and nine bytes are replaced by "<span", three spaces and ">".
    copy.replace(s, n + 7, "<span" + std::string(n + 1, ' ') + ">");
  }
  return out;
}

// Keeps a stack of open tag names. "<b><i></b></i>" fails at "</b>", because "i" is on top. Text
// without any "<" passes.
bool is_simple_inline_html(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kAllowed = {"a",   "b",   "i",   "s",    "u",    "em",
                                                                "del", "sub", "sup", "mark", "code", "strong"};
  std::vector<std::string> open;
  std::size_t i = text.find('<');
  while (i != std::string_view::npos) {
    auto tag = parse_html_tag(text, i);
    // A "<" that does not read as a tag rejects the text, which covers comments and a bare "a <
    // b".
    if (!tag) return false;
    if (std::find(kAllowed.begin(), kAllowed.end(), tag->name) == kAllowed.end()) return false;
    if (tag->closing) {
      if (open.empty() || open.back() != tag->name) return false;
      open.pop_back();
    } else {
      if (tag->self_closing) return false;
      for (const auto& [name, value] : tag->attributes) {
        if (tag->name != "a" || (name != "href" && name != "title")) return false;
      }
      open.push_back(tag->name);
    }
    i = text.find('<', tag->end);
  }
  return open.empty();
}

// The content ends at the first "</code>". Tags inside it stay as literal text and references are
// decoded, so <code>a&lt;b</code> gives "a<b".
std::optional<CodeElement> parse_code_element(std::string_view text, std::size_t offset) {
  auto tag = parse_html_tag(text, offset);
  if (!tag || tag->closing || tag->name != "code") return std::nullopt;
  auto close = find_closing_tag(text, "code", tag->end);
  if (!close) return std::nullopt;
  return CodeElement{close->second, decode_character_references(text.substr(tag->end, close->first - tag->end))};
}

std::optional<std::size_t> front_matter_end(std::string_view text) {
  std::string_view delimiter;
  if (text.size() > 4 && text.substr(0, 5) == "---\r\n") {
    delimiter = "\r\n---\r\n";
  } else if (text.size() >= 4 && text.substr(0, 4) == "---\n") {
    delimiter = "\n---\n";
  } else {
    return std::nullopt;
  }
  // The search starts at the line end of the opening "---", so an empty front matter is found: in
  // "---\n---\n" the delimiter matches at 3 and the result is 8. The closing line must use the
  // same line ending as the opening one and have a line end of its own.
  std::size_t at = text.find(delimiter, 3);
  if (at == std::string_view::npos) return std::nullopt;
  return at + delimiter.size();
}

namespace {

// The body scan of a `details` block: a forward pass that pairs nested
// `details` tags and skips code, comments and raw-text elements.
class DetailsScan {
 public:
  explicit DetailsScan(std::string_view text) : text_(text) {}

  // Moves p through the body and returns when depth falls to 0. Lines that are code are consumed
  // whole by classify_line; the rest is read byte by byte. Reaching the end of the text with a
  // block still open gives nothing.
  std::optional<DetailsBlock> run(std::size_t body_start) {
    std::size_t p = body_start;
    std::size_t classified = std::string_view::npos;
    // The caller has already read the outer opening tag, hence 1.
    int depth = 1;
    indents_.assign(1, 0);
    const std::size_t n = text_.size();
    while (p < n) {
      char c = text_[p];
      // A backslash hides the whole next character, so "\<details>" does not count as a tag.
      if (c == '\\') {
        p += 1;
        if (p < n) p += char_length(p);
        continue;
      }
      if ((p == 0 || text_[p - 1] == '\n' || text_[p - 1] == '\r') && classified != p) {
        classified = p;
        if (auto next = classify_line(p)) {
          p = *next;
          continue;
        }
      }
      if (c == '<') {
        if (text_.compare(p, 4, "<!--") == 0) {
          auto close = find_comment_close(text_.substr(p + 4));
          if (!close) return std::nullopt;
          // The close offset counts from after "<!--", so both markers are added to get past the
          // comment.
          p += 4 + *close + 3;
          continue;
        }
        auto tag = parse_html_tag(text_, p);
        if (!tag) {
          ++p;
          continue;
        }
        if (tag->name == "details") {
          if (tag->closing) {
            // The bottom entry is kept even when the outermost tag closes, because classify_line
            // reads indents_.back() without a check.
            if (indents_.size() > 1) indents_.pop_back();
            if (--depth == 0) return DetailsBlock{0, p, tag->end};
          } else {
            // A nested block remembers the content column of its line. For "- <details>" that is
            // 2, so two spaces are taken off its body lines before they are judged.
            indents_.push_back(line_indent_);
            ++depth;
          }
          p = tag->end;
          continue;
        }
        // Tags inside these elements are text, so the scan jumps to the closing tag. If there is
        // none, the whole block is refused.
        if (!tag->closing &&
            (tag->name == "pre" || tag->name == "script" || tag->name == "style" || tag->name == "textarea")) {
          auto close = find_closing_tag(text_, tag->name, tag->end);
          if (!close) return std::nullopt;
          p = close->second;
          continue;
        }
        p = tag->end;
        continue;
      }
      if (c == '`') {
        p = skip_code_span(p);
        continue;
      }
      ++p;
    }
    return std::nullopt;
  }

 private:
  // The open fence: a closing line must repeat `byte` at least `run` times, and a line stays
  // inside while it reaches the quote depth and content offset.
  struct Fence {
    char byte;
    std::size_t run;
    std::size_t quote_depth;
    std::size_t content_offset;
  };

  std::size_t char_length(std::size_t p) const {
    std::size_t k = 1;
    while (p + k < text_.size() && utf8::is_continuation(static_cast<unsigned char>(text_[p + k]))) ++k;
    return k;
  }

  // Returns the position after a backtick run of the same length, or just after the opening run
  // when there is none, which makes those backticks literal. In "``a`b``" the single one at 3 is
  // passed over and the pair at 5 matches, giving 7.
  std::size_t skip_code_span(std::size_t p) const {
    std::size_t run_end = p;
    while (run_end < text_.size() && text_[run_end] == '`') ++run_end;
    std::size_t len = run_end - p;
    // A code span never crosses a blank line, so the search stops at one.
    std::size_t limit = text_.find("\n\n", p);
    if (limit == std::string_view::npos) limit = text_.size();
    std::size_t i = run_end;
    while (i < limit) {
      std::size_t b = text_.find('`', i);
      if (b == std::string_view::npos || b >= limit) break;
      std::size_t e = b;
      while (e < text_.size() && text_[e] == '`') ++e;
      if (e - b == len) return e;
      i = e;
    }
    return run_end;
  }

  // Consumes the line at p (returns the next line's start) or lets the
  // inline rules read it (nullopt).
  std::optional<std::size_t> classify_line(std::size_t p) {
    std::size_t eol = p;
    while (eol < text_.size() && text_[eol] != '\n' && text_[eol] != '\r') ++eol;
    std::size_t next = eol;
    // "\r\n" counts as one line end. A last line without one gives text_.size(), which ends the
    // loop in run.
    if (next < text_.size()) next += (text_[next] == '\r' && next + 1 < text_.size() && text_[next + 1] == '\n') ? 2 : 1;
    std::string_view line = text_.substr(p, eol - p);

    // Strips quote markers, each with up to three spaces before it and one space or tab after it:
    // "> > x" leaves "x" at depth 2.
    std::size_t quote_depth = 0;
    for (;;) {
      std::size_t sp = 0;
      while (sp < line.size() && sp < 3 && line[sp] == ' ') ++sp;
      if (sp < line.size() && line[sp] == '>') {
        line.remove_prefix(sp + 1);
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.remove_prefix(1);
        ++quote_depth;
      } else {
        break;
      }
    }
    std::size_t container = indents_.back();
    // find_first_not_of gives npos for a line of spaces, which passes the comparison; the size
    // test then keeps remove_prefix in range.
    if (line.size() >= container && line.find_first_not_of(' ') >= container) line.remove_prefix(container);

    std::size_t spaces = 0;
    while (spaces < line.size() && line[spaces] == ' ') ++spaces;
    std::size_t content_offset = 0;
    std::size_t m = spaces;
    // The end of the line counts as space, so a bare "-" is a list marker.
    auto ws_at = [&](std::size_t k) { return k >= line.size() || is_html_space(line[k]); };
    if (m < line.size() && (line[m] == '*' || line[m] == '+' || line[m] == '-') && ws_at(m + 1)) {
      m += 1;
    } else {
      std::size_t d = m;
      while (d < line.size() && is_ascii_digit(line[d])) ++d;
      // For "12. x", d stops at 2 and m becomes 3; skipping the space then gives a content offset
      // of 4. npos stands for no marker.
      m = (d > m && d < line.size() && (line[d] == '.' || line[d] == ')') && ws_at(d + 1)) ? d + 1 : std::string_view::npos;
    }
    if (m != std::string_view::npos) {
      while (m < line.size() && is_html_space(line[m])) ++m;
      content_offset = m;
    }
    line_indent_ = container + content_offset;

    if (fence_ && quote_depth >= fence_->quote_depth && (spaces >= fence_->content_offset || is_blank(line))) {
      std::string_view t = trim_unicode_space(line);
      std::size_t run = 0;
      while (run < t.size() && t[run] == fence_->byte) ++run;
      // The closing run may be longer than the opening one but may have nothing except space after
      // it. The closing line itself is still consumed as code.
      if (run >= fence_->run && is_blank(t.substr(run))) fence_.reset();
      return next;
    }
    // A line that has left the fence's quote or list item ends the fence without a closing run,
    // and is then read as an ordinary line.
    fence_.reset();
    std::size_t f = content_offset;
    std::size_t fs = 0;
    while (f + fs < line.size() && line[f + fs] == ' ') ++fs;
    if (fs <= 3 && f + fs < line.size() && (line[f + fs] == '~' || line[f + fs] == '`')) {
      char byte = line[f + fs];
      std::size_t run = 0;
      while (f + fs + run < line.size() && line[f + fs + run] == byte) ++run;
      // Backticks after a backtick run make it inline code, as in "```a```", so they rule out a
      // fence. A tilde fence has no such limit.
      if (run >= 3 && (byte == '~' || line.find('`', f + fs + run) == std::string_view::npos)) {
        fence_ = Fence{byte, run, quote_depth, content_offset};
        return next;
      }
    }
    // Indented code, measured after quotes and the enclosing block's indent are removed; tags on
    // such a line are not paired.
    if (line.substr(0, 4) == "    " || (!line.empty() && line[0] == '\t')) return next;
    return std::nullopt;
  }

  std::string_view text_;
  std::vector<std::size_t> indents_;
  std::size_t line_indent_ = 0;
  std::optional<Fence> fence_;
};

}  // namespace

std::optional<std::size_t> details_body_start(std::string_view text, std::size_t offset) {
  auto open = parse_html_tag(text, offset);
  if (!open || open->name != "details" || open->closing || open->self_closing) return std::nullopt;
  for (const auto& [name, value] : open->attributes) {
    if (name != "open") return std::nullopt;
  }
  std::size_t s = skip_html_space(text, open->end);
  auto summary = parse_html_tag(text, s);
  if (!summary || summary->name != "summary" || summary->closing || summary->self_closing ||
      !summary->attributes.empty()) {
    return std::nullopt;
  }
  auto summary_close = find_closing_tag(text, "summary", summary->end);
  if (!summary_close) return std::nullopt;
  // Anything beyond simple inline tags in the summary makes the whole construct an ordinary piece
  // of HTML for callers.
  if (!is_simple_inline_html(text.substr(summary->end, summary_close->first - summary->end))) return std::nullopt;
  return summary_close->second;
}

std::optional<DetailsBlock> parse_details_block(std::string_view text, std::size_t offset) {
  auto body_start = details_body_start(text, offset);
  if (!body_start) return std::nullopt;
  auto block = DetailsScan(text).run(*body_start);
  if (!block) return std::nullopt;
  // The scan does not know where the body began and leaves this field 0.
  block->body_start = *body_start;
  return block;
}

// Bytes outside A to Z are copied unchanged, including UTF-8 sequences, so the length stays the
// same.
std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// Length of the Unicode space character at i, or 0.
std::size_t space_length_at(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return is_unicode_space(b) ? 1 : 0;
  // The spaces outside ASCII begin with one of these four lead bytes, so other characters are
  // dismissed without decoding.
  if (b != 0xC2 && b != 0xE1 && b != 0xE2 && b != 0xE3) return 0;
  std::size_t k = 1;
  while (i + k < s.size() && utf8::is_continuation(static_cast<unsigned char>(s[i + k]))) ++k;
  char32_t c;
  // Checked before decoding, so get is handed a complete sequence of the length its lead byte
  // calls for.
  if (k != (b == 0xC2 ? 2u : 3u)) return 0;
  utf8::get(reinterpret_cast<const unsigned char*>(s.data() + i), &c);
  return is_unicode_space(c) ? k : 0;
}

// Length of the Unicode space character that ends at e, or 0.
std::size_t space_length_before(std::string_view s, std::size_t e) {
  // Needs e > 0. Steps back over continuation bytes to the lead byte and measures forward from
  // there.
  std::size_t b = e;
  do {
    --b;
  } while (b > 0 && utf8::is_continuation(static_cast<unsigned char>(s[b])));
  std::size_t k = space_length_at(s, b);
  // If e cuts through a character, the measured length goes past it and the two differ.
  return k == e - b ? k : 0;
}

}  // namespace

// For text made of spaces the first loop brings b up to e, the second does not run, and the result
// is empty.
std::string_view trim_unicode_space(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e) {
    std::size_t k = space_length_at(text, b);
    if (k == 0) break;
    b += k;
  }
  while (e > b) {
    std::size_t k = space_length_before(text, e);
    if (k == 0) break;
    e -= k;
  }
  return text.substr(b, e - b);
}

bool is_blank(std::string_view text) { return trim_unicode_space(text).empty(); }

// A run of spaces is held back until the next character arrives, so leading and trailing runs
// vanish: "  Foo \n bar " becomes "FOO BAR".
std::string normalize_link_label(std::string_view label) {
  std::string joined;
  joined.reserve(label.size());
  bool ascii = true;
  std::size_t i = 0;
  bool pending_space = false;
  while (i < label.size()) {
    std::size_t k = space_length_at(label, i);
    if (k > 0) {
      pending_space = !joined.empty();
      i += k;
      continue;
    }
    if (pending_space) joined.push_back(' ');
    pending_space = false;
    if (static_cast<unsigned char>(label[i]) >= 0x80) ascii = false;
    joined.push_back(label[i]);
    ++i;
  }
  // For pure ASCII, uppercasing gives the same result as the two mappings below, without a trip
  // through UTF-16.
  if (ascii) {
    for (char& c : joined) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return joined;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(joined);
  // Lowercasing first makes "ẞ" and "ß" meet as "SS"; uppercasing alone would leave "ẞ" as it is.
  // The root locale keeps labels from depending on the user's language.
  u.toLower(icu::Locale::getRoot());
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace kova::syntax
