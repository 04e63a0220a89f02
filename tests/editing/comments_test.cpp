#include <gtest/gtest.h>

#include "editing/comments.h"

namespace kova {
namespace {

TEST(Comments, ParseCommentBlockTable) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"<!--\nword\n-->", "word"},
      {"<!-- word -->", "word"},
      {"<!--  word  -->", " word "},
      {"<!--\tword\t-->", "word"},
      {"  <!-- padded -->\n", "padded"},
      {"<!--a\r\nb-->", "a\nb"},
      {"<!--\r\nword\r\n-->", "word"},
      {"<!---->", ""},
      {"<!-- -->", ""},
      {"<!--\n-->", "\n"},  // one line feed alone is not padding on both sides
      {"<!-->", std::nullopt},
      {"<!--->", std::nullopt},
      {"<!-- toc -->", std::nullopt},
      {"<!--TOC-->", std::nullopt},
      {"<!--  /Toc \n-->", std::nullopt},
      {"<!-- toc: contents -->", "toc: contents"},
      {"<!-- a --> b", std::nullopt},
      {"x <!-- a -->", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(comments::parse_comment_block(c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace kova
