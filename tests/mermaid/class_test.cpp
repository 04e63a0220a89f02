// Class diagrams: relations and their ends, members and compartments, namespaces,
// notes, styling and errors.
#include "boxes_support.h"

namespace kova::mermaid {
namespace class_test {

using test::draw;
using test::joined;
using test::render_error;

// Runs detection and the parser without layout or drawing, so a test can look at the cells and
// their bold, italic and underline marks directly. The source must begin with a class header,
// because the detected result is dereferenced. The budget has no deadline.
BoxDiagram parse_class(const std::string& src) {
  auto d = detect(src);
  EXPECT_TRUE(d.has_value());
  StepBudget budget;
  return parse_class_diagram(src, *d, budget);
}

TEST(MermaidClass, TemplateDrawsBothClassesWithMembersAndAnArrow) {
  auto d = draw("classDiagram\n  class Document {\n    +string title\n    +save()\n  }\n  class Editor {\n"
                "    +render()\n  }\n  Document --> Editor\n");
  ASSERT_EQ(d.nodes.size(), 2u);
  auto* doc = d.nodes.at("Document");
  EXPECT_EQ(doc->shape, "class");
  // Compartments have fixed places: name, then fields, then methods. Editor has no fields, yet its
  // method is still at index 2, so an empty compartment is kept and not dropped.
  ASSERT_EQ(doc->compartments.size(), 3u);
  EXPECT_EQ(joined(doc->compartments[0]), "Document");
  EXPECT_EQ(joined(doc->compartments[1]), "+string title");
  EXPECT_EQ(joined(doc->compartments[2]), "+save()");
  EXPECT_EQ(joined(d.nodes.at("Editor")->compartments[2]), "+render()");
  ASSERT_EQ(d.edges.size(), 1u);
  EXPECT_EQ(joined(d.edges[0]->ends), "none|arrow");
  EXPECT_EQ(d.edges[0]->style, "solid");
  // Document above Editor, the arrow between them.
  EXPECT_LT(doc->box.y + doc->box.h, d.nodes.at("Editor")->box.y);
}

TEST(MermaidClass, EachRelationGivesItsEndsAndLineStyle) {
  struct Case {
    const char* token;
    const char* ends;
    const char* style;
  };
  // The ends are listed as left|right, in the order they are written. The arrow's direction never
  // swaps the classes: for "<--" the edge still runs from Animal to Duck, with the arrow at
  // Animal's end.
  const Case cases[] = {
      {"<|--", "triangle|none", "solid"},       {"--|>", "none|triangle", "solid"},
      {"*--", "filled-diamond|none", "solid"},  {"--*", "none|filled-diamond", "solid"},
      {"o--", "diamond|none", "solid"},         {"--o", "none|diamond", "solid"},
      {"-->", "none|arrow", "solid"},           {"<--", "arrow|none", "solid"},
      {"--", "none|none", "solid"},             {"..>", "none|arrow", "dashed"},
      {"<..", "arrow|none", "dashed"},          {"..|>", "none|triangle", "dashed"},
      {"<|..", "triangle|none", "dashed"},      {"..", "none|none", "dashed"},
      {"<|--|>", "triangle|triangle", "solid"}, {"o..*", "diamond|filled-diamond", "dashed"},
  };
  for (auto& c : cases) {
    // Each token is tried spaced and glued to the names, as in "Animal<|--Duck", so the parser has
    // to find where a name stops without the help of a blank.
    for (const char* gap : {" ", ""}) {
      // Glued to a name, an "o" at either end would be read as part of it.
      std::string_view token = c.token;
      // Leaves out "o--", "--o" and "o..*" in their glued form, so 16 tokens give 29 drawings
      // instead of 32.
      if (*gap == 0 && (token.back() == 'o' || token.front() == 'o')) continue;
      std::string src = std::string("classDiagram\n  Animal") + gap + c.token + gap + "Duck : label\n";
      auto d = draw(src);
      ASSERT_EQ(d.edges.size(), 1u) << src;
      EXPECT_EQ(d.edges[0]->from, "Animal") << src;
      EXPECT_EQ(d.edges[0]->to, "Duck") << src;
      EXPECT_EQ(joined(d.edges[0]->ends), c.ends) << src;
      EXPECT_EQ(d.edges[0]->style, c.style) << src;
      EXPECT_EQ(d.edges[0]->label, "label") << src;
    }
  }
}

TEST(MermaidClass, AnUnknownRelationIsAnErrorNamingItsLine) {
  const char* bad[] = {"<->", "==>", "-->>", "---", "<|-", "o-o", "~~>"};
  for (const char* t : bad) {
    std::string src = std::string("classDiagram\n  A --> B\n  A ") + t + " B\n";
    std::string e = render_error(src);
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with that text.
    EXPECT_EQ(e.rfind("syntax error on line 3: ", 0), 0u) << src << " -> " << e;
  }
  EXPECT_EQ(render_error("classDiagram\n  A <-> B\n"), "syntax error on line 2: unknown relation \"<->\"");
  EXPECT_EQ(render_error("classDiagram\n  A B\n"), "syntax error on line 2: expected a relation, found \"B\"");
  // An unclosed body is reported at the line that opened it, not at the end of the source where
  // the parser notices.
  EXPECT_EQ(render_error("classDiagram\n  class A {\n    +x\n"),
            "syntax error on line 2: the class body is never closed with \"}\"");
}

TEST(MermaidClass, MembersGoToTheirCompartmentsWithTheirMarks) {
  // Members reach Shape in two ways, from its body and from "Shape : ..." lines, and both must end
  // up in the same lists. The pair of tildes in "~T~" stands for a generic, while the single one
  // before "reset()" is a visibility mark and stays.
  BoxDiagram d = parse_class(
      "classDiagram\n  class Shape~T~ {\n    <<interface>>\n    +List~T~ points\n    -int count$\n"
      "    #area()* double\n    +make(int n)$ Shape~T~\n    ~reset()\n  }\n  Shape : +string name\n"
      "  Shape : +draw() void\n  <<abstract>> Other\n");
  ASSERT_EQ(d.nodes.size(), 2u);
  auto& s = d.nodes[0].compartments;
  ASSERT_EQ(s.size(), 3u);
  // The annotation has a row of its own above the class name, so the bold name is at index 1 here
  // and at 0 in a class without an annotation.
  ASSERT_EQ(s[0].size(), 2u);
  EXPECT_EQ(s[0][0].cells[0], "\u00ABinterface\u00BB");
  EXPECT_EQ(s[0][1].cells[0], "Shape<T>");
  EXPECT_TRUE(s[0][1].bold);
  // Parentheses decide the compartment: the members without them are fields. The one added after
  // the body comes last, because source order is kept.
  ASSERT_EQ(s[1].size(), 3u);
  EXPECT_EQ(s[1][0].cells[0], "+List<T> points");
  EXPECT_EQ(s[1][1].cells[0], "-int count");
  // The trailing "$" is taken off the text and kept as the underline mark; "*" becomes the italic
  // mark in the same way.
  EXPECT_TRUE(s[1][1].underline);
  EXPECT_FALSE(s[1][1].italic);
  EXPECT_EQ(s[1][2].cells[0], "+string name");
  ASSERT_EQ(s[2].size(), 4u);
  // The mark may stand between the parentheses and the return type: "#area()* double" loses its
  // "*", and the type is then written after " : ". A method without a type, such as "~reset()",
  // gets no colon.
  EXPECT_EQ(s[2][0].cells[0], "#area() : double");
  EXPECT_TRUE(s[2][0].italic);
  EXPECT_EQ(s[2][1].cells[0], "+make(int n) : Shape<T>");
  EXPECT_TRUE(s[2][1].underline);
  EXPECT_EQ(s[2][2].cells[0], "~reset()");
  EXPECT_EQ(s[2][3].cells[0], "+draw() : void");
  // An annotation line is enough to create a class: Other appears nowhere else in the source.
  EXPECT_EQ(d.nodes[1].compartments[0][0].cells[0], "\u00ABabstract\u00BB");
}

TEST(MermaidClass, StaticUnderlinesAndAbstractItalicises) {
  auto d = draw("classDiagram\n  class A {\n    +int plain\n    +int shared$\n    +paint()*\n  }\n");
  const std::string& svg = d.result.svg;
  EXPECT_NE(svg.find("font-style=\"italic\">+paint()</tspan>"), std::string::npos) << svg;
  // The underline: a line right under "+int shared", as wide as its text.
  size_t at = svg.find(">+int shared</text>");
  ASSERT_NE(at, std::string::npos);
  size_t path = svg.find("<path d=\"M", at);
  ASSERT_NE(path, std::string::npos);
  // The line must follow its text almost at once in the SVG; a path further on could belong to a
  // border or another member.
  EXPECT_LT(path - at, 40u);
  // "+int plain" is written before "+int shared". If the first path after it is the same one, the
  // plain field has no underline of its own.
  EXPECT_EQ(svg.find("<path d=\"M", svg.find(">+int plain</text>")), path);
}

TEST(MermaidClass, ALollipopIsAnInterfaceCircleOnItsSideOfTheRelation) {
  // The same interface on the left and then on the right of the relation, so that each side is
  // parsed; every expectation in the loop must hold for both.
  for (const char* src : {"classDiagram\n  bar ()-- Foo\n  class Foo {\n    +run()\n  }\n",
                          "classDiagram\n  Foo --() bar\n  class Foo {\n    +run()\n  }\n"}) {
    auto d = draw(src);
    ASSERT_EQ(d.nodes.size(), 2u) << src;
    EXPECT_EQ(d.nodes.at("Foo")->shape, "class") << src;
    // The circle has a numbered id and not the interface's name. That is what lets "Foo --() Foo"
    // below yield two nodes instead of one joined to itself.
    const LayoutItem* face = d.nodes.at("lollipop-0");
    EXPECT_EQ(face->shape, "lollipop") << src;
    EXPECT_EQ(face->box.w, face->box.h) << src;
    EXPECT_LT(face->box.w, d.nodes.at("Foo")->box.w) << src;
    ASSERT_EQ(d.edges.size(), 1u) << src;
    EXPECT_EQ(joined(d.edges[0]->ends), "none|none") << src;
    EXPECT_EQ(d.edges[0]->style, "solid") << src;
    // The interface's name is written beside its circle.
    EXPECT_NE(d.result.svg.find(">bar</text>"), std::string::npos) << src;
  }
  // An interface of a class's name is its own circle beside that class.
  auto both = draw("classDiagram\n  Foo --() Foo\n");
  EXPECT_EQ(both.nodes.size(), 2u);
  // Only one end may be a circle; with circles at both ends the whole token is refused as unknown.
  EXPECT_EQ(render_error("classDiagram\n  A ()-() B\n"), "syntax error on line 2: unknown relation \"()-()\"");
}

TEST(MermaidClass, CardinalitiesLabelsAndGenericNames) {
  auto d = draw("classDiagram\n  Customer \"1\" --> \"*\" Ticket~Kind~ : buys\n");
  ASSERT_EQ(d.edges.size(), 1u);
  EXPECT_EQ(d.edges[0]->label, "buys");
  // The node is keyed by the bare name, while its label carries the generic. Relations that write
  // "Ticket" and "Ticket~Kind~" can therefore mean the same class.
  EXPECT_EQ(d.nodes.at("Ticket")->label, "Ticket<Kind>");
  const std::string& svg = d.result.svg;
  EXPECT_NE(svg.find(">1</text>"), std::string::npos);
  EXPECT_NE(svg.find(">*</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Ticket&lt;Kind&gt;</tspan>"), std::string::npos);
}

TEST(MermaidClass, NamespacesAreClustersOfTheirClasses) {
  // Only the braces decide membership: Circle is linked to Line in the other namespace, and Free
  // to Square, yet neither relation moves a class. Members are listed in source order.
  auto d = draw("classDiagram\n  namespace Shapes {\n    class Circle\n    class Square {\n      +side\n    }\n"
                "  }\n  namespace Other {\n    class Line\n  }\n  Circle --> Line\n  Free --> Square\n");
  ASSERT_EQ(d.clusters.size(), 2u);
  EXPECT_EQ(joined(d.clusters.at("Shapes")->members), "Circle|Square");
  EXPECT_EQ(joined(d.clusters.at("Other")->members), "Line");
  EXPECT_EQ(d.clusters.at("Shapes")->label, "Shapes");
}

TEST(MermaidClass, NestingIsBoundedAt32Levels) {
  auto nested = [](int depth) {
    std::string s = "classDiagram\n";
    for (int i = 0; i < depth; ++i) s += "namespace N" + std::to_string(i) + " {\n";
    s += "class Deep\n";
    for (int i = 0; i < depth; ++i) s += "}\n";
    return s;
  };
  auto d = draw(nested(32));
  EXPECT_EQ(d.clusters.size(), 32u);
  EXPECT_EQ(render_error(nested(33)), "the diagram nests deeper than 32 levels (line 34)");
}

TEST(MermaidClass, NotesDirectionAndStyles) {
  // In the source text "\\n" is a backslash and an n, not a line break; the parser splits the note
  // there, which gives the two rows checked below.
  auto d = draw("classDiagram\n  direction LR\n  note for A \"first\\nsecond\"\n  note \"alone\"\n  A --> B\n"
                "  classDef hot fill:#ff0000,stroke:#00ff00\n  cssClass \"A\" hot\n  style B fill:#0000ff\n"
                "  class C:::hot\n  click A href \"https://example.com\"\n");
  ASSERT_TRUE(d.nodes.count("note0"));
  EXPECT_EQ(d.nodes.at("note0")->shape, "note");
  EXPECT_EQ(joined(d.nodes.at("note0")->compartments[0]), "first|second");
  EXPECT_EQ(d.nodes.at("note1")->shape, "note");
  // One edge ties the first note to A and the other is A --> B. The free note has none. The tie
  // comes first, as the note does in the source.
  ASSERT_EQ(d.edges.size(), 2u);
  EXPECT_EQ(d.edges[0]->style, "dashed");
  EXPECT_EQ(d.edges[0]->to, "A");
  EXPECT_EQ(joined(d.edges[0]->ends), "none|none");
  // Left to right: B right of A.
  EXPECT_GT(d.nodes.at("B")->box.x, d.nodes.at("A")->box.x + d.nodes.at("A")->box.w);
  const std::string& svg = d.result.svg;
  EXPECT_NE(svg.find("fill=\"#ff0000\" stroke=\"#00ff00\""), std::string::npos);
  EXPECT_NE(svg.find("fill=\"#0000ff\""), std::string::npos);
  // The click statement is accepted, but its address must not reach the output.
  EXPECT_EQ(svg.find("example.com"), std::string::npos);
}

TEST(MermaidClass, BudgetsApply) {
  std::string many = "classDiagram\n";
  // The loop includes 2000 itself, so it makes 2,001 classes, one more than the budget allows.
  for (int i = 0; i <= 2000; ++i) many += "class C" + std::to_string(i) + "\n";
  EXPECT_EQ(render_error(many), "the diagram has more than the budget of 2,000 nodes");
  std::string long_member = "classDiagram\n  A : +" + std::string(1001, 'x') + "\n";
  EXPECT_EQ(render_error(long_member), "a label is longer than the budget of 1,000 characters (line 2)");
}

}  // namespace class_test
}  // namespace kova::mermaid

