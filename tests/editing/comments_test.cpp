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

namespace kova {
namespace {

TEST(Comments, ParseSpanAtomTable) {
  const std::string line = "a <span class=\"comment-inline\" data-comment=\"x &amp; &quot;y&quot;\"></span> b";
  const uint64_t end = line.find("</span>") + 7;
  struct Case {
    std::string text;
    uint64_t offset;
    std::optional<comments::CommentSpan> want;
  };
  const Case cases[] = {
      {line, 2, comments::CommentSpan{2, end, "x & \"y\""}},
      {line, 0, std::nullopt},
      {line, 3, std::nullopt},
      {"<SPAN class=\"comment-inline\" data-comment=\"c\"></SPAN>", 0, comments::CommentSpan{0, 53, "c"}},
      {"<span class=\"math-inline\" data-tex=\"x\">$x$</span>", 0, std::nullopt},  // a formula, not a comment
      {"<span class=\"comment-inline\" data-comment=\"c\" id=\"i\"></span>", 0, std::nullopt},
      {"<span class=\"comment-inline\"></span>", 0, std::nullopt},  // no data-comment
      {"<span class=\"comment-inline\" data-comment=\"c\"><b>x</b></span>", 0, std::nullopt},
      {"<!-- note -->", 0, std::nullopt},  // an HTML comment is read by parse_comment_block
      {"<spa", 0, std::nullopt},
      {"<span", 9, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(comments::parse_span_atom(c.text, c.offset), c.want) << c.text << " @" << c.offset;
  }
}

}  // namespace
}  // namespace kova
