#include <gtest/gtest.h>

#include "subprocess.h"
#include "temp_dir.h"

namespace kova::test {
namespace {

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

}  // namespace
}  // namespace kova::test
