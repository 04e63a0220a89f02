// Geometry over a small corpus, read from the render's layout records.
#include <cmath>
#include <map>

#include "mermaid/flowchart_layout.h"
#include "support.h"

namespace kova::mermaid {
namespace {

// Other tests pick entries by index: 1 to 4 for the four directions, 6 and 7 for subgraphs. Add
// new sources at the end, or those tests will read the wrong chart.
const char* kCorpus[] = {
    // The template, a TD and an LR chain.
    "flowchart TD\n  A[Start] --> B{Continue?}\n  B -- Yes --> C[Process]\n  B -- No --> D[End]\n  C --> D\n",
    "flowchart TD\n  a --> b --> c --> d --> e\n  a --> e\n  b ---> d\n",
    "flowchart LR\n  a --> b --> c --> d\n  a -- skip --> c\n  b --> d\n",
    "flowchart BT\n  a --> b & c --> d\n",
    "flowchart RL\n  a((one)) --> b{{two}} --> c[(three)]\n",
    // Every shape, with labels of several lines.
    "flowchart TD\n  r[rect] --> o(round) --> s([stadium]) --> u[[sub]] --> y[(cyl)]\n"
    "  y --> c((circle<br>two lines)) --> d(((double))) --> f>flag] --> h{rhombus<br>tall<br>label}\n"
    "  h --> x{{hexagon}} --> l1[/lean right/] --> l2[\\lean left\\] --> t1[/trap\\] --> t2[\\inv trap/]\n",
    // Subgraphs: nested, with edges in, out and across, one with its own direction.
    "flowchart TB\n  c1 --> a2\n  subgraph one\n    a1 --> a2\n  end\n  subgraph two\n    b1 --> b2\n  end\n"
    "  subgraph three\n    direction LR\n    t1 --> t2 --> t3\n  end\n  a2 --> b1\n  b2 --> out\n",
    "flowchart LR\n  start --> x1\n  subgraph outer [Outer box]\n    x1 --> x2\n    subgraph inner [Inner "
    "box]\n"
    "      i1 --> i2\n    end\n    x2 --> i1\n  end\n  i2 --> finish\n  x1 --> finish\n",
    // An empty subgraph beside a nested one that holds only another subgraph.
    "flowchart TD\n  subgraph empty [Nothing here]\n  end\n  subgraph wrap\n    subgraph core\n      k1 --> "
    "k2\n    end\n  end\n"
    "  a --> k1\n",
    // A wide fan and a cycle.
    "flowchart TD\n  root --> a & b & c & d & e & f\n  a & b & c --> sink\n  sink --> root\n",
};

// The pointers lead into this Chart's own result.layout, so they must not outlive it.
struct Chart {
  RenderResult result;
  std::map<std::string, const LayoutItem*> nodes, clusters;
  std::vector<const LayoutItem*> edges;
};

Chart load(const char* src) {
  Chart c;
  // Stored first, so that the addresses taken in the loop belong to the result the Chart keeps.
  c.result = test::render_ok(src);
  for (auto& item : c.result.layout) {
    if (item.kind == "node") c.nodes[item.id] = &item;
    if (item.kind == "cluster") c.clusters[item.id] = &item;
    if (item.kind == "edge") c.edges.push_back(&item);
  }
  return c;
}

// Turns a name back into its enum value by trying every value from 0 to InvTrapezoid. A shape
// placed after InvTrapezoid in the enum would not be found. An unknown name records a failure and
// returns Rect, so the calling test can go on.
Shape shape_of(const std::string& name) {
  for (int s = 0; s <= static_cast<int>(Shape::InvTrapezoid); ++s)
    if (name == shape_name(static_cast<Shape>(s))) return static_cast<Shape>(s);
  ADD_FAILURE() << "unknown shape " << name;
  return Shape::Rect;
}

// Each side may overstep by eps, which absorbs rounding: an inner x of 9.995 still counts as
// inside an outer x of 10.
bool inside(const Box& outer, const Box& inner, double eps = 0.01) {
  return inner.x >= outer.x - eps && inner.y >= outer.y - eps &&
         inner.x + inner.w <= outer.x + outer.w + eps && inner.y + inner.h <= outer.y + outer.h + eps;
}

// Distance from p to the shape's outline.
double outline_distance(Shape s, const Box& b, Point p) {
  // Circles are measured directly: the distance to the centre less the radius, taken as half the
  // width. The sign is dropped, so points inside and outside both give a positive distance.
  if (s == Shape::Circle || s == Shape::DoubleCircle)
    return std::abs(std::hypot(p.x - b.cx(), p.y - b.cy()) - b.w / 2);
  auto poly = shape_outline(s, b);
  double best = 1e18;
  for (size_t i = 0; i < poly.size(); ++i) {
    // The modulo joins the last corner to the first and so closes the outline.
    Point a = poly[i], q = poly[(i + 1) % poly.size()];
    double dx = q.x - a.x, dy = q.y - a.y;
    // t is how far along the side the nearest point lies, from 0 to 1. Clamping keeps it on the
    // side: for a side from (0,0) to (10,0) and p = (13,4), t would be 1.3 and becomes 1, so the
    // distance is 5, measured to the corner. Two equal corners in a row would divide by zero.
    double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    best = std::min(best, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
  }
  return best;
}

bool point_in_shape(Shape s, const Box& b, Point p) {
  if (s == Shape::Circle || s == Shape::DoubleCircle)
    return std::hypot(p.x - b.cx(), p.y - b.cy()) <= b.w / 2 + 0.01;
  auto poly = shape_outline(s, b);
  // Counts how often a ray from p to the right crosses the outline; an odd count means inside, and
  // every crossing flips the flag.
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    // Takes the sides whose ends lie on different sides of p's height. Level sides fail this test,
    // so the division below never has a zero divisor.
    if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
        p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
      in = !in;
  }
  // On the border itself the crossing count can go either way, so points within 0.01 of the
  // outline are accepted separately.
  return in || outline_distance(s, b, p) < 0.01;
}

TEST(MermaidLayout, NoTwoNodesOverlap) {
  for (const char* src : kCorpus) {
    Chart c = load(src);
    for (auto& [a, na] : c.nodes)
      for (auto& [b, nb] : c.nodes) {
        // Skips a node paired with itself and the second visit to a pair in reverse order.
        if (a >= b) continue;
        const Box &p = na->box, &q = nb->box;
        // Two boxes are apart as soon as a gap separates them along one axis. The 0.01 lets boxes
        // that just touch pass.
        bool apart = p.x + p.w <= q.x + 0.01 || q.x + q.w <= p.x + 0.01 || p.y + p.h <= q.y + 0.01 ||
                     q.y + q.h <= p.y + 0.01;
        EXPECT_TRUE(apart) << a << " and " << b << " overlap in\n" << src;
      }
  }
}

TEST(MermaidLayout, EdgesEndOnTheirNodesBorders) {
  for (const char* src : kCorpus) {
    Chart c = load(src);
    for (auto* e : c.edges) {
      ASSERT_GE(e->points.size(), 2u) << e->id;
      // The lookup covers nodes alone. Edges in the corpus join nodes; one that ended on a
      // subgraph would make at() throw, and that case has a test of its own further down.
      auto* from = c.nodes.at(e->from);
      auto* to = c.nodes.at(e->to);
      EXPECT_LT(outline_distance(shape_of(from->shape), from->box, e->points.front()), 0.01)
          << e->id << " in\n"
          << src;
      EXPECT_LT(outline_distance(shape_of(to->shape), to->box, e->points.back()), 0.01) << e->id << " in\n"
                                                                                        << src;
    }
  }
}

TEST(MermaidLayout, RanksGrowAlongForwardEdges) {
  struct Case {
    const char* src;
    bool vertical;
    int sign;
  };
  // BT and RL charts grow towards smaller coordinates, so their sign is -1. None of the four
  // sources has a cycle, which means every edge must point forward.
  const Case cases[] = {
      {kCorpus[1], true, 1}, {kCorpus[2], false, 1}, {kCorpus[3], true, -1}, {kCorpus[4], false, -1}};
  for (auto& k : cases) {
    Chart c = load(k.src);
    for (auto* e : c.edges) {
      const Box &a = c.nodes.at(e->from)->box, &b = c.nodes.at(e->to)->box;
      double da = k.vertical ? a.cy() : a.cx(), db = k.vertical ? b.cy() : b.cx();
      // In the BT chart the target b lies above a, so db - da is negative and the sign turns it
      // positive.
      EXPECT_GT(k.sign * (db - da), 0) << e->id << " in\n" << k.src;
      // And the edge advances monotonically along the rank axis.
      for (size_t i = 1; i < e->points.size(); ++i) {
        double d = k.vertical ? e->points[i].y - e->points[i - 1].y : e->points[i].x - e->points[i - 1].x;
        // A level stretch is allowed, a step backwards is not, apart from 0.01 for rounding.
        EXPECT_GE(k.sign * d, -0.01) << e->id;
      }
    }
  }
}

TEST(MermaidLayout, SubgraphBoxHoldsExactlyItsMembers) {
  struct Case {
    int corpus;
    std::map<std::string, std::vector<std::string>> members;
  };
  const Case cases[] = {
      {6, {{"one", {"a1", "a2"}}, {"two", {"b1", "b2"}}, {"three", {"t1", "t2", "t3"}}}},
      {7, {{"outer", {"x1", "x2", "i1", "i2"}}, {"inner", {"i1", "i2"}}}},
  };
  for (auto& k : cases) {
    Chart c = load(kCorpus[k.corpus]);
    for (auto& [cluster, members] : k.members) {
      ASSERT_TRUE(c.clusters.count(cluster)) << cluster;
      const Box& box = c.clusters.at(cluster)->box;
      for (auto& [id, node] : c.nodes) {
        bool member = std::find(members.begin(), members.end(), id) != members.end();
        // Compares both ways: a member outside its box fails, and so does a stranger inside it.
        EXPECT_EQ(inside(box, node->box), member) << id << " vs " << cluster;
        // Not being wholly inside is too weak for a stranger, since it could still overlap the
        // border. It must be clear of the box altogether.
        if (!member) {
          const Box& q = node->box;
          bool apart =
              box.x + box.w <= q.x || q.x + q.w <= box.x || box.y + box.h <= q.y || q.y + q.h <= box.y;
          EXPECT_TRUE(apart) << id << " reaches into " << cluster;
        }
      }
    }
  }
  // A subgraph with no edge to the outside keeps its own direction: LR inside TB.
  Chart c = load(kCorpus[6]);
  // Left to right means growing x at equal y, although the chart around this subgraph runs from
  // top to bottom.
  EXPECT_LT(c.nodes.at("t1")->box.cx(), c.nodes.at("t2")->box.cx());
  EXPECT_NEAR(c.nodes.at("t1")->box.cy(), c.nodes.at("t2")->box.cy(), 0.01);
  // One with edges to the outside takes its parent's: TB.
  EXPECT_LT(c.nodes.at("a1")->box.cy(), c.nodes.at("a2")->box.cy());
}

TEST(MermaidLayout, LabelsStayInsideTheirShapes) {
  for (const char* src : kCorpus) {
    Chart c = load(src);
    for (auto& [id, n] : c.nodes) {
      ASSERT_TRUE(n->has_label_box);
      const Box& l = n->label_box;
      Shape s = shape_of(n->shape);
      // Tests the four corners of the label box, which is what slanted and round shapes cut off
      // first.
      for (Point p :
           {Point{l.x, l.y}, Point{l.x + l.w, l.y}, Point{l.x, l.y + l.h}, Point{l.x + l.w, l.y + l.h}})
        EXPECT_TRUE(point_in_shape(s, n->box, p)) << id << " (" << n->shape << ") in\n" << src;
    }
    for (auto& [id, cl] : c.clusters) EXPECT_TRUE(inside(cl->box, cl->label_box)) << id;
    // Edge labels lie inside the picture and clear of every node.
    for (auto* e : c.edges) {
      // Edges without text have no label box to check.
      if (!e->has_label_box) continue;
      EXPECT_TRUE(inside({0, 0, c.result.width, c.result.height}, e->label_box)) << e->id;
      for (auto& [id, n] : c.nodes) {
        // The same separation test as for nodes, here between an edge's label and every node,
        // including the two that the edge joins.
        const Box &p = e->label_box, &q = n->box;
        bool apart = p.x + p.w <= q.x + 0.01 || q.x + q.w <= p.x + 0.01 || p.y + p.h <= q.y + 0.01 ||
                     q.y + q.h <= p.y + 0.01;
        EXPECT_TRUE(apart) << e->id << " label covers " << id;
      }
    }
  }
}

TEST(MermaidLayout, EverythingLiesInsideThePicture) {
  for (const char* src : kCorpus) {
    Chart c = load(src);
    // The picture starts at 0,0, so a record with a negative coordinate fails as well as one
    // beyond the width or height.
    Box all{0, 0, c.result.width, c.result.height};
    for (auto& item : c.result.layout)
      EXPECT_TRUE(inside(all, item.box)) << item.kind << " " << item.id << " in\n" << src;
  }
}

TEST(MermaidLayout, SelfLoopsAndParallelEdges) {
  Chart c = load("flowchart TD\n  a --> a\n  a -- again --> a\n  a --> b\n  a --> b\n");
  // Edges that repeat the same two ends are kept and not merged: two loops on a and two links from
  // a to b.
  ASSERT_EQ(c.edges.size(), 4u);
  for (auto* e : c.edges) EXPECT_GE(e->points.size(), 2u);
  // Edges come in source order, so 2 and 3 are the two links from a to b.
  EXPECT_NE(c.edges[2]->points, c.edges[3]->points);  // two routes, not one drawn twice
}

}  // namespace
}  // namespace kova::mermaid

