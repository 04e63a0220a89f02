#include "editing/code_blocks.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/ascii.h"

namespace kova::code_blocks {
namespace {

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

}  // namespace kova::code_blocks
