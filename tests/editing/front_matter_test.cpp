/*
 * Checks how the properties at the top of a document are read from its front matter. Each table
 * row passes a text to parse and compares the whole result, so a field filled by mistake fails as
 * well as a missing one. Keys that are not recognized are counted, and a construct the reader
 * cannot take in sets the complex flag while values read before it are kept. A closing line of
 * dashes or dots ends the block, but a missing one is accepted.
 */
#include <gtest/gtest.h>

#include "editing/front_matter.h"

namespace kova {
namespace {

using front_matter::FrontMatterProperties;
using front_matter::parse;

struct Case {
  const char* name;
  const char* text;
  FrontMatterProperties want;
};

// Builds an expected result; status and the dates stay at their defaults and are set by the tests
// that need them.
FrontMatterProperties props(std::optional<std::string> title, std::vector<std::string> tags = {},
                            uint64_t unknown = 0, bool complex = false) {
  FrontMatterProperties p;
  p.title = std::move(title);
  p.tags = std::move(tags);
  p.unknown_count = unknown;
  p.complex = complex;
  return p;
}

// An empty item in brackets is skipped, but a quoted empty one sets complex. A "#" starts a
// comment after a space, not inside a word as in "C#sharp". A nested mapping counts once as an
// unknown key, and its indented lines add nothing. In "list ends at a key", the item after the
// unknown key belongs to no list and sets complex.
TEST(FrontMatter, ParseTable) {
  FrontMatterProperties full = props("Notes", {"a", "b c"});
  full.status = "draft";
  full.created = "2024-01-02";
  full.updated = "2024-02-03";
  FrontMatterProperties date_wins = props(std::nullopt);
  date_wins.created = "2";
  const Case cases[] = {
      {"empty block", "---\n---\n", props(std::nullopt)},
      {"all fields", "---\ntitle: Notes\nstatus: draft\ncreated: 2024-01-02\nupdated: 2024-02-03\ntags: [a, \"b c\"]\n---\n",
       full},
      {"crlf", "---\r\ntitle: Notes\r\n...\r\ntitle: after\r\n", props("Notes")},
      {"empty brackets", "---\ntags: []\n---", props(std::nullopt)},
      {"empty item skipped", "---\ntags: [a, , b]\n", props(std::nullopt, {"a", "b"})},
      {"quoted items with commas", "---\ntags: ['x, y', \"q\\\"r\", z]\n", props(std::nullopt, {"x, y", "q\"r", "z"})},
      {"open quote", "---\ntags: [a, \"b]\n", props(std::nullopt, {"a"}, 0, true)},
      {"empty quoted item", "---\ntags: [a, \"\"]\n", props(std::nullopt, {"a"}, 0, true)},
      {"item lines", "---\ntags:\n- one\n  - two\n---\n", props(std::nullopt, {"one", "two"})},
      {"indented non-item in list", "---\ntags:\n- one\n  more\n", props(std::nullopt, {"one"}, 0, true)},
      {"empty item", "---\ntags:\n- \"\"\n", props(std::nullopt, {}, 0, true)},
      {"list ends at a key", "---\ntags:\n- a\nkind: x\n- b\n", props(std::nullopt, {"a"}, 1, true)},
      {"single tag", "---\ntags: solo # note\n", props(std::nullopt, {"solo"})},
      {"json title", "---\ntitle: \"say \\\"hi\\\" \\u4e2d\\ud83d\\ude00\"\n", props("say \"hi\" \xE4\xB8\xAD\xF0\x9F\x98\x80")},
      {"json title then word", "---\ntitle: \"a\" b\n", props(std::nullopt, {}, 0, true)},
      {"bad escape", "---\ntitle: \"a\\q\"\n", props(std::nullopt, {}, 0, true)},
      {"lone surrogate", "---\ntitle: \"\\ud800\"\n", props(std::nullopt, {}, 0, true)},
      {"single quoted", "---\ntitle: 'it''s'\n", props("it's")},
      {"comment dropped", "---\ntitle: Plain #comment\n", props("Plain")},
      {"hash kept", "---\ntitle: C#sharp\n", props("C#sharp")},
      {"flow value", "---\ntitle: [x]\n", props(std::nullopt, {}, 0, true)},
      {"block scalar", "---\ntitle: |\n  text\n", props(std::nullopt, {}, 0, true)},
      {"unreadable keeps earlier", "---\ntitle: first\ntitle: {x}\n", props("first", {}, 0, true)},
      {"nested mapping", "---\nmeta:\n  a: 1\n  b: 2\n", props(std::nullopt, {}, 1, false)},
      {"bare word", "---\njustaword\n", props(std::nullopt, {}, 0, true)},
      {"comment lines", "---\n# title: no\n  # also\n", props(std::nullopt)},
      {"keys are case-sensitive", "---\nTitle: x\n", props(std::nullopt, {}, 1)},
      {"empty title", "---\ntitle:\n", props("")},
      {"no closing line", "---\ntitle: open", props("open")},
      {"date and created", "---\ncreated: 1\ndate: 2\n", date_wins},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.text), c.want) << c.name;
  }
}

// date and created fill the same field, and neither has priority: with the two lines swapped, the
// value 1 wins instead of 2.
TEST(FrontMatter, CreatedLaterLineWins) {
  EXPECT_EQ(parse("---\ndate: 2\ncreated: 1\n").created, "1");
}

}  // namespace
}  // namespace kova
