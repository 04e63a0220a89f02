/*
 * Turns a selection in plain paragraphs into a code, diagram or math block, as one replacement of
 * window text. convert_to_block passes on what it does not serve as NotHandled, refuses containers
 * and cut delimiters, collects the visible text from the window's events, and only then widens the
 * range and writes the fences. to_block_spans supplies the inline formats as one sorted list,
 * whose order decides how formats cut by the block are closed before it and reopened after it.
 * Offsets are local to the window until the plan is built, where the window start is added.
 */
#include "editing/convert_to_block.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "editing/inline_commands.h"
#include "kova_mark/parse.h"

namespace kova::semantic_selection {
namespace {

namespace md = markdown_parser;
namespace cmd = host::cmd;

// The refusal texts, by reason. A refusal returns before a plan exists, so it carries no edits.
inline constexpr const char* kToBlockContainer = "此容器中的格式选区不能安全转换为块";
inline constexpr const char* kToBlockCutDelimiter = "选区截断了行内格式标记";
inline constexpr const char* kToBlockCodeEdges = "行内代码边界不完整";
inline constexpr const char* kToBlockPartialMath = "行内公式的部分选区需要完整公式边界";
inline constexpr const char* kToBlockHtml = "选区包含不能安全拆分的 HTML";
inline constexpr const char* kToBlockObject = "选区包含需要单独处理的结构对象";
inline constexpr const char* kToBlockCutEscape = "选区截断了转义或实体字符";
inline constexpr const char* kToBlockMathFence = "选区包含公式块围栏";
inline constexpr const char* kToBlockBudget = "转换后的块超过语义窗口预算；选区原文已保留";



bool to_block_ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}

std::string_view to_block_trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r'))
    t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
  return t;
}

// Appends the visible text of [from, to) of the source that `shown` stands for, cut to [s, e).
bool to_block_pieces(std::string_view shown, std::string_view source, uint64_t from, uint64_t s, uint64_t e,
                     std::string& body) {
  // Exact segments map byte for byte and can be cut anywhere; the others, such as an entity shown
  // as one character, must be selected whole or the answer is false. The body may already have
  // grown by then, so the caller has to drop it.
  for (const inline_commands::OffsetSegment& p : inline_commands::crlf_offset_map(shown, source, from)) {
    if (!(p.source_start < e && s < p.source_end)) continue;
    if (p.exact) {
      const uint64_t a = std::max(s, p.source_start), b = std::min(e, p.source_end);
      // For a segment at source 10 to 20 shown from 0, a selection of 13 to 16 takes three bytes
      // from 3.
      body.append(shown.substr(p.normalized_start + (a - p.source_start), b - a));
    } else {
      if (p.source_start < s || e < p.source_end) return false;
      body.append(shown.substr(p.normalized_start, p.normalized_end - p.normalized_start));
    }
  }
  return true;
}

