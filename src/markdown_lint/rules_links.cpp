/*
 * Reports style and content problems of links, images, inline HTML and emphasis. The event checks
 * take an index into the context's events, slice the source text by that event's byte range and
 * push issues with offsets into the whole text. The set of prohibited link texts is built once in
 * the constructor and only read afterwards. Emphasis is different: the first marker seen becomes
 * the expected one for later calls, so events must arrive in document order. The link check also
 * looks ahead to the event's end index, so that table must be filled before it is called.
 */
#include "markdown_lint/rules_links.h"

#include <re2/re2.h>

#include "app/patterns.h"
#include "common/ascii.h"
#include "common/url.h"
#include "markdown_lint/text.h"
#include "common/syntax.h"

namespace kova::markdown_lint {

using markdown_parser::Event;
using markdown_parser::EventKind;
using markdown_parser::LinkForm;
using markdown_parser::Tag;

namespace {

// The names double as parameter names of rule 54 and as message text, so a changed string here
// also changes which setting is read.
std::string_view link_style_name(LinkForm form) {
  switch (form) {
    case LinkForm::inline_link:
      return "inline";
    case LinkForm::full_reference:
      return "full";
    case LinkForm::collapsed_reference:
      return "collapsed";
    case LinkForm::shortcut_reference:
    case LinkForm::wiki:
      return "shortcut";
    case LinkForm::autolink:
    case LinkForm::email:
      return "autolink";
  }
  return "inline";
}

// An unset list matches nothing, so without configuration no element is allowed. ASCII case is
// ignored, so "BR" matches an entry "br".
bool element_listed(const std::optional<std::vector<std::string>>& list, std::string_view name) {
  if (!list) return false;
  for (const auto& entry : *list)
    if (ascii::iequal(entry, name)) return true;
  return false;
}

// Only ASCII counts here: a byte of a multi-byte letter such as "é" is treated as lying outside a
// word.
bool emphasis_word_byte(unsigned char c) {
  if (c == '_') return true;
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// Both the configured texts and the link texts pass through this, so they compare equal whatever
// their spacing: "  Click   HERE " becomes "click here".
std::string normalize_link_text(std::string_view text) {
  std::string out;
  for (std::string_view word : split_unicode_space(text)) {
    if (!out.empty()) out.push_back(' ');
    for (char c : word) out.push_back(ascii::lower(c));
  }
  return out;
}

LinkChecks::LinkChecks(const LintContext& ctx, const std::vector<size_t>& ends, IssueSink& sink)
    : ctx_(ctx), ends_(ends), sink_(sink) {
  // A configured list replaces the defaults rather than adding to them, so an empty one prohibits
  // nothing.
  const auto texts = ctx.config.string_list_param(59, "prohibited_texts");
  if (texts) {
    for (const auto& t : *texts) prohibited_.insert(normalize_link_text(t));
  } else {
    // These are already in normalized form and go in as they are; a new entry must be lower case
    // with single spaces.
    for (std::string_view t : {"click here", "here", "link", "more"}) prohibited_.insert(std::string(t));
  }
}

// Finds the closing bracket by counting depth: in "[a [b] c](u)" the depth runs 1, 2, 1, 0 and the
// result covers "a [b] c". Unbalanced brackets give no range.
std::optional<ByteRange> LinkChecks::link_text_range(const Event& e) const {
  if (e.link_form == LinkForm::autolink || e.link_form == LinkForm::email) return std::nullopt;
  const std::string_view s = ctx_.text.substr(e.start, e.end - e.start);
  size_t open;
  if (s.starts_with("[")) open = 1;
  else if (s.starts_with("![")) open = 2;
  else return std::nullopt;
  int depth = 1;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == '\\') {
      // Steps over the escaped byte, so "\]" does not close the text.
      ++i;
    } else if (s[i] == '[') {
      ++depth;
    } else if (s[i] == ']' && --depth == 0) {
      return ByteRange{e.start + open, e.start + i};
    }
  }
  return std::nullopt;
}

// Scans the events between the start event and its end. Such a link is exempt from rule 59,
// because its raw text holds more than plain words.
bool LinkChecks::holds_code_or_html(size_t index) const {
  for (size_t i = index + 1; i < ends_[index] && i < ctx_.events.size(); ++i) {
    const EventKind k = ctx_.events[i].kind;
    if (k == EventKind::code || k == EventKind::inline_html) return true;
  }
  return false;
}

void LinkChecks::link(size_t index) {
  const Event& e = ctx_.events[index];
  const LintConfig& config = ctx_.config;
  const bool is_link = e.tag == Tag::link;
  const std::string_view style = link_style_name(e.link_form);
  // MD054
  if (!e.destination.empty() && !config.bool_param(54, style, true))
    push_issue(sink_, 54, e.start, e.end, "Style: " + std::string(style));
  // MD042
  if (is_link && (e.destination.empty() || e.destination == "#")) push_issue_str(sink_, 42, e.start, e.end, "");
  // The checks above work on the event alone; those below need bracketed text, so autolinks and
  // e-mail links stop here.
  const auto range = link_text_range(e);
  if (!range) return;
  const std::string_view text = ctx_.text.substr(range->first, range->second - range->first);
  if (is_link) {
    // MD054's url_inline: a link whose text is its own absolute URL.
    if (e.link_form == LinkForm::inline_link && config.bool_param(54, "autolink", true) &&
        config.bool_param(54, "inline", true) && !config.bool_param(54, "url_inline", true) &&
        text == e.destination && e.destination.find_first_of(" <>") == std::string_view::npos &&
        url::is_absolute(e.destination) && e.title.empty())
      push_issue_str(sink_, 54, e.start, e.end, "Style: url_inline");
    // MD039
    if (syntax::trim_unicode_space(text).size() != text.size())
      push_issue_str(sink_, 39, range->first, range->second, "");
  } else if (text.empty()) {
    push_issue_str(sink_, 45, e.start, e.end, "");  // MD045
  }
  // MD059
  if (is_link && !holds_code_or_html(index) && prohibited_.count(normalize_link_text(text)))
    push_issue_str(sink_, 59, range->first, range->second, "");
}

// MD011
void LinkChecks::text(size_t index, size_t code_depth, size_t link_depth) {
  // Inside code or a link, text that looks like a reversed link is not one to correct.
  if (code_depth != 0 || link_depth != 0) return;
  const Event& e = ctx_.events[index];
  if (ctx_.html_block_lines[ctx_.lines.line_of(e.start)]) return;
  const std::string_view s = ctx_.text.substr(e.start, e.end - e.start);
  for (const auto& [b, end] : patterns::find_all(patterns::Id::ReversedLink, s)) {
    // A backslash before the opening byte marks the text as deliberate.
    if (b > 0 && s[b - 1] == '\\') continue;
    push_issue_str(sink_, 11, e.start + b, e.start + end, "");
  }
}

// MD033 and the tag part of MD045.
void LinkChecks::html(size_t index) {
  const Event& e = ctx_.events[index];
  const std::string_view s = ctx_.text.substr(e.start, e.end - e.start);
  // Tags inside a comment are not elements, so an event that opens with a comment is skipped
  // whole.
  if (trim_start_unicode(s).starts_with("<!--")) return;
  const LintConfig& config = ctx_.config;
  const auto allowed = config.string_list_param(33, "allowed_elements");
  const auto table_allowed = config.string_list_param(33, "table_allowed_elements");
  const re2::RE2& tag = patterns::compiled_re2(patterns::Id::HtmlOpenTag);
  const re2::StringPiece input(s.data(), s.size());
  re2::StringPiece groups[2];
  size_t pos = 0;
  while (pos < s.size() && tag.Match(input, pos, s.size(), re2::RE2::UNANCHORED, groups, 2)) {
    // The groups point into s, so subtracting its data pointer gives the match's offset in the
    // event.
    const size_t b = static_cast<size_t>(groups[0].data() - s.data());
    // At least one byte is consumed, so that even an empty match cannot hold the loop in place.
    pos = b + std::max<size_t>(groups[0].size(), 1);
    const uint64_t start = e.start + b, end = start + groups[0].size();
    if (config.in_comment_range(start)) continue;
    const std::string_view name(groups[1].data(), groups[1].size());
    const bool table_line = ctx_.table_lines[ctx_.lines.line_of(start)] != 0;
    // The table list adds to the general one: a tag on a table line passes if either names it.
    if (!element_listed(allowed, name) && !(table_line && element_listed(table_allowed, name)))
      push_issue(sink_, 33, start, end, "Element: " + std::string(name));
    const std::string_view tag_text(groups[0].data(), groups[0].size());
    if (ascii::iequal(name, "img") && !patterns::search(patterns::Id::AltAttribute, tag_text) &&
        !patterns::search(patterns::Id::AriaHiddenAttribute, tag_text))
      push_issue_str(sink_, 45, start, end, "");
  }
}

// MD049 and MD050
void LinkChecks::emphasis(size_t index) {
  const Event& e = ctx_.events[index];
  if (e.tag == Tag::strong) check_marker(50, e.start, e.end, 2, first_strong_);
  else check_marker(49, e.start, e.end, 1, first_emphasis_);
}

// Both markers are judged by the first byte of the opening one. `first` belongs to the caller, so
// strong and plain emphasis each keep their own expected marker.
void LinkChecks::check_marker(uint16_t rule, uint64_t s, uint64_t e, size_t marker_length,
                              std::optional<char>& first) {
  // Both markers must fit in the range, four bytes for strong; this also keeps the closing offset
  // below from going under the start.
  if (e < s + 2 * marker_length || s >= ctx_.text.size()) return;
  const char ch = ctx_.text[s];
  const std::string style = ctx_.config.string_param(rule, "style", "consistent");
  const auto in_word = [&] {
    return (s > 0 && emphasis_word_byte(ctx_.text[s - 1])) ||
           (e < ctx_.text.size() && emphasis_word_byte(ctx_.text[e]));
  };
  bool report;
  if (style == "asterisk") {
    report = ch != '*';
  } else if (style == "underscore") {
    // An asterisk inside a word is accepted, since Markdown does not read underscores there as
    // emphasis: "foo*bar*" could not be rewritten with "_".
    report = ch != '_' && !in_word();
  } else if (!first) {
    first = ch;
    report = false;
  } else if (ch == *first) {
    report = false;
  } else {
    // With "_" first, an asterisk is reported only outside words; with "*" first, an underscore is
    // reported wherever it stands.
    report = *first != '_' || !in_word();
  }
  if (!report) return;
  // The opening and the closing marker are two separate issues, so one mismatch adds two.
  push_issue_str(sink_, rule, s, s + marker_length, "");
  push_issue_str(sink_, rule, e - marker_length, e, "");
}

// MD052: the ranges the run collected, as they are.
void LinkChecks::undefined_references() {
  for (const ByteRange& r : ctx_.undefined_references) push_issue_str(sink_, 52, r.first, r.second, "");
}

}  // namespace kova::markdown_lint
