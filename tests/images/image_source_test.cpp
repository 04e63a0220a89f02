/*
 * Checks how a picture reference from a document becomes a key, either a normalized web address or
 * a local path, and which references yield none. Percent decoding is tested by itself first, then
 * as part of resolving against an optional folder. The last test fixes when two keys count as the
 * same picture, which equality and the hash must agree on.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "images/image_source.h"
#include "images/percent_decode.h"

namespace kova {
namespace {

using images::resolve_image_source;

TEST(PercentDecode, Table) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Decoding is all or nothing when the result is not UTF-8: in "%C3 and %20" even the valid "%20"
  // stays as written. Malformed escapes such as "%zz" are copied through.
  const Case cases[] = {
      {"a%20b", "a b"},
      {"%E4%B8%AD", "\xE4\xB8\xAD"},
      {"%e4%b8%ad.png", "\xE4\xB8\xAD.png"},
      {"100%", "100%"},
      {"a%2", "a%2"},
      {"%zz", "%zz"},
      {"%C3", "%C3"},              // not UTF-8 once decoded: the input stays
      {"%C3 and %20", "%C3 and %20"},
      {"%2\xC3\xA9", "%2\xC3\xA9"},  // a digit and then a non-ASCII character
      {"%25%32%30", "%20"},        // decoded once only
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(markdown_render::percent_decode(c.in), c.want) << c.in;
  }
}

TEST(ImageSource, ResolveTable) {
  struct Case {
    std::string reference;
    std::optional<std::string> folder;
    std::optional<std::string> want;
  };
  // A wanted nullopt means that no key is made. A relative path needs a folder, while absolute
  // paths and addresses resolve without one. Bytes that are not UTF-8 differ by form: "%FF" in a
  // file address becomes the raw byte, but "%C3" in a plain path keeps its spelling. Strings with
  // an embedded NUL are built with an explicit length, since a plain literal would be cut at the
  // NUL.
  const Case cases[] = {
      // Remote addresses: scheme and host lower-cased, the space encoded, default ports dropped.
      {"HTTPS://Example.COM/a b.png", std::nullopt, "https://example.com/a%20b.png"},
      {"http://example.com:80/x.png", std::nullopt, "http://example.com/x.png"},
      {"https://example.com:443", std::nullopt, "https://example.com/"},
      {"https://example.com:8443/x.png?s=1#f", std::nullopt, "https://example.com:8443/x.png?s=1#f"},
      // File addresses.
      {"file:///home/u/a.png", std::nullopt, "/home/u/a.png"},
      {"file://localhost/home/u/a.png", std::nullopt, "/home/u/a.png"},
      {"file:///home/u/a%20b.png", std::nullopt, "/home/u/a b.png"},
      {"file:///home/u/%FF.png", std::nullopt, "/home/u/\xFF.png"},  // file names are bytes
      {"file://server/share/a.png", std::nullopt, std::nullopt},
      {"file:///home/u/a%00.png", std::nullopt, std::nullopt},
      // Addresses that are never shown.
      {"data:image/png;base64,AAAA", "/d", std::nullopt},
      {"ftp://example.com/a.png", "/d", std::nullopt},
      {"javascript://x", "/d", std::nullopt},
      {"dir/x://y.png", "/d", std::nullopt},
      // Paths.
      {"img%20one.png", "/home/u/notes", "/home/u/notes/img one.png"},
      {"img%20one.png", std::nullopt, std::nullopt},
      {"%E4%B8%AD.png", "/n", "/n/\xE4\xB8\xAD.png"},
      {"%C3.png", "/n", "/n/%C3.png"},
      {"../pics/a.png", "/n/docs", "/n/docs/../pics/a.png"},
      {"/abs/a.png", std::nullopt, "/abs/a.png"},
      {"/abs/a%20b.png", "/n", "/abs/a b.png"},
      {"sub/a.png", "/n/", "/n/sub/a.png"},
      // A NUL never reaches a file name.
      {"a%00.png", "/n", std::nullopt},
      {"/etc/passwd%00.png", "/n", std::nullopt},
      {std::string("a\0b.png", 7), "/n", std::nullopt},
      {"a.png", std::string("/n\0x", 4), std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> folder;
    // The view points into the table row, which outlives the call.
    if (c.folder) folder = *c.folder;
    const auto got = resolve_image_source(c.reference, folder);
    // Must be an ASSERT: the lines below dereference the wanted value, which is only valid once
    // both sides are known to agree.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.reference << " -> " << (got ? got->text() : "none");
    if (got) {
      EXPECT_EQ(got->text(), *c.want) << c.reference;
    }
  }
}

TEST(ImageSource, KeysCompareByComponent) {
  const auto a = resolve_image_source("./a.png", "/n");
  const auto b = resolve_image_source("a.png", "/n");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // Equal keys must hash alike, or the unordered_set below would keep two entries for one file.
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_EQ(ImageSource("/n//a.png"), ImageSource("/n/a.png"));
  EXPECT_NE(ImageSource("/n/../a.png"), ImageSource("/a.png"));  // ".." is kept
  EXPECT_NE(ImageSource("/n/A.png"), ImageSource("/n/a.png"));
  EXPECT_NE(ImageSource("n/a.png"), ImageSource("/n/a.png"));
  std::unordered_set<ImageSource, ImageSourceHash> keys{ImageSource("/n/./a.png"), ImageSource("/n/a.png")};
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_TRUE(ImageSource("https://e.com/a.png").is_remote());
  // A path that merely contains the word "https" is still local.
  EXPECT_FALSE(ImageSource("/https/a.png").is_remote());
}

}  // namespace
}  // namespace kova
