// State diagrams: starts and ends per scope, composites, choice, fork and join,
// concurrent regions, notes and errors.
#include "boxes_support.h"

namespace kova::mermaid {
namespace state_test {

using test::draw;
using test::joined;
using test::render_error;

TEST(MermaidState, TemplateDrawsTheStatesBetweenAStartAndAnEnd) {
  // Both spellings of the header must give the same drawing, so every check below runs once for
  // each.
  for (const char* keyword : {"stateDiagram-v2", "stateDiagram"}) {
    auto d = draw(std::string(keyword) +
                  "\n  [*] --> Draft\n  Draft --> Review\n  Review --> Published\n  Published --> [*]\n");
    // The source writes [*] twice, but the two become different nodes: as a source it is
    // root_start, as a target root_end. With the three named states that makes 5.
    ASSERT_EQ(d.nodes.size(), 5u);
    EXPECT_EQ(d.nodes.at("root_start")->shape, "start");
    EXPECT_EQ(d.nodes.at("root_end")->shape, "end");
    for (const char* s : {"Draft", "Review", "Published"}) {
      EXPECT_EQ(d.nodes.at(s)->shape, "state");
      EXPECT_EQ(joined(d.nodes.at(s)->compartments[0]), s);
    }
    ASSERT_EQ(d.edges.size(), 4u);
    for (auto* e : d.edges) {
      EXPECT_EQ(joined(e->ends), "none|arrow");
      EXPECT_EQ(e->style, "solid");
    }
    // Top to bottom in order.
    double y = -1;
    // y starts at -1 so that a first box at 0 still passes. The comparison is strict, so two
    // states on one level fail.
    for (const char* s : {"root_start", "Draft", "Review", "Published", "root_end"}) {
      EXPECT_GT(d.nodes.at(s)->box.y, y) << s;
      y = d.nodes.at(s)->box.y;
    }
  }
}

TEST(MermaidState, ACompositeHasItsOwnStartAndEnd) {
  auto d = draw("stateDiagram-v2\n  [*] --> Idle\n  Idle --> Busy : go\n  state Busy {\n    [*] --> Loading\n"
                "    Loading --> Ready\n    Ready --> [*]\n  }\n  Busy --> [*]\n");
  ASSERT_TRUE(d.clusters.count("Busy"));
  // Busy is first named by a transition, before its block opens. It must end as a cluster alone
  // and leave no plain node of the same id behind.
  EXPECT_FALSE(d.nodes.count("Busy"));
  EXPECT_EQ(d.clusters.at("Busy")->label, "Busy");
  // [*] inside the block takes its prefix from the composite, while the outer pair keeps root_.
  // Without the scope in the id the two starts would be one node.
  EXPECT_EQ(joined(d.clusters.at("Busy")->members), "Busy_start|Loading|Ready|Busy_end");
  EXPECT_EQ(d.nodes.at("Busy_start")->shape, "start");
  EXPECT_EQ(d.nodes.at("Busy_end")->shape, "end");
  EXPECT_TRUE(d.nodes.count("root_start") && d.nodes.count("root_end"));
  // A transition into the composite ends on its border, and its label is kept.
  const LayoutItem* into = nullptr;
  for (auto* e : d.edges)
    if (e->to == "Busy") into = e;
  ASSERT_NE(into, nullptr);
  EXPECT_EQ(into->label, "go");
  const Box& b = d.clusters.at("Busy")->box;
  Point p = into->points.back();
  // The end must match the line of one side: y or y + h, x or x + w. The 0.01 allows for rounding.
  bool on_border = (std::abs(p.y - b.y) < 0.01 || std::abs(p.y - b.y - b.h) < 0.01 ||
                    std::abs(p.x - b.x) < 0.01 || std::abs(p.x - b.x - b.w) < 0.01);
  EXPECT_TRUE(on_border) << p.x << "," << p.y;
}

TEST(MermaidState, ChoiceForkAndJoin) {
  auto d = draw("stateDiagram-v2\n  state check <<choice>>\n  state split <<fork>>\n  state merge <<join>>\n"
                "  [*] --> check\n  check --> Small : n < 10\n  check --> Medium : n < 100\n  check --> Large\n"
                "  Small --> split\n  split --> A\n  split --> B\n  A --> merge\n  B --> merge\n  merge --> [*]\n");
  EXPECT_EQ(d.nodes.at("check")->shape, "choice");
  EXPECT_EQ(d.nodes.at("split")->shape, "fork");
  EXPECT_EQ(d.nodes.at("merge")->shape, "join");
  int out = 0;
  // The comparison adds 1 or 0. [*] --> check enters the choice and is not counted, which leaves
  // the branches to Small, Medium and Large.
  for (auto* e : d.edges) out += e->from == "check";
  EXPECT_EQ(out, 3);
  // Bars lie across the flow: wide and flat top to bottom.
  const Box& bar = d.nodes.at("split")->box;
  EXPECT_GT(bar.w, 4 * bar.h);
  EXPECT_TRUE(d.nodes.at("check")->compartments.empty());
  auto lr = draw("stateDiagram-v2\n  direction LR\n  state f <<fork>>\n  [*] --> f\n  f --> A\n  f --> B\n");
  // With the flow turned to LR the bar turns too, so height and width change places in the check.
  EXPECT_GT(lr.nodes.at("f")->box.h, 4 * lr.nodes.at("f")->box.w);
}

TEST(MermaidState, RegionsSplitByDashesDrawADashedDivider) {
  auto d = draw("stateDiagram-v2\n  [*] --> Active\n  state Active {\n    [*] --> NumOff\n    NumOff --> NumOn\n"
                "    --\n    [*] --> CapsOff\n    CapsOff --> CapsOn\n  }\n");
  ASSERT_TRUE(d.clusters.count("Active-region-1") && d.clusters.count("Active-region-2"));
  EXPECT_EQ(joined(d.clusters.at("Active")->members), "Active-region-1|Active-region-2");
  EXPECT_EQ(joined(d.clusters.at("Active-region-1")->members), "Active_start|NumOff|NumOn");
  // The first region's start keeps the composite's prefix, Active_start, and the second takes its
  // own region's id. That keeps the two apart although both are written [*] within one block.
  EXPECT_EQ(joined(d.clusters.at("Active-region-2")->members), "Active-region-2_start|CapsOff|CapsOn");
  EXPECT_EQ(d.clusters.at("Active-region-1")->shape, "region");
  const std::string& svg = d.result.svg;
  size_t divider = svg.find("id=\"kova-mermaid-7-divider-");
  ASSERT_NE(divider, std::string::npos);
  // Looks only at the 200 characters from the id on, so a dashed line far away in the document
  // can't satisfy it.
  EXPECT_NE(svg.substr(divider, 200).find("stroke-dasharray"), std::string::npos);
  // Without "--" there is no divider.
  EXPECT_EQ(draw("stateDiagram-v2\n  state A {\n    x --> y\n  }\n").result.svg.find("divider"), std::string::npos);
}

TEST(MermaidState, NamesDescriptionsAndNotes) {
  // Covers both alias orders, text before the id and text after it, and a class put on Run before
  // classDef defines it.
  auto d = draw("stateDiagram-v2\n  state \"Waiting for input\" as Wait\n  Wait : blinking caret\n"
                "  Wait : second line\n  state Run as \"Running now\"\n  Wait --> Run\n  note right of Wait : a note\n"
                "  note left of Run\n    two\n    lines\n  end note\n  Run:::hot\n  classDef hot fill:#ff8800\n");
  auto* wait = d.nodes.at("Wait");
  EXPECT_EQ(wait->label, "Waiting for input");
  ASSERT_EQ(wait->compartments.size(), 2u);
  EXPECT_EQ(joined(wait->compartments[0]), "Waiting for input");
  // The two "Wait :" lines add up in one compartment below the title; the second does not replace
  // the first.
  EXPECT_EQ(joined(wait->compartments[1]), "blinking caret|second line");
  EXPECT_EQ(d.nodes.at("Run")->label, "Running now");
  EXPECT_EQ(joined(d.nodes.at("note-0")->compartments[0]), "a note");
  // Notes are numbered from 0 in source order, one-line and block notes together. A block's lines
  // lose their indent.
  EXPECT_EQ(joined(d.nodes.at("note-1")->compartments[0]), "two|lines");
  int dashed = 0;
  for (auto* e : d.edges) dashed += e->style == "dashed";
  EXPECT_EQ(dashed, 2);
  EXPECT_NE(d.result.svg.find("fill=\"#ff8800\""), std::string::npos);
}

TEST(MermaidState, NotesStandLeftOrRightOfTheirStateLevelWithIt) {
  struct Case {
    const char* name;
    std::string source;
  };
  // Every source writes the left note first, since the checks take note-0 as the left one and
  // note-1 as the right.
  const Case cases[] = {
      {"top to bottom",
       "stateDiagram-v2\n  [*] --> A\n  A --> B\n  B --> [*]\n  note left of A : on the left\n"
       "  note right of B\n    on the\n    right\n  end note\n"},
      {"left to right",
       "stateDiagram-v2\n  direction LR\n  [*] --> A\n  A --> B\n  note left of A : on the left\n"
       "  note right of B : on the right\n"},
      {"in a composite",
       "stateDiagram-v2\n  state C {\n    [*] --> A\n    A --> B\n    note left of A : on the left\n"
       "    note right of B : on the right\n  }\n"},
      {"both sides of one state",
       "stateDiagram-v2\n  [*] --> A\n  A --> A : again\n  A --> B\n"
       "  note left of A : on the left\n  note right of A : on the right\n"},
  };
  // Strict comparisons mean that boxes which merely touch don't overlap: with a from 0 to 10 and b
  // starting at 10, b.x < a.x + a.w is 10 < 10, false.
  auto overlap = [](const Box& a, const Box& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  };
  for (const auto& c : cases) {
    auto d = draw(c.source);
    const bool both = std::string(c.name) == "both sides of one state";
    const Box& left = d.nodes.at("note-0")->box;
    const Box& right = d.nodes.at("note-1")->box;
    const Box& a = d.nodes.at("A")->box;
    // In the last case both notes belong to A, so the right one is measured against A instead of
    // B.
    const Box& b = d.nodes.at(both ? "A" : "B")->box;
    EXPECT_LT(left.x + left.w, a.x) << c.name;
    EXPECT_NEAR(left.cy(), a.cy(), 0.01) << c.name;
    EXPECT_GT(right.x, b.x + b.w) << c.name;
    EXPECT_NEAR(right.cy(), b.cy(), 0.01) << c.name;
    // Clear of every other box, inside the drawing and its composite.
    for (const auto& [id, item] : d.nodes)
      for (const Box* note : {&left, &right})
        if (&item->box != note) EXPECT_FALSE(overlap(*note, item->box)) << c.name << ": " << id;
    for (const Box* note : {&left, &right}) {
      EXPECT_GE(note->x, 0) << c.name;
      EXPECT_LE(note->x + note->w, d.result.width) << c.name;
      if (d.clusters.count("C")) {
        const Box& k = d.clusters.at("C")->box;
        EXPECT_TRUE(note->x >= k.x && note->x + note->w <= k.x + k.w) << c.name;
      }
    }
    // Each note's dashed line runs level across the gap to its state.
    int dashed = 0;
    for (auto* e : d.edges) {
      if (e->style != "dashed") continue;
      ++dashed;
      // Two points mean one straight segment without bends. This is an ASSERT because the next
      // line reads both points.
      ASSERT_EQ(e->points.size(), 2u) << c.name;
      EXPECT_NEAR(e->points[0].y, e->points[1].y, 0.01) << c.name;
    }
    EXPECT_EQ(dashed, 2) << c.name;
  }
}

TEST(MermaidState, Errors) {
  // An unclosed block is reported at the line that opened it, 2, not at the end of the input.
  EXPECT_EQ(render_error("stateDiagram-v2\n  state A {\n    x --> y\n"),
            "syntax error on line 2: the composite state is never closed with \"}\"");
  EXPECT_EQ(render_error("stateDiagram-v2\n  A --> B\n  }\n"), "syntax error on line 3: \"}\" without a composite state");
  EXPECT_EQ(render_error("stateDiagram-v2\n  --\n"), "syntax error on line 2: \"--\" outside a composite state");
  EXPECT_EQ(render_error("stateDiagram-v2\n  state x <<wish>>\n"), "syntax error on line 2: unknown state kind \"<<wish>>\"");
  EXPECT_EQ(render_error("stateDiagram-v2\n  note right of A\n  text\n"),
            "syntax error on line 2: the note is never closed with \"end note\"");
  auto nested = [](int depth) {
    std::string s = "stateDiagram-v2\n";
    for (int i = 0; i < depth; ++i) s += "state S" + std::to_string(i) + " {\n";
    s += "[*] --> Deep\n";
    for (int i = 0; i < depth; ++i) s += "}\n";
    return s;
  };
  EXPECT_EQ(draw(nested(32)).clusters.size(), 32u);
  EXPECT_EQ(render_error(nested(33)), "the diagram nests deeper than 32 levels (line 34)");
}

}  // namespace state_test
}  // namespace kova::mermaid
