/*
 * Tests the Word export from single paragraphs up to finished DOCX files. WordBody runs the XML
 * writer on a tree built from Markdown or by hand and compares fragments of the XML it collects.
 * WordPackage writes a whole package through a file descriptor and reads its ZIP entries back with
 * minizip. Further tests hold the XML against the schema's element order, drive the size, link and
 * time limits, and follow a document long enough to be processed in pieces. Writer errors are
 * optional strings, so an assertion that one is false means that the call succeeded.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>

#include "app/atomic_file.h"
#include "document_export/chunks.h"
#include "document_export/pdf_pipeline.h"
#include "document_export/word_body.h"
#include "document_export/word_package.h"
#include "temp_dir.h"

namespace kova::test {
namespace {

namespace de = document_export;
namespace m = de::model;
namespace fs = std::filesystem;

size_t word_count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  // Moves on by one character after a match, so overlapping occurrences count as well.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

std::vector<std::string> word_notes(const de::ExportNotes& notes) { return {notes.begin(), notes.end()}; }

m::ExportRun word_text_run(std::string text, m::RunStyle style = {}) { return m::ExportRun{style, m::TextContent{text}}; }

// One writer over a tree, with its media and notes.
struct WordBody {
  std::atomic<bool> cancel{false};
  // Points at cancel, so a test can stop the writer by setting that flag.
  de::ExportDeadline deadline{&cancel, de::Clock::now()};
  de::ExportRequest request;
  de::media::ExportMedia media;
  de::ExportNotes notes;
  m::ExportDocument document;
  // Built from the members above, which therefore have to be declared first. It works on the same
  // media and notes, so items a test adds after construction are seen by the writer.
  word::WordWriter w{.request = request, .deadline = deadline, .media = media, .notes = notes};

  // Without Markdown the document stays empty, for tests that add their own blocks or call a
  // single write function.
  explicit WordBody(std::string_view markdown = {}) {
    if (markdown.empty()) return;
    auto doc = de::build_export_document(markdown, deadline, notes);
    EXPECT_TRUE(doc.ok()) << doc.message();
    if (doc) document = std::move(*doc);
  }
  std::string body() {
    // Anchors are collected before any block is written, so that a link can be resolved to a
    // bookmark name wherever its heading stands.
    word::collect_document_anchors(w, document);
    auto e = word::write_block(w, document.blocks);
    // Comes last, because only after the blocks have been written is it known which footnotes were
    // referenced.
    if (!e) e = word::write_unreferenced_footnotes(w, document);
    EXPECT_FALSE(e) << *e;
    return w.xml;
  }
};

TEST(WordBody, MarkdownCasesGiveTheirXml) {
  struct Case {
    const char* markdown;
    // The fragments may occur anywhere in the XML. The grid width 3213 is the text width of 9638
    // twips divided by three and rounded. In the nested list each level is a list of its own, so c
    // has level 2 and number 3. For x[^b] y[^a], the reference to b is written first and gets id
    // 1, although a is defined first.
    std::vector<std::string> present, absent;
  } cases[] = {
      {"x\n\n## Intro\n\n[to](#intro)\n",
       {"<w:pStyle w:val=\"Heading2\"/>", "<w:bookmarkStart w:id=\"0\" w:name=\"kova_1\"/>",
        "<w:bookmarkEnd w:id=\"0\"/>", "<w:hyperlink w:anchor=\"kova_1\" w:history=\"1\">"},
       {}},
      {"[to](#nowhere)\n", {"<w:t xml:space=\"preserve\">to</w:t>"}, {"w:hyperlink", "<w:u ", "2563EB"}},
      {"**[to](https://a.example/)**\n",
       {"<w:rPr><w:b/><w:bCs/><w:color w:val=\"2563EB\"/><w:u w:val=\"single\"/></w:rPr>"},
       {}},
      {"x[^b] y[^a]\n\n[^a]: A\n[^b]: B\n",
       {"<w:footnoteReference w:id=\"1\"/></w:r><w:r><w:rPr></w:rPr><w:t xml:space=\"preserve\"> y</w:t>",
        "<w:footnoteReference w:id=\"2\"/>"},
       {}},
      {"only\n\n[^a]: Alone\n",
       {"<w:t xml:space=\"preserve\">[a]</w:t></w:r></w:p><w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:rPr>"
        "</w:rPr><w:t xml:space=\"preserve\">Alone</w:t>"},
       {}},
      {"```\nx\n\ny\n```\n",
       {"<w:t xml:space=\"preserve\">x</w:t>", "<w:t xml:space=\"preserve\"></w:t>",
        "<w:t xml:space=\"preserve\">y</w:t>",
        "<w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\" w:eastAsia=\"宋体\"/><w:sz w:val=\"18\"/>"
        "<w:szCs w:val=\"18\"/></w:rPr>"},
       {"<w:shd"}},  // a code block has no background
      {"a `c` b\n", {"<w:szCs w:val=\"18\"/><w:shd w:val=\"clear\" w:fill=\"F3F4F6\"/>"},
       {}},
      {"|a|b|c|\n|-|-|-|\n|1|2|3|\n",
       {"<w:tblGrid><w:gridCol w:w=\"3213\"/><w:gridCol w:w=\"3213\"/><w:gridCol w:w=\"3213\"/></w:tblGrid>",
        "<w:tr><w:trPr><w:tblHeader/></w:trPr>", "<w:shd w:val=\"clear\" w:fill=\"EDF0F4\"/>"},
       {}},
      {"a\n\n---\n",
       {"<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"4\" w:color=\"D9DDE3\"/></w:pBdr></w:pPr></w:p>"},
       {}},
      {"- a\n  - b\n    - c\n",
       {"<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>",
        "<w:numPr><w:ilvl w:val=\"2\"/><w:numId w:val=\"3\"/></w:numPr><w:jc"},
       {"<w:ind"}},
  };
  for (const auto& c : cases) {
    // A new writer per row, so bookmark ids, list numbers and footnote numbers start afresh.
    WordBody b(c.markdown);
    const std::string xml = b.body();
    for (const auto& s : c.present) EXPECT_NE(xml.find(s), std::string::npos) << c.markdown << "\nwants " << s << "\n" << xml;
    for (const auto& s : c.absent) EXPECT_EQ(xml.find(s), std::string::npos) << c.markdown << "\nnot " << s << "\n" << xml;
  }
}

TEST(WordBody, OneExternalTargetIsOneLinkAndFootnotesNumberByFirstReference) {
  WordBody b("[a](https://a.example/) [b](https://a.example/) [c](https://b.example/)\n");
  const std::string xml = b.body();
  // The first two links share a target and therefore an id; the map numbers targets in the order
  // in which they are first met.
  EXPECT_EQ(word_count(xml, "r:id=\"link1\""), 2u);
  EXPECT_EQ(word_count(xml, "r:id=\"link2\""), 1u);
  EXPECT_EQ(b.w.links, (std::map<std::string, uint64_t>{{"https://a.example/", 1}, {"https://b.example/", 2}}));

  WordBody f("x[^b] y[^a] z[^b]\n\n[^a]: A\n[^b]: B\n[^c]: C\n");
  // Run only for its effect on footnote_numbers. The second reference to b reuses number 1, and c,
  // which nothing refers to, gets no number and causes no note.
  f.body();
  EXPECT_EQ(f.w.footnote_numbers, (std::map<std::string, uint64_t>{{"b", 1}, {"a", 2}}));
  EXPECT_EQ(f.notes.size(), 0u);
  // A reference whose label has no definition stays its label.
  WordBody u;
  // Puts the reference straight into a tree that has no definitions. The label is written as
  // ordinary text, and a note records it.
  u.document.blocks.push_back(m::Paragraph{.runs = {m::ExportRun{{}, m::FootnoteRefContent{"zz"}}}});
  const std::string ux = u.body();
  EXPECT_NE(ux.find("<w:t xml:space=\"preserve\">zz</w:t>"), std::string::npos) << ux;
  EXPECT_EQ(ux.find("w:footnoteReference"), std::string::npos);
  EXPECT_EQ(word_notes(u.notes), (std::vector<std::string>{word::kWordUndefinedFootnote}));
}

TEST(WordBody, RunPropertiesAndParagraphShapes) {
  struct Case {
    const char* name;
    m::Paragraph paragraph;
    std::string want;
  };
  m::RunStyle code;
  code.code = true;
  // The size is a scale in thousandths. Code is normally 18 half-points, so 1500 gives 18 × 1.5 =
  // 27.
  code.font_size = 1500;
  m::RunStyle both;
  both.highlight = true;
  // With highlight and background both set, only the shading is written. The loop checks for this
  // row that no w:highlight appears.
  both.background = uint32_t(0xFF0000FF);
  m::RunStyle family;
  family.font_family = "A&B";
  family.vertical = -1;
  // An indent level adds 480 twips, so level 2 gives 960.
  m::Paragraph quoted{.runs = {word_text_run("q")}, .indent_level = 2, .quoted = true};
  // At the same indent level a list item carries no w:ind. The level goes into w:ilvl, and the
  // indentation comes from the numbering definition.
  m::Paragraph item{.marker = m::ListMarker{false, 1, 1, 2}, .runs = {word_text_run("i")}, .indent_level = 2};
  m::Paragraph heading{.runs = {word_text_run("h", m::RunStyle{.font_size = 500})}, .align = 2, .heading_level = 1};
  // In the line-break row "\r\n" gives a single w:br, and the final newline gives a break followed
  // by an empty w:t.
  const Case cases[] = {
      {"code 1500", {.runs = {word_text_run("c", code)}}, "<w:sz w:val=\"27\"/><w:szCs w:val=\"27\"/>"},
      {"background over highlight", {.runs = {word_text_run("h", both)}}, "<w:shd w:val=\"clear\" w:fill=\""},
      {"family", {.runs = {word_text_run("f", family)}},
       "<w:rFonts w:ascii=\"A&amp;B\" w:hAnsi=\"A&amp;B\" w:eastAsia=\"A&amp;B\" w:cs=\"A&amp;B\"/>"
       "<w:vertAlign w:val=\"subscript\"/>"},
      {"quoted indent", quoted,
       "<w:pBdr><w:left w:val=\"single\" w:sz=\"12\" w:space=\"6\" w:color=\"D9DDE3\"/></w:pBdr>"
       "<w:ind w:left=\"960\"/><w:jc w:val=\"left\"/>"},
      {"list item", item, "<w:pPr><w:numPr><w:ilvl w:val=\"2\"/><w:numId w:val=\"1\"/></w:numPr><w:jc w:val=\"left\"/>"},
      {"heading size", heading, "<w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:sz w:val=\"20\"/>"},
      {"crlf text", {.runs = {word_text_run("a\r\nb\n")}},
       "<w:t xml:space=\"preserve\">a</w:t><w:br/><w:t xml:space=\"preserve\">b</w:t><w:br/>"
       "<w:t xml:space=\"preserve\"></w:t></w:r>"},
      {"tab", {.runs = {word_text_run("a\tb")}},
       "<w:t xml:space=\"preserve\">a</w:t><w:tab/><w:t xml:space=\"preserve\">b</w:t>"},
      {"empty", {}, "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr></w:p>"},
  };
  for (const auto& c : cases) {
    WordBody b;
    ASSERT_FALSE(word::write_paragraph(b.w, c.paragraph));
    EXPECT_NE(b.w.xml.find(c.want), std::string::npos) << c.name << "\n" << b.w.xml;
    if (std::string(c.name) == "background over highlight") EXPECT_EQ(b.w.xml.find("w:highlight"), std::string::npos);
  }
}

TEST(WordBody, EscapingDropsWhatXmlCannotHold) {
  // XML 1.0 allows tab, line feed and carriage return but no other control characters, so \x01 is
  // dropped. U+FFFE and U+FFFF are not allowed either, while U+FFFD, right beside them, is and
  // stays.
  const std::pair<std::string, std::string> cases[] = {
      {"a\x01<\"'&>", "a&lt;&quot;'&amp;&gt;"},
      {"\t\n\r", "\t\n\r"},
      {"x\xEF\xBF\xBEy\xEF\xBF\xBFz\xEF\xBF\xBD", "xyz\xEF\xBF\xBD"},
      {"中文", "中文"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(word::escape_xml_text(in), want) << in;
}

TEST(WordBody, PicturesScaleToTheirRoom) {
  // Extents are in EMU, 12700 to a point. A width of 1000 shrinks to the room of 481.9 points:
  // 481.9 × 12700 = 6120130, with the height in proportion. A picture that fits is not enlarged.
  // The last row is limited by height: 1440 becomes 720 points, and the width halves to 50.
  struct Case {
    float width, height, room;
    const char* extent;
  } cases[] = {
      {1000, 500, 481.9f, "<wp:extent cx=\"6120130\" cy=\"3060065\"/>"},
      {100, 100, 481.9f, "<wp:extent cx=\"1270000\" cy=\"1270000\"/>"},
      {100, 1440, 481.9f, "<wp:extent cx=\"635000\" cy=\"9144000\"/>"},
  };
  for (const auto& c : cases) {
    WordBody b;
    b.media.items.push_back({"a \"b\"", "center", 0, c.width, c.height, true});
    // Both items use picture 0, so they embed the same image0 but get drawing ids 1 and 2. An
    // empty alternative text leaves out the descr attribute.
    b.media.items.push_back({"", "", 0, c.width, c.height, true});
    b.w.max_image_width = c.room;
    const m::Paragraph p{.runs = {m::ExportRun{{}, m::StagedImageContent{0}}}};
    ASSERT_FALSE(word::write_paragraph(b.w, p));
    ASSERT_FALSE(word::write_drawing(b.w, 1));
    EXPECT_NE(b.w.xml.find(c.extent), std::string::npos) << b.w.xml;
    EXPECT_NE(b.w.xml.find("<w:jc w:val=\"center\"/>"), std::string::npos);
    EXPECT_NE(b.w.xml.find("<wp:docPr id=\"1\" name=\"Image 1\" descr=\"a &quot;b&quot;\"/>"), std::string::npos);
    EXPECT_NE(b.w.xml.find("<pic:cNvPr id=\"2\" name=\"Image 2\"/>"), std::string::npos);
    EXPECT_NE(b.w.xml.find("<a:blip r:embed=\"image0\"/>"), std::string::npos);
  }
  // 2000 twips less the cell margin leave 92 points.
  WordBody t;
  // The column widths 1000 and 10000 are only proportions of the 9638 twips available: 9638 / 11
  // is about 876, and ten times that share is about 8762.
  t.media.items.push_back({"p", "", 0, 2000, 50, false});
  m::Table table{.cells = {m::ExportCell{.runs = {m::ExportRun{{}, m::StagedImageContent{0}}}}},
                 .column_widths = {1000, 10000},
                 .rows = 1,
                 .columns = 2};
  t.document.blocks.push_back(table);
  const std::string xml = t.body();
  EXPECT_NE(xml.find("<w:gridCol w:w=\"876\"/><w:gridCol w:w=\"8762\"/>"), std::string::npos) << xml;
  // 876 twips: 43.8 − 8 points wide.
  EXPECT_NE(xml.find("<wp:extent cx=\"454660\""), std::string::npos) << xml;
  WordBody t2;
  t2.media.items.push_back({"p", "", 0, 2000, 50, false});
  // Twips are twentieths of a point, and 8 points go to the cell margins: 2000 / 20 − 8 = 92, and
  // 92 × 12700 = 1168400.
  t2.w.max_image_width = 2000.0f / 20 - 8;
  ASSERT_FALSE(word::write_drawing(t2.w, 0));
  EXPECT_NE(t2.w.xml.find("<wp:extent cx=\"1168400\""), std::string::npos) << "92 points";
}

TEST(WordBody, MergedCellsAndWideTables) {
  // a spans two rows and two columns; b is the third column of both rows.
  m::Table merged{.cells = {m::ExportCell{.runs = {word_text_run("a")}, .row = 0, .column = 0, .row_span = 2, .col_span = 2},
                            m::ExportCell{.runs = {word_text_run("b")}, .row = 0, .column = 2},
                            m::ExportCell{.runs = {word_text_run("c")}, .row = 1, .column = 2}},
                  .rows = 2,
                  .columns = 3};
  WordBody b;
  b.document.blocks.push_back(merged);
  const std::string xml = b.body();
  // The merged cell takes the width of both its columns, 2 × 3213 = 6426, and opens the vertical
  // merge with "restart".
  EXPECT_NE(xml.find("<w:tcW w:w=\"6426\" w:type=\"dxa\"/><w:gridSpan w:val=\"2\"/><w:vMerge w:val=\"restart\"/>"
                     "</w:tcPr><w:p>"),
            std::string::npos)
      << xml;
  // The second row has to repeat the covered cell as a continuation with the same width and span.
  // It holds an empty paragraph, since a Word cell may not be without one.
  EXPECT_NE(xml.find("<w:tcW w:w=\"6426\" w:type=\"dxa\"/><w:gridSpan w:val=\"2\"/><w:vMerge/></w:tcPr><w:p/></w:tc>"),
            std::string::npos);
  // Each row has two cells: the spanning one, or its continuation, and the third column.
  EXPECT_EQ(word_count(xml, "<w:tc>"), 4u);
  EXPECT_EQ(word_count(xml, "<w:tblHeader/>"), 0u) << "no header cells";

  m::Table header_span = merged;
  // Even with every cell a header, the first row is not marked as a repeating header row while one
  // of its cells reaches into the row below.
  for (auto& cell : header_span.cells) cell.header = true;
  WordBody h;
  h.document.blocks.push_back(header_span);
  EXPECT_EQ(h.body().find("<w:tblHeader/>"), std::string::npos) << "a header cell spans two rows";
  // With the span cut to one row, the first row is marked, and its text is written in bold.
  header_span.cells[0].row_span = 1;
  WordBody h1;
  h1.document.blocks.push_back(header_span);
  const std::string hx = h1.body();
  EXPECT_NE(hx.find("<w:tblHeader/>"), std::string::npos);
  EXPECT_NE(hx.find("<w:rPr><w:b/><w:bCs/></w:rPr><w:t xml:space=\"preserve\">a</w:t>"), std::string::npos);

  // A table of 25 columns is not written as a table. Each cell becomes text under a label with its
  // row and column, counted from 1 with the header as row 1, and the whole table leaves one note.
  std::string wide_md = "|", rule = "|", row = "|";
  for (int c = 0; c < 25; ++c) {
    wide_md += "h" + std::to_string(c) + "|";
    rule += "-|";
    row += "v|";
  }
  WordBody wide(wide_md + "\n" + rule + "\n" + row + "\n");
  const std::string wx = wide.body();
  EXPECT_EQ(wx.find("<w:tbl>"), std::string::npos);
  EXPECT_NE(wx.find("[第 1 行，第 1 列]"), std::string::npos);
  EXPECT_NE(wx.find("[第 2 行，第 25 列]"), std::string::npos);
  EXPECT_EQ(word_notes(wide.notes), (std::vector<std::string>{word::kWordWideTable}));
  // A table without columns writes nothing at all, not even an empty w:tbl.
  m::Table none{.rows = 1, .columns = 0};
  WordBody z;
  z.document.blocks.push_back(none);
  EXPECT_EQ(z.body(), "");
}

TEST(WordBody, BudgetsAndDeadlineStopTheWriter) {
  WordBody b;
  // Three bytes are left: four more are refused, and three fill the part exactly and pass.
  b.w.xml.assign(word::kWordPartBudget - 3, 'x');
  EXPECT_EQ(word::check_part_size(b.w, "abcd"), std::optional<std::string>(word::kWordPartOverBudget));
  EXPECT_FALSE(word::check_part_size(b.w, "abc"));
  WordBody links;
  for (size_t i = 0; i < word::kWordLinkLimit; ++i) links.w.links.emplace("https://x.example/" + std::to_string(i), i + 1);
  // This target is already in the map and would need no new entry. It is refused all the same,
  // because a full map stops any link.
  const m::Paragraph known{.runs = {word_text_run("k", m::RunStyle{.link = "https://x.example/0"})}};
  EXPECT_EQ(word::write_paragraph(links.w, known), std::optional<std::string>(word::kWordLinksOverBudget));
  WordBody cancelled;
  // The deadline is checked before the first byte, so a cancelled writer returns an error and
  // leaves the XML empty.
  cancelled.cancel = true;
  EXPECT_TRUE(word::write_paragraph(cancelled.w, {}));
  EXPECT_EQ(cancelled.w.xml, "");
}

// Child element order of the property containers against their schema sequences.
TEST(WordBody, PropertyChildrenFollowTheSchemaSequence) {
  // Each list gives the permitted order of children by local name, without prefix. A child missing
  // from the list counts as out of order.
  const std::map<std::string, std::vector<std::string>> sequences = {
      {"w:rPr", {"rStyle", "rFonts", "b", "bCs", "i", "iCs", "caps", "smallCaps", "strike", "dstrike", "outline",
                 "shadow", "emboss", "imprint", "noProof", "snapToGrid", "vanish", "webHidden", "color", "spacing", "w",
                 "kern", "position", "sz", "szCs", "highlight", "u", "effect", "bdr", "shd", "fitText", "vertAlign",
                 "rtl", "cs", "em", "lang", "eastAsianLayout", "specVanish", "oMath"}},
      {"w:pPr", {"pStyle", "keepNext", "keepLines", "pageBreakBefore", "framePr", "widowControl", "numPr",
                 "suppressLineNumbers", "pBdr", "shd", "tabs", "suppressAutoHyphens", "kinsoku", "wordWrap",
                 "overflowPunct", "topLinePunct", "autoSpaceDE", "autoSpaceDN", "bidi", "adjustRightInd", "snapToGrid",
                 "spacing", "ind", "contextualSpacing", "mirrorIndents", "suppressOverlap", "jc", "textDirection",
                 "textAlignment", "textboxTightWrap", "outlineLvl", "divId", "cnfStyle", "rPr", "sectPr", "pPrChange"}},
      {"w:tblPr", {"tblStyle", "tblpPr", "tblOverlap", "bidiVisual", "tblStyleRowBandSize", "tblStyleColBandSize",
                   "tblW", "jc", "tblCellSpacing", "tblInd", "tblBorders", "shd", "tblLayout", "tblCellMar", "tblLook"}},
      {"w:tblBorders", {"top", "left", "bottom", "right", "insideH", "insideV"}},
      {"w:tcPr", {"cnfStyle", "tcW", "gridSpan", "hMerge", "vMerge", "tcBorders", "shd", "noWrap", "tcMar",
                  "textDirection", "tcFitText", "vAlign", "hideMark"}},
      {"w:sectPr", {"headerReference", "footerReference", "footnotePr", "endnotePr", "type", "pgSz", "pgMar",
                    "paperSrc", "pgBorders", "lnNumType", "pgNumType", "cols", "formProt", "vAlign", "noEndnote",
                    "titlePg", "textDirection", "bidi", "rtlGutter", "docGrid", "printerSettings"}},
      {"w:lvl", {"start", "numFmt", "lvlRestart", "pStyle", "isLgl", "suff", "lvlText", "lvlPicBulletId", "legacy",
                 "lvlJc", "pPr", "rPr"}},
      {"w:style", {"name", "aliases", "basedOn", "next", "link", "autoRedefine", "hidden", "uiPriority", "semiHidden",
                   "unhideWhenUsed", "qFormat", "locked", "personal", "personalCompose", "personalReply", "rsid", "pPr",
                   "rPr", "tblPr", "trPr", "tcPr", "tblStylePr"}},
  };
  // Every property at once: two runs, since background shading replaces the highlight.
  m::RunStyle all{.link = "https://x.example/", .font_family = "F", .color = uint32_t(0xFF0000FF),
                  .font_size = 1200, .bold = true, .italic = true, .strike = true, .underline = true,
                  .vertical = 1};
  m::RunStyle marked = all;
  marked.highlight = true;
  m::RunStyle shaded = all;
  shaded.background = uint32_t(0x00FF00FF);
  shaded.link.reset();
  // Heading, quoted list, numbered list, table and code block bring up the different containers.
  // The blocks added below supply the run properties and the merged header cell.
  WordBody b("# T\n\n> - q\n\n1. a\n\n|a|b|\n|-|-|\n|c|d|\n\n```\nc\n```\n");
  b.document.blocks.push_back(
      m::Paragraph{.runs = {word_text_run("m", marked), word_text_run("s", shaded)}, .indent_level = 1, .quoted = true});
  b.document.blocks.push_back(m::Table{
      .cells = {m::ExportCell{.runs = {word_text_run("x")}, .row = 0, .column = 0, .row_span = 2, .col_span = 2,
                              .header = true}},
      .rows = 2,
      .columns = 2});
  std::string numbering;
  ASSERT_FALSE(word::write_numbering(b.document, b.deadline, numbering));
  // body() writes only blocks, so a section element is appended by hand to have w:sectPr checked
  // as well.
  const std::string parts[] = {b.body() + "<w:sectPr><w:pgSz/><w:pgMar/></w:sectPr>", word::write_styles(), numbering};
  // Group 1 holds the slash of a closing tag, group 2 the name and group 3 the slash of a
  // self-closing tag. The lazy middle leaves that last slash to group 3. This relies on attribute
  // values holding no bare ">", which the escaping turns into an entity.
  const std::regex tag("<(/?)([A-Za-z:]+)[^>]*?(/?)>");
  std::map<std::string, size_t> checked;
  for (const auto& part : parts) {
    // The open elements, each with the names of the children seen so far. A container is checked
    // when it closes, as its list is complete only then.
    std::vector<std::pair<std::string, std::vector<std::string>>> stack;
    for (auto it = std::sregex_iterator(part.begin(), part.end(), tag); it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[2], closing = (*it)[1], empty = (*it)[3];
      if (name == "xml") continue;
      // Recorded in the parent before the element is pushed, so a self-closing child, which is
      // never pushed, is counted too.
      if (closing.empty() && !stack.empty()) stack.back().second.push_back(name.substr(name.find(':') + 1));
      if (closing.empty() && empty.empty()) stack.push_back({name, {}});
      if (!closing.empty()) {
        ASSERT_FALSE(stack.empty());
        ASSERT_EQ(stack.back().first, name);
        if (auto seq = sequences.find(name); seq != sequences.end()) {
          // The search for each child starts after the match of the one before. In w:rPr, color is
          // at position 18, so a later b, at position 2, is searched from 19 on and not found. A
          // repeated child fails in the same way.
          size_t at = 0;
          for (const auto& child : stack.back().second) {
            auto pos = std::find(seq->second.begin() + long(at), seq->second.end(), child);
            EXPECT_NE(pos, seq->second.end()) << name << " child " << child << " out of order";
            if (pos != seq->second.end()) at = size_t(pos - seq->second.begin()) + 1;
          }
          checked[name] += 1;
        }
        stack.pop_back();
      }
    }
    EXPECT_TRUE(stack.empty());
  }
  // Without this, a container that never appeared would pass unchecked.
  for (const auto& [name, seq] : sequences) EXPECT_GT(checked[name], 0u) << name << " never seen";
}

// The entries of a DOCX file: name, method, DOS date and time, bytes.
struct WordEntry {
  std::string name;
  int method = -1;
  uLong dos_date = 1;
  std::string bytes;
};
// Reads the whole package in archive order, which the order test depends on. A file that cannot be
// opened fails the test and gives an empty list.
std::vector<WordEntry> word_entries(const fs::path& file) {
  std::vector<WordEntry> out;
  unzFile z = unzOpen64(file.c_str());
  EXPECT_NE(z, nullptr);
  if (!z) return out;
  for (int r = unzGoToFirstFile(z); r == UNZ_OK; r = unzGoToNextFile(z)) {
    unz_file_info64 info;
    char name[512];
    unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    WordEntry e{name, int(info.compression_method), info.dosDate, {}};
    unzOpenCurrentFile(z);
    e.bytes.resize(info.uncompressed_size);
    // Entries of length zero are legal, as for an empty picture, and skip the read.
    if (info.uncompressed_size) unzReadCurrentFile(z, e.bytes.data(), unsigned(info.uncompressed_size));
    unzCloseCurrentFile(z);
    out.push_back(std::move(e));
  }
  unzClose(z);
  return out;
}

struct WordPackage {
  TempDir dir{"kova-word"};
  std::atomic<bool> cancel{false};
  de::ExportDeadline deadline{&cancel, de::Clock::now()};
  de::ExportNotes notes;
  de::media::ExportMedia media;
  std::optional<std::string> error;
  std::vector<WordEntry> entries;

  // Returns the parts by name, while entries keeps them in archive order. When the writer fails,
  // the map is empty and error says why, so a test checks error first.
  std::map<std::string, std::string> write(std::string_view markdown, const std::string& name = "doc.md") {
    auto doc = de::build_export_document(markdown, deadline, notes);
    EXPECT_TRUE(doc.ok());
    const fs::path out = dir / "out.docx";
    // The writer gets an open descriptor, not a path. It is closed before the file is read back.
    const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    error = word::write_docx(fd, *doc, media, name, de::ExportRequest{}, std::nullopt, deadline, notes);
    ::close(fd);
    std::map<std::string, std::string> parts;
    if (error) return parts;
    entries = word_entries(out);
    for (const auto& e : entries) parts[e.name] = e.bytes;
    return parts;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& e : entries) n.push_back(e.name);
    return n;
  }
};

TEST(WordPackage, PartsInOrderWithTheirTypesAndDates) {
  WordPackage p;
  // The ranges are offsets into the spool, with the end excluded. Of "PNGxy" the first takes
  // "PNG", the second "xy" and the third nothing, which still gives a media file of its own.
  p.media.image_ranges = {{0, 3}, {3, 5}, {5, 5}};
  ASSERT_FALSE(p.media.spool.append("PNGxy"));
  // Only the last picture has an item, and the text shows none, yet all three are packed.
  p.media.items.push_back({"", "", 2, 10, 10, true});
  auto parts = p.write("# A\n\nx[^n] [l](https://l.example/)\n\n[^n]: note [m](https://m.example/)\n", "R&D");
  ASSERT_FALSE(p.error) << *p.error;
  EXPECT_EQ(p.names(), (std::vector<std::string>{"word/document.xml", "word/footnotes.xml",
                                                 "word/_rels/document.xml.rels", "word/_rels/footnotes.xml.rels",
                                                 "word/styles.xml", "word/numbering.xml", "[Content_Types].xml",
                                                 "_rels/.rels", "docProps/core.xml", "word/media/image0.png",
                                                 "word/media/image1.png", "word/media/image2.png"}));
  for (const auto& e : p.entries) {
    // Pictures are stored, method 0, and XML parts are deflated, method 8.
    EXPECT_EQ(e.method, e.name.ends_with(".png") ? 0 : 8) << e.name;
    // DOS dates pack the year since 1980, month and day into the upper half: 0x0021 is 1 January
    // 1980, at time zero. With a fixed stamp the entries do not depend on when the export ran.
    EXPECT_EQ(e.dos_date, 0x00210000u) << e.name;
    if (!e.name.ends_with(".png")) {
      EXPECT_TRUE(e.bytes.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><")) << e.name;
      EXPECT_EQ(e.bytes.find('\n'), std::string::npos) << e.name;
    }
  }
  EXPECT_EQ(parts["word/media/image0.png"], "PNG");
  EXPECT_EQ(parts["word/media/image2.png"], "");
  const std::string& rels = parts["word/_rels/document.xml.rels"];
  // Body and footnotes share one numbering of links, so both relationship parts carry the same
  // list. That is why link2, met only in the footnote, resolves from either.
  EXPECT_EQ(rels, parts["word/_rels/footnotes.xml.rels"]);
  EXPECT_NE(rels.find("Id=\"link1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                      "hyperlink\" Target=\"https://l.example/\" TargetMode=\"External\""),
            std::string::npos)
      << rels;
  EXPECT_NE(rels.find("Id=\"link2\""), std::string::npos) << "the footnote's link";
  EXPECT_NE(rels.find("Id=\"footnotes\""), std::string::npos);
  EXPECT_NE(rels.find("Id=\"image2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                      "image\" Target=\"media/image2.png\""),
            std::string::npos);
  EXPECT_NE(parts["docProps/core.xml"].find("<dc:title>R&amp;D</dc:title><dc:creator>Kova</dc:creator>"),
            std::string::npos);
  EXPECT_NE(parts["[Content_Types].xml"].find("<Override PartName=\"/word/footnotes.xml\""), std::string::npos);
  const std::string& notes = parts["word/footnotes.xml"];
  EXPECT_NE(notes.find("<w:footnote w:id=\"1\"><w:p><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>"
                       "<w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r></w:p>"),
            std::string::npos)
      << notes;
  EXPECT_NE(notes.find("w:id=\"-1\""), std::string::npos);
  // The page is 11906 twips wide with margins of 1134 on both sides. This leaves 11906 − 2 × 1134
  // = 9638, the width that tables divide among their columns.
  EXPECT_NE(parts["word/document.xml"].find(
                "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" "
                "w:bottom=\"1134\" w:left=\"1134\" w:header=\"567\" w:footer=\"567\" w:gutter=\"0\"/></w:sectPr>"
                "</w:body></w:document>"),
            std::string::npos);
}

TEST(WordPackage, WithoutFootnotesOrLists) {
  // A footnote that is defined but never referenced is written as text at the end of the body, so
  // it does not call for a footnotes part either.
  struct Case {
    const char* markdown;
    std::vector<std::string> body_has;
  } cases[] = {{"plain\n", {}}, {"text\n\n[^a]: Alone\n", {"[a]", "Alone</w:t></w:r></w:p><w:sectPr>"}}};
  for (const auto& c : cases) {
    WordPackage p;
    auto parts = p.write(c.markdown);
    ASSERT_FALSE(p.error) << *p.error;
    EXPECT_FALSE(parts.contains("word/footnotes.xml"));
    EXPECT_FALSE(parts.contains("word/_rels/footnotes.xml.rels"));
    EXPECT_EQ(parts["word/_rels/document.xml.rels"].find("footnotes"), std::string::npos);
    EXPECT_EQ(parts["[Content_Types].xml"].find("footnotes"), std::string::npos);
    // The numbering part is written even without lists, with an empty root, so the relationship to
    // it always has a target.
    EXPECT_EQ(parts["word/numbering.xml"],
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:numbering "
              "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"></w:numbering>");
    EXPECT_NE(parts["word/_rels/document.xml.rels"].find("Target=\"numbering.xml\""), std::string::npos);
    for (const auto& s : c.body_has) EXPECT_NE(parts["word/document.xml"].find(s), std::string::npos) << s;
  }
}

// LibreOffice takes a footnoted paragraph's spacing from the Normal style, Word from the defaults.
TEST(WordPackage, TheNormalStyleRepeatsTheDefaultSpacing) {
  const std::string styles = word::write_styles();
  // Each expression captures the complete w:spacing element, so the comparison below covers all
  // its attributes and their order.
  const std::regex defaults("<w:pPrDefault><w:pPr>(<w:spacing [^>]*/>)</w:pPr></w:pPrDefault>");
  const std::regex normal("<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">.*?<w:pPr>(<w:spacing "
                          "[^>]*/>)</w:pPr></w:style>");
  std::smatch d, n;
  ASSERT_TRUE(std::regex_search(styles, d, defaults)) << styles;
  ASSERT_TRUE(std::regex_search(styles, n, normal)) << styles;
  EXPECT_EQ(d[1].str(), n[1].str());
  // Line spacing is counted in 240ths of a line, so 360 is one and a half lines.
  EXPECT_NE(d[1].str().find("w:line=\"360\""), std::string::npos);
}

