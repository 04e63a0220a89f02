// The flowchart grammar: shapes, edges, chains, subgraphs, styles, labels, errors.
#include "mermaid/label.h"
#include "support.h"

namespace kova::mermaid {
namespace {

using test::parse;
using test::parse_error;

TEST(MermaidParse, EveryShapeForm) {
  struct Case {
    const char* node;
    Shape shape;
    const char* label;
  };
  const Case cases[] = {
      {"A[text]", Shape::Rect, "text"},
      {"A(text)", Shape::Round, "text"},
      {"A([text])", Shape::Stadium, "text"},
      {"A[[text]]", Shape::Subroutine, "text"},
      {"A[(text)]", Shape::Cylinder, "text"},
      {"A((text))", Shape::Circle, "text"},
      {"A(((text)))", Shape::DoubleCircle, "text"},
      {"A>text]", Shape::Asymmetric, "text"},
      {"A{text}", Shape::Rhombus, "text"},
      {"A{{text}}", Shape::Hexagon, "text"},
      {"A[/text/]", Shape::LeanRight, "text"},
      {"A[\\text\\]", Shape::LeanLeft, "text"},
      {"A[/text\\]", Shape::Trapezoid, "text"},
      {"A[\\text/]", Shape::InvTrapezoid, "text"},
      {"A", Shape::Rect, "A"},
      {"A[\"a (quoted) [label]\"]", Shape::Rect, "a (quoted) [label]"},
      {"A((\"x) y\"))", Shape::Circle, "x) y"},
      {"A[ spaced  ]", Shape::Rect, "spaced"},
      {"node_1-x[dash id]", Shape::Rect, "dash id"},
      {"\xE4\xB8\xAD[\xE4\xB8\xAD\xE6\x96\x87]", Shape::Rect, "\xE4\xB8\xAD\xE6\x96\x87"},
  };
  for (auto& c : cases) {
    Flowchart f = parse(std::string("flowchart TD\n  ") + c.node + "\n");
    // The assert guards the nodes[0] reads below and ends the test at the first bad row. The two
    // checks after it only record a failure, so one run can show several wrong shapes or labels.
    ASSERT_EQ(f.nodes.size(), 1u) << c.node;
    EXPECT_EQ(f.nodes[0].shape, c.shape) << c.node;
    EXPECT_EQ(f.nodes[0].label.plain(), c.label) << c.node;
  }
}

// Rows cover the stroke, both heads, the length and the label of a link. With a label in the
// middle, the closing part decides head and length: "-- a-b c --->" has length 2, and the single
// dash inside "a-b" doesn't end the label.
TEST(MermaidParse, EveryEdgeForm) {
  struct Case {
    const char* link;
    Stroke stroke;
    Head start, end;
    // 1 for the shortest form, plus one for each extra character: "-->" is 1, "---->" is 3.
    // Without a head the count starts at three, so "---" is 1 and "----" is 2. Dotted links count
    // their dots: "-..->" is 2.
    int length;
    const char* label;
  };
  const Case cases[] = {
      {"-->", Stroke::Normal, Head::None, Head::Arrow, 1, ""},
      {"---", Stroke::Normal, Head::None, Head::None, 1, ""},
      {"-.->", Stroke::Dotted, Head::None, Head::Arrow, 1, ""},
      {"-.-", Stroke::Dotted, Head::None, Head::None, 1, ""},
      {"==>", Stroke::Thick, Head::None, Head::Arrow, 1, ""},
      {"===", Stroke::Thick, Head::None, Head::None, 1, ""},
      {"--o", Stroke::Normal, Head::None, Head::Circle, 1, ""},
      {"--x", Stroke::Normal, Head::None, Head::Cross, 1, ""},
      {"<-->", Stroke::Normal, Head::Arrow, Head::Arrow, 1, ""},
      {"o--o", Stroke::Normal, Head::Circle, Head::Circle, 1, ""},
      {"x--x", Stroke::Normal, Head::Cross, Head::Cross, 1, ""},
      {"<==>", Stroke::Thick, Head::Arrow, Head::Arrow, 1, ""},
      {"--->", Stroke::Normal, Head::None, Head::Arrow, 2, ""},
      {"---->", Stroke::Normal, Head::None, Head::Arrow, 3, ""},
      {"----", Stroke::Normal, Head::None, Head::None, 2, ""},
      {"-..->", Stroke::Dotted, Head::None, Head::Arrow, 2, ""},
      {"===>", Stroke::Thick, Head::None, Head::Arrow, 2, ""},
      {"-->|a label|", Stroke::Normal, Head::None, Head::Arrow, 1, "a label"},
      {"---|\"quoted | bar\"|", Stroke::Normal, Head::None, Head::None, 1, "quoted | bar"},
      {"-- a label -->", Stroke::Normal, Head::None, Head::Arrow, 1, "a label"},
      {"-- a-b c --->", Stroke::Normal, Head::None, Head::Arrow, 2, "a-b c"},
      {"-- open ---", Stroke::Normal, Head::None, Head::None, 1, "open"},
      {"-. dotted v1.2 .->", Stroke::Dotted, Head::None, Head::Arrow, 1, "dotted v1.2"},
      {"== thick ==>", Stroke::Thick, Head::None, Head::Arrow, 1, "thick"},
      {"<-- both -->", Stroke::Normal, Head::Arrow, Head::Arrow, 1, "both"},
      {"-.->|pipe|", Stroke::Dotted, Head::None, Head::Arrow, 1, "pipe"},
      {"~~~", Stroke::Invisible, Head::None, Head::None, 1, ""},
      {"~~~~", Stroke::Invisible, Head::None, Head::None, 2, ""},
      {"~~~|hidden|", Stroke::Invisible, Head::None, Head::None, 1, "hidden"},
  };
  for (auto& c : cases) {
    // Each link is read with and without blanks around it. Without them "A--oB" still has to give
    // a circle head and the node "B", not a plain link to a node "oB".
    for (const char* gap : {" ", ""}) {
      // "Ao--oB" is the node "Ao": a circle or cross start needs its blank.
      if (!*gap && (c.link[0] == 'o' || c.link[0] == 'x')) continue;
      std::string src = std::string("graph LR\n  A") + gap + c.link + gap + "B\n";
      Flowchart f = parse(src);
      ASSERT_EQ(f.nodes.size(), 2u) << src;
      ASSERT_EQ(f.edges.size(), 1u) << src;
      const FlowEdge& e = f.edges[0];
      // An edge holds indexes into nodes, not ids, so the ends are looked up. This also catches a
      // link whose characters were taken into a node's name.
      EXPECT_EQ(f.nodes[e.from].id, "A") << src;
      EXPECT_EQ(f.nodes[e.to].id, "B") << src;
      EXPECT_EQ(e.stroke, c.stroke) << src;
      EXPECT_EQ(e.start, c.start) << src;
      EXPECT_EQ(e.end, c.end) << src;
      EXPECT_EQ(e.length, c.length) << src;
      EXPECT_EQ(e.label.plain(), c.label) << src;
    }
  }
}

// An id is written before its link as "e1@". These rows check which edge receives it, and that the
// prefix never ends up as a node or as part of a node's name.
TEST(MermaidParse, EdgeIds) {
  struct Case {
    const char* source;
    // The length of this list is also the expected number of edges.
    std::vector<std::string> ids;  // per edge, in order
  };
  const Case cases[] = {
      {"A e1@--> B", {"e1"}},
      {"A e1@-- text --> B", {"e1"}},
      {"A e1@-.-> B e2@==> C", {"e1", "e2"}},
      {"A e1@~~~ B", {"e1"}},
      // One edge of a group takes the id: from the last on the left to the first on the right.
      {"A & B e1@--> C & D", {"", "", "e1", ""}},
      // A second use of an id names no edge.
      {"A e1@--> B\nB e1@--> C", {"e1", ""}},
      // Edge metadata changes nothing drawn and makes no node.
      {"A e1@--> B\ne1@{ animate: true }\ne1@{ curve: linear }", {"e1"}},
  };
  for (const auto& c : cases) {
    Flowchart f = parse(std::string("flowchart LR\n") + c.source + "\n");
    // Besides guarding the index below, the count shows that a metadata line such as "e1@{
    // animate: true }" adds no edge. For "A & B e1@--> C & D" the order is A-C, A-D, B-C, B-D, so
    // the id lands at index 2.
    ASSERT_EQ(f.edges.size(), c.ids.size()) << c.source;
    for (size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ(f.edges[i].id, c.ids[i]) << c.source << " edge " << i;
    // find gives -1 for an id that no node has.
    EXPECT_EQ(f.find("e1"), -1) << c.source;
    // Catches a prefix that stuck to the node before it, which would give a node named something
    // like "A e1@".
    for (const auto& n : f.nodes) EXPECT_EQ(n.id.find('@'), std::string::npos) << c.source;
  }
  // An unknown id with "@{" is a node.
  Flowchart f = parse("flowchart LR\nA --> B\ne9@{ shape: diam }\n");
  // This must stop the test on failure, since -1 would be used as a subscript on the next line.
  ASSERT_NE(f.find("e9"), -1);
  EXPECT_EQ(f.nodes[f.find("e9")].shape, Shape::Rhombus);
}

// The "@{ }" form sets shape and label by key. A key left out keeps its default, the rectangle or
// the node's id. Entries are parted by commas or line breaks, and quoted text may hold a comma or
// a "}" without ending anything.
TEST(MermaidParse, ShapeMetadata) {
  struct Case {
    const char* node;
    Shape shape;
    const char* label;
  };
  const Case cases[] = {
      {"A@{ shape: rect, label: \"x\" }", Shape::Rect, "x"},
      {"A@{ shape: rounded }", Shape::Round, "A"},
      {"A@{shape: stadium}", Shape::Stadium, "A"},
      {"A@{ shape: fr-rect }", Shape::Subroutine, "A"},
      {"A@{ shape: subroutine }", Shape::Subroutine, "A"},
      {"A@{ shape: cyl }", Shape::Cylinder, "A"},
      {"A@{ shape: db }", Shape::Cylinder, "A"},
      {"A@{ shape: circle }", Shape::Circle, "A"},
      {"A@{ shape: dbl-circ }", Shape::DoubleCircle, "A"},
      {"A@{ shape: odd }", Shape::Asymmetric, "A"},
      {"A@{ shape: diamond }", Shape::Rhombus, "A"},
      {"A@{ shape: hex }", Shape::Hexagon, "A"},
      {"A@{ shape: lean-r }", Shape::LeanRight, "A"},
      {"A@{ shape: lean-l }", Shape::LeanLeft, "A"},
      {"A@{ shape: trap-b }", Shape::Trapezoid, "A"},
      {"A@{ shape: trap-t }", Shape::InvTrapezoid, "A"},
      // Newer shapes take the nearest outline.
      {"A@{ shape: doc }", Shape::Rect, "A"},
      {"A@{ shape: sm-circ }", Shape::Circle, "A"},
      {"A@{ shape: h-cyl }", Shape::Cylinder, "A"},
      {"A@{ label: 'single quoted, with comma' }", Shape::Rect, "single quoted, with comma"},
      {"A@{ label: bare text }", Shape::Rect, "bare text"},
      {"A@{ label: \"one<br>two\" }", Shape::Rect, "one\ntwo"},
      {"A@{ shape: diam, label: \"}\" }", Shape::Rhombus, "}"},
      // Images and icons are never fetched: their nodes draw their label.
      {"A@{ img: \"https://example.com/x.png\", label: \"pic\" }", Shape::Rect, "pic"},
      {"A@{\n  shape: hex\n  label: \"over lines\"\n}", Shape::Hexagon, "over lines"},
  };
  // One node per row also shows that the braces, even spread over several lines, are consumed
  // whole: leftover keys would show up as extra nodes or as an error.
  for (const auto& c : cases) {
    Flowchart f = parse(std::string("flowchart TD\n  ") + c.node + "\n");
    ASSERT_EQ(f.nodes.size(), 1u) << c.node;
    EXPECT_EQ(f.nodes[0].shape, c.shape) << c.node;
    EXPECT_EQ(f.nodes[0].label.plain(), c.label) << c.node;
  }
  // Metadata may sit on either end of a link in a chain. The later mention "B:::hot" adds a class
  // to the existing node and must not put its shape back to the default.
  Flowchart chain = parse("flowchart TD\nA@{ shape: diam } --> B@{ shape: circle }\nB:::hot --> C\n");
  ASSERT_EQ(chain.edges.size(), 2u);
  EXPECT_EQ(chain.nodes[chain.find("B")].shape, Shape::Circle);
  EXPECT_EQ(chain.nodes[chain.find("B")].classes, std::vector<std::string>{"hot"});
  // A class suffix is not read after "}". The parser is then looking for a link, so it reports the
  // rest of the line as the text it found.
  EXPECT_EQ(parse_error("flowchart TD\nA@{ shape: diam }:::hot\n"),
            "syntax error on line 2: expected a link, found \":::hot\"");
  // Lines after a multi-line "@{" keep their numbers.
  EXPECT_EQ(parse_error("flowchart TD\nA@{\nshape: hex\n}\nB -->\n"),
            "syntax error on line 5: expected a node");
  // Shape names are case-sensitive: "rect" is accepted above, "Rect" is not.
  EXPECT_EQ(parse_error("flowchart TD\nA@{ shape: Rect }\n"),
            "syntax error on line 2: no such shape \"Rect\"");
  // Only the listed spellings count, so the hyphen matters: "lean-r" works, while a name with an
  // underscore in the style of the enum does not.
  EXPECT_EQ(parse_error("flowchart TD\nA@{ shape: lean_right }\n"),
            "syntax error on line 2: no such shape \"lean_right\"");
  // An unknown name is an error and doesn't fall back to a rectangle. That separates it from a
  // known name such as "doc", which is mapped to one on purpose.
  EXPECT_EQ(parse_error("flowchart TD\nA@{ shape: blob }\n"),
            "syntax error on line 2: no such shape \"blob\"");
  EXPECT_EQ(parse_error("flowchart TD\nA@{ shape: rect\n"), "syntax error on line 2: \"@{\" without \"}\"");
  // The open quote takes the "}" in as text, so the string is reported and not a missing brace.
  EXPECT_EQ(parse_error("flowchart TD\nA@{ label: \"open }\n"),
            "syntax error on line 2: unterminated string");
}

// An "&" group links every node on its left with every node on its right, and in a chain the right
// side of one link is the left side of the next. Edge order matters here, because other statements
// address edges by number.
TEST(MermaidParse, AmpersandsAndChains) {
  Flowchart both = parse("flowchart TD\nA & B --> C\n");
  ASSERT_EQ(both.edges.size(), 2u);
  EXPECT_EQ(both.nodes[both.edges[0].from].id, "A");
  EXPECT_EQ(both.nodes[both.edges[1].from].id, "B");
  // Both edges hold the same index, so C was made once and reused.
  EXPECT_EQ(both.edges[0].to, both.edges[1].to);

  // B ends the first edge and starts the second, just as if the two links had been written on
  // separate lines.
  Flowchart chain = parse("flowchart TD\nA --> B --> C\n");
  ASSERT_EQ(chain.edges.size(), 2u);
  EXPECT_EQ(chain.nodes[chain.edges[0].to].id, "B");
  EXPECT_EQ(chain.nodes[chain.edges[1].from].id, "B");
  EXPECT_EQ(chain.nodes[chain.edges[1].to].id, "C");

  Flowchart grid = parse("flowchart TD\na & b --> c & d -- x --> e\n");
  EXPECT_EQ(grid.edges.size(), 6u);  // 2 x 2, then 2 x 1
  // Edges 0 to 3 come from the first link and 4 and 5 from the second, so the last one carries the
  // second link's label.
  EXPECT_EQ(grid.edges[5].label.plain(), "x");

  // A semicolon ends a statement like a line break does, and it also ends the header.
  Flowchart statements = parse("graph TD; A-->B; B-->C;\n");
  EXPECT_EQ(statements.edges.size(), 2u);
}

// TD and TB are two spellings of one direction, which is also the default when the header names
// none. The sources have no final line break, so the last statement has to be read at the end of
// the input too.
TEST(MermaidParse, DirectionsAndHeader) {
  struct Case {
    const char* header;
    Direction dir;
  };
  const Case cases[] = {{"flowchart TB", Direction::TB}, {"flowchart TD", Direction::TB},
                        {"graph BT", Direction::BT},     {"graph LR", Direction::LR},
                        {"graph RL", Direction::RL},     {"flowchart", Direction::TB}};
  for (auto& c : cases) EXPECT_EQ(parse(std::string(c.header) + "\nA-->B").direction, c.dir) << c.header;
  // Only a missing direction gets the default; a wrong one is an error that quotes the word.
  EXPECT_EQ(parse_error("flowchart XY\nA-->B"), "syntax error on line 1: unknown direction \"XY\"");
}

// The source mentions a2 before any subgraph and a1 in two of them, to pin down which subgraph a
// node belongs to when there is more than one candidate.
TEST(MermaidParse, SubgraphsClaimTheirMembers) {
  Flowchart f = parse(
      "flowchart TB\n"
      "  c1 --> a2\n"
      "  subgraph one [First group]\n"
      "    a1 --> a2\n"
      "    subgraph inner\n"
      "      direction LR\n"
      "      i1\n"
      "    end\n"
      "  end\n"
      "  subgraph \"Quoted title\"\n"
      "    b1\n"
      "    a1\n"
      "  end\n");
  // Clusters are numbered in the order they open: "one" is 0, "inner" is 1 although it closes
  // first, and the quoted one is 2.
  ASSERT_EQ(f.clusters.size(), 3u);
  EXPECT_EQ(f.clusters[0].id, "one");
  EXPECT_EQ(f.clusters[0].title.plain(), "First group");
  EXPECT_EQ(f.clusters[1].id, "inner");
  // parent is an index into clusters, so the 0 here means "one".
  EXPECT_EQ(f.clusters[1].parent, 0);
  // A direction line applies to the subgraph it stands in; the chart around it is TB.
  EXPECT_EQ(f.clusters[1].direction, Direction::LR);
  EXPECT_EQ(f.clusters[2].title.plain(), "Quoted title");
  // The result of find is used as a subscript unchecked, so call this only with ids that the
  // source above contains.
  auto cluster_of = [&](const char* id) { return f.nodes[f.find(id)].cluster; };
  // -1 marks a node outside every subgraph.
  EXPECT_EQ(cluster_of("c1"), -1);
  EXPECT_EQ(cluster_of("a2"), 0);  // mentioned inside after its first use outside
  EXPECT_EQ(cluster_of("a1"), 0);  // the first subgraph to close keeps it
  EXPECT_EQ(cluster_of("i1"), 1);
  EXPECT_EQ(cluster_of("b1"), 2);
  EXPECT_EQ(parse_error("flowchart TB\nA\nsubgraph x\nB\n"),
            "syntax error on line 3: subgraph without \"end\"");
  EXPECT_EQ(parse_error("flowchart TB\nA\nend\n"), "syntax error on line 3: \"end\" without a subgraph");
}

// Styles reach nodes and edges by several routes: a ":::" suffix, a class line, a style line and
// linkStyle. The commas inside "rgb(0, 0, 255)" must not split the list of declarations, and one
// classDef may define several names.
TEST(MermaidParse, StylesClassesAndLinkStyles) {
  Flowchart f = parse(
      "flowchart LR\n"
      "  A:::hot --> B --> C\n"
      "  classDef hot fill:#f96,stroke:#333,stroke-width:4px,color:#fff\n"
      "  classDef cold,calm fill:rgb(0, 0, 255),stroke-dasharray: 5 5\n"
      "  class B,C cold\n"
      "  style C fill:url(http://evil/x),stroke:red\n"
      "  linkStyle 1 stroke:#ff3,stroke-width:4px,color:red\n"
      "  linkStyle default stroke-dasharray:2 1\n");
  ASSERT_EQ(f.nodes.size(), 3u);
  EXPECT_EQ(f.nodes[0].classes, std::vector<std::string>{"hot"});
  EXPECT_EQ(f.nodes[1].classes, std::vector<std::string>{"cold"});
  const Style& hot = f.class_defs.at("hot");
  // The short form doubles each digit: #f96 becomes ff, 99, 66.
  EXPECT_EQ(hot.fill->hex(), "#ff9966");
  // The unit is dropped, so "4px" is the number 4.
  EXPECT_EQ(*hot.stroke_width, 4);
  EXPECT_EQ(hot.color->hex(), "#ffffff");
  // "cold,calm" defines both names with the same values. The rgb() form ends up as the same kind
  // of colour as a hex one.
  EXPECT_EQ(f.class_defs.at("calm").fill->hex(), "#0000ff");
  EXPECT_EQ(*f.class_defs.at("cold").dasharray, (std::vector<double>{5, 5}));
  EXPECT_FALSE(f.nodes[2].style.fill.has_value());  // a url() is no colour
  // A value that can't be used drops just its own declaration; the stroke after it in the list
  // still applies.
  EXPECT_EQ(f.nodes[2].style.stroke->hex(), "#ff0000");
  // linkStyle counts from 0 in source order, so 1 is the link from B to C.
  EXPECT_EQ(f.edges[1].style.stroke->hex(), "#ffff33");
  EXPECT_EQ(*f.edges[1].style.stroke_width, 4);
  EXPECT_FALSE(f.edges[0].style.stroke.has_value());
  // "default" also reaches edges that no numbered linkStyle names, whose stroke then stays unset.
  EXPECT_EQ(*f.edges[0].style.dasharray, (std::vector<double>{2, 1}));
  // The chart has one edge, so 0 is its only valid number. A number out of range is an error and
  // is not skipped.
  EXPECT_EQ(parse_error("flowchart LR\nA-->B\nlinkStyle 3 stroke:red"),
            "syntax error on line 3: linkStyle 3 names no edge");
}

// All four click forms are read and dropped. Node and edge counts stay at those of "A --> B", so
// words such as "callback" or "href" have not become nodes either.
TEST(MermaidParse, ClickAndCallbackLinesAreIgnored) {
  Flowchart f = parse(
      "flowchart LR\n"
      "  A --> B\n"
      "  click A callback \"Tooltip\"\n"
      "  click B \"https://example.com\" _blank\n"
      "  click A call alert(1)\n"
      "  click B href \"javascript:alert(1)\"\n");
  EXPECT_EQ(f.nodes.size(), 2u);
  EXPECT_EQ(f.edges.size(), 1u);
}

// A label is kept as lines of runs, each run with its text, a bold flag and an italic flag.
// plain() joins them again without the styling and puts a line break between lines.
TEST(MermaidParse, LabelsArePlainText) {
  Flowchart f = parse(
      "flowchart TD\n"
      "  A[one<br>two<BR/>three<br />four]\n"
      "  B[\"say #quot;hi#quot; #35;1 #x41; #bogus;\"]\n"
      "  C[\"`**bold** and *italic* text\nsecond`\"]\n"
      "  D[<b>not bold</b> <a href='x'>link</a>]\n");
  // The break tag counts in any case, with or without a slash or a blank before it.
  EXPECT_EQ(f.nodes[0].label.plain(), "one\ntwo\nthree\nfour");
  // "#quot;" is a named character, "#35;" a decimal code for "#", and "#x41;" a hexadecimal one
  // for "A". An unknown name such as "#bogus;" stays as typed.
  EXPECT_EQ(f.nodes[1].label.plain(), "say \"hi\" #1 A #bogus;");
  const Label& md = f.nodes[2].label;
  ASSERT_EQ(md.lines.size(), 2u);
  // The four runs are "bold", " and ", "italic" and " text". The backticks inside the quotes
  // switch Markdown on, and the line break in the source starts the second line.
  ASSERT_EQ(md.lines[0].size(), 4u);
  EXPECT_EQ(md.lines[0][0], (mermaid::Run{"bold", true, false}));
  EXPECT_EQ(md.lines[0][1], (mermaid::Run{" and ", false, false}));
  EXPECT_EQ(md.lines[0][2].italic, true);
  EXPECT_EQ(md.lines[1][0].text, "second");
  // Outside a Markdown string, asterisks are text.
  EXPECT_EQ(parse("graph TD\nA[**x**]").nodes[0].label.lines[0][0], (mermaid::Run{"**x**", false, false}));
  // Bold and italic tags style their text, as the reference draws them; other tags are text.
  EXPECT_EQ(f.nodes[3].label.plain(), "not bold <a href='x'>link</a>");
  EXPECT_EQ(f.nodes[3].label.lines[0][0], (mermaid::Run{"not bold", true, false}));
  EXPECT_EQ(f.nodes[3].label.lines[0][1], (mermaid::Run{" <a href='x'>link</a>", false, false}));
  // Six runs are expected: "x", a blank, "y", a blank, "z" and " w <bx>". Tag names ignore case,
  // nested tags combine their styles, and "<bx>" is text because the whole name has to match, not
  // just its first letter.
  const Label tags = parse("graph TD\nA[<B>x</B> <em>y</em> <i><b>z</b></i></b> w <bx>]").nodes[0].label;
  ASSERT_EQ(tags.lines[0].size(), 6u);
  EXPECT_EQ(tags.lines[0][0], (mermaid::Run{"x", true, false}));
  EXPECT_EQ(tags.lines[0][2], (mermaid::Run{"y", false, true}));
  EXPECT_EQ(tags.lines[0][4], (mermaid::Run{"z", true, true}));
  EXPECT_EQ(tags.lines[0][5], (mermaid::Run{" w <bx>", false, false}));  // an unmatched end tag is dropped
}

TEST(MermaidParse, SyntaxErrorsNameTheirLine) {
  struct Case {
    const char* source;
    const char* error;
  };
  const Case cases[] = {
      {"flowchart TD\nA-->B\nA B\n", "syntax error on line 3: expected a link, found \"B\""},
      {"flowchart TD\n\n%% note\nA[unclosed\n", "syntax error on line 4: unclosed node shape \"[\""},
      {"flowchart TD\nA -->\n", "syntax error on line 2: expected a node"},
      {"flowchart TD\nA -- text\n", "syntax error on line 2: link label without the link's end"},
      {"flowchart TD\nA[\"open\n", "syntax error on line 2: unterminated string"},
      {"flowchart TD\nA -->|x B\n", "syntax error on line 2: unterminated edge label"},
      {"---\ntitle: t\n---\nflowchart TD\nA-->B\nC-->\n", "syntax error on line 6: expected a node"},
  };
  for (auto& c : cases) EXPECT_EQ(parse_error(c.source), c.error) << c.source;
  // The same kind of failure seen through render: it comes back as an outcome with a message.
  RenderResult r = render("graph TD\nA-->B\n-->", "", nullptr, "p");
  EXPECT_EQ(r.outcome, Outcome::Error);
  // rfind with position 0 can match only at the start, so a result of 0 means that the message
  // begins with this text.
  EXPECT_EQ(r.error.rfind("syntax error on line 3", 0), 0u) << r.error;
}

// Limits are inclusive: the tests take the last size that passes, the first that fails, or both.
TEST(MermaidParse, SizeBudgets) {
  // Builds n lines with one bare node each, so the node count is exactly n and no edge is
  // involved.
  auto nodes = [](int n) {
    std::string s = "flowchart TD\n";
    for (int i = 0; i < n; ++i) s += "n" + std::to_string(i) + "\n";
    return s;
  };
  EXPECT_EQ(parse(nodes(2000)).nodes.size(), 2000u);
  EXPECT_EQ(parse_error(nodes(2001)), "the diagram has more than the budget of 2,000 nodes");
  std::string edges = "flowchart TD\n";
  for (int i = 0; i < 100; ++i) edges += "a" + std::to_string(i) + " & ";
  // Every name so far is followed by "&", which needs another node after it. "z" completes the
  // left side to 101 names and "y" the right side to 41. That makes 142 nodes, far below the node
  // limit, so only the edge limit can trip.
  edges += "z --> ";
  for (int i = 0; i < 40; ++i) edges += "b" + std::to_string(i) + " & ";
  edges += "y\n";  // 101 x 41 = 4,141 edges
  EXPECT_EQ(parse_error(edges), "the diagram has more than the budget of 4,000 edges");
  std::string label(1000, 'x');
  EXPECT_EQ(parse("graph TD\nA[" + label + "]").nodes[0].label.plain().size(), 1000u);
  // One more character makes 1,001. Unlike the totals above, a label has a place in the source, so
  // this message ends with its line.
  EXPECT_EQ(parse_error("graph TD\nA[" + label + "y]"),
            "a label is longer than the budget of 1,000 characters (line 2)");
  // The text inside a link has the same limit and the same message as a node's label.
  EXPECT_EQ(parse_error("graph TD\nA-- " + label + "y -->B"),
            "a label is longer than the budget of 1,000 characters (line 2)");
  std::string subgraphs = "flowchart TD\n";
  // Each subgraph closes at once, so this tests their number and not how deep they nest.
  for (int i = 0; i < 2001; ++i) subgraphs += "subgraph s" + std::to_string(i) + "\nend\n";
  EXPECT_EQ(parse_error(subgraphs), "the diagram has more than the budget of 2,000 subgraphs");
  RenderResult r = render(nodes(2001), "", nullptr, "p");
  EXPECT_EQ(r.outcome, Outcome::Error);
  EXPECT_NE(r.error.find("2,000 nodes"), std::string::npos);
}

}  // namespace
}  // namespace kova::mermaid
