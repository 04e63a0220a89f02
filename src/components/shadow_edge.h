// One step of the window drop-shadow bitmap: an edge traced as points is closed on the
// half-pixel grid and turned into spans between half-unit steps.
//
//   shadow::ShadowEdge edge;  edge.points = traced;
//   shadow::finish_edge(edge, running);   // edge.spans filled, edge.points emptied
#pragma once

#include <vector>

namespace kova::shadow {

struct EdgePoint {
  double x = 0, y = 0;
  bool operator==(const EdgePoint&) const = default;
};

// Between two half-unit steps (x doubled and rounded), the y of each end moved by the same
// rounding as its x.
struct EdgeSpan {
  long long step_from = 0, step_to = 0;
  double y_from = 0, y_to = 0;
  bool operator==(const EdgeSpan&) const = default;
};

struct ShadowEdge {
  std::vector<EdgePoint> points;
  std::vector<EdgeSpan> spans;
};

// Moves `running` right (and down) to the next half unit, appends it to the edge's points,
// turns the points into spans and drops them.
void finish_edge(ShadowEdge& edge, EdgePoint& running);

}  // namespace kova::shadow