TEST(WordPackage, ListsGetOneDefinitionEach) {
  WordPackage p;
  auto parts = p.write("3. a\n4. b\n\npara\n\n- c\n");
  ASSERT_FALSE(p.error) << *p.error;
  const std::string& n = parts["word/numbering.xml"];
  // Each list defines all nine levels, and each level repeats the start value and format, hence
  // nine matches for one list.
  EXPECT_EQ(word_count(n, "<w:start w:val=\"3\"/><w:numFmt w:val=\"decimal\"/>"), 9u) << n;
  EXPECT_NE(n.find("<w:lvl w:ilvl=\"0\"><w:start w:val=\"3\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/>"),
            std::string::npos);
  EXPECT_NE(n.find("<w:lvlText w:val=\"%9.\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:tabs><w:tab w:val=\"num\" "
                   "w:pos=\"3240\"/></w:tabs><w:ind w:left=\"3240\" w:hanging=\"240\"/>"),
            std::string::npos);
  EXPECT_EQ(word_count(n, "<w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"•\"/>"), 9u);
  // The number ids follow the order of the lists, and each refers to the abstract definition with
  // the same id.
  EXPECT_NE(n.find("<w:num w:numId=\"1\"><w:abstractNumId w:val=\"1\"/></w:num><w:num w:numId=\"2\">"
                   "<w:abstractNumId w:val=\"2\"/></w:num></w:numbering>"),
            std::string::npos);
}

