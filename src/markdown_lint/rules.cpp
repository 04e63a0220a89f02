/*
 * Turns the parsed document into issues. run() pairs start events with their ends, hands the pairs
 * to the advanced rules, then goes over the lines and last over the events. The line checks read
 * raw text and the flags built just before them, while the event walk tracks the open lists,
 * quotes, code blocks and links and passes that state to the group checks. The timer is asked
 * before each line and event, and its failure ends the run with the issues found so far left in
 * the sink. The configuration getters and text helpers at the top serve these checks.
 */
#include "markdown_lint/rules.h"

#include <algorithm>
#include <string>

#include "common/utf8_char.h"
#include "markdown_lint/advanced.h"
#include "markdown_lint/rules_code.h"
#include "markdown_lint/rules_headings.h"
#include "markdown_lint/rules_links.h"
#include "markdown_lint/rules_lists_tables.h"
#include "markdown_lint/text.h"
#include "common/syntax.h"

namespace kova::markdown_lint {

using markdown_parser::Event;
using markdown_parser::EventKind;
using markdown_parser::Tag;
using text_document::Result;

// Gives nullptr when the rule has no entry, its entry is not an object or the name is absent. The
// pointer leads into rule_parameters, so it must not outlive a change to them.
const Json* LintConfig::param(uint64_t rule, std::string_view name) const {
  const auto it = rule_parameters.find(rule);
  if (it == rule_parameters.end() || !it->second.is_object()) return nullptr;
  const auto member = it->second.find(std::string(name));
  return member == it->second.end() ? nullptr : &*member;
}

// A value of the wrong type counts as absent: a negative number, a fraction or a string gives the
// fallback.
uint64_t LintConfig::int_param(uint64_t rule, std::string_view name, uint64_t fallback) const {
  const Json* v = param(rule, name);
  return v && v->is_number_unsigned() ? v->get<uint64_t>() : fallback;
}

std::string LintConfig::string_param(uint64_t rule, std::string_view name, std::string_view fallback) const {
  const Json* v = param(rule, name);
  return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

bool LintConfig::bool_param(uint64_t rule, std::string_view name, bool fallback) const {
  const Json* v = param(rule, name);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// nullopt means no list was given, which differs from an empty list: MD043 reports only for the
// empty one. Elements that are not strings are dropped, so a list of numbers comes back empty.
std::optional<std::vector<std::string>> LintConfig::string_list_param(uint64_t rule,
                                                                      std::string_view name) const {
  const Json* v = param(rule, name);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const Json& e : *v) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

bool LintConfig::in_comment_range(uint64_t offset) const {
  // Needs comment_ranges sorted by start and not overlapping: the range before the first one that
  // starts after the offset is then the sole candidate. Ranges are half-open, so [10, 20) holds 10
  // but not 20.
  auto it = std::upper_bound(comment_ranges.begin(), comment_ranges.end(), offset,
                             [](uint64_t o, const ByteRange& r) { return o < r.first; });
  if (it == comment_ranges.begin()) return false;
  --it;
  return offset < it->second;
}

// Keeps a stack of open starts, and an end closes the innermost one. Events start, start, end, end
// give {3, 2, 0, 0}. An end with nothing open is ignored, and a start that is never closed keeps
// 0, so users of the result must not take 0 for a position.
std::vector<size_t> matching_end(const std::vector<Event>& events) {
  std::vector<size_t> out(events.size(), 0);
  std::vector<size_t> open;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind == EventKind::start) {
      open.push_back(i);
    } else if (events[i].kind == EventKind::end && !open.empty()) {
      out[open.back()] = i;
      open.pop_back();
    }
  }
  return out;
}

bool is_ascii_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_blank_line(std::string_view line) {
  // Repeats because removing ">" can bare more whitespace: "> > " is trimmed to "> >", stripped to
  // " ", then trimmed to nothing. A round that strips no ">" decides the answer, and the others
  // shorten the line, so the loop ends.
  for (;;) {
    const std::string_view t = syntax::trim_unicode_space(line);
    size_t b = 0, e = t.size();
    while (b < e && t[b] == '>') ++b;
    while (e > b && t[e - 1] == '>') --e;
    if (b == 0 && e == t.size()) return t.empty();
    line = t.substr(b, e - b);
  }
}

std::optional<char> fence_marker(std::string_view line) {
  const size_t at = line.find_first_of("`~");
  if (at == std::string_view::npos) return std::nullopt;
  size_t run = 0;
  while (at + run < line.size() && line[at + run] == line[at]) ++run;
  // Later runs are not looked at: "`a```" gives nothing because its first run is one long. The run
  // need not open the line, so a fence behind a quote or list prefix is found.
  if (run >= 3) return line[at];
  return std::nullopt;
}

size_t blockquote_prefix_end(std::string_view text) {
  // Searches from the back, so nested quotes are passed together: in "> > a" the last ">" is at 2
  // and the result is 4. A ">" inside the content would count as well, so pass the prefix part of
  // a line.
  const size_t gt = text.rfind('>');
  if (gt == std::string_view::npos) return 0;
  return gt + 1 + (gt + 1 < text.size() && is_ascii_whitespace(text[gt + 1]) ? 1 : 0);
}

std::string_view line_text_of(const LintContext& ctx, size_t line) {
  return ctx.text.substr(ctx.lines[line].first, ctx.lines[line].second - ctx.lines[line].first);
}

void blank_line_context(uint16_t rule, const LintContext& ctx, uint64_t start, uint64_t end,
                        IssueSink& sink) {
  const size_t first = ctx.lines.line_of(start);
  // The end is exclusive, so the byte before it is looked up; the end itself may already lie on
  // the next line. Taking the maximum with start keeps an empty block on its own line.
  size_t last = ctx.lines.line_of(std::max(start, end == 0 ? 0 : end - 1));
  while (last > first && is_blank_line(line_text_of(ctx, last))) --last;
  // Lines before first_examined_line are not consulted, so a block on that line never gets
  // "Above".
  if (first > ctx.first_examined_line && !is_blank_line(line_text_of(ctx, first - 1)))
    push_issue_str(sink, rule, ctx.lines[first].first, ctx.lines[first].second, "Above");
  if (last + 1 < ctx.lines.size() && !is_blank_line(line_text_of(ctx, last + 1))) {
    // MD022 points at the first line of the heading even for "Below"; the other rules point at the
    // last non-blank line.
    const size_t at = rule == 22 ? first : last;
    push_issue_str(sink, rule, ctx.lines[at].first, ctx.lines[at].second, "Below");
  }
}

namespace {

// Counts characters and not bytes, so a two-byte no-break space at a line end counts as one.
size_t count_code_points(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += !utf8::is_continuation(static_cast<unsigned char>(c));
  return n;
}

// The text of a heading as the heading rules read it: the first line after the opening hashes
// without a closing run, or a setext heading's lines without the underline; trimmed.
std::string_view heading_text(const LintContext& ctx, const Event& e) {
  const HeadingFacts f = heading_facts(ctx, e);
  return ctx.text.substr(f.content_start, f.content_end - f.content_start);
}

// One object serves one run: the depths, the blank run and the heading flag are not reset. It
// keeps references to the context, sink and timer, which must outlive it.
class BasicRulePass {
 public:
  BasicRulePass(const LintContext& ctx, IssueSink& sink, const LintTimer& timer)
      : ctx_(ctx),
        sink_(sink),
        timer_(timer),
        config_(ctx.config),
        heading_checks_(ctx, sink),
        code_checks_(ctx, sink),
        list_table_checks_(ctx, sink) {}

