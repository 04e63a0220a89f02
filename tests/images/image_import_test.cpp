/*
 * Runs the file name sanitizer and the path percent-encoder over tables of inputs with exact
 * expected outputs.
 */
#include <gtest/gtest.h>

#include "images/image_import.h"

namespace kova {
namespace {

TEST(ImageImport, SanitizeFileNameTable) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Each replaced character gives one dash, however many bytes it has: the three-byte U+3000
  // yields a single "-".
  const Case cases[] = {
      {"a b:c", "a-b-c"},
      {"x\u00a0y", "x-y"},
      {"图片 1.png", "图片-1.png"},
      {"\\/:*?\"<>|", "---------"},
      {"t\tab\x01.png", "t-ab-.png"},
      {"\u3000", "-"},
      {"ok-name_1.png", "ok-name_1.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(image_import::sanitize_file_name(c.in), c.want) << c.in;
}

TEST(ImageImport, PercentEncodePathTable) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The slash is encoded too, so a whole path becomes one segment.
  const Case cases[] = {
      {"a b/图.png", "a%20b%2F%E5%9B%BE.png"},
      {"A-z_0.9~", "A-z_0.9~"},
      {"%", "%25"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(image_import::percent_encode_path(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace kova
