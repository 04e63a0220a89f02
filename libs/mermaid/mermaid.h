// Kova's Mermaid renderer: diagram source to a standalone SVG document, offline,
// within budgets and an optional deadline, from untrusted text.
//
//   auto r = kova::mermaid::render(source, R"({"theme":"dark"})", nullptr, "kova-mermaid-0");
//   if (r.outcome == Outcome::Svg) use(r.svg);
//
// Flowcharts (flowchart, graph), pie charts, sequence diagrams, Gantt charts,
// class, state and entity-relationship diagrams render.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mermaid/budget.h"
#include "mermaid/detect.h"
#include "mermaid/graph_layout.h"
#include "mermaid/measure.h"

namespace kova::mermaid {

enum class Outcome { Svg, NotDiagram, Error };

// One drawn element, in SVG units.
struct LayoutItem {
  std::string kind;   // "node", "edge", "cluster", "slice", "title", "participant", "message", "note",
                      // "activation", "block", "task", "milestone", "marker", "section", "axis", "tick"
  std::string id;     // the diagram's own name of it
  std::string label;  // plain text, lines joined by "\n"
  Box box;
  std::string shape;  // nodes
  Box label_box;      // nodes, edges with a label, clusters (their title)
  bool has_label_box = false;
  std::string from, to;       // edges
  std::vector<Point> points;  // edges: border to border; messages: sender to receiver; participants:
                              // the lifeline; blocks: each section's top-left corner
  int row = -1;                      // messages: counted from 0 down the diagram
  std::string style, head;           // messages: "solid" or "dotted"; "arrow", "open", "cross" or "async"
  std::string start, end;            // tasks, milestones and the axis: ISO 8601 instants in UTC
  std::vector<std::string> sections;  // blocks: each section's label
  // Class, state and ER diagrams: a node's compartments (lists of lines), an
  // edge's ends [at `from`, at `to`] (its `style` is "solid" or "dashed"), and
  // the ids a cluster holds directly.
  std::vector<std::vector<std::string>> compartments;
  std::vector<std::string> ends;
  std::vector<std::string> members;
};

struct RenderResult {
  Outcome outcome = Outcome::Error;
  std::string svg;
  std::string error;
  std::optional<DiagramKind> kind;
  double width = 0, height = 0;
  std::vector<LayoutItem> layout;
  uint64_t steps = 0;  // work counted against the deadline
};

RenderResult render(std::string_view source, std::string_view configuration_json,
                    const TextMeasurer* measurer, std::string_view id_prefix,
                    std::optional<Deadline> deadline = std::nullopt);

}  // namespace kova::mermaid