  Result<void> run() {
    // Comes first, as the advanced rules and the event walk both look up the end of an element
    // here.
    ends_ = matching_end(ctx_.events);
    if (auto r = check_advanced_rules(ctx_, ends_, sink_, timer_); !r) return r;
    build_line_flags();
    br_spaces_ = config_.int_param(9, "br_spaces", 2);
    // A setting of 0 or 1 becomes 0, and then trailing whitespace of every length is reported.
    if (br_spaces_ < 2) br_spaces_ = 0;
    max_blanks_ = config_.int_param(12, "maximum", 1);
    for (size_t line = ctx_.first_examined_line; line < ctx_.lines.size(); ++line) {
      if (auto d = timer_.check(); !d) return d;
      check_line(line);
    }
    // The group checks take their settings here, before the walk calls them.
    read_event_parameters();
    for (size_t i = 0; i < ctx_.events.size(); ++i) {
      if (auto d = timer_.check(); !d) return d;
      walk_event(i, ctx_.lines.line_of(ctx_.events[i].start));
    }
    end_of_document();
    return {};
  }

 private:
  // Derives two per-line flags from the code blocks. code_content_ drops the fence lines, so MD009
  // treats them as ordinary text; ignored_language_ keeps them, so MD010 skips the whole block.
  void build_line_flags() {
    code_content_ = ctx_.code_block_lines;
    ignored_language_.assign(ctx_.lines.size(), 0);
    const auto ignored = config_.string_list_param(10, "ignore_code_languages");
    for (const Event& e : ctx_.events) {
      if (!e.is_start(Tag::code_block) || !e.fenced()) continue;
      const size_t first = ctx_.lines.line_of(e.start);
      const size_t last = ctx_.lines.last_line_of(e.start, e.end);
      if (first < code_content_.size()) code_content_[first] = 0;
      // The last line is cleared only when it holds a fence marker, because an unclosed block ends
      // in content.
      if (last < code_content_.size() && fence_marker(line_text_of(ctx_, last))) code_content_[last] = 0;
      if (!ignored) continue;
      const auto words = split_unicode_space(e.text);
      // Only the first word of the block's text is compared, with case: "python title=x" matches
      // "python" but not "Python".
      if (words.empty() || std::find(ignored->begin(), ignored->end(), words[0]) == ignored->end()) continue;
      for (size_t l = first; l <= last && l < ignored_language_.size(); ++l) ignored_language_[l] = 1;
    }
  }

