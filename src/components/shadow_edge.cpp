/*
 * Closes an edge at its running point, then pairs neighbouring points into spans.
 */
#include "components/shadow_edge.h"

#include <cmath>

namespace kova::shadow {

void finish_edge(ShadowEdge& edge, EdgePoint& running) {
  const double d = std::ceil(2 * running.x) / 2 - running.x;
  running.x += d;
  running.y += d;
  edge.points.push_back(running);
  for (std::size_t i = 0; i + 1 < edge.points.size(); ++i) {
    const EdgePoint& a = edge.points[i];
    const EdgePoint& b = edge.points[i + 1];
    const auto sa = std::llround(2 * a.x), sb = std::llround(2 * b.x);
    // Both ends can round to one step, as x 1.1 and 1.2 both give 2; such a pair covers no width.
    if (sa >= sb) continue;
    edge.spans.push_back({sa, sb, a.y + (static_cast<double>(sa) / 2 - a.x), b.y + (static_cast<double>(sb) / 2 - b.x)});
  }
  edge.points.clear();
}

}  // namespace kova::shadow
