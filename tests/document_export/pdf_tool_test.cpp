#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include <map>
#include <nlohmann/json.hpp>

#include "subprocess.h"
#include "temp_dir.h"

namespace kova::test {
namespace {

std::string copy_of_text(const std::filesystem::path& from) {
  std::ifstream in(from, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PdfTool, ExportPdfWritesTheFileAndPrintsItsNotes) {
  const std::string tool = kova_tool_binary();
  if (tool.empty() || !std::filesystem::exists(tool)) GTEST_SKIP() << "kova-tool is not built";
  TempDir dir("kova-pdf-tool");
  const auto source = dir.write("notes.md", "# Title\n\nA private \xEE\x80\x80 character.[^1]\n\n[^1]: A note.\n");
  const auto target = dir / "notes.pdf";
  auto r = run_process(tool, {"export", "pdf", source.string(), target.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"note\":\"部分字符没有可嵌入的字体，已用占位符显示\"}\n"
            "{\"note\":\"PDF 脚注集中置于文末并保留跳转\"}\n");
  auto text = run_process("/usr/bin/pdftotext", {target.string(), "-"});
  EXPECT_NE(text.out.find("A private \xEE\x80\x80 character."), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("A note."), std::string::npos);

  auto refused = run_process(tool, {"export", "pdf", source.string(), (dir / "notes.txt").string()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "请使用 .pdf 扩展名。\n");
}

// Emphasis is set in the italic faces the system has, bold emphasis in the bold italic one.
TEST(PdfTool, EmphasisIsSetInTheItalicFaces) {
  const std::string tool = kova_tool_binary();
  if (tool.empty() || !std::filesystem::exists(tool)) GTEST_SKIP() << "kova-tool is not built";
  TempDir dir("kova-pdf-italic");
  const auto source = dir.write("emph.md", "Plain *emph* and ***both*** and <i>tag</i>.\n");
  const auto target = dir / "emph.pdf";
  auto r = run_process(tool, {"export", "pdf", source.string(), target.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto fonts = run_process("/usr/bin/pdffonts", {target.string()});
  ASSERT_EQ(fonts.exit_code, 0) << fonts.err;
  size_t italic = 0, bold_italic = 0;
  std::istringstream lines(fonts.out);
  for (std::string line; std::getline(lines, line);) {
    const std::string name = line.substr(0, line.find(' '));
    if (name.ends_with("-BoldItalic") || name.ends_with("-BoldOblique")) ++bold_italic;
    else if (name.ends_with("-Italic") || name.ends_with("-Oblique")) ++italic;
  }
  EXPECT_EQ(italic, 1u) << fonts.out;
  EXPECT_EQ(bold_italic, 1u) << fonts.out;
}

// Documents the editor shows export to PDF and Word with all their text in order: a pasted log
// of 1 MB and of 4 MB (one paragraph, no blank line), the same log of 1 MiB and 3 MiB on one
// line, and a list nested twelve levels deep.
TEST(ExportTool, LongParagraphsAndDeepListsExportWithTheirTextInOrder) {
  const std::string tool = kova_tool_binary();
  if (tool.empty() || !std::filesystem::exists(tool)) GTEST_SKIP() << "kova-tool is not built";
  TempDir dir("kova-export-long");
  auto log = [](size_t bytes) {
    std::string text;
    for (size_t i = 0; text.size() < bytes; ++i) text += "entry" + std::to_string(i) + " service started normally\n";
    return text;
  };
  auto one_line = [](size_t bytes, size_t& words) {
    std::string text;
    for (words = 0; text.size() < bytes; ++words) text += "entry" + std::to_string(words) + " service started normally ";
    return text + "\n";
  };
  size_t mib_words = 0, three_mib_words = 0;
  const std::string mib_line = one_line(1 << 20, mib_words), three_mib_line = one_line(3 << 20, three_mib_words);
  std::string deep;
  for (int i = 0; i < 12; ++i) deep += std::string(i * 2, ' ') + "- level" + std::to_string(i) + "\n";
  struct Case {
    const char* name;
    std::string markdown;
    const char* word;  // the words looked for, numbered from 0
    size_t count;
  } cases[] = {
      {"1 MB paragraph", log(1 << 20), "entry", 0},
      {"4 MB paragraph", log(4 << 20), "entry", 0},
      {"1 MiB on one line", mib_line, "entry", mib_words},
      {"3 MiB on one line", three_mib_line, "entry", three_mib_words},
      {"twelve levels", deep, "level", 12},
  };
  // The numbers after `word` in the text, which must run 0, 1, 2, ... to the end.
  const char* in_order =
      "import re, sys\n"
      "numbers = [int(n) for n in re.findall(sys.argv[1] + r'(\\d+)', sys.stdin.read())]\n"
      "print(len(numbers), numbers == list(range(len(numbers))))\n";
  for (auto& c : cases) {
    if (c.count == 0) c.count = static_cast<size_t>(std::count(c.markdown.begin(), c.markdown.end(), '\n'));
    const auto source = dir.write("doc.md", c.markdown);
    for (const char* format : {"pdf", "docx"}) {
      SCOPED_TRACE(std::string(c.name) + " " + format);
      const auto target = dir / (std::string("doc.") + format);
      ProcessOptions slow;
      slow.timeout = std::chrono::minutes(5);
      auto r = run_process(tool, {"export", format, source.string(), target.string()}, slow);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      std::string text;
      if (std::string_view(format) == "pdf") {
        text = run_process("/usr/bin/pdftotext", {target.string(), "-"}, slow).out;
      } else {
        text = run_process("/usr/bin/python3", {"-c",
                                                "import docx, sys\n"
                                                "print('\\n'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs))\n",
                                                target.string()},
                           slow)
                   .out;
      }
      ProcessOptions piped = slow;
      piped.stdin_data = text;
      auto checked = run_process("/usr/bin/python3", {"-c", in_order, c.word}, piped);
      EXPECT_EQ(checked.out, std::to_string(c.count) + " True\n") << checked.err;
    }
  }
}

// A 600 KB line inside a list item, a nested item, a quote, a callout, a footnote definition or
// a table cell exports to PDF and Word whole and in order: it is set in bounded stretches as a
// top-level paragraph is. Word's footnotes and cells are read from their own parts.
TEST(ExportTool, LongLinesInsideBlocksExportWithTheirTextInOrder) {
  const std::string tool = kova_tool_binary();
  if (tool.empty() || !std::filesystem::exists(tool)) GTEST_SKIP() << "kova-tool is not built";
  TempDir dir("kova-export-long-blocks");
  size_t words = 0;
  std::string line;
  for (; line.size() < 600000; ++words) line += "word" + std::to_string(words) + " ";
  struct Case {
    const char* name;
    std::string markdown;
  } cases[] = {
      {"list item", "- " + line + "\n"},
      {"quote line", "> " + line + "\n"},
      {"nested item", "- top\n  1. " + line + "\n"},
      {"callout", "> [!NOTE]\n> " + line + "\n"},
      {"footnote definition", "Text[^n].\n\n[^n]: " + line + "\n"},
      // In PDF the row is taller than a page and set cell by cell.
      {"table cell", "| a | b |\n|---|---|\n| x | " + line + "|\n"},
  };
  const char* word_text =
      "import docx, re, sys, zipfile\n"
      "d = docx.Document(sys.argv[1])\n"
      "text = [p.text for p in d.paragraphs]\n"
      "text += [c.text for t in d.tables for r in t.rows for c in r.cells]\n"
      "names = zipfile.ZipFile(sys.argv[1]).namelist()\n"
      "if 'word/footnotes.xml' in names:\n"
      "    xml = zipfile.ZipFile(sys.argv[1]).read('word/footnotes.xml').decode()\n"
      "    text += [' '.join(re.findall(r'<w:t[^>]*>([^<]*)</w:t>', xml))]\n"
      "print('\\n'.join(text))\n";
  const char* in_order =
      "import re, sys\n"
      "numbers = [int(n) for n in re.findall(r'word(\\d+)', sys.stdin.read())]\n"
      "print(len(numbers), numbers == list(range(len(numbers))))\n";
  for (const auto& c : cases) {
    const auto source = dir.write("doc.md", c.markdown);
    for (const char* format : {"pdf", "docx"}) {
      const bool pdf = std::string_view(format) == "pdf";
      SCOPED_TRACE(std::string(c.name) + " " + format);
      const auto target = dir / (std::string("doc.") + format);
      ProcessOptions slow;
      slow.timeout = std::chrono::minutes(5);
      auto r = run_process(tool, {"export", format, source.string(), target.string()}, slow);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      const std::string text =
          pdf ? run_process("/usr/bin/pdftotext", {target.string(), "-"}, slow).out
              : run_process("/usr/bin/python3", {"-c", word_text, target.string()}, slow).out;
      ProcessOptions piped = slow;
      piped.stdin_data = text;
      auto checked = run_process("/usr/bin/python3", {"-c", in_order}, piped);
      EXPECT_EQ(checked.out, std::to_string(words) + " True\n") << checked.err;
    }
  }
}

// An HTML block of a script or textarea that never closes runs to the document's end, and the
// editor shows it as the source it is: the page, the PDF and the Word file show that text too,
// with no heading or paragraph read out of it, and hold the words the statistics count. A
// closed script is gone from all of them.
TEST(ExportTool, AnUnclosedScriptReadsTheSameInEveryFormatAndTheStatistics) {
  const std::string tool = kova_tool_binary();
  if (tool.empty() || !std::filesystem::exists(tool)) GTEST_SKIP() << "kova-tool is not built";
  TempDir dir("kova-export-unclosed");
  struct Case {
    const char* name;
    std::string markdown;
    std::string words;  // what each format shows, word by word
  } cases[] = {
      {"unclosed script", "# T\n\nBefore.\n\n<script>\nalert(1)\n\n## Later heading\n\nLater text.\n",
       "T Before script alert 1 Later heading Later text"},
      {"unclosed textarea", "# T\n\nBefore.\n\n<textarea>\nalert(1)\n\n## Later heading\n\nLater text.\n",
       "T Before textarea alert 1 Later heading Later text"},
      {"closed script", "# T\n\nBefore.\n\n<script>\nalert(1)\n\n## Later heading\n\nLater text.\n</script>\n\nAfter.\n",
       "T Before After"},
  };
  // The words of each format, and the headings it has, read by readers of its own.
  const char* reader =
      "import re, subprocess, sys, zipfile\n"
      "from html.parser import HTMLParser\n"
      "kind, path = sys.argv[1], sys.argv[2]\n"
      "headings = []\n"
      "if kind == 'html':\n"
      "    class R(HTMLParser):\n"
      "        def __init__(self):\n"
      "            super().__init__(); self.text = []; self.inside = False; self.tag = None\n"
      "        def handle_starttag(self, tag, attrs):\n"
      "            if tag == 'main': self.inside = True\n"
      "            if self.inside and re.fullmatch('h[1-6]', tag): headings.append(tag)\n"
      "        def handle_endtag(self, tag):\n"
      "            if tag == 'main': self.inside = False\n"
      "        def handle_data(self, data):\n"
      "            if self.inside: self.text.append(data)\n"
      "    r = R(); r.feed(open(path, encoding='utf-8').read()); text = ' '.join(r.text)\n"
      "elif kind == 'pdf':\n"
      "    text = subprocess.run(['pdftotext', path, '-'], capture_output=True, text=True).stdout\n"
      "    outline = subprocess.run(['qpdf', '--json', '--json-key=outlines', path], capture_output=True, text=True).stdout\n"
      "    headings = re.findall(r'\"title\": \"([^\"]*)\"', outline)\n"
      "else:\n"
      "    xml = zipfile.ZipFile(path).read('word/document.xml').decode()\n"
      "    headings = re.findall(r'w:pStyle w:val=\"(Heading\\d)\"', xml)\n"
      "    text = ' '.join(re.findall(r'<w:t[^>]*>([^<]*)</w:t>', xml)).replace('&lt;', '<').replace('&gt;', '>')\n"
      "print(' '.join(re.findall(r'\\w+', text)))\n"
      "print(len(headings))\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = dir.write("doc.md", c.markdown);
    for (const std::string format : {"html", "pdf", "docx"}) {
      const auto target = dir / ("doc." + format);
      // Numbered code lines leave the source shown as it stands.
      auto r = run_process(tool, {"export", format, source.string(), target.string(), "--line-numbers"});
      ASSERT_EQ(r.exit_code, 0) << format << r.err;
      auto read = run_process("/usr/bin/python3", {"-c", reader, format, target.string()});
      ASSERT_EQ(read.exit_code, 0) << read.err;
      EXPECT_EQ(read.out, c.words + "\n1\n") << format;
    }
    auto stats = run_process(tool, {"stats", source.string()});
    ASSERT_EQ(stats.exit_code, 0) << stats.err;
    const auto counted = nlohmann::json::parse(stats.out.substr(0, stats.out.find('\n')));
    EXPECT_EQ(counted["words"], std::count(c.words.begin(), c.words.end(), ' ') + 1) << stats.out;
  }
}

// Read back from the files: a soft line end between CJK lines adds no space in PDF; a table of
// thirteen columns keeps its words whole where they fit; a web picture refused because it
// points at this computer leaves the same note in every format.
TEST(ExportTool, CjkLinesWideTablesAndLocalPicturesReadBackAlike) {
  const std::string tool = kova_tool_binary();
  if (tool.empty() || !std::filesystem::exists(tool)) GTEST_SKIP() << "kova-tool is not built";
  TempDir dir("kova-export-small");
  const auto cjk = dir.write("cjk.md", "中文第一行\n中文第二行\n\nLatin line\nnext line\n");
  ASSERT_EQ(run_process(tool, {"export", "pdf", cjk.string(), (dir / "cjk.pdf").string()}).exit_code, 0);
  const std::string cjk_text = run_process("/usr/bin/pdftotext", {(dir / "cjk.pdf").string(), "-"}).out;
  EXPECT_NE(cjk_text.find("中文第一行中文第二行"), std::string::npos) << cjk_text;
  EXPECT_NE(cjk_text.find("Latin line next line"), std::string::npos) << cjk_text;

  const char* headers[] = {"Algorithm", "generate", "exports", "imports", "encrypt", "a", "b",
                           "c",         "d",        "e",       "f",       "g",       "h"};
  std::string table = "|", rule = "|", row = "|";
  for (const char* h : headers) {
    table += std::string(" ") + h + " |";
    rule += "---|";
    row += " x |";
  }
  const auto wide = dir.write("wide.md", table + "\n" + rule + "\n" + row + "\n");
  ASSERT_EQ(run_process(tool, {"export", "pdf", wide.string(), (dir / "wide.pdf").string()}).exit_code, 0);
  const std::string wide_text = run_process("/usr/bin/pdftotext", {"-layout", (dir / "wide.pdf").string(), "-"}).out;
  std::istringstream first_line(wide_text.substr(0, wide_text.find('\n')));
  std::vector<std::string> words{std::istream_iterator<std::string>(first_line), {}};
  EXPECT_EQ(words, std::vector<std::string>(std::begin(headers), std::end(headers))) << wide_text;

  const auto pictures = dir.write("local.md", "Text ![pic](http://127.0.0.1:9/pic.png) end.\n");
  const std::string note = "{\"note\":\"Some web images point at this computer or the local network and were not downloaded\"}";
  for (const std::string format : {"html", "pdf", "docx"}) {
    auto r = run_process(tool, {"export", format, pictures.string(), (dir / ("local." + format)).string(), "--lang", "en-US"});
    ASSERT_EQ(r.exit_code, 0) << format << r.err;
    EXPECT_NE(r.out.find(note), std::string::npos) << format << "\n" << r.out;
  }
}

std::string copy_of(const std::filesystem::path& from);

// The raw HTML fixture read back by other readers: its heading, bullets, numbers, centring and
// linked picture from the PDF (text layout, link annotations) and the DOCX (styles, numbering,
// alignment, relationships); the HTML page keeps definition lists and keys.
TEST(ExportTool, RawHtmlStructureReadsBackFromEveryFormat) {
  const std::string tool = kova_tool_binary();
  if (tool.empty() || !std::filesystem::exists(tool)) GTEST_SKIP() << "kova-tool is not built";
  TempDir dir("kova-export-raw");
  dir.write("pic.png", copy_of(source_dir() / "tests/document_export/fixtures/pic.png"));
  const auto source = dir.write("raw.md",
                                "<h2>Raw heading</h2>\n\n<p align=\"center\">Centred words</p>\n\n"
                                "<ul>\n<li>one</li>\n<li>two</li>\n</ul>\n\n<ol>\n<li>first</li>\n<li>second</li>\n</ol>\n\n"
                                "<p align=\"center\"><a href=\"https://example.com/x\"><img src=\"pic.png\"></a></p>\n\n"
                                "<dl><dt>Term</dt><dd>Definition</dd></dl>\n\nPress <kbd>Ctrl</kbd>+<kbd>S</kbd>.\n");
  for (const char* format : {"pdf", "docx", "html"}) {
    auto r = run_process(tool, {"export", format, source.string(), (dir / (std::string("raw.") + format)).string()});
    ASSERT_EQ(r.exit_code, 0) << format << r.err;
  }
  const std::string text = run_process("/usr/bin/pdftotext", {"-layout", (dir / "raw.pdf").string(), "-"}).out;
  for (const char* line : {"\xE2\x80\xA2 one", "\xE2\x80\xA2 two", "1. first", "2. second"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  const size_t centred = text.find("Centred words");
  ASSERT_NE(centred, std::string::npos);
  EXPECT_GT(centred - text.rfind('\n', centred) - 1, 10u) << "the centred line starts well inside the margin";
  auto uris = run_process("/usr/bin/python3", {"-c",
                                               "import re, sys, zlib\n"
                                               "data = open(sys.argv[1], 'rb').read()\n"
                                               "print(sorted(set(re.findall(rb'/URI \\((.*?)\\)', data))))\n",
                                               (dir / "raw.pdf").string()});
  EXPECT_EQ(uris.out, "[b'https://example.com/x']\n") << uris.err;
  auto word = run_process("/usr/bin/python3",
                          {"-c",
                           "import docx, sys\n"
                           "d = docx.Document(sys.argv[1])\n"
                           "for p in d.paragraphs:\n"
                           "    numbered = p._p.pPr is not None and p._p.pPr.numPr is not None\n"
                           "    print(p.style.name, str(p.alignment).split()[0], numbered, p.text)\n"
                           "print(sorted(r.target_ref for r in d.part.rels.values() if 'hyperlink' in r.reltype))\n",
                           (dir / "raw.docx").string()});
  EXPECT_EQ(word.out,
            "Heading 2 LEFT False Raw heading\n"
            "Normal CENTER False Centred words\n"
            "Normal LEFT True one\n"
            "Normal LEFT True two\n"
            "Normal LEFT True first\n"
            "Normal LEFT True second\n"
            "Normal CENTER False \n"
            "Normal LEFT False Term\n"
            "Normal LEFT False Definition\n"
            "Normal LEFT False Press Ctrl+S.\n"
            "['https://example.com/x']\n")
      << word.err;
  const std::string page = copy_of(dir / "raw.html");
  EXPECT_NE(page.find("<dl><dt>Term</dt><dd>Definition</dd></dl>"), std::string::npos);
  EXPECT_NE(page.find("<kbd>Ctrl</kbd>+<kbd>S</kbd>"), std::string::npos);
}

// Asked for a language, the tool says everything in it, as the window does: notes, refusals
// and a read-only target, which is no save.
TEST(PdfTool, NotesAndRefusalsInTheLanguageAskedFor) {
  const std::string tool = kova_tool_binary();
  if (tool.empty() || !std::filesystem::exists(tool)) GTEST_SKIP() << "kova-tool is not built";
  TempDir dir("kova-pdf-tool");
  const auto source = dir.write("notes.md", "# Title\n\nA private \xEE\x80\x80 character.[^1]\n\n[^1]: A note.\n");
  auto r = run_process(tool, {"export", "pdf", source.string(), (dir / "notes.pdf").string(), "--lang", "en-US"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"note\":\"Some characters have no font that may be embedded; placeholders are shown\"}\n"
            "{\"note\":\"Footnotes are gathered at the end of the PDF, with their links\"}\n");
  auto refused = run_process(tool, {"export", "pdf", source.string(), (dir / "notes.txt").string(), "--lang", "en-US"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "Use the extension .pdf.\n");
  const auto locked = dir.write("locked.html", "old");
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  auto read_only = run_process(tool, {"export", "html", source.string(), locked.string(), "--lang", "en-US"});
  EXPECT_EQ(read_only.exit_code, 1);
  EXPECT_EQ(read_only.err, "The target file is read-only; nothing was written.\n");
  EXPECT_EQ(copy_of_text(locked), "old");
}

std::string copy_of(const std::filesystem::path& from) {
  std::ifstream in(from, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One picture painted three times on a page, and on two pages, makes a file qpdf finds no
// fault in: each page names the picture once.
TEST(PdfTool, APictureUsedAgainKeepsThePdfValid) {
  const std::string tool = kova_tool_binary();
  if (tool.empty() || !std::filesystem::exists(tool)) GTEST_SKIP() << "kova-tool is not built";
  TempDir dir("kova-pdf-repeat");
  dir.write("pic.png", copy_of(source_dir() / "tests/document_export/fixtures/pic.png"));
  struct Case {
    const char* name;
    std::string markdown;
  } cases[] = {
      {"three times on one page", "![a](pic.png) ![b](pic.png)\n\n![c](pic.png)\n"},
      {"on two pages", "![a](pic.png) ![b](pic.png)\n\n" + std::string(3000, 'w') + "\n\n![c](pic.png) ![d](pic.png)\n"},
  };
  for (const auto& c : cases) {
    const auto source = dir.write("doc.md", c.markdown);
    const auto target = dir / "doc.pdf";
    auto r = run_process(tool, {"export", "pdf", source.string(), target.string()});
    ASSERT_EQ(r.exit_code, 0) << c.name << r.err;
    auto check = run_process("/usr/bin/qpdf", {"--check", target.string()});
    EXPECT_EQ(check.exit_code, 0) << c.name << check.out << check.err;
    EXPECT_EQ(check.out.find("WARNING"), std::string::npos) << c.name << check.out;
    EXPECT_EQ(check.err.find("WARNING"), std::string::npos) << c.name << check.err;
  }
}

// A relative link keeps reaching its file when the export goes to another folder, in every
// format; an absolute address stays as written.
TEST(PdfTool, RelativeLinksReachTheirFilesFromTheExportFolder) {
  const std::string tool = kova_tool_binary();
  if (tool.empty() || !std::filesystem::exists(tool)) GTEST_SKIP() << "kova-tool is not built";
  TempDir dir("kova-export-links");
  std::filesystem::create_directories(dir / "doc/out");
  const auto source = dir.write("doc/links.md", "See [the other](other.md) and [the site](https://example.com/x).\n");
  for (const std::string format : {"html", "pdf", "docx"}) {
    const auto target = dir / "doc/out" / ("links." + format);
    auto r = run_process(tool, {"export", format, source.string(), target.string()});
    ASSERT_EQ(r.exit_code, 0) << format << r.err;
    std::string text;
    if (format == "html") {
      text = copy_of(target);
    } else if (format == "pdf") {
      text = run_process("/usr/bin/qpdf", {"--qdf", "--object-streams=disable", target.string(), "-"}).out;
    } else {
      text = run_process("/usr/bin/python3",
                         {"-c", "import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read('word/_rels/document.xml.rels').decode())",
                          target.string()})
                 .out;
    }
    const std::string relative = format == "html" ? "href=\"../other.md\"" : format == "pdf" ? "(../other.md)" : "Target=\"../other.md\"";
    EXPECT_NE(text.find(relative), std::string::npos) << format;
    EXPECT_NE(text.find("https://example.com/x"), std::string::npos) << format;
    EXPECT_EQ(text.find("file://"), std::string::npos) << format;
  }
}


// A document's own links arrive in every format, read back by readers of their own: raw
// `id` and `name` anchors, headings linked in the hosts' slug style (underscores kept, a "-"
// per space, repeats from -1) beside their own ids. A link to a target the document lacks leads nowhere else: in
// PDF and Word it is plain text. In PDF each destination is on the page its target is drawn on.
TEST(PdfTool, DocumentLinksReachTheirAnchorsInEveryFormat) {
  const std::string tool = kova_tool_binary();
  if (tool.empty() || !std::filesystem::exists(tool)) GTEST_SKIP() << "kova-tool is not built";
  TempDir dir("kova-export-anchors");
  std::string filler;
  for (int i = 0; i < 40; ++i) filler += "Filler paragraph " + std::to_string(i) + " of a long section.\n\n";
  const auto source = dir.write(
      "anchors.md",
      "# Intro\n\nSee [raw](#20.20.2), [named](#old-name), [span](#sp1), [under](#napi_finalize),\n"
      "[second intro](#intro-1), [third intro](#intro-2), [ours](#napifinalize), [missing](#nowhere),\n"
      "[dash](#foo--bar), [emoji](#-emoji-title).\n\n" +
          filler + "## napi_finalize\n\nMarker-finalize.\n\n" + filler + "# Intro\n\nMarker-second.\n\n" + filler +
          "## Foo — Bar\n\nMarker-dash.\n\n" + filler + "## 🎉 Emoji title\n\nMarker-emoji.\n\n" + filler +
          "<a id=\"20.20.2\"></a>\n## Version 20.20.2\n\nMarker-version.\n\n" + filler +
          "Old <a name=\"old-name\" /> Marker-old and <span id=\"sp1\">Marker-span</span>.\n\n# Intro\n\nEnd.\n");
  const auto checker = source_dir() / "tests/document_export/tools/anchor_links.py";
  // Where each target must be: the text drawn at it.
  const std::map<std::string, std::string> marker = {
      {"20.20.2", "Marker-version"}, {"old-name", "Marker-old"},      {"sp1", "Marker-span"},
      {"napi_finalize", "Marker-finalize"}, {"napifinalize", "Marker-finalize"}, {"intro-1", "Marker-second"},
      {"intro-2", "Marker-second"}, {"foo--bar", "Marker-dash"}, {"-emoji-title", "Marker-emoji"}};
  for (const std::string format : {"html", "pdf", "docx"}) {
    const auto target = dir / ("anchors." + format);
    auto r = run_process(tool, {"export", format, source.string(), target.string()});
    ASSERT_EQ(r.exit_code, 0) << format << r.err;
    auto read = run_process("/usr/bin/python3", {checker.string(), format, target.string()});
    ASSERT_EQ(read.exit_code, 0) << read.err;
    const auto json = nlohmann::json::parse(read.out);
    if (format == "html") {
      EXPECT_EQ(json["links"], 10);
      EXPECT_EQ(json["missing"], nlohmann::json::array({"nowhere"}));
      // A self-closed anchor holds nothing: the text after it is no link target's content.
      EXPECT_NE(copy_of_text(target).find("Old <a id=\"old-name\"></a> Marker-old"), std::string::npos);
    } else {
      EXPECT_EQ(json["links"], 9) << format << read.out;
      EXPECT_EQ(json["missing"], nlohmann::json::array()) << format << read.out;
    }
    if (format != "pdf") continue;
    // The targets spread over several pages, so a jump to the wrong one shows.
    const std::string info = run_process("/usr/bin/pdfinfo", {target.string()}).out;
    EXPECT_GE(std::stoi(info.substr(info.find("Pages:") + 6)), 3) << info;
    for (const auto& [name, text] : marker) {
      ASSERT_TRUE(json["pages"].contains(name)) << name << read.out;
      const std::string page = std::to_string(json["pages"][name].get<int>());
      const auto on_page = run_process("/usr/bin/pdftotext", {"-f", page, "-l", page, target.string(), "-"}).out;
      EXPECT_NE(on_page.find(text), std::string::npos) << name << " on page " << page;
    }
  }
}

}  // namespace
}  // namespace kova::test
