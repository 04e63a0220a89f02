// The local files of a dropped "text/uri-list": file: URLs of this machine only, escapes decoded
// as bytes.
#include <gtest/gtest.h>

#include "platform/uri_list.h"

namespace kova::platform {
namespace {

using Paths = std::vector<std::filesystem::path>;

// A refused line is skipped without ending the list or spoiling its neighbours. In the mixed case
// the https line drops out and the four file lines still come back as z, a, n, m, in list order
// and not sorted.
TEST(UriList, LocalFileUrlsOnlyWithTheirBytes) {
  struct Case {
    const char* name;
    std::string list;
    // Decoded absolute paths; empty when no line qualifies. An escape needs two hex digits: "%20"
    // becomes a blank, while "%G1" and "%2." each reject their whole line instead of being kept as
    // literal text.
    Paths expected;
  } cases[] = {
      {"plain, CRLF lines", "file:///docs/a.md\r\nfile:///docs/b.md\r\n", {"/docs/a.md", "/docs/b.md"}},
      {"last line without end", "file:///a.md", {"/a.md"}},
      {"LF only", "file:///a.md\nfile:///b.md\n", {"/a.md", "/b.md"}},
      {"localhost, any case", "file://localhost/a.md\r\nfile://LocalHost/b.md\r\n", {"/a.md", "/b.md"}},
      {"scheme in capitals", "FILE:///a.md\r\n", {"/a.md"}},
      {"no authority", "file:/a.md\r\n", {"/a.md"}},
      {"escapes", "file:///d/with%20blank%25.md\r\n", {"/d/with blank%.md"}},
      {"UTF-8 name", "file:///d/%E4%B8%AD.md\r\n", {"/d/\xE4\xB8\xAD.md"}},
      {"a name that is not UTF-8 keeps its bytes", "file:///d/bad%FF%FE.md\r\n", {"/d/bad\xFF\xFE.md"}},
      {"another machine", "file://server/share/c.md\r\n", {}},
      {"other schemes", "https://example.com/x.md\r\nhttp://e/y.md\r\nsmb://s/z.md\r\n", {}},
      {"comments and blank lines", "# a comment\r\n\r\nfile:///a.md\r\n", {"/a.md"}},
      {"a broken escape", "file:///a%G1.md\r\nfile:///b%2.md\r\n", {}},
      {"an escaped NUL", "file:///a%00.md\r\n", {}},
      {"host but no path", "file://localhost\r\n", {}},
      {"a relative path", "file:a.md\r\n", {}},
      {"query and fragment", "file:///a.md?x=1\r\nfile:///b.md#top\r\n", {"/a.md", "/b.md"}},
      {"mixed, in order",
       "file:///z.md\r\nhttps://a.b/c.md\r\nfile:///a.md\r\nfile:///n%FF.md\r\nfile:///m.md\r\n",
       {"/z.md", "/a.md", "/n\xFF.md", "/m.md"}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    // Comparing whole vectors checks the order and the absence of extra entries along with the
    // paths themselves.
    EXPECT_EQ(local_paths_from_uri_list(c.list), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kova::platform
