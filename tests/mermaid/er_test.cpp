// Entity-relationship diagrams: cardinality ends, line kinds, attribute rows and
// errors.
#include "boxes_support.h"

namespace kova::mermaid {
namespace er_test {

using test::draw;
using test::joined;
using test::render_error;

// An entity comes into the model either by its own block or by being named in a relation. USER and
// DOCUMENT have both, ASSET has the relation alone, so three nodes come from two blocks.
TEST(MermaidEr, TemplateDrawsThreeEntitiesAndTwoOneToManyRelations) {
  auto d = draw("erDiagram\n  USER ||--o{ DOCUMENT : owns\n  DOCUMENT ||--o{ ASSET : references\n  USER {\n"
                "    string id\n    string name\n  }\n  DOCUMENT {\n    string id\n    string title\n  }\n");
  ASSERT_EQ(d.nodes.size(), 3u);
  for (auto& [id, n] : d.nodes) EXPECT_EQ(n->shape, "entity") << id;
  // Compartment 0 holds the entity's name and compartment 1 its attribute rows. The joined helper
  // puts "|" between entries, so "string id|string name" stands for two rows.
  EXPECT_EQ(joined(d.nodes.at("USER")->compartments[0]), "USER");
  EXPECT_EQ(joined(d.nodes.at("USER")->compartments[1]), "string id|string name");
  EXPECT_EQ(joined(d.nodes.at("DOCUMENT")->compartments[1]), "string id|string title");
  // Used only in a relation: drawn without attributes.
  EXPECT_EQ(d.nodes.at("ASSET")->compartments.size(), 1u);
  // A mismatch here leaves the test at once, which keeps the indexing of edges[0] and edges[1]
  // below within bounds.
  ASSERT_EQ(d.edges.size(), 2u);
  for (auto* e : d.edges) {
    // Ends are listed left before right: "||" beside USER gives exactly-one and "o{" beside
    // DOCUMENT gives zero-or-more.
    EXPECT_EQ(joined(e->ends), "exactly-one|zero-or-more");
    EXPECT_EQ(e->style, "solid");
  }
  EXPECT_EQ(d.edges[0]->label, "owns");
  EXPECT_EQ(d.edges[1]->label, "references");
}

TEST(MermaidEr, EachCardinalityEndAndBothLineKinds) {
  // A cardinality is spelled as a mirror image on the two sides of the line, so one name needs two
  // spellings: "}o" on the left and "o{" on the right are both zero-or-more.
  struct End {
    const char* left;
    const char* right;
    const char* name;
  };
  const End ends[] = {{"|o", "o|", "zero-or-one"},
                      {"||", "||", "exactly-one"},
                      {"}o", "o{", "zero-or-more"},
                      {"}|", "|{", "one-or-more"}};
  // Four left ends, four right ends and two lines make 32 diagrams, so an end that is read
  // correctly only beside certain others shows up.
  for (auto& a : ends)
    for (auto& b : ends)
      for (const char* line : {"--", ".."}) {
        // With a = zero-or-one, b = one-or-more and the dotted line this builds: A |o..|{ B : "has
        // many". The expected ends are then "zero-or-one|one-or-more".
        std::string src = std::string("erDiagram\n  A ") + a.left + line + b.right + " B : \"has many\"\n";
        auto d = draw(src);
        ASSERT_EQ(d.edges.size(), 1u) << src;
        EXPECT_EQ(joined(d.edges[0]->ends), std::string(a.name) + "|" + b.name) << src;
        EXPECT_EQ(d.edges[0]->style, *line == '-' ? "solid" : "dashed") << src;
        // The quotes are dropped from the label, while the space between them stays.
        EXPECT_EQ(d.edges[0]->label, "has many") << src;
      }
}

TEST(MermaidEr, CardinalitiesAndLinesInWords) {
  // The relation is the text between the two entity names; ends and style are what it must come
  // out as, left end first.
  struct Case {
    const char* relation;
    const char* ends;
    const char* style;
  };
  // In words, "to" draws a solid line and "optionally to" a dashed one. The last two rows mix
  // symbols with words, and there "--" or ".." decides the style. Several spellings share one
  // meaning: "1+", "one or many" and "many(1)" are all one-or-more.
  const Case cases[] = {
      {"only one to zero or more", "exactly-one|zero-or-more", "solid"},
      {"zero or one optionally to one or more", "zero-or-one|one-or-more", "dashed"},
      {"one or zero to zero or many", "zero-or-one|zero-or-more", "solid"},
      {"one or many to only one", "one-or-more|exactly-one", "solid"},
      {"many(0) to many(1)", "zero-or-more|one-or-more", "solid"},
      {"1 optionally to 0+", "exactly-one|zero-or-more", "dashed"},
      {"1+ to 1", "one-or-more|exactly-one", "solid"},
      {"||--zero or more", "exactly-one|zero-or-more", "solid"},
      {"only one..o{", "exactly-one|zero-or-more", "dashed"},
  };
  for (const auto& c : cases) {
    // One such line among symbol lines keeps the whole model.
    const std::string src = std::string("erDiagram\n  CAR ||--o{ DRIVER : allows\n  MAKER ") + c.relation +
                            " CAR : makes\n  CAR {\n    string id PK\n  }\n";
    auto d = draw(src);
    ASSERT_EQ(d.edges.size(), 2u) << c.relation;
    // Checking both names shows that no cardinality word was taken for part of an entity's name.
    EXPECT_EQ(d.edges[1]->from, "MAKER") << c.relation;
    EXPECT_EQ(d.edges[1]->to, "CAR") << c.relation;
    EXPECT_EQ(joined(d.edges[1]->ends), c.ends) << c.relation;
    EXPECT_EQ(d.edges[1]->style, c.style) << c.relation;
    EXPECT_EQ(d.edges[1]->label, "makes") << c.relation;
    // CAR, DRIVER and MAKER are the three; a word mistaken for an entity would add a fourth.
    EXPECT_EQ(d.nodes.size(), 3u) << c.relation;
  }
  // The message quotes the text after the first entity up to the colon. In the second case "to" is
  // followed directly by B, so the right-hand cardinality is missing.
  EXPECT_EQ(render_error("erDiagram\n  A only one too many B : x\n"),
            "syntax error on line 2: unknown relationship \"only one too many B\"");
  EXPECT_EQ(render_error("erDiagram\n  A zero or one to B : x\n"),
            "syntax error on line 2: unknown relationship \"zero or one to B\"");
}

TEST(MermaidEr, StyleLinesAndClassesPaintTheirEntities) {
  auto d = draw(
      "erDiagram\n  A ||--o{ B : has\n  style A fill:#ff0000,stroke:#00ff00\n  classDef warm fill:#ffaa00\n"
      "  class B,C warm\n");
  // Every colour occurs once in the source, so a hit in the SVG can be traced to one statement:
  // the first two to the style line, the third to the class definition.
  EXPECT_NE(d.result.svg.find("fill=\"#ff0000\""), std::string::npos);
  EXPECT_NE(d.result.svg.find("stroke=\"#00ff00\""), std::string::npos);
  EXPECT_NE(d.result.svg.find("fill=\"#ffaa00\""), std::string::npos);
  EXPECT_EQ(d.nodes.size(), 3u);  // C comes to be by its class line
  // A name without any style after it is refused.
  EXPECT_EQ(render_error("erDiagram\n  style A\n"),
            "syntax error on line 2: \"style\" needs names and a style");
}

TEST(MermaidEr, AttributesWithKeysCommentsAndAnAlias) {
  // The alias may be quoted, as in p["Person"], or bare, as in CAR[Vehicle]. It becomes the label,
  // while relations and lookups go on using the id.
  auto d = draw("erDiagram\n  p[\"Person\"] {\n    int id PK\n    int team_id FK, UK \"the team\"\n"
                "    varchar(40) name \"shown name\"\n    string mail UK\n  }\n  CAR[Vehicle]\n  p }|..|| CAR : drives\n");
  auto* p = d.nodes.at("p");
  EXPECT_EQ(p->label, "Person");
  EXPECT_EQ(joined(p->compartments[0]), "Person");
  // A row reads type, name, keys, comment, with the comment's quotes removed. A missing cell
  // leaves no double space: the varchar(40) row has no key and goes straight from name to comment.
  EXPECT_EQ(joined(p->compartments[1]),
            "int id PK|int team_id FK, UK the team|varchar(40) name shown name|string mail UK");
  EXPECT_EQ(d.nodes.at("CAR")->label, "Vehicle");
  const std::string& svg = d.result.svg;
  // Keys and comment are separate text elements; both keys of one attribute share a single
  // element.
  EXPECT_NE(svg.find(">FK, UK</text>"), std::string::npos);
  EXPECT_NE(svg.find(">the team</text>"), std::string::npos);
  // Each row's cells start at one column edge.
  auto x_of = [&](const std::string& text) {
    // Finds the element that ends in this text, then walks back to the opening of its tag. The 9
    // skips the characters of <text x=" and stod stops at the closing quote. The text must be
    // present in the SVG for the result to mean anything.
    size_t at = svg.rfind("<text x=\"", svg.find(">" + text + "</text>"));
    return std::stod(svg.substr(at + 9));
  };
  // "int" and "string" are types from different rows, "id" and "mail" names from different rows.
  // Equal x within a pair proves shared columns; the last check puts the type column left of the
  // name column.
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
