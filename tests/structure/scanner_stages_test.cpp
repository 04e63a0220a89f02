// The page scanner in stages: pages cut in order, parsed on other threads in any
// order and numbered in order give the blocks of the scan that does all at once.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "records/api.h"
#include "structure/scanner.h"

namespace si = kova::structure_index;
using kova::records::Block;

namespace {

// The number of a "native-block-N" id.
uint64_t id_number(const std::string& id) {
  // rfind from position 0 can match just at the start, so this is a prefix test. EXPECT does not
  // stop the function: an id without the prefix is reported here, and stoull may then throw on
  // what is left of it.
  EXPECT_EQ(id.rfind("native-block-", 0), 0u) << id;
  return std::stoull(id.substr(13));
}

// Every page's records (not merged), with the ids replaced by their rank, so
// that two scans can be compared whatever counter values they drew.
struct Pages {
  std::vector<std::vector<Block>> pages;
  // Empty when the scan went through. After a failure scan_at_once keeps the pages before it,
  // while scan_in_stages has none yet.
  std::string error;
};

std::vector<std::string> ranked(const Pages& scan) {
  std::vector<std::string> out;
  std::map<std::string, std::size_t> rank;
  // Starting at 0 with a strict comparison also requires the first number to be at least 1.
  uint64_t previous = 0;
  for (const auto& page : scan.pages) {
    // The marker keeps page borders in the comparison: a record reported one page later gives a
    // different list even if all records are equal.
    out.push_back("page");
    for (Block b : page) {
      // An id may come back on a later page, since a raw block is reported again as it grows. Only
      // its first appearance is ranked and checked for order.
      const bool seen = rank.count(b.id) != 0;
      if (!seen) {
        // A new block's id comes after every id before it.
        const uint64_t n = id_number(b.id);
        EXPECT_GT(n, previous) << b.id;
        previous = n;
        // rank.size() is read before the insertion, so ids 7, 9, 7 become 0, 1, 0.
        rank.emplace(b.id, rank.size());
      }
      b.id = std::to_string(rank[b.id]);
      out.push_back(kova::records::to_json(b));
    }
  }
  return out;
}

// The pages are views into text, which has to outlive them. A page size of at least 4, the longest
// UTF-8 character, keeps each cut above zero bytes.
std::vector<std::string_view> cut_pages(std::string_view text, std::size_t page) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  // The body runs once even for empty text, giving one empty page that can carry the end of the
  // scan.
  do {
    // The cut then moves back while the next page would begin with a continuation byte (10xxxxxx).
    // With 16383 letters before a four-byte emoji and pages of 16384, the next page would start at
    // the emoji's second byte, so n drops to 16383.
    std::size_t n = std::min(page, text.size() - at);
    while (n > 0 && at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) --n;
    out.push_back(text.substr(at, n));
    at += n;
  } while (at < text.size());
  return out;
}

Pages scan_at_once(std::string_view text, std::size_t page) {
  Pages out;
  si::PageScanner scanner(3);
  auto pages = cut_pages(text, page);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    auto r = si::scan_page(scanner, pages[i], i + 1 == pages.size());
    if (auto* e = std::get_if<std::string>(&r)) {
      out.error = *e;
      return out;
    }
    out.pages.push_back(std::move(std::get<si::PageScan>(r).blocks));
  }
  return out;
}

// Cuts every page first, parses them on threads from the last page back, then numbers them in order.
Pages scan_in_stages(std::string_view text, std::size_t page) {
  Pages out;
  si::PageScanner scanner(3);
  auto pages = cut_pages(text, page);
  // All cuts are made before any block is numbered, so cutting cannot depend on numbers given to
  // earlier pages.
  std::vector<si::PageCuts> cuts;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    auto r = si::cut_page(scanner, pages[i], i + 1 == pages.size());
    if (auto* e = std::get_if<std::string>(&r)) {
      out.error = *e;
      return out;
    }
    cuts.push_back(std::move(std::get<si::PageCuts>(r)));
  }
  std::vector<si::PageScan> parsed(cuts.size());
  // The test and decrement in one keep the unsigned index from wrapping: three pages are parsed as
  // 2, 1, 0.
  for (std::size_t i = cuts.size(); i-- > 0;) {
    // parse_cuts gets no scanner, which is what lets it run elsewhere. Each thread is joined
    // before the next starts, so this checks independence from order and thread, not parallel
    // running.
    std::thread([&, i] { parsed[i] = si::parse_cuts(std::move(cuts[i])); }).join();
  }
  for (auto& p : parsed) {
    // Numbers are drawn from the scanner here, so this loop has to follow page order for ranked to
    // see rising ids.
    si::number_blocks(scanner, p.blocks);
    out.pages.push_back(std::move(p.blocks));
  }
  return out;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string numbered(const std::string& pattern, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    std::string s = pattern;
    // Replaces every '@' with the same number: "[label@]: /first/@" gives "[label7]: /first/7" for
    // i = 7. Digits contain no '@', so the search ends.
    for (std::size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, std::to_string(i));
    out += s;
  }
  return out;
}

