/*
 * Checks how a fence's language tag becomes a display label and how the language list is filtered
 * by a search word.
 */
#include <gtest/gtest.h>

#include "editing/code_blocks.h"

namespace kova {
namespace {

using namespace code_blocks;

// A tag matches whole and in either case: BASH and bash give Shell, while javas is not cut down to
// java and comes back unchanged, as zig does.
TEST(CodeBlocks, LanguageLabelTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"BASH", "Shell"},  {"bash", "Shell"},     {"Dockerfile", "Docker"}, {"", "code"},
      {"zig", "zig"},     {"c++", "C++"},        {"CPP", "C++"},           {"C#", "C#"},
      {"txt", "Plain Text"}, {"golang", "Go"},   {"yml", "YAML"},          {"ps", "PowerShell"},
      {"java", "Java"},   {"javas", "javas"},    {"r", "R"},               {"Mermaid", "Mermaid"},
  };
  for (const auto& [tag, label] : cases) {
    EXPECT_EQ(language_label(tag), label) << tag;
  }
  EXPECT_EQ(languages().size(), 34u);
}

TEST(CodeBlocks, LanguageMatches) {
  std::vector<std::string_view> script;
  for (const Language& l : languages()) {
    if (language_matches(l, "script")) script.push_back(l.label);
  }
  // The match may sit inside a label, and the results follow the list's order.
  EXPECT_EQ(script, (std::vector<std::string_view>{"JavaScript", "TypeScript"}));
  size_t all = 0;
  for (const Language& l : languages()) all += language_matches(l, "") ? 1 : 0;
  EXPECT_EQ(all, 34u);
  // Index 9 is a position, so reordering the list breaks this line.
  EXPECT_TRUE(language_matches(languages()[9], "bash"));  // Shell by its alias
  EXPECT_FALSE(language_matches(languages()[0], "python"));
}

}  // namespace
}  // namespace kova
