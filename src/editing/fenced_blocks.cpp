/*
 * Plans the insertion of code, formula and details blocks, and the removal of code and formula
 * fences. insert_fenced_block first looks at what surrounds the selection start: a matching block
 * is toggled off through unwrap_fenced_block, another kind is refused, and otherwise the selection
 * or the given body is wrapped. Local offsets index the window text, while anchor, head and the
 * finished plans use document offsets, so the window start is added last. A refusal returns an
 * error before a plan exists.
 */
#include <algorithm>

#include "editing/block_commands.h"
#include "editing/edit_lists.h"
#include "kova_mark/parse.h"

namespace kova::commands {
namespace {

inline constexpr const char* kFencedNestedMath = "嵌套或跨窗口公式块需要完整结构；原文已保留";
inline constexpr const char* kFencedNestedCode = "嵌套或跨窗口代码块需要完整结构；原文已保留";
inline constexpr const char* kFencedOtherKind = "不能在代码块或公式块中插入另一种块；原文已保留";
inline constexpr const char* kFencedMathFence = "选区包含公式块围栏；原文已保留";
inline constexpr const char* kFencedBudget = "转换后的块超过语义窗口预算；选区原文已保留";
inline constexpr const char* kFencedMathOpen = "公式围栏不完整；原文已保留";
inline constexpr const char* kFencedCodeOpen = "代码围栏不完整；原文已保留";
inline constexpr const char* kFencedDetails = "当前容器内的折叠块需要完整结构；原文已保留";
inline constexpr const char* kFencedUnsafe = "当前格式或容器内不能安全插入此块；原文已保留";

// Opening line, content, closing line break and closing fence together.
inline constexpr uint64_t kFencedBudgetBytes = 32768;

bool fenced_in_node(const parse::ParsedWindow& w, uint64_t at, std::string_view kind) {
  // The end is exclusive: for a node over [10, 20), position 20 is outside, so a caret right
  // behind a block does not count as in it.
  return std::any_of(w.nodes.begin(), w.nodes.end(),
                     [&](const WindowNode& n) { return n.kind == kind && n.start <= at && at < n.end; });
}

uint64_t fenced_longest_backticks(std::string_view text) {
  uint64_t best = 0, run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

// Direct comparison keeps the test free of the locale and of negative char values, so bytes of
// multibyte characters do not match.
bool fenced_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view fenced_trim(std::string_view s) {
  while (!s.empty() && fenced_is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && fenced_is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// A language, even an empty one, asks for code, and nullopt asks for a formula. The body is used
// only when s equals e; a selection supplies its own content.
CommandOutcome insert_fenced_block(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head, uint64_t s,
                                   uint64_t e, std::optional<std::string_view> language, std::string_view body,
                                   bool toggle) {
  const std::string_view text = *w.text;
  const bool outer = !w.container_prefix.empty();
  const bool incode = fenced_in_node(w, s, "code");
  const bool code_requested = language.has_value();
  bool unwrap_code = false;
  const auto formula = std::find_if(w.events.begin(), w.events.end(), [&](const WindowEvent& ev) {
    return ev.kind == markdown_parser::EventKind::display_math && ev.start <= s && s < ev.end;
  });
  if (formula != w.events.end()) {
    if (!code_requested && toggle) {
      // Unwrapping needs the whole selection inside the formula and no container prefix, since
      // only then can both fences go in one plain replacement.
      if (formula->end >= e && !outer) return unwrap_fenced_block(w, anchor, head, formula->start, formula->end, false);
      return EditWindowError::context(kFencedNestedMath);
    }
    // A formula event may lie within a code node; toggling code there still means removing the
    // code fences, so this case joins the one below.
    if (!(incode && code_requested && toggle)) return EditWindowError::unsupported(kFencedOtherKind);
    unwrap_code = true;
  } else if (incode) {
    if (!(code_requested && toggle)) return EditWindowError::unsupported(kFencedOtherKind);
    unwrap_code = true;
  }
  if (unwrap_code) {
    // The search cannot come back empty, because unwrap_code is set only when a code node holds s.
    const auto node = std::find_if(w.nodes.begin(), w.nodes.end(), [&](const WindowNode& n) {
      return n.kind == "code" && n.start <= s && s < n.end;
    });
    if (node->parent || node->end < e || outer) return EditWindowError::context(kFencedNestedCode);
    return unwrap_fenced_block(w, anchor, head, node->start, node->end, true);
  }
  // Blank lines around the new block would split a pipe table.
  if (fenced_in_node(w, s, "table")) return EditWindowError::context(kFencedUnsafe);
  const std::string_view eol = line_ending_near(text, s);
  const std::string_view content = s < e ? text.substr(s, e - s) : body;
  auto [lead, tail] = block_lead_tail(text, s, e, eol);
  // When text follows on the same line, the block needs two line breaks after it: splitting "abcd"
  // in the middle leaves a blank line between the closing fence and "cd".
  if (e < text.size() && text[e] != '\n' && text[e] != '\r') tail = std::string(eol) + std::string(eol);
  std::string opening, closing;
  if (code_requested) {
    // The fence must outrun every backtick run in the content, or the block would end early: a run
    // of 3 gives a fence of 4, and no backticks give the minimum of 3.
    closing = std::string(std::max<uint64_t>(3, fenced_longest_backticks(content) + 1), '`');
    // An invalid language is dropped and the fence stays bare; the insertion is not refused.
    opening = closing + (valid_code_language(*language) ? std::string(*language) : std::string()) + std::string(eol);
  } else {
    // A formula fence cannot be lengthened as a code fence can, so content holding the delimiter
    // would close the block early.
    if (content.find("$$") != std::string_view::npos) return EditWindowError::unsupported(kFencedMathFence);
    opening = "$$" + std::string(eol);
    closing = "$$";
  }
  const bool ends_with_break = !content.empty() && content.back() == '\n';
  // The closing fence needs its own line, but content already ending in a break must not gain a
  // blank one. Empty code still gets an empty line to type on, while an empty formula keeps its
  // two fences on adjacent lines.
  const std::string middle =
      !ends_with_break && (!content.empty() || code_requested) ? std::string(eol) : std::string();
  if (opening.size() + content.size() + middle.size() + closing.size() > kFencedBudgetBytes)
    return EditWindowError::context(kFencedBudget);
  std::string t = lead + opening;
  t.append(content);
  t += middle + closing + tail;
  const uint64_t base = w.identity.window_start;
  // With base 100, s 4, a lead of 2 bytes and an opening of 4, the content starts at 110.
  const uint64_t cs = base + s + lead.size() + opening.size();
  const uint64_t ce = cs + content.size();
  host::EditPlan plan{{{std::move(t), base + s, base + e}}, std::nullopt, cs, cs};
  if (s < e) {
    // The selection covers the content without its fences and keeps its direction, so a backward
    // selection stays backward.
    plan.anchor = head < anchor ? ce : cs;
    plan.head = head < anchor ? cs : ce;
  } else {
    continue_container(plan, container_line_prefix(text, s));
  }
  return plan;
}

CommandOutcome unwrap_fenced_block(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head, uint64_t f,
                                   uint64_t l, bool is_code) {
  const std::string_view text = *w.text;
  l = std::min<uint64_t>(l, text.size());
  // Trailing breaks are set aside so that the block ends with its closing fence, then put back
  // after the content so the following text keeps its distance.
  uint64_t b_end = l;
  while (b_end > f && (text[b_end - 1] == '\n' || text[b_end - 1] == '\r')) --b_end;
  const std::string_view block = text.substr(f, b_end - f);
  const std::string_view trailing = text.substr(b_end, l - b_end);
  uint64_t cs = 0, ce = 0;  // content within the block
  if (!is_code) {
    // Four bytes are the least that hold two separate delimiters; in "$$$" the same middle sign
    // would count for both.
    if (block.size() < 4 || !block.starts_with("$$") || !block.ends_with("$$"))
      return EditWindowError::context(kFencedMathOpen);
    cs = 2;
    if (block.substr(cs).starts_with("\r\n"))
      cs += 2;
    else if (block.substr(cs).starts_with("\n"))
      cs += 1;
    ce = block.size() - 2;
    if (ce >= 1 && block[ce - 1] == '\n') ce -= ce >= 2 && block[ce - 2] == '\r' ? 2 : 1;
    // With one break between the fences, both sides claim it: "$$\n$$" gives cs 3 and ce 2, so ce
    // is raised to make the content empty.
    if (ce < cs) ce = cs;
  } else {
    const size_t first_lf = block.find('\n');
    const size_t last_lf = block.rfind('\n');
    const std::string_view opening = fenced_trim(block.substr(0, first_lf));
    const char c = opening.empty() ? '\0' : opening[0];
    uint64_t run = 0;
    while (run < opening.size() && opening[run] == c) ++run;
    const std::string_view closing =
        last_lf == std::string_view::npos ? std::string_view() : fenced_trim(block.substr(last_lf + 1));
    // The closing line may be longer than the opening run but not shorter, and must hold nothing
    // but the fence character. Requiring a line break also keeps first_lf usable as an offset
    // below.
    const bool fenced = (c == '`' || c == '~') && run >= 3 && first_lf != std::string_view::npos && closing.size() >= run &&
                        std::all_of(closing.begin(), closing.end(), [&](char x) { return x == c; });
    if (!fenced) return EditWindowError::context(kFencedCodeOpen);
    cs = first_lf + 1;
    ce = last_lf;
    if (ce > cs && block[ce - 1] == '\r') --ce;
    // For a fence directly followed by its closing line, both searches find the same break, which
    // puts ce one before cs.
    if (ce < cs) ce = cs;
  }
  const std::string_view content = block.substr(cs, ce - cs);
  std::string t(content);
  t.append(trailing);
  const uint64_t base = w.identity.window_start;
  const uint64_t content_start = base + f + cs, content_end = base + f + ce;
  // Positions on the fences move to the nearest content edge, the rest shift left by the opening's
  // length: with the block at 10 and content from 14, position 16 becomes 12 and 11 becomes 10.
  auto keep = [&](uint64_t p) { return base + f + (std::clamp(p, content_start, content_end) - content_start); };
  return host::EditPlan{{{std::move(t), base + f, base + l}}, std::nullopt, keep(anchor), keep(head)};
}

CommandOutcome insert_details(const parse::ParsedWindow& w, uint64_t s, uint64_t e) {
  if (!w.container_prefix.empty() || fenced_in_node(w, s, "table") || fenced_in_node(w, s, "code") ||
      fenced_in_node(w, s, "html"))
    return EditWindowError::context(kFencedDetails);
  const std::string_view text = *w.text;
  const std::string eol(line_ending_near(text, s));
  auto [lead, tail] = block_lead_tail(text, s, e, eol);
  const std::string_view selected = text.substr(s, e - s);
  std::string t = lead + "<details>" + eol + "<summary></summary>" + eol + eol;
  t.append(selected);
  // The closing tag must start a line; testing s < e first also keeps back() off an empty view.
  if (!(s < e && selected.back() == '\n')) t += eol;
  t += "</details>" + tail;
  // Both opening tags are 9 bytes long, so the caret lands between the summary tags: with s 0, no
  // lead and a one-byte line break, at 19.
  const uint64_t caret = s + lead.size() + 9 + eol.size() + 9;
  host::EditPlan plan = caret_outcome(w.identity.window_start, s, e, std::move(t), caret);
  if (s == e) continue_container(plan, container_line_prefix(text, s));
  return plan;
}

}  // namespace kova::commands
