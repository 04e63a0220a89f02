// A footnote's definition text: the source after its marker, line breaks made "\n".
#include <gtest/gtest.h>

#include "document_host/footnote_preview.h"

namespace kova::footnote_preview {
namespace {

TEST(FootnoteDefinitionText, BodyAfterTheMarkerWithLineBreaksJoined) {
  struct Case {
    const char* text;
    const char* label;
    std::optional<std::string> want;
  } cases[] = {
      {"[^a]:  x\r\ny", "a", "x\ny"},
      {"[^a]:  x\r\ny\r\n", "a", "x\ny"},
      {"[^a]:\tx\n    y\n", "a", "x\n    y"},
      {"[^b]: one\n\n[^a]: two\n", "a", "two"},
      {"[^a]: first\n\n[^a]: second\n", "a", "first"},
      {"[^ab]: x\n", "a", std::nullopt},
      {"text only\n", "a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_definition(c.text, c.label), c.want) << c.text;
}

}  // namespace
}  // namespace kova::footnote_preview
