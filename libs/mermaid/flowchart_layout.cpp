#include "mermaid/flowchart_layout.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "mermaid/svg.h"

namespace kova::mermaid {

namespace {

constexpr double kPadX = 15, kPadY = 10;
constexpr double kClusterPad = 12, kTitleGap = 6;
constexpr double kLabelPad = 4;
constexpr double kMargin = 8;
constexpr double kLoop = 24;
constexpr double kBesideGap = 24;  // between a note and the node it stands beside

// Size of a shape that holds a text block of tw x th.
std::pair<double, double> shape_size(Shape s, double tw, double th) {
  double h = th + 2 * kPadY;
  switch (s) {
    case Shape::Rect:
    case Shape::Round:
      return {tw + 2 * kPadX, h};
    case Shape::Stadium:
      return {tw + h + kPadX, h};
    case Shape::Subroutine:
      return {tw + 2 * kPadX + 16, h};
    case Shape::Cylinder: {
      double w = tw + 2 * kPadX;
      double ry = w / 2 / (2.5 + w / 50);
      return {w, h + 4 * ry};
    }
    case Shape::Circle: {
      double d = std::sqrt(tw * tw + th * th) + 2 * kPadY;
      return {d, d};
    }
    case Shape::DoubleCircle: {
      double d = std::sqrt(tw * tw + th * th) + 2 * kPadY + 10;
      return {d, d};
    }
    case Shape::Asymmetric:
      return {tw + 2 * kPadX + h / 4, h};
    case Shape::Rhombus: {
      double d = tw + th + 2 * kPadY;
      return {d, d};
    }
    case Shape::Hexagon:
      return {tw + 2 * kPadX + h / 2, h};
    case Shape::LeanRight:
    case Shape::LeanLeft:
    case Shape::Trapezoid:
    case Shape::InvTrapezoid:
      return {tw + 2 * kPadX + h, h};
  }
  return {tw, h};
}

// Where the text block sits inside the shape: centred, except the notched flag.
Point label_centre(Shape s, const Box& b) {
  if (s == Shape::Asymmetric) return {b.cx() + b.h / 8, b.cy()};
  return {b.cx(), b.cy()};
}

struct PortRequest {
  int edge;
  int side;  // -1 first rank side, +1 last
  bool leaving;
};

struct Block {
  int parent = -1;
  Direction dir = Direction::TB;
  bool has_title = false;
  std::vector<int> nodes, children, edges;
  std::vector<PortRequest> requests;
  std::unique_ptr<LayoutInput> input;
  std::unique_ptr<LayeredLayout> layout;
  std::vector<int> ledge_edge;  // layout edge -> chart edge
  std::vector<int> child_item;  // child index -> layout node
  std::vector<int> port_item;   // request index -> layout node
  double w = 0, h = 0;
  Point offset;                                       // absolute top-left
  std::vector<Point> node_centre;                     // per direct node (local)
  std::vector<Point> child_corner;                    // per child (local top-left)
  std::unordered_map<int, Point> port_at;             // edge -> local port point
  std::unordered_map<int, std::vector<Point>> piece;  // edge -> local points, in edge direction
};

double sq(double v) {
  return v * v;
}

}  // namespace

std::vector<Point> shape_outline(Shape s, const Box& b) {
  double x = b.x, y = b.y, w = b.w, h = b.h, cx = b.cx(), cy = b.cy();
  switch (s) {
    case Shape::Circle:
    case Shape::DoubleCircle:
      return {};
    case Shape::Rhombus:
      return {{cx, y}, {x + w, cy}, {cx, y + h}, {x, cy}};
    case Shape::Hexagon: {
      double m = h / 4;
      return {{x + m, y}, {x + w - m, y}, {x + w, cy}, {x + w - m, y + h}, {x + m, y + h}, {x, cy}};
    }
    case Shape::Asymmetric:
      return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x + h / 4, cy}};
    case Shape::LeanRight:
      return {{x + h / 2, y}, {x + w, y}, {x + w - h / 2, y + h}, {x, y + h}};
    case Shape::LeanLeft:
      return {{x, y}, {x + w - h / 2, y}, {x + w, y + h}, {x + h / 2, y + h}};
    case Shape::Trapezoid:
      return {{x + h / 2, y}, {x + w - h / 2, y}, {x + w, y + h}, {x, y + h}};
    case Shape::InvTrapezoid:
      return {{x, y}, {x + w, y}, {x + w - h / 2, y + h}, {x + h / 2, y + h}};
    default:
      return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  }
}

