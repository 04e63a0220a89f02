// The page scanner around blocks near and over the 32 KiB window: its blocks
// cover the document without gaps or overlaps, and its headings are the ones
// the Markdown parser finds reading the whole document at once.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "markdown_parser/markdown_parser.h"
#include "structure/fragments.h"
#include "structure/parser.h"
#include "structure/scanner.h"

namespace si = kova::structure_index;
namespace md = kova::markdown_parser;
using kova::records::Block;

// Named: the tests of this folder build as one unit.
namespace scanner_large_blocks {

std::vector<Block> scan(std::string_view text, std::size_t page) {
  auto r = si::scan_text(text, 1, page);
  if (auto* e = std::get_if<std::string>(&r)) {
    ADD_FAILURE() << *e;
    return {};
  }
  return std::move(std::get<si::PageScan>(r).blocks);
}

std::string shape(const std::vector<Block>& blocks) {
  std::string out;
  for (const Block& b : blocks) {
    out += b.kind + "/" + b.mode + "[" + std::to_string(b.from_byte) + "," + std::to_string(b.to_byte) + ") ";
  }
  return out;
}

// Where the blocks stop covering the text one after the other, or empty.
std::string tiling_fault(const std::vector<Block>& blocks, std::size_t size) {
  uint64_t at = 0;
  for (const Block& b : blocks) {
    if (b.from_byte != at || b.to_byte <= b.from_byte) {
      return "block at " + std::to_string(b.from_byte) + "-" + std::to_string(b.to_byte) + " after " +
             std::to_string(at);
    }
    at = b.to_byte;
  }
  return at == size ? "" : "blocks end at " + std::to_string(at) + " of " + std::to_string(size);
}

// A heading as (level, start of its line, first bytes of its title).
using HeadingKey = std::tuple<int, uint64_t, std::string>;

std::string title_start(std::string_view title) { return std::string(title.substr(0, 40)); }

std::vector<HeadingKey> scanned_headings(const std::vector<Block>& blocks) {
  std::vector<HeadingKey> out;
  for (const Block& b : blocks) {
    for (const auto& h : b.headings) out.emplace_back(h.level, h.byte, title_start(h.title));
  }
  return out;
}

// The headings of one parse of the whole text, with the structure index's settings.
std::vector<HeadingKey> parsed_headings(std::string_view text) {
  std::vector<HeadingKey> out;
  md::Parser parser(text, si::kStructureOptions);
  md::Event e;
  std::optional<std::pair<int, uint64_t>> open;
  std::string title;
  while (parser.next(e)) {
    if (e.is_start(md::Tag::heading)) {
      open = {e.level, si::line_start(text, e.start)};
      title.clear();
    } else if (e.is_end(md::Tag::heading) && open) {
      out.emplace_back(open->first, open->second, title_start(title));
      open.reset();
    } else if (open && (e.kind == md::EventKind::text || e.kind == md::EventKind::code)) {
      if (title.size() < 40) title.append(e.text.substr(0, 40));
    } else if (open && e.kind == md::EventKind::soft_break) {
      title.push_back(' ');
    }
  }
  return out;
}

std::string repeat_lines(std::string_view line, std::size_t size, std::string_view eol) {
  std::string out;
  for (int i = 0; out.size() < size; ++i) {
    out.append(line);
    out.append(std::to_string(i));
    out.append(eol);
  }
  return out;
}

std::string line_of(std::size_t size, char c = 'a') { return std::string(size, c); }

std::string with_eol(std::string text, std::string_view eol) {
  if (eol == "\n") return text;
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out.append(eol);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// One block of every kind, about `size` bytes long.
struct Kind {
  const char* name;
  std::function<std::string(std::size_t, std::string_view)> make;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"paragraph", [](std::size_t n, std::string_view eol) { return repeat_lines("words of a paragraph ", n, eol); }},
      {"long line", [](std::size_t n, std::string_view eol) { return line_of(n) + std::string(eol); }},
      {"atx heading", [](std::size_t n, std::string_view eol) { return "## " + line_of(n) + std::string(eol); }},
      {"setext heading",
       [](std::size_t n, std::string_view eol) { return line_of(n) + std::string(eol) + "===" + std::string(eol); }},
      {"fence",
       [](std::size_t n, std::string_view eol) {
         return "```js" + std::string(eol) + repeat_lines("let x = ", n, eol) + "```" + std::string(eol);
       }},
      {"indented code", [](std::size_t n, std::string_view eol) { return repeat_lines("    code ", n, eol); }},
      {"html", [](std::size_t n, std::string_view eol) { return "<div>" + std::string(eol) + repeat_lines("<p>x</p> ", n, eol); }},
      {"comment",
       [](std::size_t n, std::string_view eol) {
         return "<!--" + std::string(eol) + repeat_lines("# not a heading ", n, eol) + "-->" + std::string(eol);
       }},
      {"script",
       [](std::size_t n, std::string_view eol) {
         return "<script>" + std::string(eol) + repeat_lines("var x = ", n, eol) + "</script>" + std::string(eol);
       }},
      {"details",
       [](std::size_t n, std::string_view eol) {
         std::string e(eol);
         return "<details><summary>S</summary>" + e + e + repeat_lines("inside ", n, eol) + e + "</details>" + e;
       }},
      {"toc",
       [](std::size_t n, std::string_view eol) {
         std::string e(eol);
         return "<!-- toc -->" + e + repeat_lines("- [a](#a) ", n, eol) + "<!-- /toc -->" + e;
       }},
      {"table",
       [](std::size_t n, std::string_view eol) {
         std::string e(eol);
         return "| a | b |" + e + "|---|---|" + e + repeat_lines("| 1 | ", n, eol);
       }},
      {"bullet list", [](std::size_t n, std::string_view eol) { return repeat_lines("- item ", n, eol); }},
      {"ordered list", [](std::size_t n, std::string_view eol) { return repeat_lines("1. item ", n, eol); }},
      {"block quote", [](std::size_t n, std::string_view eol) { return repeat_lines("> quoted ", n, eol); }},
      {"footnote", [](std::size_t n, std::string_view eol) { return "[^n]: note" + std::string(eol) + repeat_lines("    more ", n, eol); }},
      {"math",
       [](std::size_t n, std::string_view eol) {
         return "$$" + std::string(eol) + repeat_lines("x + ", n, eol) + "$$" + std::string(eol);
       }},
  };
  return all;
}