uint64_t to_block_longest_run(std::string_view text, char c) {
  uint64_t longest = 0, run = 0;
  for (char x : text) {
    run = x == c ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

}  // namespace

// Collects the window's inline templates and parsed marks as spans in window offsets, without
// duplicates.
std::vector<ToBlockSpan> to_block_spans(const parse::ParsedWindow& w) {
  const uint64_t base = w.identity.window_start, size = w.text->size();
  std::vector<ToBlockSpan> out;
  for (const records::InlineTemplate& t : w.context.templates) {
    // Templates outside the window or with boundaries out of order are skipped. The ordering test
    // also keeps the subtractions of base below from wrapping.
    if (t.from_byte < base || t.to_byte > base + size || t.from_byte > t.open_end_byte ||
        t.open_end_byte > t.close_start_byte || t.close_start_byte > t.to_byte)
      continue;
    out.push_back({t.from_byte - base, t.open_end_byte - base, t.open_end_byte - base, t.close_start_byte - base,
                   t.close_start_byte - base, t.to_byte - base, t.format});
  }
  for (const InlineMark& m : w.marks) {
    // A mark is left out when node_at finds a node at its opening.
    if (w.node_at(m.open_start)) continue;
    ToBlockSpan span{m.open_start, m.open_end, m.content_start, m.content_end, m.close_start, m.close_end, m.format};
    if (std::find(out.begin(), out.end(), span) == out.end()) out.push_back(span);
  }
  // Outer spans come before inner ones: at the same start the longer goes first. Closing and
  // reopening formats further down depends on this order.
  std::stable_sort(out.begin(), out.end(), [](const ToBlockSpan& a, const ToBlockSpan& b) {
    return a.open_start != b.open_start ? a.open_start < b.open_start : a.close_end > b.close_end;
  });
  return out;
}

// s and e are the selection's window offsets and get widened on the way; anchor and head serve
// only to tell its direction. NotHandled leaves the command to another step, while an
// EditWindowError ends it.
commands::StepAnswer convert_to_block(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head, uint64_t s,
                                      uint64_t e, const commands::EditCommand& command) {
  const std::string_view text = *w.text;
  const uint64_t base = w.identity.window_start;
  // 1. Nothing to convert here.
  if (s >= e) return commands::NotHandled{};
  for (const WindowNode& n : w.nodes)
    if (n.kind == "code" && n.start <= s && s < n.end) return commands::NotHandled{};
  for (const WindowEvent& ev : w.events)
    if (ev.kind == md::EventKind::display_math && ev.start <= s && s < ev.end) return commands::NotHandled{};
  const bool code = std::holds_alternative<cmd::InsertCodeBlock>(command);
  const bool diagram = std::holds_alternative<cmd::InsertDiagram>(command);
  const bool math = std::holds_alternative<cmd::InsertMathBlock>(command);
  if (!code && !diagram && !math) return commands::NotHandled{};
  // 2. Containers that cannot hold the block.
  if (!w.context.entries.empty() || !w.container_prefix.empty()) return EditWindowError::context(kToBlockContainer);
  static constexpr std::string_view kClosed[] = {"list",  "item",  "html",    "code",    "quote",
                                                 "table", "image", "heading", "footnote"};
  // Touching such a node anywhere in the selection is enough to refuse, even if the selection
  // starts outside it.
  for (const WindowNode& n : w.nodes) {
    if (n.start < e && n.end > s && std::find(std::begin(kClosed), std::end(kClosed), n.kind) != std::end(kClosed))
      return EditWindowError::context(kToBlockContainer);
  }
  // 3. Edges inside a delimiter.
  const std::vector<ToBlockSpan> spans = to_block_spans(w);
  for (const ToBlockSpan& t : spans) {
    for (uint64_t p : {s, e}) {
      // An edge exactly on a delimiter's border is fine. In "**bold**" offsets 0 and 2 pass, and 1
      // is refused.
      if ((t.open_start < p && p < t.open_end) || (t.close_start < p && p < t.close_end))
        return EditWindowError::context(kToBlockCutDelimiter);
    }
  }
  // 4. The body.
  const std::string_view eol = commands::line_ending_near(text, s);
  std::string body;
  auto line_end = [&] { body += eol; };
  for (const WindowEvent& ev : w.events) {
    if (!(ev.start < e && ev.end > s)) continue;
    switch (ev.kind) {
      case md::EventKind::end:
        // A paragraph's end adds a break only if the selection goes on past it and the body has
        // text that does not already end in one.
        if ((ev.tag == md::Tag::paragraph || ev.tag == md::Tag::heading) && ev.end < e && !body.empty() &&
            !body.ends_with(eol))
          line_end();
        break;
      case md::EventKind::text:
        if (!to_block_pieces(ev.text, text.substr(ev.start, ev.end - ev.start), ev.start, s, e, body))
          return EditWindowError::context(kToBlockCutEscape);
        break;
      case md::EventKind::code: {
        // The event covers the backticks too, so the matching span is needed to find where the
        // content starts and ends. Without one the offsets could not be mapped.
        auto t = std::find_if(spans.begin(), spans.end(), [&](const ToBlockSpan& x) {
          return x.format == InlineFormat::Code && x.open_start == ev.start && x.close_end == ev.end;
        });
        if (t == spans.end()) return EditWindowError::context(kToBlockCodeEdges);
        const std::string_view source = text.substr(t->content_start, t->content_end - t->content_start);
        if (!to_block_pieces(ev.text, source, t->content_start, s, e, body))
          return EditWindowError::context(kToBlockCutEscape);
        break;
      }
      case md::EventKind::inline_math:
        // A formula is taken whole or not at all, since its text is appended without mapping
        // offsets.
        if (ev.start < s || ev.end > e) return EditWindowError::context(kToBlockPartialMath);
        body += ev.text;
        break;
      case md::EventKind::html: break;
      case md::EventKind::inline_html: {
        // Tags that open or close a known format vanish from the body. Of the others, only the two
        // break forms below have a plain-text meaning here.
        const bool delimiter = std::any_of(spans.begin(), spans.end(), [&](const ToBlockSpan& x) {
          return (x.open_start == ev.start && x.open_end == ev.end) || (x.close_start == ev.start && x.close_end == ev.end);
        });
        if (delimiter) break;
        const std::string_view tag = to_block_trim(ev.text);
        if (to_block_ascii_iequal(tag, "<br>") || to_block_ascii_iequal(tag, "<br />")) {
          line_end();
          break;
        }
        return EditWindowError::context(kToBlockHtml);
      }
      case md::EventKind::soft_break:
      case md::EventKind::hard_break: line_end(); break;
      case md::EventKind::display_math:
      case md::EventKind::footnote_reference:
      case md::EventKind::rule: return EditWindowError::context(kToBlockObject);
      default: break;
    }
  }
  // 5. Line breaks in the window's own form.
  if (eol == "\r\n") {
    // Folding to LF first avoids doubled CRs when the body mixes both forms: "a\r\nb\nc" becomes
    // "a\nb\nc" and then "a\r\nb\r\nc".
    std::string folded;
    for (size_t i = 0; i < body.size(); ++i)
      if (!(body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')) folded += body[i];
    body.clear();
    for (char c : folded) {
      if (c == '\n') body += '\r';
      body += c;
    }
  }
  // 6. Blank selections keep their blanks.
  if (body.empty() && to_block_trim(text.substr(s, e - s)).empty()) body = std::string(text.substr(s, e - s));
  // 7. Whole templates.
  for (bool changed = true; changed;) {
    // Takes in the delimiters of a format whose content begins or ends at the selection's edge, so
    // no empty pair stays behind. Nested formats need further passes: in "**_a_**" selecting "a"
    // gives 3 to 4, then 2 to 5, then 0 to 7. The loop ends because the range only grows.
    changed = false;
    for (const ToBlockSpan& t : spans) {
      if (t.open_start < s && t.content_start >= s && t.content_start < e) {
        s = t.open_start;
        changed = true;
      }
      if (t.content_end <= e && t.close_end > e && t.content_end > s) {
        e = t.close_end;
        changed = true;
      }
    }
  }
  // 8. Formats closed before the block and reopened after it.
  std::string closing, reopening;
  // Inner formats close first, hence the reverse walk; reopening runs forward, outer first. In
  // "**bold**" with "bo" selected, the range has become 0 to 4, nothing needs closing, and "**" is
  // reopened before "ld".
  for (auto it = spans.rbegin(); it != spans.rend(); ++it)
    if (it->content_start < s && s < it->content_end) closing += text.substr(it->close_start, it->close_end - it->close_start);
  for (const ToBlockSpan& t : spans)
    if (t.content_start < e && e < t.content_end) reopening += text.substr(t.open_start, t.open_end - t.open_start);
  // Closing markers after a blank, or reopening ones before one, would no longer delimit
  // their span (a closing "**" must follow text): the blanks between the cut span and the
  // block go, the blank lines around the block part them anyway.
  if (!closing.empty()) {
    // The floor leaves at least one content byte in each cut span, so the closing markers gathered
    // above still fit after s moves. In "**ab cd**" with "cd" selected, s goes from 5 to 4 and the
    // text before the block becomes "**ab**".
    uint64_t floor = 0;
    for (const ToBlockSpan& t : spans)
      if (t.content_start < s && s < t.content_end) floor = std::max(floor, t.content_start + 1);
    while (s > floor && (text[s - 1] == ' ' || text[s - 1] == '\t')) --s;
  }
  if (!reopening.empty()) {
    // The mirror of the floor: e stops before the last content byte of each cut span, so the
    // reopened format is not empty.
    uint64_t ceiling = text.size();
    for (const ToBlockSpan& t : spans)
      if (t.content_start < e && e < t.content_end) ceiling = std::min(ceiling, t.content_end - 1);
    while (e < ceiling && (text[e] == ' ' || text[e] == '\t')) ++e;
  }
  // 9. Blank lines around the block.
  auto count_lf = [&](uint64_t from, int step) {
    // Counts the line feeds next to the position in one direction, passing over CRs and stopping
    // at other bytes. Blanks on an otherwise empty line stop it too.
    int64_t n = 0;
    for (uint64_t i = from; step < 0 ? i > 0 : i < text.size(); i += step) {
      const char c = text[step < 0 ? i - 1 : i];
      if (c == '\n') ++n;
      else if (c != '\r') break;
    }
    return n;
  };
  // Two line feeds make one blank line, and those already there count: after "text\n" one is
  // added. With closing markers both are needed, because the markers go between the old text and
  // the breaks. At the window's start none are added.
  const int64_t before = s == 0 ? 0 : !closing.empty() ? 2 : std::max<int64_t>(0, 2 - count_lf(s, -1));
  const int64_t after = e == text.size() ? 0 : !reopening.empty() ? 2 : std::max<int64_t>(0, 2 - count_lf(e, 1));
  // 10. The fences.
  std::string opening, fence_close;
  if (math) {
    // A "$$" in the body would end the formula early.
    if (body.find("$$") != std::string::npos) return EditWindowError::unsupported(kToBlockMathFence);
    opening = "$$" + std::string(eol);
    fence_close = "$$";
  } else {
    // The fence must be longer than the longest backtick run in the body, or that run could close
    // it: a body with three backticks gets a fence of four.
    const std::string fence(std::max<uint64_t>(3, to_block_longest_run(body, '`') + 1), '`');
    // Stays empty when the requested language is not valid; the block is still made, without a
    // language.
    std::string language;
    if (diagram) {
      language = "mermaid";
    } else if (const auto& asked = std::get<cmd::InsertCodeBlock>(command).text; commands::valid_code_language(asked)) {
      language = asked;
    }
    opening = fence + language + std::string(eol);
    fence_close = fence;
  }
  // 11. The budget.
  std::string block = opening + body;
  // The closing fence needs a line of its own, but a body that already ends in a line feed must
  // not gain an empty line.
  if (!body.ends_with('\n')) block += eol;
  block += fence_close;
  if (block.size() > kBlockBudget) return EditWindowError::context(kToBlockBudget);
  // 12. One replacement; the selection on the body.
  std::string lines_before, lines_after;
  for (int64_t i = 0; i < before; ++i) lines_before += eol;
  for (int64_t i = 0; i < after; ++i) lines_after += eol;
  // One replacement starts at s, so the body's place is s plus what precedes it in the new text.
  // For "cd" above with LF breaks in a window at 0: 4 + 2 + 2 + 4 = 12, and q is 14.
  const uint64_t p = base + s + closing.size() + lines_before.size() + opening.size();
  const uint64_t q = p + body.size();
  std::string replaced = closing + lines_before + block + lines_after + reopening;
  // A backward selection stays backward. The empty second field reports no change to the inline
  // templates.
  host::EditPlan plan{{{std::move(replaced), base + s, base + e}}, std::nullopt, head < anchor ? q : p,
                      head < anchor ? p : q};
  return commands::CommandOutcome{std::move(plan)};
}

}  // namespace kova::semantic_selection