  void check_line(size_t line) {
    const std::string_view s = line_text_of(ctx_, line);
    const uint64_t start = ctx_.lines[line].first;
    check_trailing_spaces(line, s, start);
    check_hard_tabs(line, s, start);
    check_blank_run(line, s, start);
    if (!ctx_.code_block_lines[line]) check_atx_spacing(line, s, start);
  }

  // MD009
  void check_trailing_spaces(size_t line, std::string_view s, uint64_t start) {
    if (code_content_[line] && !config_.bool_param(9, "code_blocks", false)) return;
    const std::string_view kept = trim_end_unicode(s);
    const size_t trailing = count_code_points(s.substr(kept.size()));
    // The count must match exactly: with br_spaces 2, two spaces pass while one or three are
    // reported.
    if (trailing == 0 || trailing == br_spaces_) return;
    const uint64_t position = start + kept.size();
    if (config_.in_comment_range(position)) return;
    push_issue(sink_, 9, position, start + s.size(),
               "Expected: 0 or " + std::to_string(br_spaces_) + "; Actual: " + std::to_string(trailing));
  }

  // MD010
  void check_hard_tabs(size_t line, std::string_view s, uint64_t start) {
    if (ignored_language_[line]) return;
    if (ctx_.code_block_lines[line] && !config_.bool_param(10, "code_blocks", true)) return;
    std::optional<size_t> first, last;
    // A line gets at most one issue, from its first tab outside comments to its last.
    for (size_t i = s.find('\t'); i != std::string_view::npos; i = s.find('\t', i + 1)) {
      if (!config_.in_comment_range(start + i)) {
        first = i;
        break;
      }
    }
    if (!first) return;
    // Goes backwards and stops just after the first tab. For "\ta\tb" it finds index 2, so the
    // range covers bytes 0 to 3; with a single tab nothing is found and the range is that one
    // byte.
    for (size_t i = s.size(); i-- > *first + 1;) {
      if (s[i] == '\t' && !config_.in_comment_range(start + i)) {
        last = i;
        break;
      }
    }
    push_issue_str(sink_, 10, start + *first, start + last.value_or(*first) + 1, "");
  }

  // MD012
  void check_blank_run(size_t line, std::string_view s, uint64_t start) {
    // A code block line ends the run, so blank lines before and after a block are not added
    // together.
    if (ctx_.code_block_lines[line]) {
      blank_run_ = 0;
    } else if (syntax::trim_unicode_space(s).empty()) {
      // Each line beyond the maximum gets its own issue: with 1 allowed, three blank lines report
      // the second as "Actual: 2" and the third as "Actual: 3". A line with only ">" ends the run,
      // since whitespace alone counts here.
      if (++blank_run_ > max_blanks_)
        push_issue(sink_, 12, start, start + s.size(),
                   "Expected: " + std::to_string(max_blanks_) + "; Actual: " + std::to_string(blank_run_));
    } else {
      blank_run_ = 0;
    }
  }

