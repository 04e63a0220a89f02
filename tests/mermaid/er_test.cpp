// Entity-relationship diagrams: cardinality ends, line kinds, attribute rows and
// errors.
#include "boxes_support.h"

namespace kova::mermaid {
namespace er_test {

using test::draw;
using test::joined;
using test::render_error;

TEST(MermaidEr, TemplateDrawsThreeEntitiesAndTwoOneToManyRelations) {
  auto d = draw("erDiagram\n  USER ||--o{ DOCUMENT : owns\n  DOCUMENT ||--o{ ASSET : references\n  USER {\n"
                "    string id\n    string name\n  }\n  DOCUMENT {\n    string id\n    string title\n  }\n");
  ASSERT_EQ(d.nodes.size(), 3u);
  for (auto& [id, n] : d.nodes) EXPECT_EQ(n->shape, "entity") << id;
  EXPECT_EQ(joined(d.nodes.at("USER")->compartments[0]), "USER");
  EXPECT_EQ(joined(d.nodes.at("USER")->compartments[1]), "string id|string name");
  EXPECT_EQ(joined(d.nodes.at("DOCUMENT")->compartments[1]), "string id|string title");
  // Used only in a relation: drawn without attributes.
  EXPECT_EQ(d.nodes.at("ASSET")->compartments.size(), 1u);
  ASSERT_EQ(d.edges.size(), 2u);
  for (auto* e : d.edges) {
    EXPECT_EQ(joined(e->ends), "exactly-one|zero-or-more");
    EXPECT_EQ(e->style, "solid");
  }
  EXPECT_EQ(d.edges[0]->label, "owns");
  EXPECT_EQ(d.edges[1]->label, "references");
}

TEST(MermaidEr, EachCardinalityEndAndBothLineKinds) {
  struct End {
    const char* left;
    const char* right;
    const char* name;
  };
  const End ends[] = {{"|o", "o|", "zero-or-one"},
                      {"||", "||", "exactly-one"},
                      {"}o", "o{", "zero-or-more"},
                      {"}|", "|{", "one-or-more"}};
  for (auto& a : ends)
    for (auto& b : ends)
      for (const char* line : {"--", ".."}) {
        std::string src = std::string("erDiagram\n  A ") + a.left + line + b.right + " B : \"has many\"\n";
        auto d = draw(src);
        ASSERT_EQ(d.edges.size(), 1u) << src;
        EXPECT_EQ(joined(d.edges[0]->ends), std::string(a.name) + "|" + b.name) << src;
        EXPECT_EQ(d.edges[0]->style, *line == '-' ? "solid" : "dashed") << src;
        EXPECT_EQ(d.edges[0]->label, "has many") << src;
      }
}

TEST(MermaidEr, AttributesWithKeysCommentsAndAnAlias) {
  auto d = draw("erDiagram\n  p[\"Person\"] {\n    int id PK\n    int team_id FK, UK \"the team\"\n"
                "    varchar(40) name \"shown name\"\n    string mail UK\n  }\n  CAR[Vehicle]\n  p }|..|| CAR : drives\n");
  auto* p = d.nodes.at("p");
  EXPECT_EQ(p->label, "Person");
  EXPECT_EQ(joined(p->compartments[0]), "Person");
  EXPECT_EQ(joined(p->compartments[1]),
            "int id PK|int team_id FK, UK the team|varchar(40) name shown name|string mail UK");
  EXPECT_EQ(d.nodes.at("CAR")->label, "Vehicle");
  const std::string& svg = d.result.svg;
  EXPECT_NE(svg.find(">FK, UK</text>"), std::string::npos);
  EXPECT_NE(svg.find(">the team</text>"), std::string::npos);
  // Each row's cells start at one column edge.
  auto x_of = [&](const std::string& text) {
    size_t at = svg.rfind("<text x=\"", svg.find(">" + text + "</text>"));
    return std::stod(svg.substr(at + 9));
  };
  EXPECT_EQ(x_of("int"), x_of("string"));
  EXPECT_EQ(x_of("id"), x_of("mail"));
  EXPECT_LT(x_of("int"), x_of("id"));
}

TEST(MermaidEr, Errors) {
  EXPECT_EQ(render_error("erDiagram\n  A ||--o{ B : x\n  A |x--o{ B : y\n"),
            "syntax error on line 3: unknown relationship \"|\"");
  EXPECT_EQ(render_error("erDiagram\n  A ||-o{ B : x\n"), "syntax error on line 2: unknown relationship \"||-o{\"");
  EXPECT_EQ(render_error("erDiagram\n  A ||--o{ B\n"), "syntax error on line 2: a relationship needs \": label\"");
  EXPECT_EQ(render_error("erDiagram\n  A {\n    string\n  }\n"),
            "syntax error on line 3: an attribute needs a type and a name");
  EXPECT_EQ(render_error("erDiagram\n  A {\n    string id PX\n  }\n"),
            "syntax error on line 3: unknown attribute key \"PX\"");
  EXPECT_EQ(render_error("erDiagram\n  A {\n    string id\n"),
            "syntax error on line 2: the attribute block is never closed with \"}\"");
}

}  // namespace er_test
}  // namespace kova::mermaid
