/*
 * Checks the gate that emoji data passes before use: the version and file count, then the size and
 * SHA-256 digest of each file, then its JSON. The committed files are first compared with the
 * digests in kDataFiles, and the later tests build on them as known good input. Damaged input is
 * arranged so that the error text shows which check stopped it, which pins the order of the checks
 * as well as their results.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "kova_mark/native_emoji/catalog.h"
#include "records/digest.h"

namespace kova::native_emoji {
namespace {

using testing::data_files;
using testing::real_catalog;

TEST(EmojiCatalog, TheCommittedFilesHaveTheExpectedDigests) {
  // Files and digests are paired by index, so both lists have to keep the same order. Whoever
  // replaces a data file has to update its digest too.
  for (std::size_t i = 0; i < kDataFiles.size(); ++i) {
    EXPECT_EQ(records::sha256_hex(data_files()[i]), kDataFiles[i].digest) << kDataFiles[i].path;
    EXPECT_TRUE(verify_digest(data_files()[i], kDataFiles[i].digest).ok());
  }
}

TEST(EmojiCatalog, ValidationChecksVersionThenDigestsThenJson) {
  const auto& f = data_files();
  const std::string bad = "[1,2";  // neither its digest nor its JSON is right
  struct Case {
    const char* name;
    records::CachedCatalog cached;
    std::string error;  // empty: valid
  } cases[] = {
      {"the real data", real_catalog(), ""},
      // The count is checked before any digest: these files would fail theirs.
      {"two files", {"17.0.0", {bad, bad}}, "Emoji cache version mismatch"},
      {"four files", {"17.0.0", {bad, bad, bad, bad}}, "Emoji cache version mismatch"},
      {"trailing blank", {"17.0.0 ", {f[0], f[1], f[2]}}, "Emoji cache version mismatch"},
      {"leading letter", {"v17.0.0", {f[0], f[1], f[2]}}, "Emoji cache version mismatch"},
      {"another version", {"16.0.0", {bad, bad, bad}}, "Emoji cache version mismatch"},
      // File 1 fails its digest: file 2, invalid JSON, is neither checked nor parsed.
      {"file 1 damaged", {"17.0.0", {f[0], f[1] + " ", bad}}, "Emoji data integrity check failed"},
      {"files swapped", {"17.0.0", {f[1], f[0], f[2]}}, "Emoji data integrity check failed"},
  };
  for (const auto& c : cases) {
    // One call runs all the checks and stops at the first that fails. The 16.0.0 case shows it:
    // its files are damaged too, yet the version is what gets reported.
    auto r = validate_catalog(c.cached);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.message();
      EXPECT_EQ(r->version, "17.0.0");
      EXPECT_TRUE(r->english.is_array());
      EXPECT_TRUE(r->chinese.is_array());
      EXPECT_TRUE(r->shortcodes.is_object());
      EXPECT_EQ(r->english.at(0).at("hexcode"), "1F1E6") << "document order kept";
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.message(), c.error) << c.name;
    }
  }
}

TEST(EmojiCatalog, DigestCheckTakesTwoMebibytesAndNoMore) {
  // The two sizes on either side of the limit: exactly kMaxFileBytes is accepted, one byte more is
  // refused.
  const std::string at_limit(kMaxFileBytes, 'x');
  const std::string over(kMaxFileBytes + 1, 'x');
  const std::string digest_at = records::sha256_hex(at_limit);
  const std::string digest_over = records::sha256_hex(over);
  // The same digest in capitals. It has to be refused, because the comparison is an exact match of
  // lower-case text. A digest of 63 or 65 digits, or an empty one, fails likewise.
  std::string upper = digest_at;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    // Points at the shared strings so that the table does not copy megabytes for each case.
    const std::string* bytes;
    std::string expected;
    bool ok;
  } cases[] = {
      {&at_limit, digest_at, true},
      // Its own digest would match: it fails because it is never hashed.
      {&over, digest_over, false},
      {&at_limit, upper, false},
      {&at_limit, digest_at.substr(0, 63), false},
      {&at_limit, digest_at + "0", false},
      {&at_limit, "", false},
  };
  for (const auto& c : cases) {
    auto r = verify_digest(*c.bytes, c.expected);
    EXPECT_EQ(r.ok(), c.ok) << c.bytes->size() << " " << c.expected;
    // Too large and not matching give the same message, so a caller cannot tell them apart by the
    // text.
    if (!c.ok) EXPECT_EQ(r.message(), "Emoji data integrity check failed");
  }
}

TEST(EmojiCatalog, ParseFileKeepsKeyOrderAndReportsTheReader) {
  // "b" stands before "a" so that a parser that sorts its keys would be noticed in the dump. The
  // last text is valid JSON whose value is null, which has to count as success: parse_file does
  // not check the shape of the data.
  const std::vector<std::string> files{R"({"b":1,"a":2})", "[1,", "null"};
  auto first = parse_file(files, 0);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->dump(), R"({"b":1,"a":2})");
  auto broken = parse_file(files, 1);
  ASSERT_FALSE(broken.ok());
  // The wording comes from the JSON reader, so the test asks only that there is some.
  EXPECT_FALSE(broken.message().empty());
  EXPECT_TRUE(parse_file(files, 2).ok());
}

}  // namespace
}  // namespace kova::native_emoji
