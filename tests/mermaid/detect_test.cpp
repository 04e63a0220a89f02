// Which sources are diagrams, and which kind.
#include "support.h"

namespace kova::mermaid {
namespace {

// One row per source. The name serves only to tell rows apart in failure messages; renders says
// whether the kind is drawn or only recognised, in which case NotDiagram is expected instead of an
// SVG.
struct Template {
  const char* name;
  const char* source;
  DiagramKind kind;
  bool renders;
};

// The program's diagram templates and the quick-insert one, as inserted.
const Template kTemplates[] = {
    {"flowchart",
     "flowchart TD\n  A[Start] --> B{Continue?}\n  B -- Yes --> C[Process]\n  B -- No --> D[End]\n  C --> "
     "D\n",
     DiagramKind::Flowchart, true},
    {"sequence",
     "sequenceDiagram\n  participant User\n  participant App\n  User->>App: Request action\n  App-->>User: "
     "Return result\n",
     DiagramKind::Sequence, true},
    {"class",
     "classDiagram\n  class Document {\n    +string title\n    +save()\n  }\n  class Editor {\n    "
     "+render()\n  }\n  Document --> Editor\n",
     DiagramKind::Class, true},
    {"state",
     "stateDiagram-v2\n  [*] --> Draft\n  Draft --> Review\n  Review --> Published\n  Published --> [*]\n",
     DiagramKind::State, true},
    {"pie", "pie title Content share\n  \"Writing\" : 45\n  \"Editing\" : 30\n  \"Organizing\" : 25\n",
     DiagramKind::Pie, true},
    {"gantt",
     "gantt\n  title Project plan\n  dateFormat  YYYY-MM-DD\n  section Phase one\n  Design :a1, 2026-06-01, "
     "3d\n  Build :after a1, 5d\n",
     DiagramKind::Gantt, true},
    {"er",
     "erDiagram\n  USER ||--o{ DOCUMENT : owns\n  DOCUMENT ||--o{ ASSET : references\n  USER {\n    string "
     "id\n    string name\n  }\n  "
     "DOCUMENT {\n    string id\n    string title\n  }\n",
     DiagramKind::Er, true},
    {"quick insert", "flowchart LR\n  A --> B", DiagramKind::Flowchart, true},
    {"class, second keyword", "classDiagram-v2\n  class A\n  A <|-- B\n", DiagramKind::Class, true},
};

TEST(MermaidDetect, TemplatesAreRecognised) {
  for (auto& t : kTemplates) {
    auto d = detect(t.source);
    // Must be an ASSERT: the next line reads through the optional, which is undefined if nothing
    // was detected.
    ASSERT_TRUE(d.has_value()) << t.name;
    EXPECT_EQ(d->kind, t.kind) << t.name;
    RenderResult r = render(t.source, "", nullptr, "p");
    EXPECT_EQ(r.outcome, t.renders ? Outcome::Svg : Outcome::NotDiagram) << t.name << ": " << r.error;
    // The kind is compared a second time, from the render's result, so detect and render cannot
    // disagree about a source unnoticed.
    EXPECT_EQ(r.kind, t.kind) << t.name;
  }
}

TEST(MermaidDetect, FirstWordAfterCommentsAndFrontMatter) {
  struct Case {
    const char* source;
    std::optional<DiagramKind> kind;
    const char* title;
  };
  // The header must match as a whole word, so "flowcharts" is no diagram. A byte order mark, blank
  // lines, comments and closed front matter are skipped before it. Front matter that is never
  // closed swallows the rest, and the "flowchart TD" after it does not count.
  const Case cases[] = {
      {"graph TD\nA-->B", DiagramKind::Flowchart, ""},
      {"\n\n  %% a comment\n%%{init: {\"theme\": \"dark\"}}%%\npie\n\"a\": 1", DiagramKind::Pie, ""},
      {"---\ntitle: \"My chart\"\nconfig:\n  theme: dark\n---\nflowchart LR\nA-->B", DiagramKind::Flowchart,
       "My chart"},
      {"\xEF\xBB\xBFstateDiagram\n[*] --> A", DiagramKind::State, ""},
      {"classDiagram-v2\n  A <|-- B", DiagramKind::Class, ""},
      {"journey\n  title My day", std::nullopt, ""},
      {"Just some text", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"%% only a comment", std::nullopt, ""},
      {"---\ntitle: never closed\nflowchart TD", std::nullopt, ""},
      {"flowcharts TD", std::nullopt, ""},
  };
  for (auto& c : cases) {
    auto d = detect(c.source);
    EXPECT_EQ(d.has_value(), c.kind.has_value()) << c.source;
    // Both sides are tested before either is read, so a wrong detection is reported by the check
    // above without an empty optional being dereferenced.
    if (d && c.kind) {
      EXPECT_EQ(d->kind, *c.kind) << c.source;
      EXPECT_EQ(d->title, c.title) << c.source;
    }
  }
  // Text that is no supported diagram gives NotDiagram and not Error, so a caller can tell "not
  // ours to draw" from "a diagram with a mistake in it".
  EXPECT_EQ(render("journey\n  title My day\n", "", nullptr, "p").outcome, Outcome::NotDiagram);
  EXPECT_EQ(render("plain text", "", nullptr, "p").outcome, Outcome::NotDiagram);
}

TEST(MermaidDetect, AHeaderAloneIsAnEmptyPicture) {
  // Nothing here leaves a box or slice to measure, so a size worked out from the content alone
  // could come to zero. The picture must still have a positive width and height, also with an
  // empty subgraph or only a title.
  for (const char* src : {"flowchart TD\n", "graph", "flowchart LR\n  subgraph s\n  end\n", "pie\n",
                          "pie title Only a title"}) {
    auto r = test::render_ok(src);
    EXPECT_GT(r.width, 0) << src;
    EXPECT_GT(r.height, 0) << src;
  }
}

TEST(MermaidDetect, FrontMatterTitleIsDrawn) {
  // The title holds angle brackets so that the test also covers escaping: written raw, "<flow>"
  // would be read as an element of the SVG.
  auto r = test::render_ok("---\ntitle: Release <flow>\n---\nflowchart TD\nA-->B\n");
  EXPECT_NE(r.svg.find("Release &lt;flow&gt;"), std::string::npos) << r.svg;
  ASSERT_FALSE(r.layout.empty());
  // The title is the first layout record, before any node, so code that takes the first record for
  // a node has to allow for it.
  EXPECT_EQ(r.layout[0].kind, "title");
}

}  // namespace
}  // namespace kova::mermaid
