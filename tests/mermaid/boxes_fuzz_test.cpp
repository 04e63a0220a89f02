// Random class, state and ER sources: each renders or fails with a message, and a
// rendered document stays balanced. Lines are built from statement pieces, so most
// sources get past the first words and reach the layout.
#include "support.h"

namespace kova::mermaid::boxes_fuzz_test {

using test::render_source_soup;

// Two lists feed each source: whole statements, and loose tokens that break them up. Blocks open
// and close as separate entries, with three openers ("class A {", "class B~T~ {", "namespace N {")
// to one "}", so sources with unclosed or surplus braces come up as well as good ones. Among the
// tokens, "\xE4\xB8\xAD" is one valid three-byte UTF-8 character and "\xFF" can never occur in
// valid UTF-8.
TEST(MermaidBoxesFuzz, RandomClassDiagrams) {
  int drawn = 0;
  render_source_soup("classDiagram\n",
                     {"A <|-- B",
                      "B *-- C : has",
                      "C o-- A",
                      "A --> D",
                      "D -- E",
                      "E ..> A",
                      "F ..|> A",
                      "B .. F",
                      "A \"1\" --> \"*\" C",
                      "class A {",
                      "class B~T~ {",
                      "}",
                      "+int x",
                      "-run()$ bool",
                      "#go(a, b)*",
                      "<<interface>>",
                      "<<service>> D",
                      "A : +name",
                      "namespace N {",
                      "class G",
                      "note for A \"n\"",
                      "note \"free\"",
                      "direction LR",
                      "classDef k fill:#f00",
                      "cssClass \"A,B\" k",
                      "style C stroke:#0f0",
                      "class H:::k",
                      "A --> A"},
                     {"A", "B",      " ",          "<|",        "--", "..", "|>",           "*",    "o",
                      ">", "<",      ":",          "\"",        "{",  "}",  "~T~",          "(",    ")",
                      "$", "class ", "namespace ", "note for ", "<<", ">>", "\xE4\xB8\xAD", "\xFF", "%%"},
                     5, 500, 16, &drawn);
  // A floor on the pictures drawn: without it the test would still pass if every source ended in
  // an error, and the layout would go untested.
  EXPECT_GT(drawn, 40);
}

TEST(MermaidBoxesFuzz, RandomStateDiagrams) {
  int drawn = 0;
  // "--" is in both lists, as a region divider on its own line and as a loose token. "note left of
  // B" has no text after a colon, so it begins a note that runs until "end note", which may come
  // much later or not at all.
  render_source_soup("stateDiagram-v2\n",
                     {"[*] --> A",
                      "A --> B : go",
                      "B --> [*]",
                      "state C {",
                      "}",
                      "--",
                      "[*] --> D",
                      "D --> [*]",
                      "state \"Long name\" as E",
                      "E : described",
                      "state ch <<choice>>",
                      "state fk <<fork>>",
                      "state jn <<join>>",
                      "A --> ch",
                      "ch --> B",
                      "ch --> C",
                      "fk --> A",
                      "B --> jn",
                      "C --> B",
                      "note right of A : n",
                      "note left of B",
                      "end note",
                      "direction LR",
                      "classDef k fill:#f00",
                      "class A k",
                      "A:::k --> C",
                      "A --> A"},
                     {"A",     "B",         " ",        "-->",          "[*]",      ":",      "\"",
                      "{",     "}",         "--",       "<<choice>>",   "<<fork>>", "state ", "as ",
                      "note ", "right of ", "end note", "\xE4\xB8\xAD", "\xFF",     "%%"},
                     17, 500, 16, &drawn);
  // The same floor as for class diagrams: a change that makes the parser refuse more sources shows
  // up here, even though each refusal by itself is allowed.
  EXPECT_GT(drawn, 40);
}

TEST(MermaidBoxesFuzz, RandomErDiagrams) {
  int drawn = 0;
  // Of the 14 statements, two open a block and one closes it, while three are attribute lines that
  // need an open block around them. The tokens hold the cardinality halves separately, so ends can
  // be joined in pairs that no statement has.
  render_source_soup("erDiagram\n",
                     {"A ||--o{ B : has", "B }|..|{ C : uses", "C |o--o| A : \"is a\"", "D }o--|| A : in",
                      "A {", "}", "string id PK", "int n FK, UK \"why\"", "date d", "p[Person] {",
                      "q[\"Alias\"]", "E", "A ||--|| A : self", "direction LR"},
                     {"A", "B",  " ", "||", "|o", "}o", "}|", "o|", "o{", "|{",           "--",   "..",
                      ":", "\"", "{", "}",  "[",  "]",  "PK", "FK", ",",  "\xE4\xB8\xAD", "\xFF", "%%"},
                     29, 500, 16, &drawn);
  // Half the floor of the other two kinds, so a new statement that is valid only inside a block
  // may push the count below it.
  EXPECT_GT(drawn, 20);  // attribute lines outside a block are errors
}

}  // namespace kova::mermaid::boxes_fuzz_test
