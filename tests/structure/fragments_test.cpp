// Fragment classification and page cut points.
#include <gtest/gtest.h>

#include <random>

#include "structure/fragments.h"

namespace si = kova::structure_index;
using si::StructureFragment;

namespace {

// Flattens fragments into one string, so a single comparison covers kind, range, details and
// order. Each entry reads kind[start,end), with the details pair in braces if there is one, then a
// space.
std::string kinds(const std::vector<StructureFragment>& fs) {
  std::string out;
  for (const auto& f : fs) {
    out += std::string(f.kind) + "[" + std::to_string(f.start) + "," + std::to_string(f.end) + ")";
    if (f.details) out += "{" + std::to_string(f.details->first) + "," + std::to_string(f.details->second) + "}";
    out += " ";
  }
  return out;
}

TEST(Classify, Table) {
  struct Case {
    std::string text;
    bool front_matter;
    const char* want;
  };
  // Offsets are bytes and a fragment runs up to the next one, so blank lines and the next block's
  // indent belong to the block before: in the paragraph and rule case, a, two breaks and two
  // spaces make [0,5). A link definition gives no fragment, hence the heading that starts at 9.
  // For details, {29,37} is the body between the opening markup and the closing tag.
  const Case cases[] = {
      {"---\nt: 1\n---\n# H\n", true, "front_matter[0,13) heading_open[13,17) "},
      {"---\nt: 1\n---\n# H\n", false, "hr[0,4) heading_open[4,13) heading_open[13,17) "},
      {"", false, ""},
      {"\n\n\n", false, "fragment[0,3) "},
      {"[a]: /u\n\n# H\n", false, "heading_open[9,13) "},
      {"> [!TIP] x\n", false, "callout_open[0,11) "},
      {"> [!tip] x\n", false, "blockquote_open[0,11) "},
      {"> x\n> [!TIP]\n", false, "blockquote_open[0,13) "},
      {"$$\nx\n$$\n", false, "math_display[0,8) "},
      {"\\[\nx\n\\]\n", false, "math_display[0,8) "},
      {"$$\nx\n$$ after\n", false, "paragraph_open[0,14) "},
      {"<details><summary>S</summary>b</details> x\n", false, "html_block[0,43) "},
      {"<details><summary>S</summary>b\n", false, "html_block[0,31) "},
      {"<details><summary>S</summary>\n\nbody\n\n</details>\n\nnext\n", false,
       "details_open[0,49){29,37} paragraph_open[49,54) "},
      {"<!-- toc -->\n- [A](#a)\n<!-- /toc -->\n\nnext\n", false, "toc_block[0,38) paragraph_open[38,43) "},
      {"<!-- toc -->\n\n```\n<!-- /toc -->\n```\n", false,
       "html_block[0,14) fence[14,36) "},
      {"a\n\n  ***\n", false, "paragraph_open[0,5) hr[5,9) "},
      {"# H\npara\n", false, "heading_open[0,4) paragraph_open[4,9) "},
      {"- a\n- b\n\n1. x\n", false, "bullet_list_open[0,9) ordered_list_open[9,14) "},
      {"```\ncode\n```\n    ind\n", false, "fence[0,13) code_block[13,21) "},
      {"| a |\n|---|\n| 1 |\n\n[^1]: n\n", false, "table_open[0,19) footnote_def_open[19,27) "},
  };
  for (const Case& c : cases) EXPECT_EQ(kinds(si::classify_block(c.text, c.front_matter)), c.want) << c.text;
}

TEST(CutPoint, Table) {
  struct Case {
    std::string page;
    bool at_start;
    uint64_t want;
  };
  // Left open, the details block pulls the cut back to 3, where it begins, although q and r
  // follow. Once the closing tag is added, the cut moves to 57, the start of z.
  const std::string details_open = "p\n\n<details><summary>S</summary>\n\nbody\n\nq\n\nr\n";
  const Case cases[] = {
      {"---\na: 1\n\npara\n\nmore\n", true, 0},
      {"---\na: 1\n\npara\n\nmore\n", false, 16},
      {"a\n\nb\n\nc\n", false, 6},
      {"one paragraph\n", false, 0},
      {details_open, false, 3},
      {details_open + "</details>\n\nz\n", false, 57},
      {"p\n\n<!-- toc -->\n- a\n\nq\n", false, 3},
      {"p\n\n<!-- toc -->\n- a\n<!-- /toc -->\n\nq\n", false, 35},
  };
  // The cut is the start of the last block, as 6 for c in the three-paragraph page, or 0 if
  // nothing can be split off. The flag decides whether a leading rule line may open front matter:
  // unclosed at the start it holds the whole page, elsewhere the cut is 16.
  for (const Case& c : cases) EXPECT_EQ(si::safe_cut_point(c.page, c.at_start), c.want) << c.page;
}

TEST(LastListItem, Table) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"- a\n- b\n- c\n", 8},
      {"- a\n  - b\n", 0},
      {"1. a\n2. b\n", 0},
      {"p\n\n- a\n- b\n", 0},
      {"- a\n", 0},
      {"- a\n- b\n\nafter\n", 4},
  };
  // A result above 0 needs a page that opens with a bullet list of at least two top-level items.
  // Nested items and ordered lists give 0; text after the list is allowed, as the 4 shows.
  for (auto [page, want] : cases) EXPECT_EQ(si::last_list_item_start(page), want) << page;
}

