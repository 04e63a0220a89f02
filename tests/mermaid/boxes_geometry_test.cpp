// Geometry of class, state and ER diagrams, read from the render's layout records:
// boxes apart, edges from border to border, clusters holding exactly their members.
#include <cmath>
#include <functional>
#include <set>

#include "boxes_support.h"
#include "mermaid/flowchart_layout.h"

namespace kova::mermaid {
namespace boxes_geometry_test {

// Four tests below loop over these sources, so an added one is checked for overlap, edge ends,
// cluster membership and repeatable output at once. It must render without error. If it brings in
// a shape that is neither a rectangle, a circle nor a rhombus, outline_of has to learn it first.
const char* kCorpus[] = {
    // Class diagrams: every relation, a namespace, notes, members of several lengths.
    "classDiagram\n  class Document {\n    +string title\n    +save()\n  }\n  class Editor {\n    +render()\n  }\n"
    "  Document --> Editor\n",
    "classDiagram\n  Animal <|-- Duck\n  Animal <|-- Fish\n  Animal <|-- Zebra\n  Animal : +int age\n"
    "  Animal : +isMammal() bool\n  class Duck {\n    +String beakColor\n    +swim()\n    +quack()\n  }\n"
    "  Car *-- Wheel\n  Car o-- Driver\n  Car ..> Road\n  Car ..|> Vehicle\n  Car .. Garage\n  Car -- Owner\n"
    "  Duck \"1\" --> \"many\" Fish : eats\n  note for Car \"four wheels\"\n",
    "classDiagram\n  direction LR\n  namespace Shapes {\n    class Circle {\n      +radius\n    }\n"
    "    class Square\n  }\n  namespace Paths {\n    class Line\n  }\n  Shape <|-- Circle\n"
    "  Shape <|-- Square\n  Circle --> Line\n  Square ..> Line : follows\n",
    // State diagrams: the template, composites nested two deep with their own starts
    // and ends, a transition into a composite, choice, fork, join, regions and notes.
    "stateDiagram-v2\n  [*] --> Draft\n  Draft --> Review\n  Review --> Published\n  Published --> [*]\n",
    "stateDiagram-v2\n  [*] --> Idle\n  Idle --> Working : start\n  state Working {\n    [*] --> Fetch\n"
    "    Fetch --> Parse\n    state Parse {\n      [*] --> Tokens\n      Tokens --> Tree\n      Tree --> [*]\n"
    "    }\n    Parse --> [*]\n  }\n  Working --> check\n  state check <<choice>>\n  check --> Done : ok\n"
    "  check --> Failed : error\n  check --> Idle : retry\n  state fan <<fork>>\n  state meet <<join>>\n"
    "  Done --> fan\n  fan --> Log\n  fan --> Notify\n  Log --> meet\n  Notify --> meet\n  meet --> [*]\n"
    "  Failed --> [*]\n  note right of Failed : kept for a day\n",
    "stateDiagram-v2\n  [*] --> Active\n  state Active {\n    [*] --> NumOff\n    NumOff --> NumOn : press\n"
    "    NumOn --> NumOff : press\n    --\n    [*] --> CapsOff\n    CapsOff --> CapsOn : press\n    --\n"
    "    [*] --> ScrollOff\n  }\n  Active --> [*]\n",
    // ER diagrams: the template, and eight entities with every end and both lines.
    "erDiagram\n  USER ||--o{ DOCUMENT : owns\n  DOCUMENT ||--o{ ASSET : references\n  USER {\n    string id\n"
    "    string name\n  }\n  DOCUMENT {\n    string id\n    string title\n  }\n",
    "erDiagram\n  CUSTOMER ||--o{ ORDER : places\n  ORDER ||--|{ LINE_ITEM : contains\n"
    "  PRODUCT ||--o{ LINE_ITEM : \"appears in\"\n  CUSTOMER }|..|{ DELIVERY_ADDRESS : uses\n"
    "  ORDER |o--o| INVOICE : \"billed by\"\n  INVOICE }o..o{ PAYMENT : settles\n  PRODUCT }o--|| CATEGORY : in\n"
    "  CUSTOMER {\n    int id PK\n    string name\n    string email UK \"login\"\n  }\n"
    "  ORDER {\n    int id PK\n    int customer_id FK\n    date placed\n  }\n  PRODUCT {\n    int id PK\n"
    "    int category_id FK\n    string title\n    decimal price\n  }\n",
};

// Maps the shape name in a layout record to the flowchart shape whose outline the edge ends are
// measured against. Names not listed, such as "class" and "note", count as rectangles, so a new
// shape with another outline would fail EdgesEndOnBorders until it is added here.
Shape outline_of(const std::string& shape) {
  if (shape == "start" || shape == "end") return Shape::Circle;
  if (shape == "choice") return Shape::Rhombus;
  return Shape::Rect;
}

// Distance from a point to the outline, not to the area: a point inside the box is as wrong as one
// outside. For a circle of width 20 the centre itself gives |0 - 10| = 10. The circle's radius
// comes from the width alone, so its box must be square.
double outline_distance(Shape s, const Box& b, Point p) {
  if (s == Shape::Circle) return std::abs(std::hypot(p.x - b.cx(), p.y - b.cy()) - b.w / 2);
  auto poly = shape_outline(s, b);
  // Larger than any real distance, so an outline without corners fails the caller's check instead
  // of passing as 0.
  double best = 1e18;
  for (size_t i = 0; i < poly.size(); ++i) {
    // The modulo joins the last corner to the first; without it the closing side would be missing,
    // and edges ending there would seem to be off the border.
    Point a = poly[i], q = poly[(i + 1) % poly.size()];
    double dx = q.x - a.x, dy = q.y - a.y;
    // Position of the nearest point along the side, 0 at one corner and 1 at the other. The clamp
    // keeps it on the side: for a side from (0,0) to (10,0) and the point (14,3), t is 1.4, cut to
    // 1, and the distance is 5. Unclamped, it would be 3, measured to the side's extension.
    double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    best = std::min(best, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
  }
  return best;
}

// Boxes that share a border count as inside; eps absorbs rounding in the layout's coordinates.
bool inside(const Box& outer, const Box& inner, double eps = 0.01) {
  return inner.x >= outer.x - eps && inner.y >= outer.y - eps && inner.x + inner.w <= outer.x + outer.w + eps &&
         inner.y + inner.h <= outer.y + outer.h + eps;
}

// Two boxes are apart if a gap lies between them on at least one axis. Touching is allowed: a box
// ending at x = 10 is apart from one starting at 10, and an overlap of up to 0.01 is taken as
// rounding.
bool apart(const Box& p, const Box& q) {
  return p.x + p.w <= q.x + 0.01 || q.x + q.w <= p.x + 0.01 || p.y + p.h <= q.y + 0.01 || q.y + q.h <= p.y + 0.01;
}

// Every node inside a cluster, directly or through the clusters it holds.
std::set<std::string> held(const test::Drawn& d, const std::string& cluster) {
  std::set<std::string> out;
  // A std::function, because a lambda held in an auto variable cannot call itself by name. The
  // walk ends only if no cluster holds itself, directly or through others.
  std::function<void(const std::string&)> walk = [&](const std::string& c) {
    for (auto& m : d.clusters.at(c)->members) {
      // A member that is itself a cluster is entered and not recorded, so the result holds node
      // ids only and can be compared with d.nodes.
      if (d.clusters.count(m))
        walk(m);
      else
        out.insert(m);
    }
  };
  walk(cluster);
  return out;
}

TEST(MermaidBoxesGeometry, BoxesDoNotOverlap) {
  for (const char* src : kCorpus) {
    auto d = test::draw(src);
    // Comparing ids with a < b takes each pair once and keeps a box from being compared with
    // itself, which would always overlap.
    for (auto& [a, na] : d.nodes)
      for (auto& [b, nb] : d.nodes)
        if (a < b) EXPECT_TRUE(apart(na->box, nb->box)) << a << " and " << b << " overlap in\n" << src;
    // Clusters that do not hold one another lie apart.
    for (auto& [a, ca] : d.clusters)
      for (auto& [b, cb] : d.clusters) {
        if (a >= b) continue;
        // Nesting is read from the boxes here, not from the member lists;
        // ClustersHoldExactlyTheirMembers checks the boxes against those lists.
        if (inside(ca->box, cb->box) || inside(cb->box, ca->box)) continue;
        EXPECT_TRUE(apart(ca->box, cb->box)) << a << " and " << b << " overlap in\n" << src;
      }
  }
}

TEST(MermaidBoxesGeometry, EdgesEndOnBorders) {
  for (const char* src : kCorpus) {
    auto d = test::draw(src);
    for (auto* e : d.edges) {
      // Stops the test before front() and back() are read, since on an empty list those are
      // undefined.
      ASSERT_GE(e->points.size(), 2u) << e->id;
      for (int end = 0; end < 2; ++end) {
        const std::string& id = end == 0 ? e->from : e->to;
        Point p = end == 0 ? e->points.front() : e->points.back();
        double dist;
        // An edge may end at a node or at a whole cluster, as "Idle --> Working" does. An id found
        // in neither map makes at() throw, which fails the test.
        if (d.nodes.count(id))
          dist = outline_distance(outline_of(d.nodes.at(id)->shape), d.nodes.at(id)->box, p);
        else
          dist = outline_distance(Shape::Rect, d.clusters.at(id)->box, p);  // a composite state
        EXPECT_LT(dist, 0.01) << e->id << " at " << id << " in\n" << src;
      }
    }
  }
}

TEST(MermaidBoxesGeometry, ClustersHoldExactlyTheirMembers) {
  for (const char* src : kCorpus) {
    auto d = test::draw(src);
    for (auto& [c, item] : d.clusters) {
      auto members = held(d, c);
      // The equality works both ways: a member must lie inside the cluster, and a node that is no
      // member must not. Since held() goes through nested clusters, Tokens counts as a member of
      // both Parse and Working.
      for (auto& [id, node] : d.nodes)
        EXPECT_EQ(inside(item->box, node->box), members.count(id) == 1) << id << " and " << c << " in\n" << src;
    }
  }
}

TEST(MermaidBoxesGeometry, OutputIsByteIdenticalAndPrefixed) {
  for (const char* src : kCorpus) {
    auto a = render(src, "", nullptr, "kova-mermaid-3");
    auto b = render(src, "", nullptr, "kova-mermaid-3");
    ASSERT_EQ(a.outcome, Outcome::Svg) << a.error;
    EXPECT_EQ(a.svg, b.svg);
    // The 5 skips the characters of ` id="` and 14 is the length of the prefix given to render;
    // both must change if the prefix does. Ids are shared by a whole page, so an id without the
    // prefix could clash with one from another picture.
    for (size_t at = a.svg.find(" id=\""); at != std::string::npos; at = a.svg.find(" id=\"", at + 1))
      EXPECT_EQ(a.svg.compare(at + 5, 14, "kova-mermaid-3"), 0) << a.svg.substr(at, 40);
    // Elements and references the picture has to do without: edge ends and colours must be drawn
    // with plain shapes and attributes, not with markers, style sheets or links to other elements.
    for (const char* refused : {"<marker", "<foreignObject", "<script", "<image", "<style", "href", "url("})
      EXPECT_EQ(a.svg.find(refused), std::string::npos) << refused << " in\n" << src;
  }
}

// A class, a state and an ER diagram of a few hundred boxes each stop at the first
// check past the deadline, as flowcharts do.
TEST(MermaidBoxesGeometry, TheDeadlineStopsEveryKind) {
  std::string cls = "classDiagram\n", state = "stateDiagram-v2\n", er = "erDiagram\n";
  for (int i = 0; i < 300; ++i) {
    // The second number is always larger than the first, so links run forward and never form a
    // cycle: 6 links to 13, 7 to 8. The last rows reach past 299, up to 305, which makes 304
    // boxes.
    std::string a = std::to_string(i), b = std::to_string(i + 1 + i % 7);
    cls += "  C" + a + " <|-- C" + b + "\n  C" + a + " : +int field" + a + "\n";
    state += "  S" + a + " --> S" + b + " : go\n";
    er += "  E" + a + " ||--o{ E" + b + " : has\n";
  }
  for (const std::string& src : {cls, state, er}) {
    RenderResult full = render(src, "", nullptr, "p");
    ASSERT_EQ(full.outcome, Outcome::Svg) << full.error;
    // The full render must need more than six checks, or the limited one below could finish before
    // its fifth and prove nothing.
    ASSERT_GT(full.steps, 6 * StepBudget::kCheckInterval);
    TimePoint start{};
    int readings = 0;
    // The clock moves 10 ms at each reading, so the result does not depend on the machine's speed.
    // The fifth reading gives exactly 50 ms, which shows that reaching the deadline already counts
    // as passing it.
    Deadline d{start + std::chrono::milliseconds(50), [&] { return start + std::chrono::milliseconds(10 * ++readings); }};
    RenderResult r = render(src, "", nullptr, "p", d);
    EXPECT_EQ(r.error, "the render passed its deadline") << src.substr(0, 20);
    EXPECT_EQ(readings, 5);
    EXPECT_LT(r.steps, full.steps);
  }
}

}  // namespace boxes_geometry_test
}  // namespace kova::mermaid
