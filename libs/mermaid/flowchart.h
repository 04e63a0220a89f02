// The flowchart model and its parser.
//
//   StepBudget budget;
//   Flowchart chart = parse_flowchart(source, detected, budget);  // throws Abort
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mermaid/budget.h"
#include "mermaid/detect.h"
#include "mermaid/label.h"
#include "mermaid/theme.h"

namespace kova::mermaid {

enum class Direction { TB, BT, LR, RL };

enum class Shape {
  Rect,          // A[text]
  Round,         // A(text)
  Stadium,       // A([text])
  Subroutine,    // A[[text]]
  Cylinder,      // A[(text)]
  Circle,        // A((text))
  DoubleCircle,  // A(((text)))
  Asymmetric,    // A>text]
  Rhombus,       // A{text}
  Hexagon,       // A{{text}}
  LeanRight,     // A[/text/]
  LeanLeft,      // A[\text\]
  Trapezoid,     // A[/text\]
  InvTrapezoid,  // A[\text/]
};
const char* shape_name(Shape s);
// The shape a name of the `@{ shape: … }` form is drawn as: the forms above under their
// long and short names, and the newer names drawn as the nearest of them; none for a name
// Mermaid does not know (names are lower case, without underscores).
std::optional<Shape> shape_of_name(std::string_view name);

enum class Stroke { Normal, Thick, Dotted, Invisible };  // Invisible: "~~~", laid out, never drawn
enum class Head { None, Arrow, Circle, Cross };

// One style property set per field; unset fields keep the theme's value.
struct Style {
  std::optional<Color> fill, stroke, color;
  std::optional<double> stroke_width;
  std::optional<std::vector<double>> dasharray;
  void merge(const Style& over);
};
// "fill:#f9f,stroke:#333,stroke-width:4px,color:#fff,stroke-dasharray: 5 5";
// unknown properties and values that are no colour or number are dropped.
Style parse_style(std::string_view text);

struct FlowNode {
  std::string id;
  Label label;
  Shape shape = Shape::Rect;
  std::vector<std::string> classes;
  Style style;
  int cluster = -1;  // innermost subgraph, -1 at top level
  // An id that names a subgraph and is never drawn as a node: its edges join the
  // subgraph's box.
  int cluster_ref = -1;
  bool shaped = false;  // written with a shape
  // Set by diagrams whose boxes hold more than a label: the box's size, not measured.
  double fixed_w = 0, fixed_h = 0;
  // A note drawn beside another node of its subgraph (-1 on its left, +1 on its right), level
  // with it, instead of being laid out on a rank of its own; its edges join the two directly.
  int beside = -1;
  int beside_side = 0;
};

struct FlowEdge {
  std::string id;  // written as "e1@-->"; empty otherwise
  int from = 0, to = 0;
  Stroke stroke = Stroke::Normal;
  Head start = Head::None, end = Head::Arrow;
  int length = 1;  // extra length: 2 for "--->", 3 for "---->"
  Label label;
  Style style;
};

struct FlowCluster {
  std::string id;
  Label title;
  int parent = -1;
  std::optional<Direction> direction;
  std::vector<std::string> classes;
  Style style;
};

struct Flowchart {
  Direction direction = Direction::TB;
  std::string title;
  std::vector<FlowNode> nodes;
  std::vector<FlowEdge> edges;
  std::vector<FlowCluster> clusters;
  std::map<std::string, Style> class_defs;
  int find(std::string_view id) const;
  int find_cluster(std::string_view id) const;
};

Flowchart parse_flowchart(std::string_view source, const Detected& detected, StepBudget& budget);

}  // namespace kova::mermaid