TEST(WordPackage, TheCapsFailAndLeaveTheTargetAsItWas) {
  TempDir dir("kova-word-cap");
  std::atomic<bool> cancel{false};
  const de::ExportDeadline deadline{&cancel, de::Clock::now()};
  const int fd = ::open((dir / "raw").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  // Starts two bytes below the budget. The refused "abc" must not move the position, or the
  // following "ab", which fits exactly, would fail too.
  de::CappedExportFile file{fd, &deadline, de::kWordFileBudget - 2, {}};
  EXPECT_EQ(de::write_all_capped(file, "abc"), std::optional<std::string>(de::kWordFileOverBudget));
  EXPECT_FALSE(de::write_all_capped(file, "ab"));
  // The limit applies to seeking as well, since a write after such a seek would start beyond it.
  EXPECT_EQ(de::seek_capped(file, int64_t(de::kWordFileBudget) + 1, SEEK_SET),
            std::optional<std::string>(de::kWordSeekOverBudget));
  EXPECT_FALSE(de::seek_capped(file, 10, SEEK_SET));
  EXPECT_EQ(file.position, 10u);
  cancel = true;
  EXPECT_TRUE(de::write_all_capped(file, "x"));
  ::close(fd);
  // The second half uses the same deadline, so the flag has to be cleared or it would fail for the
  // cancel and not for the size.
  cancel = false;

  // Pictures are stored, so 129 MiB of them cannot fit.
  const fs::path target = dir.write("big.docx", "old package");
  m::ExportDocument doc;
  de::media::ExportMedia media;
  // Zeros would shrink to almost nothing if deflated; storing them is what takes the file past its
  // budget.
  ASSERT_FALSE(media.spool.append(std::string(129u << 20, '\0')));
  media.image_ranges = {{0, media.spool.size()}};
  de::ExportNotes notes;
  auto fill = [&](int out) {
    return word::write_docx(out, doc, media, "big", de::ExportRequest{}, std::nullopt, deadline, notes);
  };
  // fill gets the descriptor of a temporary file, and the target is replaced only after it has
  // succeeded. Here it fails, so the old content must still be there.
  auto r = atomic_file::write_through_temp(target, fill, [&] { return de::check_export_deadline(deadline); });
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find(de::kWordFileOverBudget), std::string::npos) << r.message();
  EXPECT_EQ(read_file(target), "old package");
  // No temporary file may remain; "raw" is left over from the first half of the test.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"big.docx", "raw"}));
}