TEST(PageScannerLargeBlocks, BlocksTileTheDocument) {
  std::mt19937 rng(73);
  const std::size_t sizes[] = {100, 20000, 32700, 32767, 40000, 200000};
  for (const Kind& kind : kinds()) {
    for (std::size_t size : sizes) {
      const std::string eol = rng() % 2 ? "\r\n" : "\n";
      // A paragraph line right before a line too long for the window stays
      // out of its setext heading: such a line is a block of its own.
      const bool setext = std::string_view(kind.name) == "setext heading";
      const std::string before((setext ? 1 + rng() % 2 : rng() % 3) * eol.size(), '\0');
      const std::string after(rng() % 3 * eol.size(), '\0');
      auto blanks = [&](const std::string& n) {
        std::string out;
        for (std::size_t i = 0; i < n.size() / eol.size(); ++i) out += eol;
        return out;
      };
      // The block at the top of the document, and between two sections.
      for (bool top : {true, false}) {
        std::string text = top ? "" : with_eol("# Before\n\ntext\n", eol);
        text += blanks(before) + kind.make(size, eol) + blanks(after);
        if (!top || rng() % 2) text += with_eol("# After\n\nclosing paragraph\n", eol);
        const std::size_t page = rng() % 2 ? si::kMaxPage : 997 + rng() % 5000;
        auto blocks = scan(text, page);
        const std::string where = std::string(kind.name) + " of " + std::to_string(size) + (top ? " at the top" : "") +
                                  ", page " + std::to_string(page) + (eol == "\n" ? "" : ", CR LF");
        EXPECT_EQ(tiling_fault(blocks, text.size()), "") << where << ": " << shape(blocks);
        EXPECT_EQ(scanned_headings(blocks), parsed_headings(text)) << where << ": " << shape(blocks);
      }
    }
  }
}

