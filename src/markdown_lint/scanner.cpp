// The lint run: read, validate, split, parse, read directives, run the passes, sort; and the
// recording of one issue.
#include <algorithm>

#include "common/utf8_char.h"
#include "markdown_lint/directives.h"
#include "kova_mark/front_matter.h"
#include "markdown_lint/lint.h"
#include "markdown_lint/rules.h"
#include "markdown_lint/text.h"
#include "records/engine.h"
#include "common/syntax.h"
#include "text_document/chunk_reader.h"

namespace kova::markdown_lint {

using text_document::Result;
using text_document::SessionError;

// Cancellation is tested before time, so a cancelled run reports that even when it is also late.
// Relaxed order is enough, as the flag guards no other data.
Result<void> check_deadline(const std::atomic<bool>& cancel, LintClock::time_point start,
                            LintClock::time_point now) {
  if (cancel.load(std::memory_order_relaxed)) return cancelled_error();
  if (now - start > kDeadline)
    return SessionError::make("lint-timeout", "格式检查超过 3 秒，已停止；可以手动重查");
  return {};
}

size_t LineStarts::line_of(uint64_t offset) const {
  if (lines.empty()) return 0;
  auto it = std::upper_bound(lines.begin(), lines.end(), offset,
                             [](uint64_t o, const ByteRange& l) { return o < l.first; });
  return it == lines.begin() ? 0 : static_cast<size_t>(it - lines.begin()) - 1;
}

// The end is exclusive, so a range that stops just after a line break does not touch the next
// line. An empty range falls back to the line of its start.
size_t LineStarts::last_line_of(uint64_t start, uint64_t end) const {
  const uint64_t before_end = end == 0 ? 0 : end - 1;
  return line_of(std::max(before_end, start));
}

namespace {

uint64_t floor_to_char(std::string_view text, uint64_t at) {
  return utf8::start_at_or_before(text, at);
}

// Counts at lead bytes: four-byte characters give 2 units, others 1, and continuation bytes
// nothing.
uint64_t utf16_units(std::string_view text, uint64_t from, uint64_t to) {
  uint64_t n = 0;
  for (uint64_t i = from; i < to; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80 || (b >= 0xC0 && b < 0xF0))
      n += 1;
    else if (b >= 0xF0)
      n += 2;
  }
  return n;
}

// The greatest issue by (line, rule, column); the later one among equals.
size_t greatest_issue(const std::vector<LintIssue>& issues) {
  size_t best = 0;
  for (size_t i = 1; i < issues.size(); ++i) {
    const auto& a = issues[i];
    const auto& b = issues[best];
    // Accepting equality makes the later of two equal issues the one to be evicted.
    if (std::tie(a.line, a.rule, a.column) >= std::tie(b.line, b.rule, b.column)) best = i;
  }
  return best;
}

}  // namespace