  // MD018 and MD020 on raw lines, so that lines the parser did not take as headings count too.
  void check_atx_spacing(size_t line, std::string_view s, uint64_t start) {
    if (ctx_.html_block_lines[line] || s.empty() || s[0] != '#') return;
    if (s.starts_with("#\xEF\xB8\x8F\xE2\x83\xA3")) return;
    size_t n = 0;
    while (n < s.size() && s[n] == '#') ++n;
    if (n == s.size()) return;
    const std::string_view t = trim_end_unicode(s);
    // A final hash after a backslash is text and does not close the heading.
    const bool closed = t.ends_with('#') && (t.size() == 1 || t[t.size() - 2] != '\\');
    bool space_after_opening = true;
    if (!is_ascii_whitespace(s[n])) {
      // "#Title" is MD018, with a range of the hashes and the whole next character, here two
      // bytes. With a closing run, as in "#Title#", the line is left to MD020 below.
      if (!closed) {
        size_t len = 0;
        code_point_at(s, n, &len);
        push_issue_str(sink_, 18, start, start + n + len, "");
        return;
      }
      space_after_opening = false;
    } else if (!closed) {
      return;
    }
    size_t k = 0;
    while (k < t.size() && t[t.size() - 1 - k] == '#') ++k;
    const size_t run_start = t.size() - k;
    // The trimmed line is all hashes, as in "## ", so the opening and closing runs are the same
    // one.
    if (n >= run_start) return;
    // "# #" has nothing between its runs and is passed over.
    if (syntax::trim_unicode_space(t.substr(n, run_start - n)).empty()) return;
    // Either side lacking its space is enough: "#Title #" and "# Title#" are reported, "# Title #"
    // is not.
    if (!space_after_opening || !is_ascii_whitespace(t[run_start - 1]))
      push_issue_str(sink_, 20, start, start + t.size(), "");
  }

  // Per-group checks of the event walk: each group fills its own.
  void read_event_parameters() {  // MD003, MD004, MD046, MD048, MD035, MD055, MD059, MD040
    heading_checks_.read_parameters();
    code_checks_.read_parameters();
    list_table_checks_.read_parameters();
  }
  void note_first_block(const Event& e) { heading_checks_.note_first_block(e); }  // MD041's first block
  void check_paragraph(size_t index, size_t line) {                               // MD036
    heading_checks_.check_paragraph(ends_, index, !lists_.empty(), blockquote_depth_);
  }
  void check_code_block(size_t index, size_t line) {  // MD046, MD031, MD040, MD048, MD014
    code_checks_.check_code_block(ends_, index, !lists_.empty());
  }
  void check_list_item(size_t index, size_t line) {  // MD004
    list_table_checks_.check_list_item(ctx_.events[index], lists_);
  }
  void check_table(size_t index, size_t line) {  // MD058, MD055, MD056
    list_table_checks_.check_table(ctx_.events[index]);
  }
  void check_emphasis(size_t index, size_t line) { links_.emphasis(index); }  // MD049, MD050
  void check_link(size_t index, size_t line) { links_.link(index); }  // MD054, MD042, MD039, MD045, MD059
  void check_text(size_t index, size_t line) { links_.text(index, code_depth_, link_depth_); }  // MD011
  void check_code_span(size_t index, size_t line) {  // MD038
    code_checks_.check_code_span(ctx_.events[index]);
  }
  void check_html(size_t index, size_t line) { links_.html(index); }  // MD033, MD045
  void check_thematic_break(size_t index, size_t line) {  // MD041's first block, MD035
    heading_checks_.note_first_block(ctx_.events[index]);
    list_table_checks_.check_thematic_break(ctx_.events[index]);
  }
  void check_first_line_heading() { heading_checks_.check_first_line_heading(); }  // MD041

  // MD001, MD003, MD022, MD023, MD024, MD025, MD026, MD019, MD021 go first.
  void check_heading(size_t index, size_t line) {
    heading_checks_.check_heading(ctx_.events[index], !lists_.empty());
    check_required_headings(ctx_.events[index], line);
  }

