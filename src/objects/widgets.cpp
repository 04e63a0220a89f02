/*
 * Splits an object's source at two byte offsets and later joins edited text back between the fixed
 * ends. split_object_source picks a splitter by kind; the splitters only find the offsets, and cut
 * builds the parts from them. compose_object_source works on copies of those parts: it first
 * settles line breaks and fence length, then lets the kind's check refuse or escape the content,
 * and joins the three strings last. A constant table at the end maps object kinds to their names
 * and back. No state is kept between calls.
 */
#include "objects/widgets.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/white_space.h"

namespace kova {
namespace {

using Composed = BasicResult<std::string, EditWindowError>;

// This text serves both block forms: "$$" inside a "$$" block and an unescaped "\]" inside a "\["
// block.
constexpr std::string_view kFormulaFence = "公式内容不能包含块围栏";
constexpr std::string_view kFormulaLine = "请输入非空单行公式";
constexpr std::string_view kFormulaDelimiter = "公式内容不能包含结束定界符";
constexpr std::string_view kCommentClose = "注释内容不能包含 -->";
// "<!-->" and "<!--->" are whole comments: after a bare "<!--" such content would close it at once.
constexpr std::string_view kCommentOpensClosed = "注释内容不能以 > 或 -> 开头";
constexpr std::string_view kFrontMatterFence = "属性内容不能包含独立的 Front Matter 围栏";

// Needs start <= end <= source.size(): the subtraction is unsigned and would wrap. The three
// slices adjoin, so joined they give the source again. The fence fields stay unset, which compose
// reads as "no fence".
ObjectSourceParts cut(std::string_view source, std::size_t start, std::size_t end, ObjectKind kind) {
  ObjectSourceParts parts;
  parts.prefix = source.substr(0, start);
  parts.content = source.substr(start, end - start);
  parts.suffix = source.substr(end);
  parts.kind = kind;
  return parts;
}

// The length that remains once the "\r" and "\n" at the end are dropped; 0 when the text is empty
// or nothing but breaks.
std::size_t without_trailing_breaks(std::string_view text) {
  const auto last = text.find_last_not_of("\r\n");
  return last == std::string_view::npos ? 0 : last + 1;
}

std::optional<ObjectSourceParts> split_fenced(std::string_view source, ObjectKind kind) {
  const auto first_lf = source.find('\n');
  if (first_lf == std::string_view::npos) return std::nullopt;
  const std::string_view opening = white_space::trim(source.substr(0, first_lf));
  if (opening.empty() || (opening[0] != '`' && opening[0] != '~')) return std::nullopt;
  const char fence = opening[0];
  // A bare fence line has no other character, so the search gives npos and the line's size is the
  // run length. "```js" gives 3.
  const std::size_t fence_len = std::min(opening.find_first_not_of(fence), opening.size());
  if (fence_len < 3) return std::nullopt;
  // Breaks after the closing fence are ignored only for finding the last line; cut gets the whole
  // source, so they end up in the suffix.
  const std::string_view body = source.substr(0, without_trailing_breaks(source));
  const auto last_lf = body.rfind('\n');
  if (last_lf == std::string_view::npos) return std::nullopt;
  const std::string_view closing = white_space::trim(body.substr(last_lf + 1));
  // The closing run may be longer than the opening one but must hold nothing else: "```" can be
  // closed by "````", not by "```js".
  if (closing.size() < fence_len || closing.find_first_not_of(fence) != std::string_view::npos) return std::nullopt;
  std::size_t start = first_lf + 1, end = last_lf;
  // In an empty block such as "```\n```" one break ends the opening line and precedes the closing
  // one. It stays in the prefix, since an end at last_lf would lie before start.
  if (last_lf == first_lf)
    end = start;
  else if (source[end - 1] == '\r')
    --end;
  auto parts = cut(source, start, end, kind);
  parts.fence_char = static_cast<char32_t>(fence);
  parts.fence_len = fence_len;
  return parts;
}

std::optional<ObjectSourceParts> split_inline_math(std::string_view source) {
  if (source.size() >= 4 && source.starts_with("\\(") && source.ends_with("\\)"))
    return cut(source, 2, source.size() - 2, ObjectKind::InlineMath);
  // The size test keeps a lone "$" from counting as both opening and closing marker; "$$" gives
  // empty content.
  if (source.size() >= 2 && source.starts_with('$') && source.ends_with('$'))
    return cut(source, 1, source.size() - 1, ObjectKind::InlineMath);
  return std::nullopt;
}

// Between the first opening and the last closing marker; one line break on each side of the
// inner text moves out of the content.
std::optional<ObjectSourceParts> split_delimited(std::string_view source, std::string_view open,
                                                 std::string_view close, ObjectKind kind) {
  const auto o = source.find(open);
  const auto c = source.rfind(close);
  // Refuses overlapping markers: in "$$$" the first "$$" is at 0 and the last at 1, before the
  // opening one ends.
  if (o == std::string_view::npos || c == std::string_view::npos || c < o + open.size()) return std::nullopt;
  std::size_t start = o + open.size(), end = c;
  const std::string_view inner = source.substr(start, end - start);
  if (inner.size() >= 2) {
    // Both tests look at the same inner text, so a lone "\r\n" is counted at each end and start
    // passes end. The std::max below then leaves the content empty with the break in the prefix.
    if (inner.starts_with("\r\n")) start += 2;
    else if (inner.starts_with('\n')) start += 1;
    if (inner.ends_with("\r\n")) end -= 2;
    else if (inner.ends_with('\n')) end -= 1;
  } else if (inner == "\n") {
    start = end;
  }
  return cut(source, start, std::max(start, end), kind);
}

std::optional<ObjectSourceParts> split_front_matter(std::string_view source) {
  const auto first_lf = source.find('\n');
  if (first_lf == std::string_view::npos) return std::nullopt;
  const std::string_view body = source.substr(0, without_trailing_breaks(source));
  const auto last_lf = body.rfind('\n');
  if (last_lf == std::string_view::npos) return std::nullopt;
  const std::size_t start = first_lf + 1;
  // Drops every break before the closing line, so blank lines there go to the suffix. For
  // "---\n---" the trimmed length is 3 while start is 4, and std::max keeps the content empty.
  const std::size_t end = std::max(start, without_trailing_breaks(source.substr(0, last_lf + 1)));
  return cut(source, start, end, ObjectKind::FrontMatter);
}

// Consecutive backslashes just before `at`.
std::size_t backslashes_before(std::string_view text, std::size_t at) {
  std::size_t n = 0;
  while (n < at && text[at - 1 - n] == '\\') ++n;
  return n;
}

std::vector<std::size_t> occurrences(std::string_view text, std::string_view needle) {
  std::vector<std::size_t> out;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) out.push_back(at);
  return out;
}

std::string_view break_like(std::string_view prefix) { return prefix.ends_with("\r\n") ? "\r\n" : "\n"; }

// True when the closing marker would end up on the content's last line. This happens after
// splitting an empty block, whose only break went to the prefix: "```\n```" filled with "x" must
// become "```\nx\n```".
bool needs_closing_break(std::string_view content, std::string_view suffix) {
  return !content.empty() && !content.ends_with('\n') &&
         (suffix.empty() || (!suffix.starts_with('\n') && !suffix.starts_with('\r')));
}

// Only fence_len characters change in the prefix, so an info string after the fence survives. In
// the suffix the whole run is replaced, because it may be longer than the opening one.
void lengthen_fence(std::string& prefix, std::string& suffix, char fence, std::size_t fence_len, std::size_t to) {
  const std::string longer(to, fence);
  if (const auto at = prefix.find(fence); at != std::string::npos) prefix.replace(at, fence_len, longer);
  if (const auto at = suffix.find(fence); at != std::string::npos) {
    const auto run_end = std::min(suffix.find_first_not_of(fence, at), suffix.size());
    suffix.replace(at, run_end - at, longer);
  }
}

// May rewrite the content: between "$" marks an unescaped dollar gets a backslash instead of a
// refusal, so "a$b" becomes "a\$b" while "a\$b" stays. Between "\(" and "\)" an unescaped "\)" is
// refused.
std::optional<std::string_view> check_inline_math(std::string_view prefix, std::string& content) {
  if (white_space::trim(content).empty() || content.find_first_of("\r\n") != std::string::npos) return kFormulaLine;
  if (prefix == "\\(") {
    if (widgets::has_unescaped_match(occurrences(content, "\\)"), content)) return kFormulaDelimiter;
    return std::nullopt;
  }
  std::string escaped;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '$' && backslashes_before(content, i) % 2 == 0) escaped += '\\';
    escaped += content[i];
  }
  content = std::move(escaped);
  return std::nullopt;
}