namespace kova::mermaid {
namespace {

TEST(MermaidLayout, EdgesToASubgraphEndOnItsBox) {
  RenderResult r = test::render_ok(
      "flowchart TB\n  subgraph one\n    a1 --> a2\n  end\n  subgraph two\n    b1\n  end\n"
      "  x --> one\n  one --> two\n  two --> y\n  a2 --> y\n");
  std::map<std::string, Box> boxes;
  // Nodes and clusters share one map here, because an edge may end on either. An id that appeared
  // both as a box and as a node would show up as a duplicate.
  for (auto& i : r.layout)
    if (i.kind == "node" || i.kind == "cluster") {
      EXPECT_FALSE(boxes.count(i.id)) << i.id << " drawn twice";
      boxes[i.id] = i.box;
    }
  // The point must lie on the line of one border and also within the box. Without the second
  // condition a point on the extension of a border, far from the box, would pass.
  auto on_rect = [](const Box& b, Point p) {
    bool x_edge = std::abs(p.x - b.x) < 0.01 || std::abs(p.x - b.x - b.w) < 0.01;
    bool y_edge = std::abs(p.y - b.y) < 0.01 || std::abs(p.y - b.y - b.h) < 0.01;
    bool in = p.x >= b.x - 0.01 && p.x <= b.x + b.w + 0.01 && p.y >= b.y - 0.01 && p.y <= b.y + b.h + 0.01;
    return in && (x_edge || y_edge);
  };
  int to_boxes = 0;
  for (auto& i : r.layout) {
    if (i.kind != "edge") continue;
    EXPECT_TRUE(on_rect(boxes.at(i.from), i.points.front())) << i.id;
    EXPECT_TRUE(on_rect(boxes.at(i.to), i.points.back())) << i.id;
    // Adds 1 for an edge that names a subgraph at either end. x to one, one to two and two to y
    // count, a2 to y does not, hence 3.
    to_boxes += i.from == "one" || i.to == "one" || i.from == "two" || i.to == "two";
  }
  EXPECT_EQ(to_boxes, 3);
  // A subgraph id linked with its own member stays a node of its own.
  RenderResult own = test::render_ok("flowchart TB\n  subgraph one\n    a\n  end\n  a --> one\n");
  int nodes = 0;
  // Counts node records alone, so the box of the subgraph is left out: a and the separate node
  // "one" make 2.
  for (auto& i : own.layout) nodes += i.kind == "node";
  EXPECT_EQ(nodes, 2);
}

}  // namespace
}  // namespace kova::mermaid

