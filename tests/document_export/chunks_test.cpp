// The cuts of a long body: each piece parsed alone gives the blocks the whole body gives, and no
// cut falls inside a block that may hold blank lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "document_export/chunks.h"
#include "document_export/html_page.h"
#include "markdown_parser/markdown_parser.h"
#include "common/syntax.h"
#include "subprocess.h"

namespace kova::test {
namespace {

namespace de = document_export;
namespace mp = markdown_parser;

std::vector<std::string_view> pieces(std::string_view body, size_t target) {
  std::vector<std::string_view> out;
  for (size_t at = 0; at < body.size();) {
    const size_t end = de::next_chunk_end(body, at, target);
    EXPECT_GT(end, at);
    out.push_back(body.substr(at, end - at));
    at = end;
  }
  return out;
}

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The events a writer reads: up to `stop` (where stubs begin), with link definitions from
// elsewhere resolved as the writers resolve them.
std::vector<std::string> events(std::string_view text, size_t stop, const std::shared_ptr<const de::LinkDefinitions>& links) {
  mp::Parser parser(text, de::kExportParserOptions, [links](const mp::BrokenLink& link) -> std::optional<mp::ResolvedLink> {
    auto it = links->find(syntax::normalize_link_label(link.reference));
    if (it == links->end()) return std::nullopt;
    return mp::ResolvedLink{it->second.destination, it->second.title};
  });
  std::vector<std::string> out;
  mp::Event ev;
  while (parser.next(ev)) {
    if (ev.kind == mp::EventKind::start && ev.start >= stop) break;
    out.push_back(std::string(mp::to_string(ev.kind)) + " " + std::string(mp::to_string(ev.tag)) + " " +
                  std::string(ev.text) + " " + std::string(ev.destination) + " " + std::string(ev.title));
  }
  return out;
}

TEST(ExportChunks, PiecesParsedAloneReadAsTheWhole) {
  // The fixtures hold lists, quotes, tables, fences, formulas, comments, raw HTML, reference
  // links and footnotes defined far from their references; a target of one byte cuts at every
  // place the rule allows.
  for (const char* name : {"gfm.md", "showcase.md", "resources.md", "pdf_showcase.md"}) {
    const std::string text = read(source_dir() / "tests/document_export/fixtures" / name);
    auto definitions = de::collect_body_definitions(text);
    ASSERT_TRUE(definitions.ok()) << name;
    const auto whole = events(text, std::string_view::npos, definitions->links);
    std::vector<std::string> joined;
    const auto parts = pieces(text, 1);
    for (auto part : parts) {
      const std::string with_stubs = std::string(part) + de::footnote_stubs(part, definitions->footnotes);
      for (auto& e : events(with_stubs, part.size(), definitions->links)) joined.push_back(std::move(e));
    }
    EXPECT_GT(parts.size(), 3u) << name;
    EXPECT_EQ(joined, whole) << name;
  }
}

TEST(ExportChunks, StubsOnlyForLabelsDefinedSomewhere) {
  const std::set<std::string> labels = {mp::normalize_label("a"), mp::normalize_label("long label")};
  EXPECT_EQ(de::footnote_stubs("x[^a] y[^b] z[^A] [^Long  Label]\n", labels), "\n\n[^a]: .\n\n[^A]: .\n\n[^Long  Label]: .\n");
  EXPECT_EQ(de::footnote_stubs("x[^b]\n", labels), "");
  EXPECT_EQ(de::footnote_stubs("```\nx[^a]\n", labels), "");  // an open fence would swallow them
}

TEST(ExportChunks, NoCutInsideWhatBlankLinesDoNotEnd) {
  struct Case {
    const char* text;
    size_t pieces;
  } cases[] = {
      {"a\n\nb\n\nc\n", 3},
      {"```\nx\n\ny\n```\n\nz\n", 2},             // fenced code
      {"~~~~\nx\n\n~~~\ny\n~~~~\n\nz\n", 2},       // a shorter fence does not close it
      {"$$\nx\n\ny\n$$\n\nz\n", 2},                // display formula
      {"<!-- a\n\nb -->\n\nz\n", 2},               // comment
      {"<details>\n\nx\n\n</details>\n\nz\n", 2},  // raw element read whole
      {"<TABLE>\n\n<tr><td>x\n\n</table>\n\nz\n", 2},
      {"- a\n\n- b\n\nz\n", 2},      // the second item joins the list
      {"1. a\n\n2) b\n\nz\n", 2},    // any item marker keeps the cut out
      {"> a\n\n> b\n\nz\n", 2},      // a quote goes on
      {"a\n\n    code\n\nz\n", 2},   // indented lines continue
      {"- a\n\n  b\n\n-x\n", 2},     // "-x" is a paragraph, not an item
      {"```\nunclosed\n\nz\n", 1},   // an open fence runs to the end
  };
  for (const auto& c : cases) {
    const auto parts = pieces(c.text, 1);
    EXPECT_EQ(parts.size(), c.pieces) << c.text;
    EXPECT_EQ(mp::render_html(c.text, de::kExportParserOptions), [&] {
      std::string joined;
      for (auto part : parts) joined += mp::render_html(part, de::kExportParserOptions);
      return joined;
    }()) << c.text;
  }
}

TEST(ExportChunks, PiecesReachTheTargetBeforeTheyEnd) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "paragraph " + std::to_string(i) + "\n\n";
  const auto parts = pieces(text, 1000);
  ASSERT_GT(parts.size(), 5u);
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    EXPECT_GE(parts[k].size(), 1000u);
    EXPECT_LT(parts[k].size(), 1020u);
  }
  EXPECT_EQ(pieces(text, text.size()).size(), 1u);
}

