// Diagrams of boxes with structured contents (class, state, entity-relationship):
// each parser fills a BoxDiagram, whose graph is laid out by the flowchart layout
// (nested clusters, edge routing from border to border) and drawn here with the
// diagram's own boxes and edge ends.
//
//   BoxDiagram d = parse_class_diagram(source, detected, budget);  // throws Abort
//   DiagramOutput out = draw_box_diagram(d, config, sizer, prefix, budget);
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mermaid/flowchart.h"
#include "mermaid/renderers.h"

namespace kova::mermaid {

// Namespaces and composite states nest at most this deep.
inline constexpr size_t kMaxNesting = 32;

enum class BoxShape { Class, State, Start, End, Choice, Fork, Join, Entity, Note, Lollipop };
const char* box_shape_name(BoxShape s);

enum class EndMark {
  None,
  Arrow,
  Triangle,
  Diamond,
  FilledDiamond,
  ZeroOrOne,
  ExactlyOne,
  ZeroOrMore,
  OneOrMore
};
const char* end_mark_name(EndMark m);

// One line of a compartment; an entity's attribute rows have a cell per column
// (type, name, keys, comment), every other line one cell.
struct BoxLine {
  std::vector<std::string> cells;
  bool bold = false, italic = false, underline = false;
};
using Compartment = std::vector<BoxLine>;

struct BoxNode {
  BoxShape shape = BoxShape::State;
  // Class: annotations and name, attributes, methods. State: name, descriptions.
  // Entity: name, attribute rows. Note: its lines. The round marks and a lollipop interface (its
  // name is written beside its relation's end): none.
  std::vector<Compartment> compartments;
  std::vector<std::string> classes;
  Style style;
};

struct BoxEdge {
  bool dashed = false;
  EndMark from_end = EndMark::None, to_end = EndMark::None;
  std::string from_text, to_text;  // cardinalities, written beside each end
};

struct BoxCluster {
  bool region = false;  // a concurrent region of a composite state: no frame, dashed dividers
};

// graph's nodes, edges and clusters are parallel to nodes, edges and clusters.
struct BoxDiagram {
  DiagramKind kind = DiagramKind::Class;
  Flowchart graph;
  std::vector<BoxNode> nodes;
  std::vector<BoxEdge> edges;
  std::vector<BoxCluster> clusters;
};

// Parse helpers shared by the three grammars.
namespace box_parse {
// "~T~" pairs to "<T>".
std::string generics(std::string_view text);
bool id_byte(char c);
std::optional<Direction> direction_of(std::string_view word);
// Calls `statement(line, number)` for each line after the one naming the diagram,
// trimmed, without blank and "%%" comment lines; the first line must hold the
// keyword alone.
void each_statement(std::string_view source, const Detected& detected, StepBudget& budget,
                    const std::function<void(std::string_view, int)>& statement);
[[noreturn]] void fail(int line, const std::string& what);
// A label's text, refused beyond the label budget.
std::string checked_text(std::string_view text, int line);
// "a\nb" and "<br>" break lines.
std::vector<std::string> note_lines(std::string_view text);
// Appends a node of the shape, refused beyond the node budget; its index.
int add_node(BoxDiagram& d, FlowNode node, BoxShape shape);
// Appends an edge with its label (checked against the label budget on `line`), refused beyond
// the edge budget.
void add_edge(BoxDiagram& d, int from, int to, BoxEdge edge, std::string_view label, int line);
}  // namespace box_parse

BoxDiagram parse_class_diagram(std::string_view source, const Detected& detected, StepBudget& budget);
BoxDiagram parse_state_diagram(std::string_view source, const Detected& detected, StepBudget& budget);
BoxDiagram parse_er_diagram(std::string_view source, const Detected& detected, StepBudget& budget);

DiagramOutput draw_box_diagram(BoxDiagram& diagram, const Config& config, const TextSizer& sizer,
                               std::string_view prefix, StepBudget& budget);

}  // namespace kova::mermaid