Point border_point(Shape s, const Box& b, Point toward) {
  Point c{b.cx(), b.cy()};
  double dx = toward.x - c.x, dy = toward.y - c.y;
  double len = std::sqrt(dx * dx + dy * dy);
  if (len < 1e-9) return {c.x, b.y};
  if (s == Shape::Circle || s == Shape::DoubleCircle) {
    double r = b.w / 2;
    return {c.x + dx / len * r, c.y + dy / len * r};
  }
  auto poly = shape_outline(s, b);
  double best = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < poly.size(); ++i) {
    Point p = poly[i], q = poly[(i + 1) % poly.size()];
    double ex = q.x - p.x, ey = q.y - p.y;
    double den = dx * ey - dy * ex;
    if (std::abs(den) < 1e-12) continue;
    double t = ((p.x - c.x) * ey - (p.y - c.y) * ex) / den;  // along the ray
    double u = ((p.x - c.x) * dy - (p.y - c.y) * dx) / den;  // along the side
    if (t > 0 && u >= -1e-9 && u <= 1 + 1e-9) best = std::min(best, t);
  }
  if (!std::isfinite(best)) return {c.x, b.y};
  return {c.x + dx * best, c.y + dy * best};
}

namespace {

// One flowchart's layout: each subgraph is a block laid out on its own as an item of its
// parent, ranked top down (which fixes its children's ports), placed bottom up (with its
// children's sizes known), then moved to absolute positions and its edges joined across blocks.
class FlowLayout {
 public:
  FlowLayout(const Flowchart& chart, const TextSizer& sizer, StepBudget& budget)
      : chart_(chart), sizer_(sizer), budget_(budget), nn_(chart.nodes.size()), ne_(chart.edges.size()),
        nc_(chart.clusters.size()) {}

  FlowGeometry run() {
    g_.nodes.resize(nn_);
    g_.edges.resize(ne_);
    g_.clusters.resize(nc_);
    measure();
    find_beside_notes();
    build_blocks();
    // Top down, breadth first: rank each block, which fixes its children's ports.
    order_ = {0};
    for (size_t k = 0; k < order_.size(); ++k)
      for (int c : blocks_[order_[k]].children) order_.push_back(c);
    for (int b : order_) rank_block(b);
    // Bottom up: place each block with its children's sizes known.
    for (size_t k = order_.size(); k-- > 0;) place_block(order_[k]);
    place_absolute();
    for (size_t e = 0; e < ne_; ++e) route_edge(e);
    measure_bounds();
    return std::move(g_);
  }

 private:
  void measure();
  void find_beside_notes();
  void build_blocks();
  void rank_block(int b);
  void request_child_ports(int b);
  void place_block(int b);
  void place_block_edges(int b, const LayoutResult& res, Point origin);
  void place_absolute();
  void route_edge(size_t e);
  void measure_bounds();