TEST(ScannerStages, CutParsedAndNumberedApartGivesTheBlocksOfTheScanAtOnce) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    const char* name;
    std::string text;
  };
  // Each text is longer than one page even at the largest page size, so that constructs,
  // definitions and characters have borders to cross. The fence alone has 1500 lines of 30 bytes,
  // 45000 bytes.
  const std::vector<Case> cases = {
      {"headings and paragraphs", numbered("## Section @\n\nText of section @ with *emphasis* and `code`.\n\n", 500)},
      {"a fence longer than the window",
       "# Before\n\n```cpp\n" + repeat("int x = 0;  // a line of code\n", 1500) + "```\n\nAfter the fence.\n\n" +
           numbered("Paragraph @.\n\n", 400)},
      {"raw blocks between semantic ones",
       numbered("Para @.\n\n", 200) + "<details>\n<summary>More</summary>\n\n" +
           numbered("## Inner @\n\ntext\n\n", 800) + "</details>\n\n" + numbered("Tail @.\n\n", 200) +
           std::string(40000, 'x') + "\n\n# After the long line\n"},
      {"long lists", numbered("- item @ of a long list\n  continued\n", 1200) + "\n# Next\n\n" +
                         numbered("1. ordered @\n", 1000)},
      {"definitions, the first of each label wins",
       numbered("[label@]: /first/@ \"Title\"\n\nUse [label@] and [x].\n\n", 400) + "[x]: /x\n\n" +
           numbered("[label@]: /second/@\n\n", 400)},
      {"multi-byte characters across page boundaries",
       std::string(16383, 'a') + emoji + " tail\n\n" + numbered("中文段落 @ 的文字，" + emoji + "。\n\n", 600)},
      {"a quote and a table", repeat("> quoted line\n", 2500) + "\n| a | b |\n|---|---|\n" + repeat("| 1 | 2 |\n", 2000)},
  };
  for (const Case& c : cases) {
    for (std::size_t page : {std::size_t(si::kMaxPage), std::size_t(997)}) {
      Pages whole = scan_at_once(c.text, page);
      Pages staged = scan_in_stages(c.text, page);
      ASSERT_EQ(whole.error, "") << c.name;
      ASSERT_EQ(staged.error, "") << c.name;
      // With a single page the two ways would hardly differ and the case would prove little.
      EXPECT_GT(whole.pages.size(), 1u) << c.name;
      auto a = ranked(whole), b = ranked(staged);
      ASSERT_EQ(a.size(), b.size()) << c.name << " page " << page;
      for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << c.name << " page " << page << " record " << i;
    }
  }
}

TEST(ScannerStages, ARawBlockReportedOnLaterPagesKeepsItsNumberedId) {
  si::PageScanner scanner(1);
  // 50015 bytes, so full pages of 16384 bytes make four, and the fence is still open when the
  // first ones end.
  const std::string fence = "```\n" + repeat("code line\n", 5000) + "```\n\nafter\n";
  auto pages = cut_pages(fence, si::kMaxPage);
  ASSERT_GT(pages.size(), 2u);
  std::set<std::string> ids;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    auto r = si::cut_page(scanner, pages[i], i + 1 == pages.size());
    ASSERT_TRUE(std::holds_alternative<si::PageCuts>(r));
    auto scan = si::parse_cuts(std::move(std::get<si::PageCuts>(r)));
    // Here each page is numbered before the next is cut, the other order of calls from
    // scan_in_stages.
    si::number_blocks(scanner, scan.blocks);
    for (const Block& b : scan.blocks)
      if (b.mode == "raw") ids.insert(b.id);
  }
  // The set folds repeated ids, so one element means that every raw record, on whichever page,
  // carried the same id.
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids.begin()->rfind("native-block-", 0), 0u);
}

TEST(ScannerStages, ACutErrorIsTheScanError) {
  si::PageScanner scanner;
  // The refused page does not end the scan, although it was passed as the last one: the same
  // scanner accepts "x\n" next.
  EXPECT_EQ(std::get<std::string>(si::cut_page(scanner, std::string(si::kMaxPage + 1, 'a'), true)), si::kPageTooLarge);
  ASSERT_TRUE(std::holds_alternative<si::PageCuts>(si::cut_page(scanner, "x\n", true)));
  EXPECT_EQ(std::get<std::string>(si::cut_page(scanner, "y\n", true)), si::kScanEnded);
}

}  // namespace
