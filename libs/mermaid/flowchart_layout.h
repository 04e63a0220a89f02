// Geometry of a flowchart: each subgraph is laid out as a box of its own and
// placed as one node in its parent, so a subgraph's box holds exactly its
// members. An edge that crosses a subgraph's border passes through a port on
// the box's side, and its pieces join into one path from border to border.
#pragma once

#include <vector>

#include "mermaid/flowchart.h"
#include "mermaid/graph_layout.h"
#include "mermaid/mermaid.h"
#include "mermaid/text_block.h"

namespace kova::mermaid {

struct NodeGeometry {
  Box box;
  Box label_box;
  TextBlock text;
};

struct EdgeGeometry {
  std::vector<Point> points;  // first and last on the two nodes' outlines
  bool has_label = false;
  Box label_box;
  TextBlock text;
};

struct ClusterGeometry {
  Box box;
  Box title_box;
  TextBlock text;
};

struct FlowGeometry {
  std::vector<NodeGeometry> nodes;
  std::vector<EdgeGeometry> edges;
  std::vector<ClusterGeometry> clusters;
  bool has_title = false;
  Box title_box;
  TextBlock title_text;
  double width = 0, height = 0;
};

// The outline of a shape in its box: a polygon, or for the circles an empty list.
std::vector<Point> shape_outline(Shape shape, const Box& box);
// Where the ray from the box's centre towards `toward` leaves the shape.
Point border_point(Shape shape, const Box& box, Point toward);

FlowGeometry lay_out_flowchart(const Flowchart& chart, const TextSizer& sizer, StepBudget& budget);

// The layout record of edge `index`, drawn along `geometry` from the node named `from` to `to`.
LayoutItem edge_item(size_t index, const std::string& from, const std::string& to, std::string label,
                     const EdgeGeometry& geometry);

}  // namespace kova::mermaid