// The end of the suffix, less trailing white space, tells which form the block has. A backslash
// does not excuse "$$", but an odd number of them before "\]" does.
std::optional<std::string_view> check_block_math(std::string_view suffix, std::string_view content) {
  const std::string_view closing_end = suffix.substr(0, suffix.size() - white_space::trailing_bytes(suffix));
  if (!(closing_end.size() >= 2 && closing_end.ends_with("\\]")))
    return content.find("$$") == std::string_view::npos ? std::nullopt : std::optional(kFormulaFence);
  for (auto at : occurrences(content, "\\]"))
    if (backslashes_before(content, at) % 2 == 0) return kFormulaFence;
  return std::nullopt;
}

std::optional<std::string_view> check_front_matter(std::string_view content) {
  // The <= lets the last line be checked when no break ends it; lf is then content.size(), and at
  // moves past the end to stop the loop.
  for (std::size_t at = 0; at <= content.size();) {
    auto lf = content.find('\n', at);
    if (lf == std::string_view::npos) lf = content.size();
    const auto line = white_space::trim(content.substr(at, lf - at));
    if (line == "---" || line == "...") return kFrontMatterFence;
    at = lf + 1;
  }
  return std::nullopt;
}

}  // namespace

namespace widgets {

// Counted after the line's indent: an indented run (up to three spaces) still closes a fence, so
// a fence chosen from a count at the line's very start would end the block early.
std::size_t longest_line_fence(std::string_view content, char fence, std::size_t at_least) {
  std::size_t longest = at_least;
  for (std::size_t at = 0; at <= content.size();) {
    auto lf = content.find('\n', at);
    if (lf == std::string_view::npos) lf = content.size();
    std::string_view line = content.substr(at, lf - at);
    line.remove_prefix(white_space::leading_bytes(line));
    longest = std::max(longest, std::min(line.find_first_not_of(fence), line.size()));
    at = lf + 1;
  }
  return longest;
}

std::optional<ObjectSourceParts> split_object_source(std::string_view source, ObjectKind kind) {
  switch (kind) {
    case ObjectKind::CodeBlock:
    case ObjectKind::MermaidDiagram:
      return split_fenced(source, kind);
    case ObjectKind::InlineMath:
      return split_inline_math(source);
    case ObjectKind::MathBlock: {
      // The indent is skipped only to choose the markers; the whole source is split, so it stays
      // in the prefix.
      const std::string_view lead = source.substr(white_space::leading_bytes(source));
      if (lead.size() >= 2 && lead.starts_with("\\[")) return split_delimited(source, "\\[", "\\]", kind);
      return split_delimited(source, "$$", "$$", kind);
    }
    case ObjectKind::InlineComment:
    case ObjectKind::CommentBlock:
      return split_delimited(source, "<!--", "-->", kind);
    case ObjectKind::FrontMatter:
      return split_front_matter(source);
    default:
      return std::nullopt;
  }
}

Composed compose_object_source(const ObjectSourceParts& parts, std::string_view new_content) {
  std::string prefix = parts.prefix, content(new_content), suffix = parts.suffix;
  // Emptying "$$\nx\n$$" gives "$$\n$$": the prefix keeps its break and the suffix gives up its
  // own, so no blank line is left.
  if (parts.kind == ObjectKind::MathBlock && content.empty() && prefix.ends_with('\n')) {
    if (suffix.starts_with("\r\n")) suffix.erase(0, 2);
    else if (suffix.starts_with('\n')) suffix.erase(0, 1);
  }
  if (!parts.fence_char) {
    // The reverse case: "$$\n$$" splits with no break in the suffix, so filling it with "x" has to
    // add one to give "$$\nx\n$$".
    if (prefix.ends_with('\n') && !content.empty() && !content.ends_with('\n') && suffix.size() > 1 &&
        (suffix.starts_with("$$") || suffix.starts_with("\\]")))
      suffix.insert(0, break_like(prefix));
    if (parts.kind == ObjectKind::MathBlock)
      if (auto refused = check_block_math(suffix, content)) return EditWindowError::unsupported(std::string(*refused));
  } else {
    if (needs_closing_break(content, suffix)) suffix.insert(0, break_like(prefix));
    const char fence = static_cast<char>(*parts.fence_char);
    // Content with a line "```" in a three-character fence gives longest 3, so both fences grow to
    // 4. Shorter runs leave them as they were.
    if (const auto longest = longest_line_fence(content, fence); longest >= parts.fence_len)
      lengthen_fence(prefix, suffix, fence, parts.fence_len, longest + 1);
  }
  std::optional<std::string_view> refused;
  switch (parts.kind) {
    case ObjectKind::InlineMath:
      refused = check_inline_math(prefix, content);
      break;
    case ObjectKind::InlineComment:
    case ObjectKind::CommentBlock:
      // The opening ">" or "->" matters only straight after "<!--"; with a break at the end of the
      // prefix, "> a" is accepted.
      if (content.find("-->") != std::string::npos)
        refused = kCommentClose;
      else if (prefix.ends_with("<!--") && (content.starts_with('>') || content.starts_with("->")))
        refused = kCommentOpensClosed;
      break;
    case ObjectKind::FrontMatter:
      refused = check_front_matter(content);
      if (!refused && needs_closing_break(content, suffix)) suffix.insert(0, break_like(prefix));
      break;
    // Math blocks were checked and fences lengthened above, so they need nothing here.
    default:
      break;
  }
  if (refused) return EditWindowError::unsupported(std::string(*refused));
  return prefix + content + suffix;
}

// Counts only the backslashes before each match, not the one a needle such as "\)" starts with.
bool has_unescaped_match(const std::vector<std::size_t>& matches, std::string_view text) {
  return std::any_of(matches.begin(), matches.end(),
                     [&](std::size_t at) { return at == 0 || backslashes_before(text, at) % 2 == 0; });
}

}  // namespace widgets