TEST(LineBreaks, CrLfCountsOnce) {
  EXPECT_EQ(si::count_line_breaks("a\r\nb\rc\nd"), 3u);
  EXPECT_EQ(si::count_line_breaks(""), 0u);
  EXPECT_EQ(si::count_line_breaks("\n\n"), 2u);
  // The first CR stands alone and the second pairs with the LF, which makes two.
  EXPECT_EQ(si::count_line_breaks("\r\r\n"), 2u);
}

TEST(LineBreaks, CountMatchesByteByByte) {
  // Every LF and every CR, less the CRs an LF follows within the text.
  auto reference = [](std::string_view t) {
    uint64_t n = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '\n') ++n;
      // A CR as the very last byte counts, since no LF follows it within the text.
      if (t[i] == '\r' && !(i + 1 < t.size() && t[i + 1] == '\n')) ++n;
    }
    return n;
  };
  // Bytes beside LF in value (tab, VT, LF with its high bit set, NUL, 0xFF)
  // and texts around the eight-byte words and the 255-word sums.
  const std::string alphabet = std::string("ab\n\n\t\x0B\x8A\xFF", 8) + std::string(1, '\0');
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(74);
  // 255 words of eight bytes are 2040 bytes, so 2039 to 2041 lie on both sides of one full sum.
  for (std::size_t size : {1, 7, 8, 9, 15, 16, 17, 64, 2039, 2040, 2041, 2047, 2048, 2049, 4100}) {
    for (bool with_cr : {false, true}) {
      std::string t(size, 'a');
      for (char& c : t) c = alphabet[rng() % alphabet.size()];
      // The alphabet holds no CR, so this is the only one; it may land before an LF or at the end.
      if (with_cr) t[rng() % size] = '\r';
      EXPECT_EQ(si::count_line_breaks(t), reference(t)) << size << (with_cr ? " with CR" : "");
    }
  }
  // Every byte is a break here, which drives the sums to their highest values.
  EXPECT_EQ(si::count_line_breaks(std::string(5000, '\n')), 5000u);
  EXPECT_EQ(si::count_line_breaks(std::string(5000, 'x')), 0u);
  // The view starts after a CR: its first LF counts.
  std::string_view crlf = "a\r\nb";
  EXPECT_EQ(si::count_line_breaks(crlf.substr(2)), 1u);
}

}  // namespace