// Every issue goes through here. The range is clamped to the text and to character boundaries,
// dropped if the line's mask disables the rule, counted, given its column, and stored subject to
// the cap.
void push_issue(IssueSink& sink, uint16_t rule, uint64_t start, uint64_t end, std::string message) {
  const std::string_view text = sink.text;
  start = std::min<uint64_t>(start, text.size());
  end = std::clamp<uint64_t>(end, start, text.size());
  start = floor_to_char(text, start);
  end = floor_to_char(text, end);
  const size_t line = sink.lines.line_of(start);
  // A line without a mask gets 0, which disables all rules on it.
  const RuleMask mask = line < sink.masks.size() ? sink.masks[line] : 0;
  if ((mask & rule_bit(rule)) == 0) return;
  const uint64_t line_start = sink.lines.size() ? sink.lines[line].first : 0;
  const uint64_t line_end = sink.lines.size() ? sink.lines[line].second : text.size();
  // An issue never runs past its first line. The inner maximum keeps the end from falling below a
  // start that lies in the line break.
  end = std::min(end, std::max(line_end, start));
  // A range that is too wide shrinks to an empty one at its start; the issue itself is kept.
  if (end - start > kIssueRangeCap) end = start;
  // Counted before the cap is applied, so the total can exceed the number of stored issues.
  sink.report.issue_count += 1;

  uint64_t from = line_start, count = 0;
  if (sink.column_cache) {
    // The cache holds a line, an offset and the units up to it. A later issue on the same line
    // counts on from there, which spares rescanning a long line; an earlier one starts again at
    // the line's start.
    auto [cached_line, cached_offset, cached_count] = *sink.column_cache;
    if (cached_line == line && cached_offset <= start) from = cached_offset, count = cached_count;
  }
  count += utf16_units(text, from, start);
  sink.column_cache = std::make_tuple(line, start, count);
  LintIssue issue{{}, line + 1, count + 1, start, end, rule};

  auto& issues = sink.report.issues;
  // At the cap the smallest issues are kept: a new one that is not below the greatest is dropped,
  // otherwise it takes that one's place. Moving the last element into the gap loses the order, so
  // the report must be sorted at the end.
  if (issues.size() >= kIssueCap) {
    const size_t g = greatest_issue(issues);
    if (std::tie(issue.line, issue.rule, issue.column) >=
        std::tie(issues[g].line, issues[g].rule, issues[g].column))
      return;
    issues[g] = std::move(issues.back());
    issues.pop_back();
  }
  if (message.size() > kMessageCap) {
    // Leaves room for the three bytes of the ellipsis and cuts at a character boundary, so the
    // message stays valid UTF-8.
    message.resize(floor_to_char(message, kMessageCap - 3));
    message += "\xE2\x80\xA6";
  }
  issue.message = std::move(message);
  issues.push_back(std::move(issue));
}

void push_issue_str(IssueSink& sink, uint16_t rule, uint64_t start, uint64_t end, std::string_view message) {
  push_issue(sink, rule, start, end, std::string(message));
}

namespace {

// A report with a budget status: no issues, total 0.
Result<void> end_with_status(LintReport& report, uint8_t status) {
  report = lint_report::cleared_with_status(std::move(report), status);
  return {};
}

// The line table, or nullopt once the line-break budget is met.
std::optional<LineStarts> split_lines(std::string_view text) {
  LineStarts t;
  uint64_t start = 0, breaks = 0;
  for (uint64_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r') continue;
    // The break that reaches the budget already fails, so an accepted text has at most kLineBudget
    // - 1 breaks.
    if (++breaks >= kLineBudget) return std::nullopt;
    t.lines.emplace_back(start, i);
    // "\r\n" counts as one break.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // The last line is added even when empty, so the table has at least one entry: "a\n" gives 0-1
  // and 2-2.
  t.lines.emplace_back(start, text.size());
  return t;
}

// The default values mean no front matter: examine from the first line and parse from the first
// byte.
struct FrontMatter {
  size_t first_examined_line = 0;
  uint64_t parse_start = 0;
  bool title = false;
};

// Looks for a closing fence after an opening one on the first line. If none follows, the text is
// treated as having no front matter and only a leading byte order mark is left out of parsing.
FrontMatter find_front_matter(std::string_view text, const LineStarts& lines) {
  FrontMatter fm;
  auto line_text = [&](size_t i) { return text.substr(lines[i].first, lines[i].second - lines[i].first); };
  std::string_view first = line_text(0);
  while (first.substr(0, 3) == "\xEF\xBB\xBF") first.remove_prefix(3);
  if (first == "---" || first == "+++") {
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::string_view t = trim_end_unicode(line_text(i));
      // The closing fence may have trailing space, the opening one may not. A "---" block may also
      // end with "...", a "+++" block may not.
      if (t != first && !(first == "---" && t == "...")) continue;
      fm.first_examined_line = i + 1;
      // When the fence is the last line nothing is left to parse, and the start is the end of the
      // text.
      fm.parse_start = i + 1 < lines.size() ? lines[i + 1].first : text.size();
      std::vector<std::pair<uint64_t, uint64_t>> between(lines.lines.begin() + 1, lines.lines.begin() + i);
      fm.title = front_matter_has_title(text, between);
      return fm;
    }
  }
  fm.parse_start = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  return fm;
}

void flag_lines(std::vector<uint8_t>& flags, const LineStarts& lines, uint64_t start, uint64_t end) {
  const size_t last = lines.last_line_of(start, end);
  for (size_t l = lines.line_of(start); l <= last && l < flags.size(); ++l) flags[l] = 1;
}

bool starts_comment(std::string_view s) {
  while (!s.empty() && syntax::is_html_space(s.front())) s.remove_prefix(1);
  return s.substr(0, 4) == "<!--";
}

// The first definition of each label, as links resolve them.
std::vector<DefinitionEntry> first_definitions(const std::vector<markdown_parser::ReferenceDefinition>& defs,
                                               uint64_t shift) {
  std::vector<DefinitionEntry> out;
  std::vector<std::string_view> seen;
  for (const auto& d : defs) {
    // Labels are compared in normalized form, so two spellings that normalize alike count as one.
    if (std::find(seen.begin(), seen.end(), std::string_view(d.normalized)) != seen.end()) continue;
    seen.push_back(d.normalized);
    out.push_back({std::string(d.label), std::string(d.destination), d.start + shift, d.end + shift});
  }
  return out;
}

}  // namespace

