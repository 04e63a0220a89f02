// Random class, state and ER sources: each renders or fails with a message, and a
// rendered document stays balanced. Lines are built from statement pieces, so most
// sources get past the first words and reach the layout.
#include "support.h"

namespace kova::mermaid::boxes_fuzz_test {

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Most lines are whole statements (some of them wrong in the details); one in
// eight is a soup of fragments.
void soup(const char* header, const std::vector<const char*>& statements, const std::vector<const char*>& pieces,
          uint32_t seed, int* drawn) {
  auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
  for (int round = 0; round < 500; ++round) {
    std::string src = header;
    int lines = 1 + next() % 16;
    for (int l = 0; l < lines; ++l) {
      if (next() % 8) {
        src += statements[next() % statements.size()];
      } else {
        int n = 1 + next() % 4;
        for (int k = 0; k < n; ++k) src += pieces[next() % pieces.size()];
      }
      src += "\n";
    }
    RenderResult r = render(src, "", nullptr, "kova-mermaid-7");
    if (r.outcome == Outcome::Svg) {
      ++*drawn;
      ASSERT_EQ(count(r.svg, "<g "), count(r.svg, "</g>")) << src;
      ASSERT_EQ(r.svg.find("href"), std::string::npos) << src;
      ASSERT_EQ(r.svg.substr(r.svg.size() - 7), "</svg>\n") << src;
      ASSERT_GT(r.width, 0) << src;
    } else {
      ASSERT_EQ(r.outcome, Outcome::Error) << src;
      ASSERT_FALSE(r.error.empty()) << src;
    }
  }
}

TEST(MermaidBoxesFuzz, RandomClassDiagrams) {
  int drawn = 0;
  soup("classDiagram\n",
       {"A <|-- B", "B *-- C : has", "C o-- A", "A --> D", "D -- E", "E ..> A", "F ..|> A", "B .. F",
        "A \"1\" --> \"*\" C", "class A {", "class B~T~ {", "}", "+int x", "-run()$ bool", "#go(a, b)*",
        "<<interface>>", "<<service>> D", "A : +name", "namespace N {", "class G", "note for A \"n\"",
        "note \"free\"", "direction LR", "classDef k fill:#f00", "cssClass \"A,B\" k", "style C stroke:#0f0",
        "class H:::k", "A --> A"},
       {"A", "B", " ", "<|", "--", "..", "|>", "*", "o", ">", "<", ":", "\"", "{", "}", "~T~", "(", ")", "$",
        "class ", "namespace ", "note for ", "<<", ">>", "\xE4\xB8\xAD", "\xFF", "%%"},
       5, &drawn);
  EXPECT_GT(drawn, 40);
}

TEST(MermaidBoxesFuzz, RandomStateDiagrams) {
  int drawn = 0;
  soup("stateDiagram-v2\n",
       {"[*] --> A", "A --> B : go", "B --> [*]", "state C {", "}", "--", "[*] --> D", "D --> [*]",
        "state \"Long name\" as E", "E : described", "state ch <<choice>>", "state fk <<fork>>",
        "state jn <<join>>", "A --> ch", "ch --> B", "ch --> C", "fk --> A", "B --> jn", "C --> B",
        "note right of A : n", "note left of B", "end note", "direction LR", "classDef k fill:#f00",
        "class A k", "A:::k --> C", "A --> A"},
       {"A", "B", " ", "-->", "[*]", ":", "\"", "{", "}", "--", "<<choice>>", "<<fork>>", "state ", "as ",
        "note ", "right of ", "end note", "\xE4\xB8\xAD", "\xFF", "%%"},
       17, &drawn);
  EXPECT_GT(drawn, 40);
}

TEST(MermaidBoxesFuzz, RandomErDiagrams) {
  int drawn = 0;
  soup("erDiagram\n",
       {"A ||--o{ B : has", "B }|..|{ C : uses", "C |o--o| A : \"is a\"", "D }o--|| A : in", "A {", "}",
        "string id PK", "int n FK, UK \"why\"", "date d", "p[Person] {", "q[\"Alias\"]", "E", "A ||--|| A : self",
        "direction LR"},
       {"A", "B", " ", "||", "|o", "}o", "}|", "o|", "o{", "|{", "--", "..", ":", "\"", "{", "}", "[", "]", "PK",
        "FK", ",", "\xE4\xB8\xAD", "\xFF", "%%"},
       29, &drawn);
  EXPECT_GT(drawn, 20);  // attribute lines outside a block are errors
}

}  // namespace kova::mermaid::boxes_fuzz_test