TEST(WordPackage, TheExportPathWritesAWordFile) {
  TempDir dir("kova-word-path");
  std::atomic<bool> cancel{false};
  const de::ExportDeadline deadline{&cancel, de::Clock::now()};
  de::ExportNotes notes;
  const fs::path target = dir / "out.docx";
  // Goes through the entry point that PDF and Word share, so the choice of format and the
  // replacement of the target are covered too.
  auto e = de::export_pdf_or_word(de::ExportFormat::Word, "# Hello\n\nworld\n", target, "out", de::ExportRequest{},
                                  std::nullopt, deadline, notes);
  ASSERT_FALSE(e) << e->to_zh_cn_text();
  auto entries = word_entries(target);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].name, "word/document.xml");
  EXPECT_NE(entries[0].bytes.find("<w:t xml:space=\"preserve\">world</w:t>"), std::string::npos);
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

// A document longer than one piece: the reference before the cut finds its definition after
// it, lists keep their own numbering, and headings of the same text keep distinct bookmarks.
TEST(WordPieces, ALongDocumentReadsAsOne) {
  // The link aims at the second heading of the same text, which gets the suffix -2 and is added
  // only after the filler. The loop below grows the text past kTreeChunkBytes, so heading and link
  // end up in different pieces.
  std::string md = "# Same\n\nSee the note[^late] and [the end](#same-2).\n\n1. one\n2. two\n\n";
  while (md.size() < de::kTreeChunkBytes + 1000) md += "Filler paragraph " + std::to_string(md.size()) + " of words.\n\n";
  md += "# Same\n\n5. five\n6. six\n\n[^late]: The late note.\n";
  TempDir dir{"kova-word"};
  std::atomic<bool> cancel{false};
  de::ExportNotes notes;
  const fs::path out = dir / "long.docx";
  ASSERT_EQ(de::export_pdf_or_word(de::ExportFormat::Word, md, out, "long.md", de::ExportRequest{}, std::nullopt,
                                   de::ExportDeadline{&cancel, de::Clock::now()}, notes),
            std::nullopt);
  std::map<std::string, std::string> parts;
  for (auto& e : word_entries(out)) parts[e.name] = std::move(e.bytes);
  const std::string& body = parts["word/document.xml"];
  // The reference is in the first piece and the definition at the very end. Had the first piece
  // been read alone, the label would have stayed in the text as "[^late]", which the next check
  // rules out.
  EXPECT_NE(body.find("<w:footnoteReference w:id=\"1\"/>"), std::string::npos);
  EXPECT_EQ(body.find("[^late]"), std::string::npos);
  EXPECT_NE(parts["word/footnotes.xml"].find("The late note."), std::string::npos);
  EXPECT_NE(body.find("w:name=\"kova_1\""), std::string::npos);
  EXPECT_NE(body.find("w:name=\"kova_2\""), std::string::npos);
  EXPECT_NE(body.find("w:anchor=\"kova_2\""), std::string::npos);  // a link to a later piece's heading
  EXPECT_NE(body.find("Filler paragraph"), std::string::npos);
  const std::string& numbering = parts["word/numbering.xml"];
  EXPECT_NE(numbering.find("<w:start w:val=\"1\"/>"), std::string::npos);
  // The second list starts at 5 under its own number 2, so numbering carries on across the pieces
  // and does not start again at 1.
  EXPECT_NE(numbering.find("<w:start w:val=\"5\"/>"), std::string::npos);
  EXPECT_NE(numbering.find("<w:num w:numId=\"2\">"), std::string::npos);
  EXPECT_NE(body.find("<w:numId w:val=\"2\"/>"), std::string::npos);
}

}  // namespace
}  // namespace kova::test