// Builds what the rules read: lines, events, per-line flags and configuration. When a budget is
// exceeded it returns an empty context without an error, so the caller must look at status before
// using the result.
Result<LintContext> prepare_lint_context(std::string_view text, uint8_t rule_set, const LintTimer& timer,
                                         uint8_t& status) {
  status = kStatusNone;
  // Comes first, because the offset and column arithmetic relies on well-formed characters.
  if (!records::engine::valid_utf8(text)) return SessionError::make("lint-utf8", "检查快照不是有效 UTF-8");
  auto lines = split_lines(text);
  if (!lines) {
    status = kStatusLineBudget;
    return LintContext{};
  }

  LintContext ctx;
  ctx.text = text;
  ctx.lines = std::move(*lines);
  const FrontMatter fm = find_front_matter(text, ctx.lines);
  ctx.first_examined_line = fm.first_examined_line;
  ctx.front_matter_title = fm.title;

  // The parser sees the text only from here on, so its offsets must have this added to fit the
  // line table.
  const uint64_t shift = fm.parse_start;
  // The parser calls back only while events are pulled below.
  std::vector<ByteRange> undefined;
  bool overflow = false;
  // Always answers that the reference is unresolved; its purpose is to record the ranges for rule
  // 52.
  auto resolver =
      [&](const markdown_parser::BrokenLink& link) -> std::optional<markdown_parser::ResolvedLink> {
    using markdown_parser::LinkForm;
    const bool short_form =
        link.form == LinkForm::collapsed_reference || link.form == LinkForm::shortcut_reference;
    // A lone "[x]" is most likely a task checkbox, not a reference.
    if (short_form && (link.reference == "x" || link.reference == "X")) return std::nullopt;
    // A full reference that fails is tried again as the shortcut inside it: one reference, one
    // range.
    const uint64_t from = link.start + shift, to = link.end + shift;
    if (!undefined.empty() && undefined.back().first <= from && to <= undefined.back().second) return std::nullopt;
    if (undefined.size() < kUndefinedReferenceBudget)
      undefined.emplace_back(link.start + shift, link.end + shift);
    else
      overflow = true;
    return std::nullopt;
  };
  using markdown_parser::Extension;
  const Extension extensions = Extension::tables | Extension::footnotes | Extension::strikethrough |
                               Extension::tasklists | Extension::math;
  ctx.parser = std::make_unique<markdown_parser::Parser>(text.substr(shift), extensions, resolver);
  ctx.reference_definitions = first_definitions(ctx.parser->reference_definitions(), shift);
  markdown_parser::Event ev;
  while (ctx.parser->next(ev)) {
    if (auto d = timer.check(); !d) return d.error();
    // Tested before the push, so at most kEventBudget events are held.
    if (ctx.events.size() >= kEventBudget) {
      status = kStatusSyntaxBudget;
      return LintContext{};
    }
    ev.start += shift;
    ev.end += shift;
    ctx.events.push_back(ev);
  }
  // The callback has no way to stop the parser, so it sets a flag that is read once all events are
  // in.
  if (overflow) {
    status = kStatusSyntaxBudget;
    return LintContext{};
  }
  ctx.undefined_references = std::move(undefined);

  const size_t n = ctx.lines.size();
  // These tables run parallel to the lines, with one byte for each.
  ctx.code_block_lines.assign(n, 0);
  ctx.html_block_lines.assign(n, 0);
  ctx.table_lines.assign(n, 0);
  ctx.comment_lines.assign(n, 0);
  using markdown_parser::EventKind;
  using markdown_parser::Tag;
  for (const auto& e : ctx.events) {
    if (e.is_start(Tag::code_block))
      flag_lines(ctx.code_block_lines, ctx.lines, e.start, e.end);
    else if (e.is_start(Tag::html_block))
      flag_lines(ctx.html_block_lines, ctx.lines, e.start, e.end);
    else if (e.is_start(Tag::table))
      flag_lines(ctx.table_lines, ctx.lines, e.start, e.end);
    else if (e.kind == EventKind::html && starts_comment(e.text))
      flag_lines(ctx.comment_lines, ctx.lines, e.start, e.end);
  }

  // Takes the context filled so far, so it runs after the events and flags are in place.
  auto config = parse_directives(ctx, rule_set, timer);
  if (!config) return std::move(config).error();
  ctx.config = std::move(*config);
  return ctx;
}

