// The page scanner: edge cases and the agreement of whole and paged scans.
#include <gtest/gtest.h>

#include <random>

#include "structure/fragments.h"
#include "structure/parser.h"
#include "structure/scanner.h"

namespace si = kova::structure_index;
using kova::records::Block;

namespace {

struct ScanResult {
  std::vector<Block> blocks;  // the last record of each id
  // Keyed by the label in upper case: "[a]: /one" is found under "A".
  std::map<std::string, kova::records::Reference> definitions;
  std::string error;
};

// Runs the text through scan_text in pages of the given size. On an error the blocks stay empty,
// so a test that expects blocks fails on their count even without looking at error.
ScanResult scan(std::string_view text, std::size_t page = si::kMaxPage) {
  ScanResult out;
  auto r = si::scan_text(text, 3, page);
  if (auto* e = std::get_if<std::string>(&r)) {
    out.error = *e;
    return out;
  }
  auto& s = std::get<si::PageScan>(r);
  // The scan has to consume the text to its last byte, whatever the page size.
  EXPECT_EQ(s.next_byte, text.size());
  out.blocks = std::move(s.blocks);
  out.definitions = std::move(s.definitions);
  return out;
}

// One line of text for a list of blocks, for comparison and for failure messages. A heading over
// the first five bytes reads "heading_open/semantic[0,5) ", with the end offset excluded and a
// space after each block.
std::string shape(const std::vector<Block>& blocks) {
  std::string out;
  for (const Block& b : blocks) {
    out += b.kind + "/" + b.mode + "[" + std::to_string(b.from_byte) + "," + std::to_string(b.to_byte) + ") ";
  }
  return out;
}

TEST(PageScanner, EmptyDocument) {
  si::PageScanner scanner;
  // An empty last page is enough to end a scan; after it even another empty page is refused.
  auto r = si::scan_page(scanner, "", true);
  auto& s = std::get<si::PageScan>(r);
  EXPECT_TRUE(s.blocks.empty());
  EXPECT_EQ(s.next_byte, 0u);
  EXPECT_TRUE(s.ended);
  EXPECT_EQ(std::get<std::string>(si::scan_page(scanner, "", true)), "结构扫描已结束");
}

TEST(PageScanner, PageSizeLimit) {
  si::PageScanner scanner;
  // The limit is inclusive: 16385 bytes are refused, 16384 are accepted. The second check uses a
  // fresh scanner so that it does not depend on the state after a refusal.
  EXPECT_EQ(std::get<std::string>(si::scan_page(scanner, std::string(16385, 'a'), false)), "结构读取页超过 16 KiB");
  si::PageScanner ok;
  EXPECT_TRUE(std::holds_alternative<si::PageScan>(si::scan_page(ok, std::string(16384, 'a'), false)));
}

TEST(PageScanner, LastLineWithoutBreak) {
  auto r = scan("# A\n\nlast line");
  // The blank line counts to the block before it: "# A\n" is 4 bytes and the blank line makes 5.
  EXPECT_EQ(shape(r.blocks), "heading_open/semantic[0,5) paragraph_open/semantic[5,14) ");
  EXPECT_EQ(r.blocks[1].to_line, 3u);
}

TEST(PageScanner, LongFenceIsOneRawBlock) {
  std::string fence = "```\n";
  while (fence.size() < 40000) fence += "code line that is not a fence\n";
  // The first three lines must not close the fence: one has text after its backticks, one uses
  // tildes and one has two backticks. Only the fourth is a closing fence.
  fence += "``` x\n~~~\n``\n```\n";
  std::string text = fence + "\nafter\n";
  auto r = scan(text);
  ASSERT_EQ(r.blocks.size(), 2u) << shape(r.blocks);
  EXPECT_EQ(r.blocks[0].kind, "fence");
  EXPECT_EQ(r.blocks[0].mode, "raw");
  // The blank line after the closing fence belongs to the block.
  EXPECT_EQ(r.blocks[0].to_byte, fence.size() + 1);
  // The hash and both completeness flags stay unset for a raw block, and the missing hash must
  // appear in the JSON as null rather than be left out.
  EXPECT_FALSE(r.blocks[0].source_hash);
  EXPECT_FALSE(r.blocks[0].metrics_complete || r.blocks[0].semantic_complete);
  EXPECT_EQ(r.blocks[1].kind, "paragraph_open");
  EXPECT_EQ(r.blocks[1].mode, "semantic");
  EXPECT_EQ(r.blocks[1].from_byte, fence.size() + 1);
  std::string json = kova::records::to_json(r.blocks[0]);
  EXPECT_NE(json.find("\"sourceHash\":null"), std::string::npos);
}

TEST(PageScanner, LongScriptClosesAtMarker) {
  std::string script = "<script>\n";
  while (script.size() < 40000) script += "var x = 1;\n";
  // The marker is found in the middle of a line and in upper case. The block then takes the rest
  // of that line and the blank line after it.
  script += "end(); </SCRIPT>\n";
  auto r = scan(script + "\npara\n");
  ASSERT_EQ(r.blocks.size(), 2u) << shape(r.blocks);
  EXPECT_EQ(r.blocks[0].mode, "raw");
  EXPECT_EQ(r.blocks[0].to_byte, script.size() + 1);
  EXPECT_EQ(r.blocks[1].kind, "paragraph_open");
}

TEST(PageScanner, NeverClosingConstructsRunToTheEnd) {
  std::string fm = "---\n";
  while (fm.size() < 40000) fm += "key: value\n";
  // With no closing "---" the heading and the paragraph are part of the front matter, so the
  // single block reaches the last byte.
  fm += "\n# Heading\n\ntext\n";
  auto r = scan(fm);
  ASSERT_EQ(r.blocks.size(), 1u) << shape(r.blocks);
  EXPECT_EQ(r.blocks[0].mode, "raw");
  EXPECT_EQ(r.blocks[0].to_byte, fm.size());

  // With a summary but no closing tag, the same holds for `details`: the final heading is not a
  // block of its own.
  std::string details = "<details><summary>S</summary>\n\n";
  while (details.size() < 40000) details += "text\n\n";
  details += "# H\n";
  r = scan(details);
  ASSERT_EQ(r.blocks.size(), 1u) << shape(r.blocks);
  EXPECT_EQ(r.blocks[0].to_byte, details.size());

}

// A line longer than the window is a raw block of its own; what follows it
// is parsed again, wherever the pages happen to end.
std::string long_line(std::size_t n) {
  // The text is at least n bytes before the closing ")\n", and its only line break is the last
  // byte, so image.size() in the tests is the length of exactly one line.
  std::string line = "![shot](data:image/png;base64,";
  while (line.size() < n) line += "iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB";
  return line + ")\n";
}

std::vector<std::string> heading_texts(const std::vector<Block>& blocks) {
  std::vector<std::string> out;
  for (const Block& b : blocks) {
    // Headings are read from every block, not just heading blocks, because one inside a list item
    // or a quote belongs to the block around it.
    for (const auto& h : b.headings) out.push_back(h.text);
  }
  return out;
}

TEST(PageScanner, LongLineIsARawBlockOfItsOwn) {
  const std::string image = long_line(40000);
  // The heading before the long line stands directly above it, after blank lines, after thousands
  // of blank lines, in a list item and in a quote. The last case puts two long lines next to each
  // other.
  struct Case {
    std::string before, after;
  } cases[] = {
      {"# Doc\n## Screenshot\n", "## Next section\n"},
      {"# Doc\n\n## Screenshot\n\n", "\n## Next section\n"},
      {"# Doc\n" + std::string(12000, '\n') + "## Screenshot\n\n", "\n## Next section\n"},
      {"# Doc\n\n- item\n  ## Screenshot\n", "## Next section\n"},
      {"# Doc\n\n> quote\n> ## Screenshot\n", "## Next section\n"},
      {"# Doc\n\n## Screenshot\n\n" + image, "## Next section\n"},
  };
  for (const auto& c : cases) {
    const std::string text = c.before + image + c.after;
    for (std::size_t page : {std::size_t(997), std::size_t(4096), si::kMaxPage}) {
      auto r = scan(text, page);
      ASSERT_TRUE(r.error.empty()) << r.error;
      // The long line may swallow neither the heading before it nor the one after it, at any page
      // size.
      EXPECT_EQ(heading_texts(r.blocks), (std::vector<std::string>{"Doc", "Screenshot", "Next section"}))
          << page << ": " << shape(r.blocks);
      const Block& next = r.blocks.back();
      EXPECT_EQ(next.mode, "semantic");
      // "## Next section\n" is 16 bytes and ends every case, so the last block has to start
      // exactly there.
      EXPECT_EQ(next.from_byte, text.size() - 16);
      std::size_t raw = 0;
      for (const Block& b : r.blocks) {
        if (b.mode != "raw") continue;
        ++raw;
        EXPECT_EQ(b.kind, "unknown");
        // With the blank lines after it.
        const std::size_t blanks = text.compare(b.from_byte + image.size(), 1, "\n") == 0 ? 1 : 0;
        // Looks at the byte after the long line: a line break there is a blank line and adds one
        // byte and one line to the block. Without it the block is the long line alone.
        EXPECT_EQ(b.to_byte - b.from_byte, image.size() + blanks);
        EXPECT_EQ(b.to_line - b.from_line, 1u + blanks);
      }
      // long_line writes "base64" into its text, so finding it in the part before means that the
      // case has two long lines. They have to stay two blocks and not merge into one.
      EXPECT_EQ(raw, c.before.find("base64") == std::string::npos ? 1u : 2u) << shape(r.blocks);
    }
  }

  std::string line(70000, 'x');
  line += "\n\nnext\n";
  auto r = scan(line);
  ASSERT_EQ(r.blocks.size(), 2u) << shape(r.blocks);
  EXPECT_EQ(r.blocks[0].kind, "unknown");
  // The 70000 letters, their own line break and the blank line after them.
  EXPECT_EQ(r.blocks[0].to_byte, 70002u);
  EXPECT_EQ(r.blocks[1].kind, "paragraph_open");

  // Without a line break the last line runs to the end of the text.
  r = scan(std::string(70000, 'x'));
  ASSERT_EQ(r.blocks.size(), 1u) << shape(r.blocks);
  EXPECT_EQ(r.blocks[0].to_byte, 70000u);
}

// A long line inside a construct that the raw modes close by their own
// marker stays inside that construct.
TEST(PageScanner, LongLineInsideClosedConstructs) {
  const std::string image = long_line(40000);
  for (std::string open : {"```\n", "<script>\n"}) {
    std::string close = open == "```\n" ? "```\n" : "</script>\n";
    // The long line stands between ordinary lines, so the scanner has to stay in the construct
    // both on entering and on leaving it.
    std::string block = open + "first\n" + image + "last\n" + close;
    std::string text = block + "\n# After\n";
    for (std::size_t page : {std::size_t(997), std::size_t(4096), si::kMaxPage}) {
      auto r = scan(text, page);
      ASSERT_EQ(r.blocks.size(), 2u) << open << page << ": " << shape(r.blocks);
      EXPECT_EQ(r.blocks[0].mode, "raw");
      // One block from the opening line to the closing one, plus the blank line. Ending it at the
      // long line would give more than two blocks.
      EXPECT_EQ(r.blocks[0].to_byte, block.size() + 1);
      EXPECT_EQ(heading_texts(r.blocks), std::vector<std::string>{"After"});
    }
  }
  // A table of contents is a region only when its closing marker is within
  // the window; beyond it, the long line is read as anywhere: here the middle
  // line of one paragraph.
  const std::string toc = "<!-- toc -->\nfirst\n" + image + "last\n<!-- /toc -->\n\n# After\n";
  const std::string expected = shape(scan(toc).blocks);
  // Opening comment 13 bytes; "first\n" 6, the long line and "last\n" 5 bring the paragraph's end
  // to 24 + image.size(); the closing comment and its blank line add 15, which gives 39 +
  // image.size().
  EXPECT_EQ(expected, "html_block/semantic[0,13) paragraph_open/raw[13," + std::to_string(24 + image.size()) +
                          ") html_block/semantic[" + std::to_string(24 + image.size()) + "," +
                          std::to_string(39 + image.size()) + ") heading_open/semantic[" +
                          std::to_string(39 + image.size()) + "," + std::to_string(toc.size()) + ") ");
  // The scan above used the largest page, so its shape is the reference for the smaller ones.
  for (std::size_t page : {std::size_t(997), std::size_t(4096)}) {
    auto r = scan(toc, page);
    EXPECT_EQ(shape(r.blocks), expected) << page;
    EXPECT_EQ(heading_texts(r.blocks), std::vector<std::string>{"After"});
  }
}

// A `details` element longer than the window is a raw block up to the line
// of its own closing tag.
TEST(PageScanner, LongDetailsEndsAtItsClosingTag) {
  std::string log;
  for (int i = 0; log.size() < 40000; ++i) log += "log line " + std::to_string(i) + ": request served\n";
  // Closing tags that must not end the outer element: one that belongs to a nested `details`, and
  // ones in a fence, a code span or a comment, including a comment over several lines. The plain
  // log and the fenced log are the simple cases.
  struct Case {
    std::string body;
  } cases[] = {
      {log},
      {"```\n" + log + "```\n"},
      {"<details><summary>Inner</summary>\n\n" + log + "\n</details>\n"},
      {log + "```\n</details>\n```\n\n`</details>` <!-- </details> -->\n"},
      {log + "<!--\n</details>\n-->\n"},
  };
  for (const auto& c : cases) {
    // The outer closing tag is in upper case, so it has to be matched without regard to case.
    const std::string details = "<details><summary>Log</summary>\n\n" + c.body + "\n</DETAILS>\n";
    const std::string text = "# Before\n\n" + details + "\n# After\n";
    for (std::size_t page : {std::size_t(997), std::size_t(4096), si::kMaxPage}) {
      auto r = scan(text, page);
      ASSERT_EQ(r.blocks.size(), 3u) << page << ": " << shape(r.blocks);
      EXPECT_EQ(r.blocks[1].kind, "html_block");
      EXPECT_EQ(r.blocks[1].mode, "raw");
      // "# Before\n\n" is 10 bytes; the element starts there and ends after its closing line and
      // one blank line.
      EXPECT_EQ(r.blocks[1].from_byte, 10u);
      EXPECT_EQ(r.blocks[1].to_byte, 10 + details.size() + 1);
      EXPECT_EQ(heading_texts(r.blocks), (std::vector<std::string>{"Before", "After"}));
    }
  }
}

TEST(PageScanner, DetailsWithoutSummaryIsAnOrdinaryHtmlBlock) {
  std::string text = "<details>\n\ntext\n\n";
  while (text.size() < 40000) text += "# Heading\n\nparagraph\n\n";
  auto r = scan(text);
  // Without a summary the opening tag is a short HTML block and the text after it is read as
  // usual, though no closing tag follows. Compare the unclosed element with a summary, which
  // becomes a single raw block.
  ASSERT_GT(r.blocks.size(), 100u);
  for (const Block& b : r.blocks) EXPECT_EQ(b.mode, "semantic");
  EXPECT_EQ(r.blocks[0].kind, "html_block");
}

TEST(PageScanner, LongListIsCutBeforeItsLastItem) {
  std::string list;
  while (list.size() < 50000) list += "- item number " + std::to_string(list.size()) + "\n";
  auto r = scan(list + "\npara\n");
  // At least two pieces of the list and the paragraph after it.
  ASSERT_GE(r.blocks.size(), 3u) << shape(r.blocks);
  // Leaves out the last block, the paragraph. Each piece is a parsed list of its own that fits in
  // 32 KiB, rather than a raw block as for a long fence.
  for (std::size_t i = 0; i + 1 < r.blocks.size(); ++i) {
    EXPECT_EQ(r.blocks[i].kind, "bullet_list_open");
    EXPECT_EQ(r.blocks[i].mode, "semantic");
    EXPECT_LE(r.blocks[i].to_byte - r.blocks[i].from_byte, 32768u);
  }
  EXPECT_EQ(r.blocks.back().kind, "paragraph_open");
}

TEST(PageScanner, RawIndentedBlockEndsAtNextBlock) {
  std::string code;
  while (code.size() < 40000) code += "    indented code line\n";
  std::string text = code + "\nNext paragraph\n";
  auto r = scan(text);
  ASSERT_EQ(r.blocks.size(), 2u) << shape(r.blocks);
  // Indented code has no closing marker to search for, so the raw block lasts until a line starts
  // something else. The blank line between them still counts to the code, hence the + 1 below.
  EXPECT_EQ(r.blocks[0].mode, "raw");
  EXPECT_EQ(r.blocks[0].kind, "code_block");
  EXPECT_EQ(r.blocks[1].kind, "paragraph_open");
  EXPECT_EQ(r.blocks[1].from_byte, code.size() + 1);
}

TEST(PageScanner, LoneCrAtPageEndWaits) {
  std::string text = "a\r\nb\r\n\r\nc\r\n";
  auto whole = scan(text);
  // Some of these sizes end a page between '\r' and '\n': with pages of 2 bytes the first would be
  // "a\r". Counting that '\r' as a break by itself would shift the blocks that follow.
  for (std::size_t page = 1; page < text.size(); ++page) {
    EXPECT_EQ(shape(scan(text, page).blocks), shape(whole.blocks)) << page;
  }
}

TEST(PageScanner, FirstDefinitionWins) {
  // The second definition of the label comes in a later block and must not replace the href of the
  // first.
  auto r = scan("[a]: /one\n\npara\n\n[a]: /two\n\n[b]: /b\n");
  EXPECT_EQ(r.definitions.at("A").href, "/one");
  EXPECT_EQ(r.definitions.at("B").href, "/b");
}

TEST(PageScanner, DocumentPositions) {
  std::string text = "# One\n\n";
  while (text.size() < 20000) text += "filler paragraph\n\n";
  text += "## Two\n";
  auto r = scan(text);
  const Block& last = r.blocks.back();
  ASSERT_EQ(last.headings.size(), 1u);
  // "## Two\n" is 7 bytes. The text is longer than one page, so an offset counted from the start
  // of a page would fail here.
  EXPECT_EQ(last.headings[0].byte, text.size() - 7);
  // The text ends with a line break, so the number of breaks equals the number of the last line,
  // counted from 1.
  EXPECT_EQ(last.headings[0].line, si::count_line_breaks(text) );
  EXPECT_EQ(last.from_line, last.headings[0].line);
}

// Random documents from pieces that exercise every kind of fragment.
std::string random_document(std::mt19937& rng, std::size_t target) {
  // Most pieces end without a blank line, so neighbours act on each other: plain text before
  // "Setext\n===\n" becomes part of that heading, and text after a quote can continue it lazily.
  static const char* pieces[] = {
      "# Heading\n",
      "Setext\n===\n",
      "para with [ref] and [^n] and `code` and $m$\n",
      "lazy\ncontinued line\n",
      "\n",
      "\n\n",
      "- a\n- b\n  - nested\n",
      "1. one\n2. two\n",
      "> quote\n> more\n",
      "> [!NOTE] callout\n",
      "```js\nlet x;\n```\n",
      "    indented\n",
      "<div>\nhtml\n</div>\n",
      "<details><summary>S</summary>\n\ninside\n\n</details>\n",
      "<!-- toc -->\n- [a](#a)\n<!-- /toc -->\n",
      "<!-- toc -->\n\n- [b](#b)\n\n<!-- tocstop -->\n",
      "$$\nx\n===\n$$\n",
      "\\[\ny\n\\]\n",
      "| a | b |\n|---|---|\n| 1 | 2 |\n",
      "[^n]: note\n",
      "[ref]: /url \"t\"\n",
      "***\n",
      "text <!-- c --> more\n",
      "中文段落，包含汉字。\n",
      "a\r\nb\r\n",
  };
  // Both bounds are included, hence the - 1. The standard fixes the numbers of mt19937 but not how
  // a distribution maps them, so a seed may give other documents with another standard library.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::string doc;
  while (doc.size() < target) doc += pieces[pick(rng)];
  // At least target bytes long; the last piece may go past it.
  return doc;
}

// A table of contents that another editor closes with a marker of its own.
std::string toc_closed_elsewhere() {
  return "## Table of contents\n\n<!-- toc -->\n\n- [Testing](#testing)\n  * [Why?](#why)\n\n<!-- tocstop -->\n\n";
}

// The same with constructs longer than the window among the pieces: lines
// over 32 KiB alone, after a heading, as a lazy line and inside a fence, a
// long `details` element, and a table of contents without its own closing
// marker followed by more than a window of sections.
std::string random_document_with_long_lines(std::mt19937& rng, std::size_t target) {
  std::string log;
  for (int i = 0; log.size() < 36000; ++i) log += "log line " + std::to_string(i) + "\n";
  // Between 33000 and 52999 bytes before its ending, so always over 32 KiB. It is drawn once per
  // document, and every long piece there reuses it.
  const std::string line = long_line(33000 + rng() % 20000);
  std::string sections;
  for (int i = 0; sections.size() < 34000; ++i) {
    sections += "## Part " + std::to_string(i) + "\n\n" + std::string(300, 'w') + "\n\n";
  }
  const std::string long_pieces[] = {
      line,
      "## Shot\n" + line,
      "## Shot\n\n" + line + "\n## Next\n",
      "para\n" + line + "more\n",
      "```\n" + line + "```\n",
      "<details><summary>Log</summary>\n\n" + log + "\n</details>\n",
      toc_closed_elsewhere() + sections,
  };
  std::string doc;
  while (doc.size() < target) {
    // Ordinary pieces go before each long one, so the long one can start inside an open paragraph,
    // list or quote and at changing distances from the page borders.
    doc += random_document(rng, 500 + rng() % 6000);
    doc += long_pieces[rng() % std::size(long_pieces)];
  }
  // Ends with ordinary pieces, so that something always follows the last long construct.
  return doc + random_document(rng, 1000);
}

std::vector<std::string> comparable(const std::vector<Block>& blocks) {
  std::vector<std::string> out;
  for (Block b : blocks) {
    // Ids are cleared because separate scans need not draw the same ones; every other field that
    // to_json writes is compared.
    b.id.clear();
    out.push_back(kova::records::to_json(b));
  }
  return out;
}

// The first block where two scans differ, or empty.
std::string first_difference(const std::vector<Block>& a, const std::vector<Block>& b) {
  auto x = comparable(a), y = comparable(b);
  // Runs to the longer list, so a missing or extra block at the end shows up as "(none)" instead
  // of going unnoticed.
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    std::string l = i < x.size() ? x[i] : "(none)", r = i < y.size() ? y[i] : "(none)";
    if (l != r) return "block " + std::to_string(i) + ":\n  " + l + "\n  " + r;
  }
  return "";
}