// The gaps that a raw block left: the blank line after it, and blank lines
// at the top of a document that starts with one.
TEST(PageScannerLargeBlocks, BlankLinesAfterARawBlockBelongToIt) {
  const std::string fence = "```\n" + repeat_lines("code ", 40000, "\n") + "```\n";
  const std::string text = "# Doc\n\n" + fence + "\n\n# Next\n";
  auto blocks = scan(text, si::kMaxPage);
  ASSERT_EQ(blocks.size(), 3u) << shape(blocks);
  EXPECT_EQ(blocks[1].mode, "raw");
  EXPECT_EQ(blocks[1].to_byte, 7 + fence.size() + 2);
  EXPECT_EQ(blocks[2].from_byte, blocks[1].to_byte);

  const std::string top = "\n\n" + fence;
  blocks = scan(top, 1000);
  ASSERT_EQ(blocks.size(), 1u) << shape(blocks);
  EXPECT_EQ(blocks[0].kind, "fence");
  EXPECT_EQ(blocks[0].from_byte, 0u);
  EXPECT_EQ(blocks[0].to_byte, top.size());

  // The same below the window: blank lines at the top belong to the first block.
  blocks = si::parse_fragments("\n\n# A\n\ntext\n", 1, true, 0);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].from_byte, 0u);
  EXPECT_EQ(blocks[0].headings.at(0).byte, 2u);
  blocks = si::parse_fragments("---\nt: 1\n---\n\n# A\n", 1, true, 0);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].from_byte, blocks[0].to_byte);
}