  bool beside_edge(size_t e) const { return host_[chart_.edges[e].from] >= 0 || host_[chart_.edges[e].to] >= 0; }
  // The block an edge end starts in: a node's subgraph, or the named subgraph itself.
  int block_of(int v) const {
    return chart_.nodes[v].cluster_ref >= 0 ? chart_.nodes[v].cluster_ref + 1 : chart_.nodes[v].cluster + 1;
  }
  bool ends_on(int v, int block) const { return chart_.nodes[v].cluster_ref >= 0 && block_of(v) == block; }
  int lca(int a, int b) {
    while (depth_[a] > depth_[b]) a = blocks_[a].parent;
    while (depth_[b] > depth_[a]) b = blocks_[b].parent;
    while (a != b) {
      a = blocks_[a].parent;
      b = blocks_[b].parent;
      budget_.step();
    }
    return a;
  }
  // The item standing for node v inside block b: v itself or the child holding it.
  int child_towards(int b, int v) const {
    int k = block_of(v);
    while (k != b && blocks_[k].parent != b) {
      if (k == 0) return -1;  // v lies outside b
      k = blocks_[k].parent;
    }
    return k;  // == b when v is a direct member
  }

  const Flowchart& chart_;
  const TextSizer& sizer_;
  StepBudget& budget_;
  const size_t nn_, ne_, nc_;
  FlowGeometry g_;
  std::vector<bool> loops_;
  std::vector<double> loop_room_;
  std::vector<int> host_;  // the node a note stands beside, or -1
  std::vector<double> beside_room_, beside_h_;
  std::vector<Block> blocks_;  // 0 is the diagram, k + 1 the subgraph k
  std::vector<int> depth_;
  std::vector<int> edge_lca_;
  std::vector<int> order_;
  double title_h_ = 0;
};

void FlowLayout::measure() {
  loops_.assign(nn_, false);
  loop_room_.assign(nn_, 0);
  for (size_t e = 0; e < ne_; ++e) {
    auto& E = chart_.edges[e];
    auto& G = g_.edges[e];
    G.has_label = !E.label.empty();
    if (G.has_label) {
      G.text = measure_label(E.label, sizer_);
      G.label_box.w = G.text.w + 2 * kLabelPad;
      G.label_box.h = G.text.h;
    }
    if (E.from == E.to) {
      loops_[E.from] = true;
      loop_room_[E.from] = std::max(loop_room_[E.from], kLoop + (G.has_label ? G.label_box.w + kLabelPad : 0));
    }
    budget_.step();
  }
  for (size_t v = 0; v < nn_; ++v) {
    auto& N = g_.nodes[v];
    N.text = measure_label(chart_.nodes[v].label, sizer_);
    auto [w, h] = shape_size(chart_.nodes[v].shape, N.text.w, N.text.h);
    if (chart_.nodes[v].fixed_w > 0 && chart_.nodes[v].fixed_h > 0) {
      w = chart_.nodes[v].fixed_w;
      h = chart_.nodes[v].fixed_h;
    }
    N.box = {0, 0, w, h};
    budget_.step();
  }
}

// Notes beside a node: the node's item is widened by the widest note and the gap on both
// sides, so the node stays at the item's centre (where its edges aim) and the notes fit.
void FlowLayout::find_beside_notes() {
  host_.assign(nn_, -1);
  beside_room_.assign(nn_, 0);
  beside_h_.assign(nn_, 0);
  for (size_t v = 0; v < nn_; ++v) {
    const FlowNode& n = chart_.nodes[v];
    const int h = n.beside;
    if (h < 0 || static_cast<size_t>(h) >= nn_ || h == static_cast<int>(v) || n.cluster_ref >= 0 ||
        chart_.nodes[h].cluster_ref >= 0 || chart_.nodes[h].beside >= 0 || chart_.nodes[h].cluster != n.cluster)
      continue;
    host_[v] = h;
    beside_room_[h] = std::max(beside_room_[h], g_.nodes[v].box.w + kBesideGap);
    beside_h_[h] = std::max(beside_h_[h], g_.nodes[v].box.h);
  }
}

// The blocks with their nodes and children, their depths, and each edge in the lowest block
// holding both its ends.
void FlowLayout::build_blocks() {
  blocks_.resize(nc_ + 1);
  for (size_t c = 0; c < nc_; ++c) {
    blocks_[c + 1].parent = chart_.clusters[c].parent + 1;
    blocks_[chart_.clusters[c].parent + 1].children.push_back(static_cast<int>(c + 1));
    g_.clusters[c].text = measure_label(chart_.clusters[c].title, sizer_);
    blocks_[c + 1].has_title = !chart_.clusters[c].title.empty();
  }
  for (size_t v = 0; v < nn_; ++v)
    if (chart_.nodes[v].cluster_ref < 0 && host_[v] < 0)
      blocks_[chart_.nodes[v].cluster + 1].nodes.push_back(static_cast<int>(v));
  depth_.resize(blocks_.size());
  for (size_t b = 0; b < blocks_.size(); ++b) {
    int d = 0;
    for (int k = static_cast<int>(b); k != 0; k = blocks_[k].parent) ++d;
    depth_[b] = d;
  }
  edge_lca_.assign(ne_, 0);
  for (size_t e = 0; e < ne_; ++e) {
    auto& E = chart_.edges[e];
    if (E.from == E.to || beside_edge(e)) continue;
    edge_lca_[e] = lca(block_of(E.from), block_of(E.to));
    blocks_[edge_lca_[e]].edges.push_back(static_cast<int>(e));
  }
}

// A block's layout input (its nodes, its children as items, its ports) and its ranking.
void FlowLayout::rank_block(int b) {
  Block& B = blocks_[b];
  if (b == 0)
    B.dir = chart_.direction;
  else {
    const auto& own = chart_.clusters[b - 1].direction;
    B.dir = B.requests.empty() && own ? *own : blocks_[B.parent].dir;
  }
  B.input = std::make_unique<LayoutInput>();
  LayoutInput& in = *B.input;
  in.direction = B.dir;
  std::unordered_map<int, int> item_of_node, item_of_child;
  for (int v : B.nodes) {
    item_of_node[v] = static_cast<int>(in.nodes.size());
    double room = (loops_[v] ? 2 * loop_room_[v] : 0) + 2 * beside_room_[v];
    in.nodes.push_back({g_.nodes[v].box.w + room, std::max(g_.nodes[v].box.h, beside_h_[v]), 0});
  }
  for (size_t j = 0; j < B.children.size(); ++j) {
    item_of_child[B.children[j]] = static_cast<int>(in.nodes.size());
    B.child_item.push_back(static_cast<int>(in.nodes.size()));
    in.nodes.push_back({0, 0, 0});
  }
  for (auto& r : B.requests) {
    B.port_item.push_back(static_cast<int>(in.nodes.size()));
    in.nodes.push_back({0, 0, r.side});
  }
  auto item = [&](int v) {
    int k = child_towards(b, v);
    return k == b ? item_of_node[v] : item_of_child[k];
  };
  for (int e : B.edges) {
    auto& E = chart_.edges[e];
    LayoutEdge le{item(E.from), item(E.to), E.length, 0, 0};
    if (g_.edges[e].has_label) {
      le.label_w = g_.edges[e].label_box.w;
      le.label_h = g_.edges[e].label_box.h;
    }
    in.edges.push_back(le);
    B.ledge_edge.push_back(e);
  }
  for (size_t r = 0; r < B.requests.size(); ++r) {
    auto& q = B.requests[r];
    auto& E = chart_.edges[q.edge];
    int port = B.port_item[r];
    in.edges.push_back(q.leaving ? LayoutEdge{item(E.from), port, 1, 0, 0} : LayoutEdge{port, item(E.to), 1, 0, 0});
    B.ledge_edge.push_back(q.edge);
  }
  B.layout = std::make_unique<LayeredLayout>(in, budget_);
  B.layout->rank();
  request_child_ports(b);
}

// Each layout edge that touches a child passes through a port of that child, on the side the
// edge arrives from.
void FlowLayout::request_child_ports(int b) {
  Block& B = blocks_[b];
  const LayoutInput& in = *B.input;
  for (size_t le = 0; le < in.edges.size(); ++le) {
    int e = B.ledge_edge[le];
    auto& E = chart_.edges[e];
    bool rev = B.layout->reversed(le);
    for (int end = 0; end < 2; ++end) {
      int it = end == 0 ? in.edges[le].from : in.edges[le].to;
      for (size_t j = 0; j < B.children.size(); ++j) {
        if (B.child_item[j] != it) continue;
        bool head = (end == 1) != rev;
        int child = B.children[j];
        if (ends_on(end == 0 ? E.from : E.to, child)) continue;  // the edge ends on the child's box
        bool leaving = child_towards(b, E.from) == child;
        blocks_[child].requests.push_back({e, head ? -1 : 1, leaving});
      }
    }
  }
}

// A block's size, its nodes' centres, its children's corners and its ports, in its own frame.
void FlowLayout::place_block(int b) {
  Block& B = blocks_[b];
  LayoutInput& in = *B.input;
  for (size_t j = 0; j < B.children.size(); ++j) {
    in.nodes[B.child_item[j]].w = blocks_[B.children[j]].w;
    in.nodes[B.child_item[j]].h = blocks_[B.children[j]].h;
  }
  LayoutResult res = B.layout->place();
  double pad = b == 0 ? 0 : kClusterPad;
  double title_h = 0, title_w = 0;
  if (b != 0 && B.has_title) {
    title_h = g_.clusters[b - 1].text.h + kTitleGap;
    title_w = g_.clusters[b - 1].text.w;
  }
  B.w = std::max(res.width + 2 * pad, title_w + 2 * pad);
  B.h = res.height + 2 * pad + title_h;
  if (b != 0 && in.nodes.empty()) {
    B.w = std::max(B.w, 2 * kClusterPad + 40);
    B.h = std::max(B.h, title_h + 2 * kClusterPad + 20);
  }
  const Point origin{(B.w - res.width) / 2, pad + title_h};
  auto local = [&](Point p) { return Point{p.x + origin.x, p.y + origin.y}; };
  for (size_t i = 0; i < B.nodes.size(); ++i) B.node_centre.push_back(local(res.centers[i]));
  for (size_t j = 0; j < B.children.size(); ++j) {
    Point c = local(res.centers[B.child_item[j]]);
    const Block& C = blocks_[B.children[j]];
    B.child_corner.push_back({c.x - C.w / 2, c.y - C.h / 2});
  }
  for (size_t r = 0; r < B.requests.size(); ++r) {
    Point p = local(res.centers[B.port_item[r]]);
    bool first = B.requests[r].side < 0;
    switch (B.dir) {
      case Direction::TB:
        p.y = first ? 0 : B.h;
        break;
      case Direction::BT:
        p.y = first ? B.h : 0;
        break;
      case Direction::LR:
        p.x = first ? 0 : B.w;
        break;
      case Direction::RL:
        p.x = first ? B.w : 0;
        break;
    }
    B.port_at[B.requests[r].edge] = p;
  }
  place_block_edges(b, res, origin);
}

// The block's pieces of its edges, ends moved onto the ports they pass, and the labels of the
// edges it holds.
void FlowLayout::place_block_edges(int b, const LayoutResult& res, Point origin) {
  Block& B = blocks_[b];
  const LayoutInput& in = *B.input;
  auto local = [&](Point p) { return Point{p.x + origin.x, p.y + origin.y}; };
  for (size_t le = 0; le < in.edges.size(); ++le) {
    int e = B.ledge_edge[le];
    std::vector<Point> pts;
    for (auto& p : res.edge_points[le]) pts.push_back(local(p));
    if (pts.size() < 2) continue;
    auto fix = [&](int item, Point& p) {
      for (size_t r = 0; r < B.port_item.size(); ++r)
        if (B.port_item[r] == item) p = B.port_at[e];
      for (size_t j = 0; j < B.children.size(); ++j)
        if (B.child_item[j] == item) {
          auto& ports = blocks_[B.children[j]].port_at;
          auto it = ports.find(e);
          if (it == ports.end()) continue;  // the edge ends on this child's box
          p = {it->second.x + B.child_corner[j].x, it->second.y + B.child_corner[j].y};
        }
    };
    fix(in.edges[le].from, pts.front());
    fix(in.edges[le].to, pts.back());
    B.piece[e] = std::move(pts);
    if (g_.edges[e].has_label && edge_lca_[e] == b) {
      Point c = local(res.label_centers[le]);
      g_.edges[e].label_box.x = c.x - g_.edges[e].label_box.w / 2;
      g_.edges[e].label_box.y = c.y - g_.edges[e].label_box.h / 2;
    }
  }
}

// Absolute positions, top down: the title, the blocks, their nodes and boxes, then the notes.
void FlowLayout::place_absolute() {
  if (!chart_.title.empty()) {
    g_.has_title = true;
    g_.title_text = measure_label(parse_label(chart_.title, false), sizer_);
    title_h_ = g_.title_text.h + kTitleGap;
  }
  blocks_[0].offset = {kMargin, kMargin + title_h_};
  for (int b : order_) {
    Block& B = blocks_[b];
    for (size_t j = 0; j < B.children.size(); ++j)
      blocks_[B.children[j]].offset = {B.offset.x + B.child_corner[j].x, B.offset.y + B.child_corner[j].y};
    for (size_t i = 0; i < B.nodes.size(); ++i) {
      auto& N = g_.nodes[B.nodes[i]];
      Point c{B.offset.x + B.node_centre[i].x, B.offset.y + B.node_centre[i].y};
      N.box.x = c.x - N.box.w / 2;
      N.box.y = c.y - N.box.h / 2;
      Point lc = label_centre(chart_.nodes[B.nodes[i]].shape, N.box);
      N.label_box = {lc.x - N.text.w / 2, lc.y - N.text.h / 2, N.text.w, N.text.h};
    }
    if (b != 0) {
      auto& C = g_.clusters[b - 1];
      C.box = {B.offset.x, B.offset.y, B.w, B.h};
      C.title_box = {C.box.cx() - C.text.w / 2, C.box.y + kClusterPad, C.text.w, C.text.h};
    }
  }
  for (size_t v = 0; v < nn_; ++v) {
    if (host_[v] < 0) continue;
    const Box& hb = g_.nodes[host_[v]].box;
    auto& N = g_.nodes[v];
    N.box.x = chart_.nodes[v].beside_side < 0
                  ? hb.x - kBesideGap - N.box.w
                  : hb.x + hb.w + (loops_[host_[v]] ? loop_room_[host_[v]] : 0) + kBesideGap;
    N.box.y = hb.cy() - N.box.h / 2;
    Point lc = label_centre(chart_.nodes[v].shape, N.box);
    N.label_box = {lc.x - N.text.w / 2, lc.y - N.text.h / 2, N.text.w, N.text.h};
  }
}

// An edge's points: straight across to a note, a loop on its node's right, or the pieces of
// the blocks it passes joined, clipped to its ends' borders.
void FlowLayout::route_edge(size_t e) {
  auto& E = chart_.edges[e];
  auto& G = g_.edges[e];
  if (beside_edge(e) && E.from != E.to) {
    // Straight across the gap, between the two boxes.
    const Box& a = g_.nodes[E.from].box;
    const Box& b = g_.nodes[E.to].box;
    G.points = {border_point(chart_.nodes[E.from].shape, a, {b.cx(), b.cy()}),
                border_point(chart_.nodes[E.to].shape, b, {a.cx(), a.cy()})};
    if (G.has_label) {
      G.label_box.x = (G.points[0].x + G.points[1].x) / 2 - G.label_box.w / 2;
      G.label_box.y = (G.points[0].y + G.points[1].y) / 2 - G.label_box.h / 2;
    }
    return;
  }
  if (E.from == E.to) {
    const Box& nb = g_.nodes[E.from].box;
    double r = nb.x + nb.w, top = nb.cy() - nb.h / 4, bottom = nb.cy() + nb.h / 4;
    Shape s = chart_.nodes[E.from].shape;
    G.points = {border_point(s, nb, {r + kLoop, top}),
                {r + kLoop, top},
                {r + kLoop, bottom},
                border_point(s, nb, {r + kLoop, bottom})};
    if (G.has_label) {
      G.label_box.x = r + kLoop + kLabelPad;
      G.label_box.y = nb.cy() - G.label_box.h / 2;
    }
    return;
  }
  if (G.has_label) {
    Point o = blocks_[edge_lca_[e]].offset;
    G.label_box.x += o.x;
    G.label_box.y += o.y;
  }
  // The blocks the edge passes, from its source's up to the common one and down.
  std::vector<int> up, down;
  for (int k = block_of(E.from); k != edge_lca_[e]; k = blocks_[k].parent) up.push_back(k);
  up.push_back(edge_lca_[e]);
  for (int k = block_of(E.to); k != edge_lca_[e]; k = blocks_[k].parent) down.push_back(k);
  up.insert(up.end(), down.rbegin(), down.rend());
  for (int k : up) {
    auto it = blocks_[k].piece.find(static_cast<int>(e));
    if (it == blocks_[k].piece.end()) continue;
    Point o = blocks_[k].offset;
    for (auto& p : it->second) {
      Point q{p.x + o.x, p.y + o.y};
      if (!G.points.empty() && sq(G.points.back().x - q.x) + sq(G.points.back().y - q.y) < 1e-12) continue;
      G.points.push_back(q);
    }
    budget_.step();
  }
  if (G.points.size() < 2) {
    auto centre = [&](int v) {
      const Box& b = chart_.nodes[v].cluster_ref >= 0 ? g_.clusters[chart_.nodes[v].cluster_ref].box : g_.nodes[v].box;
      return Point{b.cx(), b.cy()};
    };
    G.points = {centre(E.from), centre(E.to)};
  }
  auto clip = [&](int v, Point toward) {
    int c = chart_.nodes[v].cluster_ref;
    return c >= 0 ? border_point(Shape::Rect, g_.clusters[c].box, toward)
                  : border_point(chart_.nodes[v].shape, g_.nodes[v].box, toward);
  };
  G.points.front() = clip(E.from, G.points[1]);
  G.points.back() = clip(E.to, G.points[G.points.size() - 2]);
}

void FlowLayout::measure_bounds() {
  g_.width = blocks_[0].w + 2 * kMargin;
  g_.height = blocks_[0].h + 2 * kMargin + title_h_;
  for (auto& E : g_.edges) {
    for (auto& p : E.points) {
      g_.width = std::max(g_.width, p.x + kMargin);
      g_.height = std::max(g_.height, p.y + kMargin);
    }
    if (E.has_label) {
      g_.width = std::max(g_.width, E.label_box.x + E.label_box.w + kMargin);
      g_.height = std::max(g_.height, E.label_box.y + E.label_box.h + kMargin);
    }
  }
  if (g_.has_title) {
    g_.width = std::max(g_.width, g_.title_text.w + 2 * kMargin);
    g_.title_box = {g_.width / 2 - g_.title_text.w / 2, kMargin, g_.title_text.w, g_.title_text.h};
  }
}

}  // namespace

FlowGeometry lay_out_flowchart(const Flowchart& chart, const TextSizer& sizer, StepBudget& budget) {
  return FlowLayout(chart, sizer, budget).run();
}

LayoutItem edge_item(size_t index, const std::string& from, const std::string& to, std::string label,
                     const EdgeGeometry& geometry) {
  return {"edge",
          "L-" + from + "-" + to + "-" + std::to_string(index),
          std::move(label),
          points_bounds(geometry.points),
          "",
          geometry.label_box,
          geometry.has_label,
          from,
          to,
          geometry.points};
}

}  // namespace kova::mermaid
