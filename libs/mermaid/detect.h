// Which diagram a source is. Leading blank lines, "%%" comment and directive
// lines and a leading front matter ("---" lines) are skipped; the first word of
// the next line names the kind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kova::mermaid {

enum class DiagramKind { Flowchart, Sequence, Class, State, Er, Gantt, Pie };

struct Detected {
  DiagramKind kind;
  std::string keyword;  // as written: "graph", "stateDiagram-v2", ...
  std::string title;    // front matter "title:", else empty
  size_t body = 0;      // byte offset of the line holding the keyword
  int body_line = 1;    // its line number, counted from 1
};

std::optional<Detected> detect(std::string_view source);
const char* kind_name(DiagramKind kind);

}  // namespace kova::mermaid
