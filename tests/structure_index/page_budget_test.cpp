// A block page is budgeted by the length of each block's compact text: the count must be that
// length exactly, so that pages end at the blocks where writing every text out ends them, and a
// page of summaries must end where the page of whole blocks does.
#include "fixture.h"
#include "records/text_value.h"

namespace kova::structure_index::test {
namespace {

using Kind = StructureQuery::Kind;

records::Block sized_block() {
  records::Block b;
  b.id = "block-1";
  b.version = 1;
  b.content_version = 9;
  b.from_byte = 10;
  b.to_byte = 99;
  b.from_line = 1;
  b.to_line = 12;
  b.kind = "paragraph_open";
  b.mode = "semantic";
  return b;
}

TEST(PageBudget, ACountedTextIsAsLongAsTheWrittenOne) {
  std::vector<std::pair<std::string, records::Block>> cases;
  cases.emplace_back("plain", sized_block());
  {
    auto b = sized_block();
    b.version = b.content_version = b.from_byte = b.to_byte = b.from_line = b.to_line = UINT64_MAX;
    b.layout_units = b.enhancement_objects = UINT64_MAX;
    b.enhancements = {0, 9, 10, 99, 100, UINT64_MAX, 12345};
    b.metrics_complete = b.semantic_complete = true;
    b.source_hash = UINT32_MAX;
    cases.emplace_back("widest numbers", b);
  }
  {
    auto b = sized_block();
    b.source_hash = 0;
    b.id = "";
    b.kind = "";
    cases.emplace_back("empty texts, zero hash", b);
  }
  {
    auto b = sized_block();
    // Quotes, backslashes, the short escapes, other control characters, DEL, two- to four-byte
    // UTF-8 and broken sequences (a lone continuation byte, a cut lead, an overlong form).
    b.id = std::string("q\"b\\s\b\t\n\f\r\x01\x1f\x7f", 13) + "é中😀" + "\x80" + "\xe4\xb8" + "\xc0\xaf" + "\xf4\x90\x80\x80";
    b.kind = "\xed\xa0\x80";
    b.mode = std::string("\0x", 2);
    cases.emplace_back("escapes and broken UTF-8", b);
  }
  {
    auto b = sized_block();
    b.headings.push_back({1, "Über \"Maß\"\\", "Über \"Maß\"\\", 10, 1});
    b.headings.push_back({255, "", "t\x01", UINT64_MAX, 0});
    cases.emplace_back("headings", b);
  }
  {
    auto b = sized_block();
    b.references = {"a", "", "line\nbreak", "中"};
    cases.emplace_back("references", b);
  }
  {
    auto b = sized_block();
    b.definitions["b\"\x02"] = {"https://example.com/\t", "T"};
    b.definitions[""] = {"", ""};
    b.definitions["中"] = {"/x", "\xff"};
    cases.emplace_back("definitions", b);
  }
  {
    auto b = sized_block();
    b.footnotes.push_back({"1", 12, 13, true});
    b.footnotes.push_back({"\\", UINT64_MAX, 0, false});
    cases.emplace_back("footnotes", b);
  }
  {
    auto b = sized_block();
    b.headings.push_back({2, "H", "H", 10, 1});
    b.references = {"r"};
    b.definitions["d"] = {"h", "t"};
    b.footnotes.push_back({"f", 1, 2, false});
    b.source_hash = 77;
    cases.emplace_back("everything", b);
  }
  for (const auto& [name, block] : cases)
    EXPECT_EQ(records::compact_json_size(block), records::to_json(block).size()) << name;
}

// Where pages end when each block's compact text is written out and measured.
std::vector<std::size_t> written_page_sizes(const std::vector<records::Block>& blocks) {
  std::vector<std::size_t> sizes;
  std::size_t i = 0;
  while (i < blocks.size()) {
    std::size_t used = kPageEnvelope, n = 0;
    for (; i < blocks.size(); ++i) {
      const std::size_t len = records::to_json(blocks[i]).size();
      if (n > 0 && (n >= kPageItems || used + len > kPageBudget || len > kOversizedBlock)) break;
      used += len;
      ++n;
    }
    sizes.push_back(n);
  }
  return sizes;
}

// A heading with a long title of the given text, then `paragraphs` short paragraphs.
std::string headed(const std::string& unit, std::size_t repeat, std::size_t sections, std::size_t paragraphs) {
  std::string text;
  for (std::size_t s = 0; s < sections; ++s) {
    text += "# ";
    for (std::size_t r = 0; r < repeat; ++r) text += unit;
    text += " " + std::to_string(s) + "\n\n";
    for (std::size_t p = 0; p < paragraphs; ++p) text += "Words " + std::to_string(p) + ".\n\n";
  }
  return text;
}

TEST(PageBudget, PagesEndWhereWrittenTextsEndThemAndSummariesPageAlike) {
  const std::vector<std::pair<std::string, std::string>> documents = {
      {"short blocks: the item count ends pages", headed("Title", 1, 4, 300)},
      {"long headings: the byte budget ends pages", headed("word ", 700, 120, 1)},
      {"quotes and backslashes, escaped in the text", headed("\"q\" \\\\b ", 500, 90, 2)},
      {"CJK headings", headed("中文标题", 300, 100, 0)},
      {"budget and count mixed", headed("mixed ", 400, 60, 40)},
  };
  for (const auto& [name, text] : documents) {
    SCOPED_TRACE(name);
    IndexFixture f;
    auto id = f.build("doc", text, 1);
    ASSERT_EQ(f.state(id), "ready");
    std::vector<records::Block> blocks;
    std::vector<std::size_t> full_pages, summary_pages;
    std::vector<std::optional<PageCursor>> full_cursors, summary_cursors;
    for (bool summaries : {false, true}) {
      StructureQuery q;
      q.kind = Kind::BlocksInRange;
      q.to = text.size() + 1;
      q.summaries = summaries;
      for (int n = 0; n < 10000; ++n) {
        auto p = f.page(id, q);
        ASSERT_FALSE(p.fragment);
        (summaries ? summary_pages : full_pages).push_back(p.items.size());
        (summaries ? summary_cursors : full_cursors).push_back(p.cursor);
        for (std::size_t i = 0; i < p.items.size(); ++i) {
          const Json& item = p.items[i];
          if (!summaries) {
            auto block = records::from_value<records::Block>(item);
            ASSERT_TRUE(block.ok()) << item.dump();
            blocks.push_back(std::move(*block));
            continue;
          }
          // A summary holds a whole block's first members as they were.
          auto s = records::from_value<records::BlockSummary>(item);
          ASSERT_TRUE(s.ok()) << item.dump();
          const std::size_t at = [&] {
            std::size_t before = 0;
            for (std::size_t k = 0; k + 1 < summary_pages.size(); ++k) before += summary_pages[k];
            return before + i;
          }();
          ASSERT_LT(at, blocks.size());
          const auto& b = blocks[at];
          const records::BlockSummary expected{b.id,   b.from_byte, b.to_byte,           b.from_line,  b.to_line,
                                               b.mode, b.kind,      b.semantic_complete, b.layout_units};
          EXPECT_EQ(*s, expected);
          // The very value the record writer gives: members, order and number types.
          Json written;
          (void)records::to_json_with_value(expected, written);
          EXPECT_EQ(item, written);
          EXPECT_EQ(item.dump(), written.dump());
        }
        if (!p.cursor) break;
        q.cursor = p.cursor;
      }
    }
    EXPECT_GT(full_pages.size(), 1u);
    EXPECT_EQ(full_pages, written_page_sizes(blocks));
    EXPECT_EQ(summary_pages, full_pages);
    EXPECT_EQ(summary_cursors, full_cursors);
  }
}

}  // namespace
}  // namespace kova::structure_index::test