  // Depths grow after the check of the element that opens them, so a check sees what encloses the
  // element and not the element itself. A list is pushed at its own start, so its items find it on
  // top of lists_.
  void walk_event(size_t index, size_t line) {
    const Event& e = ctx_.events[index];
    switch (e.kind) {
      case EventKind::start:
        note_first_block(e);
        switch (e.tag) {
          case Tag::paragraph:
            check_paragraph(index, line);
            break;
          case Tag::heading:
            check_heading(index, line);
            break;
          case Tag::block_quote:
            ++blockquote_depth_;
            break;
          case Tag::code_block:
            check_code_block(index, line);
            ++code_depth_;
            break;
          case Tag::list:
            lists_.push_back(e.ordered());
            break;
          case Tag::item:
            check_list_item(index, line);
            break;
          case Tag::table:
            check_table(index, line);
            break;
          case Tag::emphasis:
          case Tag::strong:
            check_emphasis(index, line);
            break;
          case Tag::link:
          case Tag::image:
            check_link(index, line);
            ++link_depth_;
            break;
          default:
            break;
        }
        break;
      case EventKind::end:
        end_event(e);
        break;
      case EventKind::text:
        check_text(index, line);
        break;
      case EventKind::code:
        check_code_span(index, line);
        break;
      case EventKind::html:
      case EventKind::inline_html:
        check_html(index, line);
        break;
      case EventKind::rule:
        check_thematic_break(index, line);
        break;
      default:
        break;
    }
  }

  // Undoes what the matching start added. The guards keep an end without a start from wrapping an
  // unsigned depth or popping an empty list.
  void end_event(const Event& e) {
    switch (e.tag) {
      case Tag::block_quote:
        if (blockquote_depth_ > 0) --blockquote_depth_;
        break;
      case Tag::code_block:
        if (code_depth_ > 0) --code_depth_;
        break;
      case Tag::list:
        if (!lists_.empty()) lists_.pop_back();
        break;
      case Tag::link:
      case Tag::image:
        if (link_depth_ > 0) --link_depth_;
        break;
      default:
        break;
    }
  }

  // MD043 with an empty "headings" list: no heading is expected, so the first one is reported.
  void check_required_headings(const Event& e, size_t line) {
    if (headings_checked_) return;
    // Set before the settings are read, so later headings return at once.
    headings_checked_ = true;
    const auto required = config_.string_list_param(43, "headings");
    if (!required || !required->empty()) return;
    // The level is written as hashes for underlined headings too: a level 2 heading "Notes" shows
    // as "## Notes".
    const std::string actual = std::string(e.level, '#') + " " + std::string(heading_text(ctx_, e));
    push_issue(sink_, 43, ctx_.lines[line].first, ctx_.lines[line].second,
               "Expected: [None]; Actual: " + actual);
  }

  // These checks need the finished walk, which supplies the first block and the links they judge.
  void end_of_document() {
    check_first_line_heading();
    links_.undefined_references();
    check_final_newline();
  }

  // MD047: the last line must be blank, as a text ending with a break leaves it.
  void check_final_newline() {
    // Needs at least one line, since size() - 1 would wrap for none.
    const size_t last = ctx_.lines.size() - 1;
    const std::string_view s = line_text_of(ctx_, last);
    if (is_blank_line(s)) return;
    // The line is not empty here, as an empty one is blank. Stepping back to a character start
    // makes the range cover the whole last character: both bytes of a final "é".
    const size_t at = utf8::start_at_or_before(s, s.size() - 1);
    push_issue_str(sink_, 47, ctx_.lines[last].first + at, ctx_.lines[last].second, "");
  }

  const LintContext& ctx_;
  IssueSink& sink_;
  const LintTimer& timer_;
  const LintConfig& config_;
  // Filled by run(). Declared before links_, whose initializer uses it, because members are
  // initialised in declaration order.
  std::vector<size_t> ends_;
  LinkChecks links_{ctx_, ends_, sink_};  // MD054, MD042, MD039, MD045, MD059, MD011, MD033, MD049, MD050, MD052
  std::vector<uint8_t> code_content_;
  std::vector<uint8_t> ignored_language_;
  uint64_t br_spaces_ = 2;
  uint64_t max_blanks_ = 1;
  uint64_t blank_run_ = 0;
  std::vector<bool> lists_;  // true for an ordered list
  size_t blockquote_depth_ = 0;
  size_t code_depth_ = 0;
  size_t link_depth_ = 0;
  bool headings_checked_ = false;
  HeadingChecks heading_checks_;
  CodeChecks code_checks_;
  ListTableChecks list_table_checks_;
};

}  // namespace

// Builds a new pass for each call, so no counters carry over between documents.
Result<void> check_rules(const LintContext& ctx, IssueSink& sink, const LintTimer& timer) {
  return BasicRulePass(ctx, sink, timer).run();
}

}  // namespace kova::markdown_lint
