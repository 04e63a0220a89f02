#include <gtest/gtest.h>

#include <fstream>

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

}  // namespace
}  // namespace kova::test
