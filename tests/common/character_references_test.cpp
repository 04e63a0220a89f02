// The editor's own decoding of character references reads the parser's table.
#include <gtest/gtest.h>

#include "common/syntax.h"

namespace {

TEST(SharedCharacterReferences, DecodeThroughTheParsersTable) {
  const char* arrow = kova::syntax::named_character_reference("rarr");
  ASSERT_NE(arrow, nullptr);
  EXPECT_STREQ(arrow, "\u2192");
  EXPECT_EQ(kova::syntax::named_character_reference("notanentity"), nullptr);
  EXPECT_EQ(kova::syntax::decode_character_references("x &srarr; &quest; &amp;c &nope; &#65;"),
            "x \u2192 ? &c &nope; A");
}

}  // namespace