// A table of contents closed by a marker of another editor: its opening
// comment is an HTML block of its own, whatever follows and wherever the
// pages end, and every heading after it is found.
TEST(PageScanner, TocWithoutItsClosingMarkerEndsWithItsComment) {
  std::string sections;
  std::vector<std::string> titles{"Table of contents"};
  for (int i = 0; sections.size() < 45000; ++i) {
    // The titles are collected along with the text, which gives the expected headings in document
    // order after "Table of contents".
    titles.push_back("Section " + std::to_string(i));
    sections += "## " + titles.back() + "\n\nSome text of the section, long enough to fill a page.\n\n";
  }
  const std::string head = toc_closed_elsewhere();
  // Cut just before section 300, so it holds sections 0 to 299: 300 headings and the title of the
  // table, the 301 expected below.
  const std::string short_text = head + sections.substr(0, sections.find("## Section 300"));
  // An unrelated document further on, with its own table of contents.
  const std::string other = "# Other\n\n<!-- toc -->\n- [X](#x)\n<!-- /toc -->\n\n## X\n";
  const std::size_t toc = head.find("<!-- toc -->");
  struct Case {
    std::string text;
    std::vector<std::string> headings;
  } cases[] = {
      {short_text, {titles.begin(), titles.begin() + 301}},
      {head + sections, titles},
      {head + sections + other, titles},
  };
  // The headings of the appended document come after all sections.
  cases[2].headings.insert(cases[2].headings.end(), {"Other", "X"});
  ASSERT_LE(short_text.size(), si::kSemanticWindow);
  // The whole short document parsed at once.
  const auto whole = si::parse_fragments(short_text, 3, true, 0);
  for (const auto& c : cases) {
    for (std::size_t page : {std::size_t(997), std::size_t(4096), si::kMaxPage}) {
      auto r = scan(c.text, page);
      ASSERT_TRUE(r.error.empty()) << r.error;
      EXPECT_EQ(heading_texts(r.blocks), c.headings) << c.text.size() << " " << page;
      // The three texts differ in length, so the length tells which case is running.
      if (c.text.size() == short_text.size()) {
        EXPECT_EQ(first_difference(r.blocks, whole), "") << page;
      }
      ASSERT_GE(r.blocks.size(), 2u);
      // Block 0 is the heading "Table of contents", so the opening comment has to be block 1.
      const Block& comment = r.blocks[1];
      EXPECT_EQ(comment.kind, "html_block") << c.text.size() << " " << page << ": " << shape(r.blocks);
      EXPECT_EQ(comment.mode, "semantic");
      EXPECT_EQ(comment.from_byte, toc);
      // "<!-- toc -->\n" is 13 bytes, and the blank line makes 14.
      EXPECT_EQ(comment.to_byte, toc + 14);
      std::size_t tocs = 0;
      for (const Block& b : r.blocks) {
        EXPECT_EQ(b.mode, "semantic") << c.text.size() << " " << page << ": " << b.kind << " at " << b.from_byte;
        tocs += b.kind == "toc_block";
      }
      // Only the last text has a properly closed table, the one of the appended document.
      EXPECT_EQ(tocs, c.text.size() == cases[2].text.size() ? 1u : 0u);
    }
  }
}

