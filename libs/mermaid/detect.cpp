/*
 * Walks the source line by line to the first one with content and looks up its leading word in a
 * table. Blank lines, "%%" lines and a leading "---" block are passed over, the last giving up its
 * title. An unknown word ends the search with nullopt; later lines are not tried. On success the
 * result also carries where the keyword's line begins, as byte offset and line number.
 */
#include "mermaid/detect.h"

#include "mermaid/label_text.h"

#include <cctype>

namespace kova::mermaid {

namespace {

struct Keyword {
  std::string_view word;
  DiagramKind kind;
};
constexpr Keyword kKeywords[] = {
    {"flowchart", DiagramKind::Flowchart},
    {"graph", DiagramKind::Flowchart},
    {"sequenceDiagram", DiagramKind::Sequence},
    {"classDiagram", DiagramKind::Class},
    {"classDiagram-v2", DiagramKind::Class},
    {"stateDiagram", DiagramKind::State},
    {"stateDiagram-v2", DiagramKind::State},
    {"erDiagram", DiagramKind::Er},
    {"gantt", DiagramKind::Gantt},
    {"pie", DiagramKind::Pie},
};

std::string unquote(std::string_view v) {
  v = trim_blanks(v);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

}  // namespace

const char* kind_name(DiagramKind kind) {
  switch (kind) {
    case DiagramKind::Flowchart:
      return "flowchart";
    case DiagramKind::Sequence:
      return "sequence";
    case DiagramKind::Class:
      return "class";
    case DiagramKind::State:
      return "state";
    case DiagramKind::Er:
      return "er";
    case DiagramKind::Gantt:
      return "gantt";
    case DiagramKind::Pie:
      return "pie";
  }
  return "";
}

std::optional<Detected> detect(std::string_view source) {
  Detected d;
  size_t pos = 0;
  int line_no = 1;
  if (source.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  bool first = true;
  bool in_front = false;
  while (pos < source.size()) {
    size_t end = source.find('\n', pos);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = trim_blanks(source.substr(pos, end - pos));
    size_t start = pos;
    pos = end + 1;
    int this_line = line_no++;
    if (in_front) {
      if (line == "---") {
        in_front = false;
      } else if (line.substr(0, 6) == "title:") {
        d.title = unquote(line.substr(6));
      }
      continue;
    }
    // first survives blank lines but not a "%%" line, so front matter counts only as the first
    // non-blank line. If its closing "---" is missing, the loop runs out and detect() returns
    // nullopt.
    if (first && line == "---") {
      first = false;
      in_front = true;
      continue;
    }
    if (line.empty()) continue;
    first = false;
    if (line.substr(0, 2) == "%%") continue;
    // The word runs over letters, digits and '-' and must equal an entry in full:
    // "stateDiagram-v2" does not match "stateDiagram".
    size_t n = 0;
    while (n < line.size() && (std::isalnum(static_cast<unsigned char>(line[n])) || line[n] == '-')) ++n;
    std::string_view word = line.substr(0, n);
    for (auto& k : kKeywords) {
      if (k.word == word) {
        d.kind = k.kind;
        d.keyword = std::string(word);
        d.body = start;
        d.body_line = this_line;
        return d;
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kova::mermaid
