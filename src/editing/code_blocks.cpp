/*
 * Holds the fence language table and turns a fenced block of a parsed window into offsets that
 * edits can build on. fence_info_at finds the "code" node around an offset, reads its opening
 * line, tests its last line as the closing fence, and from these derives the content range and the
 * container prefix. closing_fence_text works from that result, so it must be given the same text
 * the offsets were read from. line_indent_edits takes its line and content ranges from the caller.
 * Nothing is kept between calls.
 */
#include "editing/code_blocks.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/ascii.h"
#include "editing/commands.h"
#include "editing/text_filters.h"
#include "kova_mark/parse.h"

namespace kova::code_blocks {
namespace {

// Order matters: language_label stops at the first hit, so moving Bash above Shell would change
// the label shown for "bash". Names and aliases must stay lower case, because language_matches
// lowers only the label.
const std::array<Language, 34> kLanguages{{
    {"Plain Text", "text", {"plaintext", "txt"}},
    {"JavaScript", "javascript", {"js"}},
    {"TypeScript", "typescript", {"ts"}},
    {"HTML", "html", {}},
    {"CSS", "css", {}},
    {"JSON", "json", {}},
    {"Markdown", "markdown", {"md"}},
    {"Python", "python", {"py"}},
    {"Java", "java", {}},
    {"Shell", "shell", {"sh", "bash"}},
    {"SQL", "sql", {}},
    {"YAML", "yaml", {"yml"}},
    {"Diff", "diff", {}},
    {"Mermaid", "mermaid", {}},
    {"XML", "xml", {}},
    {"C", "c", {}},
    {"C++", "cpp", {"c++"}},
    {"C#", "csharp", {"cs", "c#"}},
    {"Go", "go", {"golang"}},
    {"Rust", "rust", {"rs"}},
    {"Ruby", "ruby", {"rb"}},
    {"PHP", "php", {}},
    {"Swift", "swift", {}},
    {"Kotlin", "kotlin", {"kt"}},
    {"Dart", "dart", {}},
    {"Lua", "lua", {}},
    {"R", "r", {}},
    {"Scala", "scala", {}},
    {"Bash", "bash", {}},
    {"PowerShell", "powershell", {"ps"}},
    {"TOML", "toml", {}},
    {"INI", "ini", {}},
    {"GraphQL", "graphql", {"gql"}},
    {"Docker", "docker", {"dockerfile"}},
}};

}  // namespace

std::span<const Language> languages() { return kLanguages; }

std::string_view language_label(std::string_view tag) {
  if (tag.empty()) return "code";
  for (const Language& l : kLanguages) {
    if (ascii::iequal(tag, l.name)) return l.label;
    for (std::string_view alias : l.aliases) {
      if (!alias.empty() && ascii::iequal(tag, alias)) return l.label;
    }
  }
  return tag;
}

bool language_matches(const Language& language, std::string_view query) {
  std::string label(language.label);
  for (char& c : label) c = ascii::lower(c);
  // An empty query is found at position 0, so it matches every language. "js" matches JavaScript
  // by its alias and JSON by its label.
  if (label.find(query) != std::string::npos || language.name.find(query) != std::string_view::npos) return true;
  for (std::string_view alias : language.aliases) {
    if (!alias.empty() && alias.find(query) != std::string_view::npos) return true;
  }
  return false;
}

std::vector<line_edits::LineEdit> line_indent_edits(std::string_view text,
                                                    const std::vector<line_edits::LineRange>& lines,
                                                    line_edits::LineRange content, bool outdent,
                                                    std::string_view indent) {
  std::vector<line_edits::LineEdit> out;
  out.reserve(lines.size());
  for (const auto& line : lines) {
    // A line that begins before the content (the block's first line after its fence prefix)
    // is edited where the content begins.
    const uint64_t at = std::clamp(line.start, content.start, std::max(content.start, content.end));
    const uint64_t end = std::min(line.end, std::max(content.start, content.end));
    out.push_back(line_edits::indent_edit(text, at, end, outdent, indent, indent.size()));
  }
  return out;
}

namespace {

bool fence_info_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<CodeFence> fence_info_at(const parse::ParsedWindow& window, uint64_t offset) {
  const std::string_view text = *window.text;
  const WindowNode* node = nullptr;
  for (const WindowNode& n : window.nodes) {
    // The end is accepted here because an unclosed block still owns it; a closed one is turned
    // away below, once its closing fence is known.
    if (n.kind == "code" && n.start <= offset && offset <= n.end) {
      node = &n;
      break;
    }
  }
  if (!node || node->end > text.size() || node->start > node->end) return std::nullopt;
  const uint64_t start = node->start, end = node->end;
  const std::string_view body = text.substr(start, end - start);
  const size_t lf = body.find('\n');
  // This length still counts a carriage return, which only `first` drops, so content_start lands
  // after the whole line break: for "```js\r\nx" at 0 it is 6, and the content starts at 7.
  const uint64_t first_length = lf == std::string_view::npos ? body.size() : lf;
  std::string_view first = body.substr(0, first_length);
  while (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  if (first.empty()) return std::nullopt;
  uint64_t i = 0;
  while (i < first.size() && fence_info_space(first[i])) ++i;
  // Without a fence character here the node is an indented block.
  if (i == first.size() || (first[i] != '`' && first[i] != '~')) return std::nullopt;
  const char fence_char = first[i];
  uint64_t run_end = i;
  while (run_end < first.size() && first[run_end] == fence_char) ++run_end;
  if (run_end - i < 3) return std::nullopt;
  CodeFence f;
  f.block_start = start;
  f.opening_start = start + i;
  f.opening_end = start + run_end;
  uint64_t ls = run_end;
  while (ls < first.size() && fence_info_space(first[ls])) ++ls;
  uint64_t le = ls;
  while (le < first.size() && !fence_info_space(first[le])) ++le;
  f.language_start = start + ls;
  f.language_end = start + le;
  f.single_line = lf == std::string_view::npos;
  f.content_start = std::min<uint64_t>(start + first_length + 1, end);
  // The last line: the one holding the block's end without its trailing line breaks.
  uint64_t trimmed = end;
  while (trimmed > start && (text[trimmed - 1] == '\n' || text[trimmed - 1] == '\r')) --trimmed;
  const uint64_t last_start = commands::line_start(text, trimmed);
  uint64_t prefix = last_start;
  while (prefix < trimmed && (text[prefix] == ' ' || text[prefix] == '\t' || text[prefix] == '>')) ++prefix;
  uint64_t candidate_end = trimmed;
  while (candidate_end > prefix && fence_info_space(text[candidate_end - 1])) --candidate_end;
  const std::string_view candidate = text.substr(prefix, candidate_end - prefix);
  // The last line must lie past the opening line, or a lone opening fence would close itself. A
  // run shorter than the opening one is content: four backticks are not closed by three.
  const bool closed = last_start >= f.content_start && candidate.size() >= run_end - i &&
                      std::all_of(candidate.begin(), candidate.end(), [&](char c) { return c == fence_char; });
  uint64_t closing_position = 0;
  if (closed) {
    if (offset == end) return std::nullopt;
    f.closed = true;
    f.closing_start = prefix;
    f.closing_end = prefix + candidate.size();
    // The closing fence directly follows the opening line, so the content is an empty range at the
    // closing run.
    if (last_start <= f.content_start) {
      f.content_start = f.content_end = f.closing_start;
    } else {
      // The line break before the closing fence is not content: "```\nab\n```" gives content 4 to
      // 6, with the closing line at 7.
      f.content_end = last_start - 1;
      if (f.content_end > 0 && text[f.content_end - 1] == '\r') --f.content_end;
    }
    closing_position = f.closing_start;
  } else {
    f.content_end = end;
    if (f.single_line) {
      closing_position = f.opening_start;
    } else {
      // With no closing line to measure, the first text event shows where the container prefix
      // ends. If there is none, the prefix stays empty.
      closing_position = f.content_start;
      for (const WindowEvent& ev : window.events) {
        if (ev.kind == markdown_parser::EventKind::text && ev.start >= f.content_start && ev.start <= end) {
          closing_position = ev.start;
          break;
        }
      }
    }
  }
  f.prefix_start = commands::line_start(text, closing_position);
  f.prefix_end = closing_position;
  const std::string_view prefix_text = text.substr(f.prefix_start, f.prefix_end - f.prefix_start);
  // Only the first line's prefix is skipped; later lines keep theirs inside the range. In ">
  // ```\n> a\n> ```" the content start moves from 6 to 8.
  if (f.content_start < f.content_end && !prefix_text.empty() &&
      text.substr(f.content_start, f.content_end - f.content_start).starts_with(prefix_text))
    f.content_start += prefix_text.size();
  return f;
}

std::optional<std::string> closing_fence_text(const CodeFence& fence, std::string_view text) {
  if (fence.closed) return std::nullopt;
  std::string out;
  if (fence.content_end == 0 || text[fence.content_end - 1] != '\n')
    out += commands::line_ending_near(text, fence.content_end);
  const std::string_view prefix = text.substr(fence.prefix_start, fence.prefix_end - fence.prefix_start);
  // A lone opening line may carry a list marker, as in "- ```". Repeating it would begin a new
  // item, so such a prefix is filtered first.
  if (fence.single_line && prefix.find_first_not_of(" \t>") != std::string_view::npos)
    out += text_filters::blank_prefix_keep_quotes(prefix);
  else
    out += prefix;
  // Copying the opening run gives the closing fence the same character and a sufficient length.
  out += text.substr(fence.opening_start, fence.opening_end - fence.opening_start);
  return out;
}

}  // namespace kova::code_blocks