// Documents built around one block near or over the window, each read by the
// scanner (whole pages and small ones) and by one parse of the whole text.
TEST(PageScannerLargeBlocks, HeadingsAgreeWithTheWholeDocument) {
  const std::string log = repeat_lines("log line ", 40000, "\n");
  std::vector<std::pair<std::string, std::string>> cases;
  for (std::size_t n = 32755; n <= 32770; ++n) {
    cases.push_back({"heading before a line of " + std::to_string(n), "## H\n\n" + line_of(n) + "\n\n## Next\n"});
  }
  cases.push_back({"heading right before a long line", "# H\n" + line_of(32766) + "\n# Next\n"});
  cases.push_back({"heading inside the HTML block after a long details",
                   "<details>\n<summary>S</summary>\n\n" + log + "\n</details>\n# After details\n\n# Real\n"});
  cases.push_back({"details closed mid-line", "<details><summary>S</summary>\n\n" + log + "\ntext </details>\n# After\n"});
  cases.push_back({"long details with headings after a blank line",
                   "<details><summary>S</summary>\n\n" + log + "\n</details>\n\n# After\n"});
  cases.push_back({"long table then a heading",
                   "| a | b |\n|---|---|\n" + repeat_lines("| 1 | ", 50000, "\n") + "## B\n\ntext\n"});
  cases.push_back({"long table then a paragraph line", "| a | b |\n|---|---|\n" + repeat_lines("| 1 | ", 50000, "\n") +
                                                           "no pipes here\n## B\n"});
  cases.push_back({"long comment with a heading-like line",
                   "<!--\n" + log + "\n# line\n\n-->\n\n# After comment\n"});
  cases.push_back({"long comment closed mid-line", "<!--\n" + log + "end --> tail\n# After\n"});
  cases.push_back({"long processing instruction", "<?php\n" + log + "\n# in it\n?>\n# After\n"});
  cases.push_back({"long html block ends at a blank line", "<div>\n" + log + "\n## Next\n"});
  cases.push_back({"long paragraph then a heading", repeat_lines("some words ", 40000, "\n") + "## B\n"});
  cases.push_back({"long indented code then a list with a heading",
                   repeat_lines("    code ", 40000, "\n") + "\n- item\n\n# After\n"});
  cases.push_back({"setext heading of one long line", line_of(40000, 'x') + "\n=====\n\n# Next\n"});
  cases.push_back({"setext level 2 of one long line", "# Top\n\n" + line_of(40000, 'y') + "\n---\n# Next\n"});
  cases.push_back({"ATX heading of one long line", "## " + line_of(40000, 'z') + " ##\n\npara\n"});
  cases.push_back({"long line that is no heading", line_of(40000, 'w') + "\n\n=====\n# Next\n"});
  // Found padding real documents' lines: a fence whose info string fills the
  // window, a setext title repeated over the window, a paragraph line before
  // a long title line, and a long line that a paragraph goes on after.
  cases.push_back({"fence opened by a long line",
                   "```sh " + line_of(32800, 'p') + "\n$ run\n# not a heading\n```\n\n### Arch Linux\n"});
  cases.push_back({"setext title over many lines", "# T\n\n" + repeat_lines("Short Tests ", 32900, "\n") +
                                                       "-----------\nShort tests run.\n\n## Next\n"});
  cases.push_back({"setext title after a paragraph line", "first line\n" + line_of(40000, 'y') + "\n---\n# Next\n"});
  cases.push_back({"paragraph goes on after a long line",
                   line_of(40000, 'v') + "\nmore words\n===\n\n# Next\n"});
  for (const auto& [name, text] : cases) {
    const auto expected = parsed_headings(text);
    for (std::size_t page : {std::size_t(997), std::size_t(4096), si::kMaxPage}) {
      auto blocks = scan(text, page);
      EXPECT_EQ(scanned_headings(blocks), expected) << name << ", page " << page << ": " << shape(blocks);
      EXPECT_EQ(tiling_fault(blocks, text.size()), "") << name << ", page " << page << ": " << shape(blocks);
    }
  }
}

}  // namespace scanner_large_blocks

