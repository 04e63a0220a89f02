/*
 * Drives link resolution and remote image address parsing through tables of inputs and exact
 * expected results, with nullopt where a target must be refused. The first two tests share
 * resolve_link_target: one varies the target and the document path, the other fixes the document
 * and varies the export folder. The last test checks parsing first and then, for addresses that
 * parse, whether they may be fetched.
 */
#include <gtest/gtest.h>

#include "document_export/link_targets.h"

namespace kova::test {
namespace {

namespace de = document_export;

TEST(ResolveLinkTarget, RowsInOrder) {
  const std::optional<std::string> none;
  const std::optional<std::string> win = std::string("C:\\notes\\doc.md");
  const std::optional<std::string> posix = std::string("/home/u/notes/doc.md");
  struct Case {
    std::string target;
    std::optional<std::string> document;
    // An empty string is a result, not a refusal: blank targets give "" where refused ones give
    // nullopt.
    std::optional<std::string> result;
  } cases[] = {
      {"  #Intro  ", none, "#Intro"},
      {"", none, ""},
      {" \t ", none, ""},
      {"a\tb", win, std::nullopt},
      {"a\nb", win, std::nullopt},
      {"x\u0085y", win, std::nullopt},
      {"//host/p", none, "https://host/p"},
      {"MAILTO:a@b.c", none, "mailto:a@b.c"},
      {"HTTP://Example.COM:80/a/../b", none, "http://example.com/b"},
      {"https://example.com", none, "https://example.com/"},
      {"file:///etc/hosts", none, "file:///etc/hosts"},
      {"javascript:alert(1)", win, std::nullopt},
      {"JavaScript:alert(1)", win, std::nullopt},
      {"data:text/html,x", win, std::nullopt},
      {"ftp://x.org/f", win, std::nullopt},
      {"C:dir", win, std::nullopt},
      {"C:\\Docs\\a b.png", none, "file:///C:/Docs/a%20b.png"},
      {"C:/Docs/x.png", none, "file:///C:/Docs/x.png"},
      {"\\\\server\\share\\a.png", none, "file://server/share/a.png"},
      {"\\\\?\\C:\\v\\a.png", none, "file:///C:/v/a.png"},
      {"\\\\.\\pipe\\x", win, std::nullopt},
      {"img\\pic.png", win, "img/pic.png"},
      {"../pic.png", win, "../pic.png"},
      {"other.md", posix, "other.md"},
      {"sub/x.md#Part%20two", posix, "sub/x.md#Part%20two"},
      {"ünï côdé.md", posix, "%C3%BCn%C3%AF%20c%C3%B4d%C3%A9.md"},
      {"a\"<b>`{|}^.md", posix, "a%22%3Cb%3E%60%7B%7C%7D%5E.md"},
      {"/srv/shared/x.md", posix, "file:///srv/shared/x.md"},
      {"img\\pic.png", none, std::nullopt},
      {"../pic.png", none, std::nullopt},
      {"a b#frag", posix, "a%20b#frag"},
      {"\\dir\\x.png", win, "file:///C:/dir/x.png"},
      {"  //host", none, "https://host"},
  };
  // The brackets make blank targets visible in a failure message.
  for (const auto& c : cases)
    EXPECT_EQ(de::resolve_link_target(c.target, c.document), c.result) << "[" << c.target << "]";
}

// Exported into another folder, a relative link still reaches the file it reached from the
// document's folder; absolute targets and the document's own folder keep the text as written.
TEST(ResolveLinkTarget, RelativeLinksReachFromTheExportFolder) {
  // Links are measured from the folder /home/u/notes/doc. An export into its out/deep subfolder
  // must climb two levels, so sub/x.md becomes ../../sub/x.md with its fragment untouched.
  const std::optional<std::string> doc = std::string("/home/u/notes/doc/links.md");
  struct Case {
    std::string target;
    // Names a folder, not the exported file; a trailing slash makes no difference.
    std::string output;
    std::optional<std::string> result;
  } cases[] = {
      {"other.md", "/home/u/notes/doc/out", "../other.md"},
      {"other.md", "/home/u/notes/doc", "other.md"},
      {"other.md", "/home/u/notes/doc/", "other.md"},
      {"sub/x.md#Part%20two", "/home/u/notes/doc/out/deep", "../../sub/x.md#Part%20two"},
      {"../up.md?q=1", "/home/u/notes/doc/out", "../../up.md?q=1"},
      {"img\\pic.png", "/home/u/notes", "doc/img/pic.png"},
      {"a b.md", "/tmp/exports", "../../home/u/notes/doc/a%20b.md"},
      {"dir/", "/home/u/notes/doc/out", "../dir/"},
      {"#Intro", "/home/u/notes/doc/out", "#Intro"},
      {"https://example.com/a", "/home/u/notes/doc/out", "https://example.com/a"},
      {"/srv/shared/x.md", "/home/u/notes/doc/out", "file:///srv/shared/x.md"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(de::resolve_link_target(c.target, doc, std::filesystem::path(c.output)), c.result)
        << "[" << c.target << "] from " << c.output;
}

// Blanks are not trimmed here, unlike in resolve_link_target: "  //host/a.png" is refused. An
// address with user details before the host still parses, but it is not fetchable.
TEST(RemoteImageUrl, OnlyHttpAddressesWithoutControlsAreRemote) {
  struct Case {
    std::string source;
    std::optional<std::string> href;
    bool fetchable;
  } cases[] = {
      {"//cdn.example/a.png", "https://cdn.example/a.png", true},
      {"HTTPS://Cdn.Example/a.png", "https://cdn.example/a.png", true},
      {"http://x.org/a.png", "http://x.org/a.png", true},
      {"  //host/a.png", std::nullopt, false},
      {"https://x.org/a\tb.png", std::nullopt, false},
      {"ftp://x.org/a.png", std::nullopt, false},
      {"img/a.png", std::nullopt, false},
      {"https://user@x.org/a.png", "https://user@x.org/a.png", false},
      {"https://:secret@x.org/a.png", "https://:secret@x.org/a.png", false},
  };
  for (const auto& c : cases) {
    auto u = remote::parse_remote_image_url(c.source);
    // Both sides must agree before either is dereferenced, so a mismatch ends the test; rows
    // refused as expected are skipped below.
    ASSERT_EQ(u.has_value(), c.href.has_value()) << c.source;
    if (!u) continue;
    EXPECT_EQ(u->href(), *c.href);
    EXPECT_EQ(remote::is_fetchable_url(*u), c.fetchable) << c.source;
  }
}

}  // namespace
}  // namespace kova::test