namespace kova::mermaid {
namespace {

// A short relation's cardinality stands clear of its label: the two were drawn over each other.
TEST(MermaidClass, ACardinalityStandsClearOfTheRelationsLabel) {
  auto d = test::draw("classDiagram\n  Customer \"1\" --> \"many\" Order : Contains\n");
  ASSERT_EQ(d.edges.size(), 1u);
  ASSERT_TRUE(d.edges[0]->has_label_box);
  const Box& l = d.edges[0]->label_box;
  const std::string& svg = d.result.svg;
  for (const std::string text : {">many</text>", ">1</text>"}) {
    const size_t end = svg.find(text);
    ASSERT_NE(end, std::string::npos) << text;
    // Goes back from the found text to the start of its own tag, so the attributes read below
    // belong to this cardinality and not to a text before it.
    const size_t start = svg.rfind("<text", end);
    auto attr = [&](const std::string& name) {
      // Skips the name and the two characters `="`; stod then reads up to the closing quote. The
      // tag must have the attribute, or the search runs on into later elements.
      const size_t at = svg.find(name + "=\"", start);
      return std::stod(svg.substr(at + name.size() + 2));
    };
    const double x = attr("x"), baseline = attr("y");
    // The text's line: its baseline and a little above and below, the width of its letters.
    const double half = (text.size() - 8) * 5.0;
    // True if the text lies wholly left of, right of, above or below the label box; one clear side
    // is enough.
    const bool apart = x + half <= l.x || x - half >= l.x + l.w || baseline + 4 <= l.y || baseline - 12 >= l.y + l.h;
    EXPECT_TRUE(apart) << text << " at " << x << "," << baseline << " label " << l.x << "," << l.y << " " << l.w << "x"
                       << l.h;
  }
}

}  // namespace
}  // namespace kova::mermaid
