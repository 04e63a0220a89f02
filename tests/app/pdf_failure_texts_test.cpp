// The two PDF writer failures in the words the export shows.
#include <gtest/gtest.h>

#include "app/pdf_failure_texts.h"

namespace {

// The texts are built while the table is filled, so the loop only compares. An empty writer text
// keeps the prefix and its full-width colon, with no placeholder added after it.
TEST(PdfFailureTexts, TheWriterTextFollowsTheColon) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {kova::pdf::wrap_failure_text("out of memory"), "PDF 封装失败：out of memory"},
      {kova::pdf::wrap_failure_text(""), "PDF 封装失败："},
      {kova::pdf::wrap_failure_text("写入错误"), "PDF 封装失败：写入错误"},
      {kova::pdf::image_encoding_failure_text("invalid PNG"), "PDF 图片编码失败：invalid PNG"},
      {kova::pdf::image_encoding_failure_text(""), "PDF 图片编码失败："},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