TEST(PageScanner, WholeAndPagedScansAgree) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 34; ++round) {
    // Thirty small documents of 200 to 3199 bytes asked for, then four of 20000 to 59999, which
    // can exceed the window.
    const bool large = round >= 30;
    std::size_t size = large ? 20000 + rng() % 40000 : 200 + rng() % 3000;
    std::string doc = random_document(rng, size);
    auto whole = scan(doc);
    ASSERT_TRUE(whole.error.empty()) << whole.error;
    // Small documents get pages from 1 byte up, so that borders are asked for at nearly any place,
    // including inside "\r\n" and Chinese characters.
    std::size_t page = large ? 500 + rng() % 4000 : 1 + rng() % 700;
    auto paged = scan(doc, page);
    ASSERT_TRUE(paged.error.empty()) << paged.error;
    EXPECT_EQ(first_difference(paged.blocks, whole.blocks), "") << "round " << round << " page " << page;
    uint64_t prev_end = 0;
    for (const Block& b : whole.blocks) {
      EXPECT_LE(b.from_byte, b.to_byte);
      EXPECT_LE(b.to_byte, doc.size());
      // Blocks come in document order and do not overlap. A gap between two of them is allowed,
      // which is why this is not a test for equality.
      EXPECT_GE(b.from_byte, prev_end);
      prev_end = b.to_byte;
    }
    if (doc.size() <= si::kSemanticWindow) {
      // A document that fits the window scans like one parse of it.
      EXPECT_EQ(first_difference(whole.blocks, si::parse_fragments(doc, 3, true, 0)), "") << round;
    }
  }
}

