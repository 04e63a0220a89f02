// The URL parser against the hrefs Node's WHATWG URL gives for the same inputs
// (tests/common/url_cases.tsv, written by scripts/gen-url-cases.mjs).
#include "common/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "subprocess.h"

namespace {

// Undoes the table's escapes: a backslash before t or n gives a tab or newline, and before another
// character it gives that character, so a doubled backslash is one. A lone backslash at the end of
// a cell stays.
std::string unescape_cell(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char n = s[++i];
      out.push_back(n == 't' ? '\t' : n == 'n' ? '\n' : n);
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Empty cells are kept, so two tabs in a row give an empty cell between them and the column count
// stays reliable. Split before unescaping, or an escaped tab would be taken for a separator.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> cells;
  size_t from = 0;
  for (;;) {
    const size_t tab = line.find('\t', from);
    cells.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return cells;
    from = tab + 1;
  }
}

TEST(Url, MatchesNodeOnTheCaseTable) {
  std::ifstream in(kova::test::source_dir() / "tests/common/url_cases.tsv");
  ASSERT_TRUE(in) << "url_cases.tsv not found";
  size_t rows = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto cells = split_tabs(line);
    ASSERT_EQ(cells.size(), 3u) << line;
    const std::string input = unescape_cell(cells[0]);
    const std::string expected = unescape_cell(cells[2]);
    std::optional<kova::url::Url> result;
    // The second column is the base, with a dash for none. If a base does not parse, result stays
    // empty and the row reads as FAIL.
    if (cells[1] == "-") {
      result = kova::url::parse(input);
    } else if (auto base = kova::url::parse(unescape_cell(cells[1]))) {
      result = kova::url::parse(input, &*base);
    }
    EXPECT_EQ(result ? result->href() : "FAIL", expected) << "input: " << cells[0] << " base: " << cells[1];
    ++rows;
  }
  // Keeps a table that is empty or cut short from passing just because few rows ran.
  EXPECT_GT(rows, 100u);
}

TEST(Url, PartsAndAbsoluteTest) {
  // Scheme and host come back in lower case while the user name and password keep theirs; query
  // and fragment are stored without their ? and #.
  const auto u = kova::url::parse("HTTPS://User:Pw@Example.com:8443/a/b?q=1#top");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->username, "User");
  EXPECT_EQ(u->password, "Pw");
  EXPECT_EQ(u->host, "example.com");
  EXPECT_EQ(u->host_kind, kova::url::HostKind::domain);
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->pathname(), "/a/b");
  EXPECT_EQ(u->query, "q=1");
  EXPECT_EQ(u->fragment, "top");

  const auto mail = kova::url::parse("mailto:a@b");
  ASSERT_TRUE(mail);
  EXPECT_TRUE(mail->opaque_path);
  // The host is absent here, not an empty string.
  EXPECT_FALSE(mail->host);

  EXPECT_TRUE(kova::url::is_absolute("x:"));
  EXPECT_TRUE(kova::url::is_absolute("https://example.com"));
  EXPECT_FALSE(kova::url::is_absolute("docs/readme.md"));
  EXPECT_FALSE(kova::url::is_absolute("/abs/path"));
  // A scheme at the front is not enough: the space in the host makes the whole URL invalid.
  EXPECT_FALSE(kova::url::is_absolute("http://exa mple.com"));
  // Invalid UTF-8 reads as U+FFFD, which a path percent-encodes.
  EXPECT_EQ(kova::url::parse("http://a/\xFF")->href(), "http://a/%EF%BF%BD");
}

}  // namespace