namespace {

// Runs the rules over a prepared text. Budget statuses end as a finished report, while errors are
// returned.
Result<void> lint_text(std::string_view text, LintReport& report, const LintTimer& timer) {
  uint8_t status = kStatusNone;
  auto prepared = prepare_lint_context(text, report.rule_set, timer, status);
  if (!prepared) return std::move(prepared).error();
  if (status != kStatusNone) return end_with_status(report, status);
  const LintContext& ctx = *prepared;
  // The rules fill a copy, so a cancelled or late run leaves the caller's report as it was.
  LintReport filled = report;
  IssueSink sink(filled, ctx.text, ctx.lines, ctx.config.line_masks);
  if (auto r = check_rules(ctx, sink, timer); !r) return r.error();
  if (auto d = timer.check(); !d) return d.error();
  report = lint_report::sorted_copy(std::move(filled));
  return {};
}

}  // namespace

// Gathers the whole text in one buffer before linting, since the context refers to it by view; the
// buffer outlives the lint call.
Result<void> run_lint_pieces(uint64_t length, const PieceReader& read, LintReport& report,
                             const std::atomic<bool>& cancel, const LintRunOptions& options) {
  // The clock starts before reading, so slow reads use up the same deadline as the rules.
  const LintTimer timer{cancel, options.now ? options.now() : LintClock::now(), options.now};
  std::string buffer;
  buffer.reserve(length);
  for (uint64_t offset = 0; offset < length;) {
    if (auto d = timer.check(); !d) return d.error();
    auto piece = read(offset, std::min(kReadPiece, length - offset));
    if (!piece) return std::move(piece).error();
    // An empty piece ends the reading early, which keeps a source shorter than its stated length
    // from looping forever.
    if (piece->empty()) break;
    // Advances by what was delivered, so a reader may return less than was asked for.
    offset += piece->size();
    buffer += *piece;
  }
  return lint_text(buffer, report, timer);
}

Result<void> run_lint(const text_document::PieceTree& snapshot, LintReport& report,
                      const std::atomic<bool>& cancel, const LintRunOptions& options) {
  return run_lint_pieces(
      snapshot.length(),
      [&snapshot](uint64_t offset, uint64_t length) {
        return chunk_reader::read_range(snapshot, offset, length);
      },
      report, cancel, options);
}

// Text in memory takes the same path as a snapshot, so both obey the same deadline and
// cancellation; the price is a copy of the text.
Result<void> run_lint(std::string_view text, LintReport& report, const std::atomic<bool>& cancel,
                      const LintRunOptions& options) {
  return run_lint_pieces(
      text.size(),
      [text](uint64_t offset, uint64_t length) -> Result<std::string> {
        return std::string(text.substr(offset, length));
      },
      report, cancel, options);
}

}  // namespace kova::markdown_lint