TEST(PageScanner, WholeAndPagedScansAgreeAroundLongLines) {
  std::mt19937 rng(4321);
  for (int round = 0; round < 4; ++round) {
    std::string doc = random_document_with_long_lines(rng, 100000);
    auto whole = scan(doc);
    ASSERT_TRUE(whole.error.empty()) << whole.error;
    std::size_t random_page = 500 + rng() % 8000;
    // Two sizes below the limit, the limit itself and one drawn anew for each document.
    for (std::size_t page : {std::size_t(997), std::size_t(4096), std::size_t(16384), random_page}) {
      auto paged = scan(doc, page);
      ASSERT_TRUE(paged.error.empty()) << paged.error;
      EXPECT_EQ(first_difference(paged.blocks, whole.blocks), "") << "round " << round << " page " << page;
    }
    // A line over the window that starts a raw block of its own takes in
    // nothing after it but blank lines, the lines its paragraph goes on with
    // and the underline that makes it a heading.
    for (const Block& b : whole.blocks) {
      // Fences, scripts and `details` have closing markers of their own and may hold any line, so
      // they are left out here.
      if (b.mode == "raw" && (b.kind == "unknown" || b.kind == "heading_open")) {
        std::string_view t = std::string_view(doc).substr(b.from_byte, b.to_byte - b.from_byte);
        // The lines after the long first one, which are the ones to be checked.
        std::string_view rest = t.substr(std::min(t.find('\n') + 1, t.size()));
        for (std::size_t at = 0; at < rest.size();) {
          std::size_t end = std::min(rest.find('\n', at), rest.size());
          std::string line(rest.substr(at, end - at));
          at = end + 1;
          // Passes lines made of nothing but spaces, tabs, '\r', '=' and '-': the blank lines and
          // the underlines of a heading.
          if (line.find_first_not_of(" \t\r=-") == std::string::npos) continue;
          // Puts the line under a one-letter paragraph. "more" continues it and gives a single
          // paragraph_open, while "# Heading" starts a second fragment and shows that the raw
          // block took in too much.
          auto f = si::classify_block("x\n" + line + "\n", false);
          EXPECT_TRUE(f.size() == 1 && f[0].kind == "paragraph_open") << round << " at " << b.from_byte << ": " << line;
        }
      }
      // Nor does a table of contents reach past the window.
      if (doc.compare(b.from_byte, 12, "<!-- toc -->") == 0) {
        // Holds for any block that begins with the opening marker, whether it was read as a closed
        // table or as a plain HTML comment.
        EXPECT_LE(b.to_byte - b.from_byte, si::kSemanticWindow) << round << " " << b.kind << " at " << b.from_byte;
      }
    }
  }
}

}  // namespace