namespace kova::mermaid {
namespace {

// Long edges cost one bend point per rank they cross: a chain with many edges
// over its whole length is refused instead of filling memory.
TEST(MermaidLayout, BendPointsHaveABudget) {
  std::string src = "flowchart TD\n";
  // Chains n0 to n1000, which pushes the two ends as far apart as the ranks allow before the long
  // edges are added.
  for (int i = 0; i < 1000; ++i) src += "n" + std::to_string(i) + " --> n" + std::to_string(i + 1) + "\n";
  for (int i = 0; i < 200; ++i) src += "n0 --> n1000\n";  // 200 edges over 2,000 ranks each
  // 200 edges over about 2,000 ranks come to some 400,000 bend points, well above the limit of
  // 250,000.
  RenderResult r = render(src, "", nullptr, "p");
  EXPECT_EQ(r.outcome, Outcome::Error);
  EXPECT_EQ(r.error, "the layout needs more than the budget of 250,000 bend points");
  // One long edge is fine by itself: its extra dashes stretch it over more ranks, but the total
  // stays far below the budget.
  RenderResult ok =
      render("flowchart TD\n  a ----------------------------------------> b\n", "", nullptr, "p");
  EXPECT_EQ(ok.outcome, Outcome::Svg) << ok.error;
}

}  // namespace
}  // namespace kova::mermaid
