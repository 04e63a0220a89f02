/*
 * Keeps the starter sources as constant data and answers two lookups: one by row number, one by a
 * popup kind with a configured type id as second choice. Neither lookup can fail: whatever matches
 * nothing ends at the flowchart, so callers need no error path.
 */
#include "workspace_panels/diagram_templates.h"

namespace kova::workspace_panels::toolbar {

namespace {

// Row order matters. Both lookups fall back to row 1, so the flowchart has to stay there, and the
// blank diagram has to stay in row 0, which the search by type id skips.
constexpr DiagramTemplate kTemplates[kDiagramTemplateCount] = {
    {"空白图表", "mermaid", ""},
    {"流程图", "flowchart",
     "flowchart TD\n  A[Start] --> B{Continue?}\n  B -- Yes --> C[Process]\n  B -- No --> D[End]\n  C --> D"},
    {"时序图", "sequenceDiagram",
     "sequenceDiagram\n  participant User\n  participant App\n  User->>App: Request action\n  App-->>User: Return result"},
    {"类图", "classDiagram",
     "classDiagram\n  class Document {\n    +string title\n    +save()\n  }\n  class Editor {\n    +render()\n  }\n"
     "  Document --> Editor"},
    {"状态图", "stateDiagram",
     "stateDiagram-v2\n  [*] --> Draft\n  Draft --> Review\n  Review --> Published\n  Published --> [*]"},
    {"饼图", "pie", "pie title Content share\n  \"Writing\" : 45\n  \"Editing\" : 30\n  \"Organizing\" : 25"},
    {"甘特图", "gantt",
     "gantt\n  title Project plan\n  dateFormat  YYYY-MM-DD\n  section Phase one\n  Design :a1, 2026-06-01, 3d\n"
     "  Build :after a1, 5d"},
    {"实体关系图", "erDiagram",
     "erDiagram\n  USER ||--o{ DOCUMENT : owns\n  DOCUMENT ||--o{ ASSET : references\n  USER {\n    string id\n"
     "    string name\n  }\n  DOCUMENT {\n    string id\n    string title\n  }"},
};

}  // namespace

const DiagramTemplate& diagram_template_row(std::size_t row) { return kTemplates[row < kDiagramTemplateCount ? row : 1]; }

std::string diagram_template(uint8_t kind, std::string_view default_type) {
  // The lower bound keeps kind 0 from wrapping to a huge index; kind 6 reads row 5, the pie chart.
  if (kind >= 1 && kind <= kDiagramTemplateCount) return std::string(kTemplates[kind - 1].text);
  // "mermaid" is no kind the setting can name.
  for (std::size_t row = 1; row < kDiagramTemplateCount; ++row) {
    if (kTemplates[row].type_id == default_type) return std::string(kTemplates[row].text);
  }
  return std::string(kTemplates[1].text);
}

}  // namespace kova::workspace_panels::toolbar