// A plain paragraph longer than a stretch is cut at line starts a paragraph cannot begin a
// block with, each stretch within the bound; without a stretch it stays whole; a table, raw
// HTML and a line before a setext underline are never cut.
TEST(ExportChunks, ALongParagraphIsCutIntoBoundedStretchesAtLetterLines) {
  auto paragraph = [](size_t lines, const std::string& prefix) {
    std::string text;
    for (size_t i = 0; i < lines; ++i) text += prefix + std::to_string(i) + " of a pasted log\n";
    return text;
  };
  const std::string log = paragraph(3000, "line ");
  std::vector<std::string_view> parts;
  for (size_t at = 0; at < log.size();) {
    const size_t end = de::next_chunk_end(log, at, 1000, 10000);
    ASSERT_GT(end, at);
    parts.push_back(std::string_view(log).substr(at, end - at));
    at = end;
  }
  ASSERT_GT(parts.size(), 5u);
  std::string joined;
  for (auto part : parts) {
    EXPECT_LE(part.size(), 10000u + 40u);
    EXPECT_TRUE(part.starts_with("line ")) << part.substr(0, 20);
    joined += part;
  }
  EXPECT_EQ(joined, log);
  EXPECT_EQ(de::next_chunk_end(log, 0, 1000), log.size()) << "without a stretch the paragraph stays whole";
  // Lines by line count alone: many short lines.
  const std::string short_lines = [] {
    std::string t;
    for (size_t i = 0; i < 3 * de::kStretchLines; ++i) t += "w\n";
    return t;
  }();
  EXPECT_EQ(de::next_chunk_end(short_lines, 0, 1000, 1 << 30), 2 * de::kStretchLines);

  struct Case {
    const char* name;
    std::string text;
  } never[] = {
      {"a table", "| a |\n|---|\n" + paragraph(500, "| r ")},
      {"raw HTML", "<div>\n" + paragraph(500, "x ")},
      {"digits only", paragraph(500, "")},
      {"before an underline", paragraph(20, "") + "a\n===\n"},
  };
  for (const auto& c : never) EXPECT_EQ(de::next_chunk_end(c.text, 0, 10, 100), c.text.size()) << c.name;
}

// A paragraph on one line longer than a stretch is cut inside the line: after a space where a
// word begins, else before a whole character; each stretch parsed alone is one paragraph, and
// a line that is no plain paragraph is never cut.
TEST(ExportChunks, AOneLineParagraphIsCutInsideTheLine) {
  auto words = [](size_t bytes, const std::string& word) {
    std::string text;
    for (size_t i = 0; text.size() < bytes; ++i) text += word + std::to_string(i) + " ";
    return text;
  };
  auto cjk = [](size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "\xE4\xB8\xAD\xE6\x96\x87";
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    bool at_spaces;
  } cut[] = {
      {"words", words(60000, "w") + "\n", true},
      {"words after short lines", "first line\nsecond line\n" + words(60000, "v") + "\nlast line\n", true},
      {"no line end", words(60000, "w"), true},
      {"no spaces", cjk(60000) + "\n", false},
      {"data with spaces before quotes", [] {
         std::string t = "{";
         while (t.size() < 60000) t += "\"key\": [1, 2], ";
         return t + "}\n";
       }(), true},
  };
  for (const auto& c : cut) {
    SCOPED_TRACE(c.name);
    std::vector<std::string_view> parts;
    for (size_t at = 0; at < c.text.size();) {
      const size_t end = de::next_chunk_end(c.text, at, 1000, 10000);
      ASSERT_GT(end, at);
      parts.push_back(std::string_view(c.text).substr(at, end - at));
      at = end;
    }
    ASSERT_GE(parts.size(), 5u);
    std::string joined;
    for (size_t k = 0; k < parts.size(); ++k) {
      EXPECT_LE(parts[k].size(), 10000u + de::kStretchSpaceWindow);
      if (k + 1 < parts.size() && c.at_spaces) EXPECT_TRUE(parts[k].ends_with(' ')) << k;
      // A whole character starts each stretch, and the stretch is one paragraph.
      EXPECT_NE(static_cast<unsigned char>(parts[k][0]) & 0xC0, 0x80) << k;
      const std::string events_of = [&] {
        std::string tags;
        mp::Parser parser(parts[k], de::kExportParserOptions);
        mp::Event ev;
        while (parser.next(ev))
          if (ev.kind == mp::EventKind::start) tags += std::string(mp::to_string(ev.tag)) + " ";
        return tags;
      }();
      EXPECT_EQ(events_of, "paragraph ") << k << " " << parts[k].substr(0, 30);
      joined += parts[k];
    }
    EXPECT_EQ(joined, c.text);
  }

  const std::string line = words(60000, "x");
  struct Never {
    const char* name;
    std::string text;
  } never[] = {
      {"a heading", "# " + line + "\n"},
      {"a quote", "> " + line + "\n"},
      {"a list item", "- " + line + "\n"},
      {"a lazy line of a list item", "- item\n" + line + "\n"},
      {"indented code", "    " + line + "\n"},
      {"before an underline", line + "\n---\n"},
      {"a table row", "| " + line + "|\n|---|\n"},
      {"raw HTML", "<div>\n" + line + "\n"},
      {"inside a fence", "```\n" + line + "\n```\n"},
  };
  for (const auto& c : never) EXPECT_EQ(de::next_chunk_end(c.text, 0, 10, 10000), c.text.size()) << c.name;
}

}  // namespace
}  // namespace kova::test