namespace scanner_large_blocks {

// Lines of about `size` bytes, each a numbered copy of `unit`.
std::vector<std::string> numbered_lines(std::string_view unit, std::size_t size) {
  std::vector<std::string> out;
  for (std::size_t total = 0, i = 0; total < size; ++i) {
    out.push_back(std::string(unit) + std::to_string(i));
    total += out.back().size() + 1;
  }
  return out;
}

using Lines = std::vector<std::string>;

// Blocks near or over the window, as lines, around `size` bytes long.
const std::vector<std::pair<const char*, std::function<Lines(std::size_t)>>>& container_blocks() {
  static const std::vector<std::pair<const char*, std::function<Lines(std::size_t)>>> all = {
      {"long line", [](std::size_t n) { return Lines{line_of(n)}; }},
      {"paragraph", [](std::size_t n) { return numbered_lines("words of a paragraph ", n); }},
      {"fence",
       [](std::size_t n) {
         Lines l{"```"};
         for (auto& s : numbered_lines("let x = ", n)) l.push_back(s);
         l.push_back("```");
         return l;
       }},
      {"comment",
       [](std::size_t n) {
         Lines l{"<!--"};
         for (auto& s : numbered_lines("# not a heading ", n)) l.push_back(s);
         l.push_back("-->");
         return l;
       }},
      {"table",
       [](std::size_t n) {
         Lines l{"| a | b |", "|---|---|"};
         for (auto& s : numbered_lines("| 1 | ", n)) l.push_back(s);
         return l;
       }},
      {"details",
       [](std::size_t n) {
         Lines l{"<details><summary>S</summary>", ""};
         for (auto& s : numbered_lines("inside ", n)) l.push_back(s);
         l.push_back("");
         l.push_back("</details>");
         return l;
       }},
      {"html", [](std::size_t n) {
         Lines l{"<div>"};
         for (auto& s : numbered_lines("<p>x</p> ", n)) l.push_back(s);
         return l;
       }},
      {"indented code", [](std::size_t n) { return numbered_lines("    code ", n); }},
      {"setext of one line", [](std::size_t n) { return Lines{line_of(n, 'x'), "==="}; }},
      {"setext after a paragraph line", [](std::size_t n) { return Lines{"first line", line_of(n, 'y'), "---"}; }},
      {"atx of one line", [](std::size_t n) { return Lines{"## " + line_of(n, 'z')}; }},
  };
  return all;
}

// Containers, each putting its marker or indentation in front of the lines.
const std::vector<std::pair<const char*, std::function<Lines(const Lines&)>>>& containers() {
  auto prefixed = [](std::string first, std::string rest, std::string blank) {
    return [=](const Lines& in) {
      Lines out;
      for (std::size_t i = 0; i < in.size(); ++i) out.push_back(in[i].empty() ? blank : (i ? rest : first) + in[i]);
      return out;
    };
  };
  static const std::vector<std::pair<const char*, std::function<Lines(const Lines&)>>> all = {
      {"top level", [](const Lines& in) { return in; }},
      {"quote", prefixed("> ", "> ", ">")},
      {"bullet item", prefixed("- ", "  ", "")},
      {"ordered item", prefixed("1. ", "   ", "")},
      {"list item in a quote", prefixed("> - ", ">   ", ">")},
      {"quote in a list item", prefixed("- > ", "  > ", "  >")},
      {"details",
       [](const Lines& in) {
         Lines out{"<details>", "<summary>S</summary>", ""};
         out.insert(out.end(), in.begin(), in.end());
         out.push_back("");
         out.push_back("</details>");
         return out;
       }},
  };
  return all;
}

std::string joined(const Lines& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Every block kind near or over the window inside every container, with
// headings next to it inside the container and outside it.
TEST(PageScannerLargeBlocks, HeadingsInContainersAgreeWithTheWholeDocument) {
  // Whole pages and small ones, by turns.
  const std::pair<std::size_t, std::size_t> sizes[] = {
      {32762, si::kMaxPage}, {32766, 997}, {32770, si::kMaxPage}, {40000, 997}};
  for (const auto& [size, page] : sizes) {
    for (const auto& [block_name, block] : container_blocks()) {
      for (const auto& [container_name, contain] : containers()) {
        Lines inside{"## In before", ""};
        for (auto& l : block(size)) inside.push_back(l);
        for (const char* l : {"", "### In after", "", "tail"}) inside.push_back(l);
        const std::string texts[] = {
            "# Before\n\n" + joined(contain(block(size))) + "\n## After\n\ntext\n",
            "# Top\n\n" + joined(contain(inside)) + "\n# Out\n",
        };
        for (const std::string& text : texts) {
          auto blocks = scan(text, page);
          const std::string where = std::string(block_name) + " of " + std::to_string(size) + " in " +
                                    container_name + (&text == texts ? "" : ", headings inside") + ", page " +
                                    std::to_string(page);
          EXPECT_EQ(scanned_headings(blocks), parsed_headings(text)) << where << ": " << shape(blocks);
          EXPECT_EQ(tiling_fault(blocks, text.size()), "") << where << ": " << shape(blocks);
        }
      }
    }
  }
}

}  // namespace scanner_large_blocks

namespace scanner_large_blocks {

// A pipe table of `rows` rows (the head row included) and `columns` columns,
// each cell `width` bytes of text.
std::string pipe_table(std::size_t rows, std::size_t columns, std::size_t width, std::string_view eol) {
  auto row = [&](std::size_t r) {
    std::string line = "|";
    for (std::size_t c = 0; c < columns; ++c) {
      std::string cell = std::to_string(r) + "." + std::to_string(c);
      cell.resize(std::max(width, cell.size()), 'x');
      line += " " + cell + " |";
    }
    return line + std::string(eol);
  };
  std::string out = row(0) + "|";
  for (std::size_t c = 0; c < columns; ++c) out += " --- |";
  out += eol;
  for (std::size_t r = 1; r < rows; ++r) out += row(r);
  return out;
}

// The blocks of one parse of the whole text, as kinds and extents.
std::string whole_shape(std::string_view text) {
  std::string out;
  for (Block& b : si::parse_fragments(text, 1, true, 0)) {
    b.mode = "semantic";
    out += shape({b});
  }
  return out;
}

// A table past the window but within the table limits is one semantic block,
// with the extent one parse of the whole document gives it, whatever the pages.
TEST(PageScannerLargeBlocks, TablesWithinTheLimitsStaySemantic) {
  struct Case {
    const char* name;
    std::size_t rows, columns, width;
  };
  const Case cases[] = {
      {"500 x 8", 500, 8, 6},      {"512 rows", 512, 4, 14},   {"128 columns", 40, 128, 5},
      {"wide cells", 60, 3, 400},  {"just past the window", 300, 8, 11},
  };
  const std::pair<const char*, const char*> around[] = {
      {"", ""},
      {"# Before\n\ntext\n\n", "\n# After\n\nclosing paragraph\n"},
      {"\n\n", "\n\n\n"},
      {"", "## Right after\n"},
      {"para\n\n", "> quote\n"},
  };
  for (const Case& c : cases) {
    for (const std::string eol : {"\n", "\r\n"}) {
      const std::string table = pipe_table(c.rows, c.columns, c.width, eol);
      ASSERT_GT(table.size(), si::kSemanticWindow) << c.name;
      for (const auto& [before, after] : around) {
        const std::string text = with_eol(before, eol) + table + with_eol(after, eol);
        const std::string expected = whole_shape(text);
        for (std::size_t page : {std::size_t(997), std::size_t(4096), si::kMaxPage}) {
          auto blocks = scan(text, page);
          const std::string where = std::string(c.name) + (eol == "\n" ? "" : ", CR LF") + ", before \"" + before +
                                    "\", page " + std::to_string(page);
          EXPECT_EQ(shape(blocks), expected) << where;
          EXPECT_EQ(tiling_fault(blocks, text.size()), "") << where;
          EXPECT_EQ(scanned_headings(blocks), parsed_headings(text)) << where;
        }
      }
    }
  }
}

// Past the table limits a table is read as any construct too long for the
// window: one raw block up to its end, and what follows is parsed again.
TEST(PageScannerLargeBlocks, TablesPastTheLimitsAreRaw) {
  struct Case {
    const char* name;
    std::size_t rows, columns, width;
  };
  const Case cases[] = {
      {"513 rows", 513, 4, 14},
      {"129 columns", 40, 129, 5},
      {"past 1 MiB", 400, 4, 700},
  };
  for (const Case& c : cases) {
    const std::string table = pipe_table(c.rows, c.columns, c.width, "\n");
    const std::string text = "# Top\n\n" + table + "\n# After\n\ntext\n";
    for (std::size_t page : {std::size_t(997), si::kMaxPage}) {
      auto blocks = scan(text, page);
      const std::string where = std::string(c.name) + ", page " + std::to_string(page);
      ASSERT_EQ(blocks.size(), 4u) << where << ": " << shape(blocks);
      EXPECT_EQ(blocks[1].kind, "table_open") << where;
      EXPECT_EQ(blocks[1].mode, "raw") << where;
      EXPECT_EQ(blocks[1].from_byte, 7u) << where;
      EXPECT_EQ(blocks[1].to_byte, 7 + table.size() + 1) << where;
      EXPECT_EQ(tiling_fault(blocks, text.size()), "") << where;
      EXPECT_EQ(scanned_headings(blocks), parsed_headings(text)) << where;
    }
  }
}

}  // namespace scanner_large_blocks
