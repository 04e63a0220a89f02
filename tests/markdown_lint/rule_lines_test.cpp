// The heading, whitespace, code, list, table and thematic-break checks of the basic pass, each a
// table of small fixtures and the exact `kova-tool lint` lines of the rules under test.
#include <gtest/gtest.h>

#include "rule_lines_fixture.h"

namespace kova::markdown_lint {
namespace {

using testing::check_rule_lines;

// Spaces after and before the hashes of ATX lines, parsed as headings or not.
TEST(LintRuleLines, HashSpacing) {
  // Columns count from 1, while start and end are byte offsets with the end left out. MD018 covers
  // the hash and the character glued to it, so "#Heading" gives 0 to 2. One whitespace character
  // after the hashes is allowed and only the extra is reported: in "##", tab, tab, the first tab
  // at byte 2 passes and the second gives 3 to 4. Closing hashes move the same fault from MD019 to
  // MD021, with one issue for each side, and a missing opening space then becomes MD020 over the
  // whole line. Hashes alone and a keycap emoji give nothing.
  check_rule_lines(
      {"MD018", "MD019", "MD020", "MD021"},
      {
          {"#Heading\n",
           {R"({"rule":"MD018","line":1,"column":1,"length":2,"start":0,"end":2,"detail":""})"}},
          {"#\ufe0f\u20e3 keycap\n", {}},
          {"####\n", {}},
          // a paragraph to the parser
          {"#5\n", {R"({"rule":"MD018","line":1,"column":1,"length":2,"start":0,"end":2,"detail":""})"}},
          {"#  Heading\n",
           {R"({"rule":"MD019","line":1,"column":3,"length":1,"start":2,"end":3,"detail":""})"}},
          {"##\t\tHeading\n",
           {R"({"rule":"MD019","line":1,"column":4,"length":1,"start":3,"end":4,"detail":""})"}},
          {"#  Heading  #\n",
           {R"({"rule":"MD021","line":1,"column":3,"length":1,"start":2,"end":3,"detail":""})",
            R"({"rule":"MD021","line":1,"column":12,"length":1,"start":11,"end":12,"detail":""})"}},
          {"# Heading #\n", {}},
          {"#Heading #\n",
           {R"({"rule":"MD020","line":1,"column":1,"length":10,"start":0,"end":10,"detail":""})"}},
          // an escaped closing hash
          {"# Heading\\#\n", {}},
      });
}

// Heading levels go up one at a time; one heading style.
TEST(LintRuleLines, LevelsAndStyles) {
  // Without a configured style, the first heading sets it for MD003: after "# A" both underlined
  // headings are reported, on their text line and not the underline. MD001 compares a heading with
  // the one before it, so starting at level 3 or dropping back is fine, while 1 to 3 is an issue.
  // The combined styles want underlined headings for levels 1 and 2 and one hash form below that:
  // "setext_with_atx_closed" rejects "### B" and "# D", and "setext_with_atx" rejects "### C ###".
  // Lines and offsets include the configuration comment and front matter.
  check_rule_lines(
      {"MD001", "MD003"},
      {
          // glued closing hashes leave the heading atx (the line check reports MD020)
          {"# A\n\n## B#\n", {}},
          {"# A\n\n### B\n",
           {R"({"rule":"MD001","line":3,"column":1,"length":5,"start":5,"end":10,"detail":"Expected: h2; Actual: h3"})"}},
          // the front-matter title is the level-1 heading
          {"---\ntitle: T\n---\n### B\n",
           {R"({"rule":"MD001","line":4,"column":1,"length":5,"start":17,"end":22,"detail":"Expected: h2; Actual: h3"})"}},
          {"### B\n\n# A\n\n## C\n", {}},
          {"# A\n\nB\n-\n\nC\n=\n",
           {R"({"rule":"MD003","line":3,"column":1,"length":1,"start":5,"end":6,"detail":""})",
            R"({"rule":"MD003","line":6,"column":1,"length":1,"start":10,"end":11,"detail":""})"}},
          {"# A #\n\n## B\n",
           {R"({"rule":"MD003","line":3,"column":1,"length":4,"start":7,"end":11,"detail":""})"}},
          {"<!-- markdownlint-configure-file {\"MD003\": {\"style\": \"setext_with_atx_closed\"}} "
           "-->\n\nA\n=\n\n### B\n\n### C ###\n\n# D\n",
           {R"({"rule":"MD001","line":6,"column":1,"length":5,"start":90,"end":95,"detail":"Expected: h2; Actual: h3"})",
            R"({"rule":"MD003","line":6,"column":1,"length":5,"start":90,"end":95,"detail":""})",
            R"({"rule":"MD003","line":10,"column":1,"length":3,"start":108,"end":111,"detail":""})"}},
          {"<!-- markdownlint-configure-file {\"MD003\": {\"style\": \"setext_with_atx\"}} "
           "-->\n\nA\n=\n\n### B\n\n### C ###\n",
           {R"({"rule":"MD001","line":6,"column":1,"length":5,"start":83,"end":88,"detail":"Expected: h2; Actual: h3"})",
            R"({"rule":"MD003","line":8,"column":1,"length":9,"start":90,"end":99,"detail":""})"}},
          {"<!-- markdownlint-configure-file {\"MD003\": {\"style\": \"atx\"}} -->\n\n# A #\n\n## B\n",
           {R"({"rule":"MD003","line":3,"column":1,"length":5,"start":66,"end":71,"detail":""})"}},
          {"<!-- markdownlint-configure-file {\"MD003\": {\"style\": \"setext\"}} -->\n\n# A\n",
           {R"({"rule":"MD003","line":3,"column":1,"length":3,"start":69,"end":72,"detail":""})"}},
      });
}

// Blank lines around headings, indentation, duplicate texts and the single top-level heading.
TEST(LintRuleLines, PlacementAndDuplicates) {
  // MD022 marks the heading and names the side without a blank line; a line with only a quote
  // marker counts as blank. MD023 covers just the surplus indentation: in ">  # B" the space at
  // byte 9 belongs to the quote marker, so only byte 10 is reported, and the offset after a list
  // marker is no indentation at all. MD024 compares case, so "## a" does not repeat "## A", but
  // the third heading does. MD025 applies when a level-1 heading or a front-matter title opens the
  // document; with a paragraph first, two such headings pass.
  check_rule_lines(
      {"MD022", "MD023", "MD024", "MD025"},
      {
          {"# A\ntext\n",
           {R"({"rule":"MD022","line":1,"column":1,"length":3,"start":0,"end":3,"detail":"Below"})"}},
          {"text\n## A\n\nx\n",
           {R"({"rule":"MD022","line":2,"column":1,"length":4,"start":5,"end":9,"detail":"Above"})"}},
          {"# A\n>\n", {}},
          {"  # A\n", {R"({"rule":"MD023","line":1,"column":1,"length":2,"start":0,"end":2,"detail":""})"}},
          {"> # A\n>\n>  # B\n",
           {R"({"rule":"MD023","line":3,"column":3,"length":1,"start":10,"end":11,"detail":""})"}},
          {"- # A\n", {}},
          {"## A\n\n## a\n\n## A\n",
           {R"({"rule":"MD024","line":5,"column":4,"length":1,"start":15,"end":16,"detail":""})"}},
          {"# A\n\n# B\n\n# C\n",
           {R"({"rule":"MD025","line":3,"column":3,"length":1,"start":7,"end":8,"detail":""})",
            R"({"rule":"MD025","line":5,"column":3,"length":1,"start":12,"end":13,"detail":""})"}},
          {"text\n\n# A\n\n# B\n", {}},
          {"---\ntitle: T\n---\n# A\n",
           {R"({"rule":"MD025","line":4,"column":3,"length":1,"start":19,"end":20,"detail":""})"}},
      });
}

// Trailing punctuation of headings and emphasis used as a heading.
TEST(LintRuleLines, PunctuationAndEmphasis) {
  // The MD026 range is the whole run of closing punctuation, bytes 6 to 9 for "Wait...". The
  // Chinese title shows the two units side by side: the full stop is one character at column 5 but
  // three bytes, 8 to 11. Entities and emoji codes end in a semicolon or colon without being
  // reported. An empty punctuation setting works in opposite directions: it leaves MD026 nothing
  // to report, but takes away the exemption of MD036, so "_Note._" becomes an issue. MD036 needs a
  // one-line paragraph that is emphasis throughout, outside a list.
  check_rule_lines(
      {"MD026", "MD036"},
      {
          {"# Heading:\n",
           {R"({"rule":"MD026","line":1,"column":10,"length":1,"start":9,"end":10,"detail":""})"}},
          {"# Fish &amp;\n", {}},
          {"# Smile :smile:\n", {}},
          {"# Why?\n", {}},
          {"# Wait...\n",
           {R"({"rule":"MD026","line":1,"column":7,"length":3,"start":6,"end":9,"detail":""})"}},
          {"# \u6807\u9898\u3002\n",
           {R"({"rule":"MD026","line":1,"column":5,"length":1,"start":8,"end":11,"detail":""})"}},
          {"<!-- markdownlint-configure-file {\"MD026\": {\"punctuation\": \"\"}} -->\n\n# A.\n", {}},
          {"**Strong**\n",
           {R"({"rule":"MD036","line":1,"column":1,"length":10,"start":0,"end":10,"detail":""})"}},
          {"**Strong?**\n", {}},
          {"**Strong** text\n", {}},
          {"*a\nb*\n", {}},
          {"- *Item*\n", {}},
          {"<!-- markdownlint-configure-file {\"MD036\": {\"punctuation\": \"\"}} -->\n\n_Note._\n",
           {R"({"rule":"MD036","line":3,"column":1,"length":7,"start":69,"end":76,"detail":""})"}},
      });
}

// The first block is a level-1 heading.
TEST(LintRuleLines, FirstBlock) {
  // Comments are passed over when looking for the first block, so a heading after one still
  // counts, and a document holding only a comment has no block to report. An HTML h1 is accepted
  // with its tag in capitals, and a front-matter title satisfies the check even when plain text
  // follows. A level-2 heading, a paragraph and a thematic break are each reported, with a range
  // that stops before the newline: "text" gives 0 to 4.
  check_rule_lines(
      {"MD041"},
      {
          {"<!-- c -->\n# A\n", {}},
          {"<H1>A</H1>\n", {}},
          {"## A\n", {R"({"rule":"MD041","line":1,"column":1,"length":4,"start":0,"end":4,"detail":""})"}},
          {"text\n", {R"({"rule":"MD041","line":1,"column":1,"length":4,"start":0,"end":4,"detail":""})"}},
          {"---\ntitle: T\n---\ntext\n", {}},
          {"<!-- only -->\n", {}},
          {"***\n", {R"({"rule":"MD041","line":1,"column":1,"length":3,"start":0,"end":3,"detail":""})"}},
      });
}

// Trailing spaces, tabs, blank runs and the final newline.
TEST(LintRuleLines, Whitespace) {
  // MD009 accepts no trailing spaces or exactly the configured number, and its range is the whole
  // run. A br_spaces of 1 acts as 0, hence "0 or 0" in the detail and an issue even for two
  // spaces. MD010 gives one issue for the line, from the first tab to the last: tabs at bytes 1, 3
  // and 5 give 1 to 6. MD012 lets the first blank line pass and reports each further one with zero
  // length and a growing count. MD047 marks the last character, but a final bare quote marker
  // passes without a newline.
  check_rule_lines(
      {"MD009", "MD010", "MD012", "MD047"},
      {
          {"a \nb  \nc   \n",
           {R"({"rule":"MD009","line":1,"column":2,"length":1,"start":1,"end":2,"detail":"Expected: 0 or 2; Actual: 1"})",
            R"({"rule":"MD009","line":3,"column":2,"length":3,"start":8,"end":11,"detail":"Expected: 0 or 2; Actual: 3"})"}},
          {"<!-- markdownlint-configure-file {\"MD009\": {\"br_spaces\": 1}} -->\n\na  \n",
           {R"({"rule":"MD009","line":3,"column":2,"length":2,"start":67,"end":69,"detail":"Expected: 0 or 0; Actual: 2"})"}},
          {"<!-- markdownlint-configure-file {\"MD009\": {\"br_spaces\": 3}} -->\n\na  \nb   \n",
           {R"({"rule":"MD009","line":3,"column":2,"length":2,"start":67,"end":69,"detail":"Expected: 0 or 3; Actual: 2"})"}},
          {"a\tb\tc\td\n",
           {R"({"rule":"MD010","line":1,"column":2,"length":5,"start":1,"end":6,"detail":""})"}},
          {"a\n\n\n\nb\n",
           {R"({"rule":"MD012","line":3,"column":1,"length":0,"start":3,"end":3,"detail":"Expected: 1; Actual: 2"})",
            R"({"rule":"MD012","line":4,"column":1,"length":0,"start":4,"end":4,"detail":"Expected: 1; Actual: 3"})"}},
          {"a\nb", {R"({"rule":"MD047","line":2,"column":1,"length":1,"start":2,"end":3,"detail":""})"}},
          {"a\n>", {}},
      });
}

// Code block style, fences, languages and shell prompts.
TEST(LintRuleLines, CodeBlocks) {
  // Without a configured style the first block decides MD046 and the first fence decides MD048.
  // Indented y and z are one block despite the blank line between them, so they give one issue,
  // while w after the paragraph gives another. Allowed languages are compared by case, so "JS"
  // fails against "js". MD031 puts "Above" on the opening fence and "Below" on the closing one,
  // with list indentation inside the range. MD014 reports each prompt only if all non-blank lines
  // have one; a single output line such as "file" clears the whole block.
  check_rule_lines(
      {"MD014", "MD031", "MD040", "MD046", "MD048"},
      {
          // an indented block gets the block style and prompt checks, no fence check
          {"<!-- markdownlint-configure-file {\"MD046\": {\"style\": \"fenced\"}} -->\n\ntext\n\n    $ ls\n",
           {R"({"rule":"MD014","line":5,"column":5,"length":2,"start":79,"end":81,"detail":""})",
            R"({"rule":"MD046","line":5,"column":5,"length":4,"start":79,"end":83,"detail":""})"}},
          {"```js\nx\n```\n\n    y\n\n    z\n\ntext\n\n    w\n",
           {R"({"rule":"MD046","line":5,"column":5,"length":1,"start":17,"end":18,"detail":""})",
            R"({"rule":"MD046","line":11,"column":5,"length":1,"start":37,"end":38,"detail":""})"}},
          {"<!-- markdownlint-configure-file {\"MD046\": {\"style\": \"indented\"}} -->\n\n```js\nx\n```\n",
           {R"({"rule":"MD046","line":3,"column":1,"length":5,"start":71,"end":76,"detail":""})"}},
          {"~~~js\nx\n~~~\n\n```js\ny\n```\n\n```js\nz\n```\n",
           {R"({"rule":"MD048","line":5,"column":1,"length":5,"start":13,"end":18,"detail":""})",
            R"({"rule":"MD048","line":9,"column":1,"length":5,"start":26,"end":31,"detail":""})"}},
          {"<!-- markdownlint-configure-file {\"MD048\": {\"style\": \"tilde\"}} -->\n\n```js\nx\n```\n",
           {R"({"rule":"MD048","line":3,"column":1,"length":5,"start":68,"end":73,"detail":""})"}},
          {"```\nx\n```\n",
           {R"({"rule":"MD040","line":1,"column":1,"length":3,"start":0,"end":3,"detail":""})"}},
          {"<!-- markdownlint-configure-file {\"MD040\": {\"allowed_languages\": [\"js\"]}} "
           "-->\n\n```js\nx\n```\n\n```py\ny\n```\n\n```JS\nz\n```\n",
           {R"({"rule":"MD040","line":7,"column":1,"length":5,"start":92,"end":97,"detail":""})",
            R"({"rule":"MD040","line":11,"column":1,"length":5,"start":105,"end":110,"detail":""})"}},
          {"<!-- markdownlint-configure-file {\"MD040\": {\"language_only\": true}} -->\n\n```js "
           "title\nx\n```\n\n```js\ny\n```\n",
           {R"({"rule":"MD040","line":3,"column":1,"length":11,"start":73,"end":84,"detail":"Info string contains more than language"})"}},
          {"text\n```js\nx\n```\ntext\n",
           {R"({"rule":"MD031","line":2,"column":1,"length":5,"start":5,"end":10,"detail":"Above"})",
            R"({"rule":"MD031","line":4,"column":1,"length":3,"start":13,"end":16,"detail":"Below"})"}},
          {"<!-- markdownlint-configure-file {\"MD031\": {\"list_items\": false}} -->\n\n- a\n  ```js\n  x\n "
           " ```\n- b\n",
           {}},
          {"- a\n  ```js\n  x\n  ```\n- b\n",
           {R"({"rule":"MD031","line":2,"column":1,"length":7,"start":4,"end":11,"detail":"Above"})",
            R"({"rule":"MD031","line":4,"column":1,"length":5,"start":16,"end":21,"detail":"Below"})"}},
          {"```sh\n$ ls\n\n$ pwd\n```\n",
           {R"({"rule":"MD014","line":2,"column":1,"length":2,"start":6,"end":8,"detail":""})",
            R"({"rule":"MD014","line":4,"column":1,"length":2,"start":12,"end":14,"detail":""})"}},
          {"```sh\n$ ls\nfile\n$ pwd\n```\n", {}},
          {"text\n\n    $ ls\n",
           {R"({"rule":"MD014","line":3,"column":5,"length":2,"start":10,"end":12,"detail":""})"}},
      });
}

// Spaces inside code spans.
TEST(LintRuleLines, CodeSpans) {
  // One space on both sides passes, as Markdown strips that pair, but a single space on one side
  // only is reported. With two on each side, each run is reported whole, bytes 1 to 3 and 4 to 6.
  // Padding next to a backtick in the content passes even on one side, because the space keeps it
  // apart from the delimiter, and a span of spaces alone passes too. The line-break case has zero
  // length at byte 4 because the newline is not part of the line's columns.
  check_rule_lines(
      {"MD038"},
      {
          {"` a`\n", {R"({"rule":"MD038","line":1,"column":2,"length":1,"start":1,"end":2,"detail":""})"}},
          {"` a `\n", {}},
          {"`  a  `\n",
           {R"({"rule":"MD038","line":1,"column":2,"length":2,"start":1,"end":3,"detail":""})",
            R"({"rule":"MD038","line":1,"column":5,"length":2,"start":4,"end":6,"detail":""})"}},
          {"`a `\n", {R"({"rule":"MD038","line":1,"column":3,"length":1,"start":2,"end":3,"detail":""})"}},
          {"`` `a` ``\n", {}},
          {"`` `a``\n", {}},
          {"`   `\n", {}},
          // uneven padding: the longer side is reported whole
          {"x `  a ` y\n",
           {R"({"rule":"MD038","line":1,"column":4,"length":2,"start":3,"end":5,"detail":""})"}},
          // a line break before the closing backtick is trailing whitespace
          {"x `a\n` y\n",
           {R"({"rule":"MD038","line":1,"column":5,"length":0,"start":4,"end":4,"detail":""})"}},
      });
}

// One bullet marker, by document or by nesting level.
TEST(LintRuleLines, BulletMarkers) {
  // Unless configured, the first bullet sets the marker for the whole document, so items of a
  // later separate list are reported too; ordered lists take no part. The range is the marker
  // alone. With "sublist" each nesting level has its own marker, which must differ from the level
  // above. In the first such fixture "- b" repeats its parent's marker, so level 2 is given
  // another one; "- c" fails for the same reason, and "* e" is reported because it is not that
  // marker either, although it differs from its parent.
  check_rule_lines(
      {"MD004"},
      {
          {"- a\n\n* b\n* c\n",
           {R"({"rule":"MD004","line":3,"column":1,"length":1,"start":5,"end":6,"detail":""})",
            R"({"rule":"MD004","line":4,"column":1,"length":1,"start":9,"end":10,"detail":""})"}},
          {"1. a\n2. b\n", {}},
          {"<!-- markdownlint-configure-file {\"MD004\": {\"style\": \"dash\"}} -->\n\n* a\n+ b\n- c\n",
           {R"({"rule":"MD004","line":3,"column":1,"length":1,"start":67,"end":68,"detail":""})",
            R"({"rule":"MD004","line":4,"column":1,"length":1,"start":71,"end":72,"detail":""})"}},
          {"<!-- markdownlint-configure-file {\"MD004\": {\"style\": \"plus\"}} -->\n\n- a\n",
           {R"({"rule":"MD004","line":3,"column":1,"length":1,"start":67,"end":68,"detail":""})"}},
          {"<!-- markdownlint-configure-file {\"MD004\": {\"style\": \"asterisk\"}} -->\n\n- a\n",
           {R"({"rule":"MD004","line":3,"column":1,"length":1,"start":71,"end":72,"detail":""})"}},
          {"<!-- markdownlint-configure-file {\"MD004\": {\"style\": \"sublist\"}} -->\n\n- a\n  - b\n  - "
           "c\n- d\n  * e\n",
           {R"({"rule":"MD004","line":4,"column":3,"length":1,"start":76,"end":77,"detail":""})",
            R"({"rule":"MD004","line":5,"column":3,"length":1,"start":82,"end":83,"detail":""})",
            R"({"rule":"MD004","line":7,"column":3,"length":1,"start":92,"end":93,"detail":""})"}},
          {"<!-- markdownlint-configure-file {\"MD004\": {\"style\": \"sublist\"}} -->\n\n- a\n  * "
           "b\n\ntext\n\n- c\n  * d\n  + e\n",
           {R"({"rule":"MD004","line":10,"column":3,"length":1,"start":99,"end":100,"detail":""})"}},
      });
}

// Table pipes, cell counts and blank lines around tables.
TEST(LintRuleLines, Tables) {
  // The first row sets the pipe style for later tables too, and the delimiter row is checked like
  // the others. The header gives the expected cell count. A pipe after one backslash belongs to
  // the cell, but after two the backslash itself is escaped and the pipe divides, so that row has
  // 3 cells against 2. A missing edge pipe does not change the count. In a block quote the pipes
  // are judged after the quote marker, yet the range starts at column 1. One row can give several
  // issues with the same range, as "text" does with three.
  check_rule_lines(
      {"MD055", "MD056", "MD058"},
      {
          // a text line after a table is one of its rows; a block quote is not
          {"| a | b |\n| - | - |\n| 1 | 2 |\n> quote\n",
           {R"({"rule":"MD058","line":3,"column":1,"length":9,"start":20,"end":29,"detail":"Below"})"}},
          {"| a | b | c |\n| - | - | - |\n| 1 | 2 | 3\n",
           {R"({"rule":"MD055","line":3,"column":1,"length":11,"start":28,"end":39,"detail":"Trailing pipe"})"}},
          {"| a | b | c |\n| - | - | - |\n| 1 | 2 | 3 | 4 |\n",
           {R"({"rule":"MD056","line":3,"column":1,"length":17,"start":28,"end":45,"detail":"Expected: 3; Actual: 4"})"}},
          {"| a | b |\n| - | - |\n| 1 \\| 2 | 3 |\n| 1 \\\\| 2 | 3 |\n",
           {R"({"rule":"MD056","line":4,"column":1,"length":15,"start":35,"end":50,"detail":"Expected: 2; Actual: 3"})"}},
          {"| a | b |\n| - | - |\n| 1 |\n",
           {R"({"rule":"MD056","line":3,"column":1,"length":5,"start":20,"end":25,"detail":"Expected: 2; Actual: 1"})"}},
          {"> | a | b |\n> | - | - |\n> | 1 | 2 |\n>| 3 | 4\n",
           {R"({"rule":"MD055","line":4,"column":1,"length":8,"start":36,"end":44,"detail":"Trailing pipe"})"}},
          {"| a | b |\n| - | - |\ntext\n",
           {R"({"rule":"MD055","line":3,"column":1,"length":4,"start":20,"end":24,"detail":"Leading pipe"})",
            R"({"rule":"MD055","line":3,"column":1,"length":4,"start":20,"end":24,"detail":"Trailing pipe"})",
            R"({"rule":"MD056","line":3,"column":1,"length":4,"start":20,"end":24,"detail":"Expected: 2; Actual: 1"})"}},
          {"a | b\n- | -\n1 | 2\n\n| c | d |\n| - | - |\n",
           {R"({"rule":"MD055","line":5,"column":1,"length":9,"start":19,"end":28,"detail":"Leading pipe"})",
            R"({"rule":"MD055","line":5,"column":1,"length":9,"start":19,"end":28,"detail":"Trailing pipe"})",
            R"({"rule":"MD055","line":6,"column":1,"length":9,"start":29,"end":38,"detail":"Leading pipe"})",
            R"({"rule":"MD055","line":6,"column":1,"length":9,"start":29,"end":38,"detail":"Trailing pipe"})"}},
          {"<!-- markdownlint-configure-file {\"MD055\": {\"style\": \"leading_only\"}} -->\n\n| a | b |\n| "
           "- | -\n",
           {R"({"rule":"MD055","line":3,"column":1,"length":9,"start":75,"end":84,"detail":"Trailing pipe"})"}},
          {"<!-- markdownlint-configure-file {\"MD055\": {\"style\": \"trailing_only\"}} -->\n\na | b |\n- | "
           "- |\n",
           {}},
          {"<!-- markdownlint-configure-file {\"MD055\": {\"style\": \"leading_and_trailing\"}} -->\n\na | "
           "b\n- | -\n",
           {R"({"rule":"MD055","line":3,"column":1,"length":5,"start":83,"end":88,"detail":"Leading pipe"})",
            R"({"rule":"MD055","line":3,"column":1,"length":5,"start":83,"end":88,"detail":"Trailing pipe"})",
            R"({"rule":"MD055","line":4,"column":1,"length":5,"start":89,"end":94,"detail":"Leading pipe"})",
            R"({"rule":"MD055","line":4,"column":1,"length":5,"start":89,"end":94,"detail":"Trailing pipe"})"}},
          {"<!-- markdownlint-configure-file {\"MD055\": {\"style\": \"no_leading_or_trailing\"}} -->\n\n| a "
           "| b |\n| - | - |\n",
           {R"({"rule":"MD055","line":3,"column":1,"length":9,"start":85,"end":94,"detail":"Leading pipe"})",
            R"({"rule":"MD055","line":3,"column":1,"length":9,"start":85,"end":94,"detail":"Trailing pipe"})",
            R"({"rule":"MD055","line":4,"column":1,"length":9,"start":95,"end":104,"detail":"Leading pipe"})",
            R"({"rule":"MD055","line":4,"column":1,"length":9,"start":95,"end":104,"detail":"Trailing pipe"})"}},
      });
}

// One thematic break text.
TEST(LintRuleLines, ThematicBreaks) {
  check_rule_lines(
      {"MD035"},
      {
          {"text\n\n---\n\n***\n\n---  \n\n- - -\n",
           {R"({"rule":"MD035","line":5,"column":1,"length":3,"start":11,"end":14,"detail":""})",
            R"({"rule":"MD035","line":9,"column":1,"length":5,"start":23,"end":28,"detail":""})"}},
          {"<!-- markdownlint-configure-file {\"MD035\": {\"style\": \"***\"}} -->\n\n---\n\n***\n",
           {R"({"rule":"MD035","line":3,"column":1,"length":3,"start":66,"end":69,"detail":""})"}},
      });
}

}  // namespace
}  // namespace kova::markdown_lint
