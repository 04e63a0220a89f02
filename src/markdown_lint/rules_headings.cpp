/*
 * Checks headings and the block that opens the document, and reports byte ranges to the shared
 * sink. heading_facts derives a heading's style and trimmed text range from the source, and the
 * style, duplicate and punctuation checks build on that one result. Parameters must be read first
 * and headings passed in document order, since the last level, the expected style, the texts seen
 * and the top-level count carry over between them. An event has to be noted as a possible first
 * block before its heading check, which compares the heading with that block. The verdict on the
 * first block itself comes at the end.
 */
#include "markdown_lint/rules_headings.h"

#include "app/patterns.h"
#include "common/utf8_char.h"
#include "markdown_lint/rules.h"
#include "markdown_lint/text.h"
#include "common/syntax.h"

namespace kova::markdown_lint {

using markdown_parser::Event;
using markdown_parser::EventKind;
using markdown_parser::Tag;

namespace {

// The last character of a non-empty UTF-8 text.
std::string_view heading_last_char(std::string_view s) {
  return s.substr(utf8::start_at_or_before(s, s.size() - 1));
}

bool heading_space_or_tab(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

HeadingFacts heading_facts(const LintContext& ctx, const Event& e) {
  const std::string_view text = ctx.text;
  HeadingFacts f;
  while (e.start + f.hashes < e.end && text[e.start + f.hashes] == '#') ++f.hashes;
  const size_t first = ctx.lines.line_of(e.start);
  const uint64_t from = e.start + f.hashes;
  uint64_t content_end;
  if (f.hashes == 0) {
    f.style = HeadingStyle::setext;
    const size_t last = ctx.lines.last_line_of(e.start, e.end);
    // The last line of a setext heading is its underline, so the text ends with the line before
    // it.
    content_end = last > first ? ctx.lines[last - 1].second : ctx.lines[first].second;
  } else {
    const uint64_t line_end = std::max<uint64_t>(ctx.lines[first].second, from);
    const std::string_view rest = trim_end_unicode(text.substr(from, line_end - from));
    size_t k = 0;
    while (k < rest.size() && rest[rest.size() - 1 - k] == '#') ++k;
    f.style = HeadingStyle::atx;
    content_end = from + rest.size();
    // Trailing hashes close the heading only after whitespace or when nothing else follows the
    // opening ones. In "## Title ##" they do, and the text is bytes 3 to 8; in "# C#" the hash
    // follows a letter and stays in the text.
    if (k > 0 && (k == rest.size() || is_ascii_whitespace(rest[rest.size() - 1 - k]))) {
      f.style = HeadingStyle::atx_closed;
      content_end = from + rest.size() - k;
    }
  }
  content_end = std::max(content_end, from);
  const std::string_view raw = text.substr(from, content_end - from);
  const std::string_view start_trimmed = trim_start_unicode(raw);
  const std::string_view trimmed = trim_end_unicode(start_trimmed);
  f.content_start = from + (raw.size() - start_trimmed.size());
  f.content_end = f.content_start + trimmed.size();
  return f;
}

void HeadingChecks::read_parameters() {
  // "consistent" matches none of the styles below, so the first heading sets the expected one; the
  // "setext_with_atx" forms are handled in check_style.
  style_param_ = ctx_.config.string_param(3, "style", "consistent");
  if (style_param_ == "atx") expected_style_ = HeadingStyle::atx;
  if (style_param_ == "atx_closed") expected_style_ = HeadingStyle::atx_closed;
  if (style_param_ == "setext") expected_style_ = HeadingStyle::setext;
  heading_punctuation_ = ctx_.config.string_param(26, "punctuation", ".,;:!\u3002\uFF0C\uFF1B\uFF1A\uFF01");
  emphasis_punctuation_ =
      ctx_.config.string_param(36, "punctuation", ".,;:!?\u3002\uFF0C\uFF1B\uFF1A\uFF01\uFF1F");
  // Starting at 6 lets the first heading have any level. A front matter title acts as an h1
  // instead: an h3 right after it is a jump, and the first h1 is already the second top-level
  // heading.
  previous_level_ = ctx_.front_matter_title ? 1 : 6;
  top_level_count_ = ctx_.front_matter_title ? 1 : 0;
}

void HeadingChecks::decide_first_block(FirstBlock kind, const Event& e) {
  first_block_ = kind;
  // The range serves the report at the end, and its start identifies the first heading in
  // check_heading.
  first_block_range_ = {e.start, e.end};
}

void HeadingChecks::note_first_block(const Event& e) {
  // The first decision stands; later events change nothing.
  if (first_block_ != FirstBlock::undetermined) return;
  if (e.kind == EventKind::rule) return decide_first_block(FirstBlock::other, e);
  if (e.kind != EventKind::start) return;
  switch (e.tag) {
    case Tag::paragraph:
    case Tag::block_quote:
    case Tag::code_block:
    case Tag::list:
    case Tag::table:
      return decide_first_block(FirstBlock::other, e);
    case Tag::heading:
      return decide_first_block(e.level == 1 ? FirstBlock::top_level : FirstBlock::other, e);
    case Tag::html_block: {
      const std::string_view html = trim_start_unicode(ctx_.text.substr(e.start, e.end - e.start));
      // A comment decides nothing, so the next block still can.
      if (html.starts_with("<!--")) return;
      // Only the prefix is compared, in lower case, so "<H1 class=..." counts too.
      const bool h1 = html.size() >= 3 && syntax::ascii_lowercase(html.substr(0, 3)) == "<h1";
      return decide_first_block(h1 ? FirstBlock::top_level : FirstBlock::other, e);
    }
    default:
      return;
  }
}

void HeadingChecks::check_heading(const Event& e, bool list_open) {
  const HeadingFacts f = heading_facts(ctx_, e);
  // MD001
  if (e.level > previous_level_ + 1)
    push_issue(sink_, 1, e.start, e.end,
               "Expected: h" + std::to_string(previous_level_ + 1) + "; Actual: h" + std::to_string(e.level));
  // Updated after a jump as well, so h1, h3, h4 gives one report, for the h3.
  previous_level_ = e.level;
  check_style(e, f.style);
  // MD022
  blank_line_context(22, ctx_, e.start, e.end, sink_);
  // Within a list the indentation belongs to the item.
  if (!list_open) check_indent(e);
  // MD024
  const std::string_view text = ctx_.text.substr(f.content_start, f.content_end - f.content_start);
  // Compares the source text exactly, whatever the level: "Setup" and "setup" differ, and so do
  // "Setup" and "*Setup*".
  if (!texts_.emplace(text).second) push_issue_str(sink_, 24, f.content_start, f.content_end, "");
  // MD025
  if (e.level == 1) {
    // The test comes before the increment, so a first h1 is not reported against itself. Without a
    // front matter title, counting starts only if that h1 opens the document; after an opening
    // paragraph, several h1 headings pass.
    if (top_level_count_ > 0) push_issue_str(sink_, 25, f.content_start, f.content_end, "");
    if (ctx_.front_matter_title ||
        (first_block_ == FirstBlock::top_level && first_block_range_.first == e.start))
      ++top_level_count_;
  }
  check_trailing_punctuation(f);
  check_hash_spacing(e);
}

// MD003
void HeadingChecks::check_style(const Event& e, HeadingStyle style) {
  if (style_param_.size() >= 15 && style_param_.starts_with("setext_with_atx")) {
    // Setext has just two levels, so deeper headings need an atx form: under
    // "setext_with_atx_closed" an h3 must be closed.
    const HeadingStyle expected = e.level <= 2                       ? HeadingStyle::setext
                                  : style_param_.ends_with("closed") ? HeadingStyle::atx_closed
                                                                     : HeadingStyle::atx;
    if (style != expected) push_issue_str(sink_, 3, e.start, e.end, "");
    return;
  }
  if (!expected_style_) {
    expected_style_ = style;
  } else if (style != *expected_style_) {
    push_issue_str(sink_, 3, e.start, e.end, "");
  }
}

// MD023: indentation before the heading beyond one space after a block-quote marker.
void HeadingChecks::check_indent(const Event& e) {
  const uint64_t line_start = ctx_.lines[ctx_.lines.line_of(e.start)].first;
  const std::string_view prefix = ctx_.text.substr(line_start, e.start - line_start);
  const size_t gt = prefix.rfind('>');
  // Only the part after the last ">" counts, and one space there belongs to the quote marker. In
  // ">   # A" the piece has three spaces, and the two just before the hash are reported.
  const std::string_view piece = gt == std::string_view::npos ? prefix : prefix.substr(gt + 1);
  const size_t allowed = gt == std::string_view::npos ? 0 : 1;
  if (piece.size() <= allowed) return;
  for (char c : piece) {
    // Other characters in front mean the heading is not merely indented.
    if (!is_ascii_whitespace(c)) return;
  }
  push_issue_str(sink_, 23, e.start - (piece.size() - allowed), e.start, "");
}

// MD026
void HeadingChecks::check_trailing_punctuation(const HeadingFacts& f) {
  const std::string_view text = ctx_.text.substr(f.content_start, f.content_end - f.content_start);
  std::string_view kept = text;
  while (!kept.empty()) {
    const std::string_view last = heading_last_char(kept);
    // Looks for the whole character, so a multi-byte mark is matched and removed in one piece. An
    // empty punctuation parameter matches nothing, which turns the check off. "Wait..." is cut
    // down to "Wait" and all three dots are reported together.
    if (heading_punctuation_.find(last) == std::string::npos) break;
    kept.remove_suffix(last.size());
  }
  // A text ending with a character reference or an emoji shortcode keeps its ";" or ":".
  if (kept.size() == text.size() || patterns::search(patterns::Id::EntityOrShortcodeAtEnd, text)) return;
  push_issue_str(sink_, 26, f.content_start + kept.size(), f.content_end, "");
}

// MD019 and MD021: one space or tab after the opening hashes (and before the closing ones).
void HeadingChecks::check_hash_spacing(const Event& e) {
  const size_t line = ctx_.lines.line_of(e.start);
  const std::string_view s = ctx_.text.substr(e.start, std::max(ctx_.lines[line].second, e.start) - e.start);
  size_t n = 0;
  while (n < s.size() && s[n] == '#') ++n;
  // Setext headings and lines of hashes alone have no spacing to check.
  if (n == 0 || n == s.size()) return;
  size_t ws = 0;
  while (n + ws < s.size() && heading_space_or_tab(s[n + ws])) ++ws;
  const std::string_view t = trim_end_unicode(s);
  size_t k = 0;
  while (k < t.size() && t[t.size() - 1 - k] == '#') ++k;
  const size_t run_start = t.size() - k;
  // The size test keeps the opening hashes from being taken for the closing ones and the index
  // below from reaching back into them.
  const bool closed = k > 0 && k < t.size() - n && is_ascii_whitespace(t[run_start - 1]);
  if (!closed) {
    // The first whitespace byte is allowed, so the report starts after it: "##   A" has n = 2 and
    // ws = 3, giving bytes 3 to 5.
    if (ws >= 2) push_issue_str(sink_, 19, e.start + n + 1, e.start + n + ws, "");
    return;
  }
  if (ws >= 2) push_issue_str(sink_, 21, e.start + n + 1, e.start + n + ws, "");
  // c shrinks to the length of what lies between the opening hashes and the whitespace before the
  // closing ones. In "#  A  #" run_start is 6 and c goes from 5 to 3, so the gap is 2 and byte 5
  // is reported.
  size_t c = run_start - n;
  while (c > 0 && heading_space_or_tab(t[n + c - 1])) --c;
  if (run_start - n - c >= 2) push_issue_str(sink_, 21, e.start + n + c + 1, e.start + run_start, "");
}

// MD036
void HeadingChecks::check_paragraph(const std::vector<size_t>& matching_end, size_t index, bool list_open,
                                    size_t blockquote_depth) {
  if (list_open || blockquote_depth > 0) return;
  const auto& events = ctx_.events;
  // The paragraph must span exactly five events: its start, the span's start, one text, and the
  // two ends. Further text or nested markup moves the end and rules it out.
  if (index + 4 >= events.size() || matching_end[index] != index + 4) return;
  const Event& inner = events[index + 1];
  if (!inner.is_start(Tag::emphasis) && !inner.is_start(Tag::strong)) return;
  const Event& text = events[index + 2];
  if (text.kind != EventKind::text || text.text.empty()) return;
  const Event& p = events[index];
  if (ctx_.lines.line_of(p.start) != ctx_.lines.last_line_of(p.start, p.end)) return;
  // Closing punctuation marks a sentence rather than a heading.
  if (emphasis_punctuation_.find(heading_last_char(text.text)) != std::string::npos) return;
  push_issue_str(sink_, 36, p.start, p.end, "");
}

// MD041
void HeadingChecks::check_first_line_heading() {
  // An undetermined first block, as in a document of comments alone, is not reported, and a front
  // matter title stands in for the heading.
  if (ctx_.front_matter_title || first_block_ != FirstBlock::other) return;
  push_issue_str(sink_, 41, first_block_range_.first, first_block_range_.second, "");
}

}  // namespace kova::markdown_lint
