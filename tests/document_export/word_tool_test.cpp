/*
 * Exercises docx export from outside, by running the built command-line tool as a child process on
 * a small Markdown note with a footnote. A separate Python process then lists the resulting
 * package, so the archive is checked by an independent zip reader. A last run asks for a target
 * with another extension and expects a refusal.
 */
#include <gtest/gtest.h>

#include "subprocess.h"
#include "temp_dir.h"

namespace kova::test {
namespace {

TEST(WordTool, ExportDocxWritesAPackageThatPythonReads) {
  const std::string tool = kova_tool_binary();
  if (tool.empty() || !std::filesystem::exists(tool)) GTEST_SKIP() << "kova-tool is not built";
  TempDir dir("kova-word-tool");
  const auto source = dir.write("notes.md", "# Title\n\nBody with a note.[^1]\n\n[^1]: The note.\n");
  const auto target = dir / "notes.docx";
  auto r = run_process(tool, {"export", "docx", source.string(), target.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Python's zipfile: names in order, methods and dates.
  auto listed = run_process("/usr/bin/python3",
                            {"-c",
                             "import sys, zipfile\n"
                             "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                             "    print(i.filename, i.compress_type, i.date_time[:3])\n",
                             target.string()});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  // The whole listing is compared, so entry order counts as well as names. Method 8 is deflate,
  // and 1980-01-01 is the earliest date a zip entry can hold.
  EXPECT_EQ(listed.out,
            "word/document.xml 8 (1980, 1, 1)\n"
            "word/footnotes.xml 8 (1980, 1, 1)\n"
            "word/_rels/document.xml.rels 8 (1980, 1, 1)\n"
            "word/_rels/footnotes.xml.rels 8 (1980, 1, 1)\n"
            "word/styles.xml 8 (1980, 1, 1)\n"
            "word/numbering.xml 8 (1980, 1, 1)\n"
            "[Content_Types].xml 8 (1980, 1, 1)\n"
            "_rels/.rels 8 (1980, 1, 1)\n"
            "docProps/core.xml 8 (1980, 1, 1)\n");

  // Source and format are unchanged here; the target's .doc suffix is what must cause exit code 1
  // and a message naming .docx.
  auto refused = run_process(tool, {"export", "docx", source.string(), (dir / "notes.doc").string()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find(".docx"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace kova::test
