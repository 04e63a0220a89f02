// Layered graph layout (Sugiyama): cycle breaking, ranking, dummy nodes for long
// edges and edge labels, bounded barycentre sweeps, Brandes–Köpf coordinates.
// Diagram-neutral: flowcharts use it per subgraph, and any boxes-and-arrows
// diagram can feed it boxes and edges.
//
//   LayeredLayout layout(input, budget);
//   layout.rank();                      // ranks and edge orientation, no sizes needed
//   ... set input sizes that depend on orientation (nested boxes) ...
//   LayoutResult r = layout.place();
#pragma once

#include <vector>

#include "mermaid/budget.h"
#include "mermaid/flowchart.h"

namespace kova::mermaid {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Box {
  double x = 0, y = 0, w = 0, h = 0;  // top-left corner and size
  double cx() const { return x + w / 2; }
  double cy() const { return y + h / 2; }
};

struct LayoutNode {
  double w = 0, h = 0;
  // -1 pins the node to the first rank, +1 to the last, 0 leaves it free.
  int pin = 0;
};

struct LayoutEdge {
  int from = 0, to = 0;
  int minlen = 1;
  double label_w = 0, label_h = 0;  // no label when both are 0
};

struct LayoutInput {
  std::vector<LayoutNode> nodes;
  std::vector<LayoutEdge> edges;
  Direction direction = Direction::TB;
  double node_sep = 50;
  double rank_sep = 50;
  double edge_sep = 20;
};

struct LayoutResult {
  std::vector<Point> centers;
  // From the edge's `from` centre to its `to` centre through its bends; empty for a
  // self loop, which the caller draws.
  std::vector<std::vector<Point>> edge_points;
  std::vector<Point> label_centers;
  std::vector<int> ranks;        // per node, 0 at the first rank
  double width = 0, height = 0;  // all coordinates lie in [0, width] x [0, height]
};

class LayeredLayout {
 public:
  LayeredLayout(LayoutInput& input, StepBudget& budget);
  void rank();
  // True when the edge runs against the rank order (it closed a cycle).
  bool reversed(size_t edge) const { return reversed_[edge]; }
  int node_rank(size_t node) const { return rank_[node]; }
  LayoutResult place();

 private:
  LayoutInput& in_;
  StepBudget& budget_;
  std::vector<bool> reversed_;
  std::vector<int> rank_;
};

}  // namespace kova::mermaid