namespace {
// Keep the size equal to the number of entries: a spare one would be zero-filled, pairing
// CodeBlock with an empty name, and object_kind_from_name("") would then return it.
constexpr std::array<std::pair<ObjectKind, std::string_view>, 16> kKindNames{{
    {ObjectKind::CodeBlock, "code"},
    {ObjectKind::InlineMath, "math-inline"},
    {ObjectKind::NewInlineMath, "new-math-inline"},
    {ObjectKind::NewInlineComment, "new-comment"},
    {ObjectKind::InlineComment, "comment"},
    {ObjectKind::NewMathBlock, "new-math-block"},
    {ObjectKind::NewCommentBlock, "new-comment-block"},
    {ObjectKind::MathBlock, "math-block"},
    {ObjectKind::CommentBlock, "comment-block"},
    {ObjectKind::FrontMatter, "front-matter"},
    {ObjectKind::MermaidDiagram, "mermaid"},
    {ObjectKind::Image, "image"},
    {ObjectKind::Link, "link"},
    {ObjectKind::Details, "details"},
    {ObjectKind::HtmlBlock, "html-block"},
    {ObjectKind::Table, "table"},
}};
}  // namespace

// A value outside the table gives an empty name.
std::string_view object_kind_name(ObjectKind kind) {
  for (const auto& [k, name] : kKindNames)
    if (k == kind) return name;
  return {};
}

std::optional<ObjectKind> object_kind_from_name(std::string_view name) {
  for (const auto& [k, n] : kKindNames)
    if (n == name) return k;
  return std::nullopt;
}

}  // namespace kova
