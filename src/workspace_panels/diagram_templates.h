// The built-in Mermaid diagram templates of the toolbar's diagram popup and the diagram menu.
//
//   toolbar::diagram_template(6, "");        // the pie chart (rows 0..7 are kinds 1..8)
//   toolbar::diagram_template(0, "gantt");   // the kind the setting names
//   toolbar::diagram_template(0, "radar");   // an unknown name: the flowchart
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kova::workspace_panels::toolbar {

struct DiagramTemplate {
  std::string_view label;    // the popup's text
  std::string_view type_id;  // "mermaid", "flowchart", ...
  std::string_view text;     // what the step inserts; empty for the blank diagram
};
inline constexpr std::size_t kDiagramTemplateCount = 8;
const DiagramTemplate& diagram_template_row(std::size_t row);

// Kinds 1..8 select rows 0..7; any other kind the row whose type id `default_type` names
// (`defaultDiagramType`), the flowchart when it names none of the seven after "mermaid".
std::string diagram_template(uint8_t kind, std::string_view default_type);

}  // namespace kova::workspace_panels::toolbar
