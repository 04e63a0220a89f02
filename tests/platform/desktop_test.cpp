// What the file manager is handed for a path to select.
#include <gtest/gtest.h>

#include "platform/desktop.h"

namespace {

TEST(Desktop, ShowItemsGetsAnEncodedFileUri) {
  // UTF-8 bytes are escaped one by one, so é gives two escapes, while slashes stay. An unescaped #
  // or ? would end the path, and a bare percent sign would read as an escape.
  struct Case {
    const char* path;
    const char* uri;
  } cases[] = {
      {"/home/me/a b/éclair.md", "file:///home/me/a%20b/%C3%A9clair.md"},
      {"/tmp/100%/x#1.md", "file:///tmp/100%25/x%231.md"},
      {"/tmp/a b/c%d#e é.md", "file:///tmp/a%20b/c%25d%23e%20%C3%A9.md"},
      {"/tmp/漢字?.md", "file:///tmp/%E6%BC%A2%E5%AD%97%3F.md"},
      {"/tmp/plain.md", "file:///tmp/plain.md"},
  };
  for (const auto& c : cases) EXPECT_EQ(kova::platform::show_items_uri(c.path), c.uri) << c.path;
}

}  // namespace
