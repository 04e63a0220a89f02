// The shell's open requests: only local file URLs become paths; the rest are reported.
#include <gtest/gtest.h>

#include "startup/app_main.h"

namespace kova::startup {
namespace {

TEST(LocalOpenPaths, KeepsLocalFileUrlsInOrderAndReportsTheRest) {
  struct Case {
    const char* url;
    // No value marks a URL that must be refused: the result is then empty and the message is
    // printed exactly once.
    std::optional<std::filesystem::path> path;
  } cases[] = {
      {"file:///docs/a.md", "/docs/a.md"},
      {"file://localhost/docs/b.md", "/docs/b.md"},
      {"file:///docs/with%20blank.md", "/docs/with blank.md"},
      {"https://example.com/x.md", std::nullopt},
      {"http://example.com/y.md", std::nullopt},
      {"file://server/share/c.md", std::nullopt},  // another machine's file
      {"ftp://example.com/d.md", std::nullopt},
      {"not a url at all", std::nullopt},
      {"/docs/plain.md", std::nullopt},  // no scheme: not a URL
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Captured for each case on its own, so a message cannot be credited to a neighbouring URL.
    testing::internal::CaptureStderr();
    const PathList got = local_open_paths({QString::fromUtf8(c.url)});
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.path) {
      EXPECT_EQ(got, PathList{*c.path}) << c.url;
      EXPECT_EQ(err, "") << c.url;
    } else {
      EXPECT_TRUE(got.empty()) << c.url;
      EXPECT_EQ(err, std::string(kNotLocalOpenRequest) + "\n") << c.url;
    }
  }
  testing::internal::CaptureStderr();
  // Having z before a shows that input order is kept rather than sorted, and that a refused URL in
  // the middle does not stop the ones after it.
  EXPECT_EQ(local_open_paths({"file:///z.md", "https://a.b/c.md", "file:///a.md"}), (PathList{"/z.md", "/a.md"}));
  // Spelled out instead of using kNotLocalOpenRequest, so a change to the constant's wording fails
  // here.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "忽略非本地文件打开请求\n");
}

}  // namespace
}  // namespace kova::startup
