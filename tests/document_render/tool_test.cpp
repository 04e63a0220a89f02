// kova-tool render: nodes as JSON lines, or a PNG.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QImage>
#include <chrono>
#include <fstream>

#include "subprocess.h"
#include "temp_dir.h"

namespace kova::markdown_render {
namespace {

using kova::test::ProcessOptions;
using kova::test::run_process;

// Turns off the leak check AddressSanitizer runs at exit. A leak report would change the tool's
// exit code, and the tests here compare that code.
ProcessOptions quiet() {
  ProcessOptions options;
  options.env["ASAN_OPTIONS"] = "detect_leaks=0";
  return options;
}

TEST(RenderTool, NodesAsJsonLinesAndPng) {
  kova::test::TempDir dir;
  const std::filesystem::path file = dir.path() / "doc.md";
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // tool starts.
  std::ofstream(file) << "# Title\n\n---\n\n- item\n";
  auto r = run_process(kova::test::kova_tool_binary(), {"render", file.string(), "--width", "400"}, quiet());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The title is at the origin. Matching up to the position only leaves the remaining fields of
  // the line free to change.
  EXPECT_NE(r.out.find("{\"kind\":\"TextBox\",\"at\":[0.0,0.0]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"name\":\"rule\""), std::string::npos) << r.out;
  // The list bullet has to appear as the character itself, not as a JSON escape.
  EXPECT_NE(r.out.find("\"text\":\"•\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"height\":"), std::string::npos) << r.out;

  const std::filesystem::path png = dir.path() / "doc.png";
  r = run_process(kova::test::kova_tool_binary(), {"render", file.string(), "--zoom", "1.5", "--dark", "--png", png.string()},
                  quiet());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  QImage image(QString::fromStdString(png.string()));
  ASSERT_FALSE(image.isNull());
  // No --width is given in this run, so the picture is 720 px plus 36 px twice, 792 in all, at
  // zoom 1.5.
  EXPECT_EQ(image.width(), 720 + 2 * 36);
}

TEST(RenderTool, WindowInsideAQuote) {
  kova::test::TempDir dir;
  const std::filesystem::path file = dir.path() / "quote.md";
  const std::string doc = "> a\n>\n> b\n";
  std::ofstream(file) << doc;
  // The window is a byte range, here 6 to 10: "> a" and the bare ">" take six bytes with their
  // newlines. It starts inside the quote, so the tool must work out the surrounding quote by
  // itself.
  const std::string at = std::to_string(doc.find("> b")), end = std::to_string(doc.size());
  auto r = run_process(kova::test::kova_tool_binary(), {"render", file.string(), "--window", at, end}, quiet());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Only "b", beside the quote's bar, in the quote's column.
  EXPECT_EQ(r.out.find("\"text\":\"a\""), std::string::npos) << r.out;
  // The text is indented by 16 px and the bar is at 0, as if the whole quote had been rendered.
  EXPECT_NE(r.out.find("{\"kind\":\"TextBox\",\"at\":[16.0,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"kind\":\"StyledRect\",\"box\":[0.0,"), std::string::npos) << r.out;
  // The same offsets swapped: a window that ends before it starts is a usage error, not an empty
  // result.
  r = run_process(kova::test::kova_tool_binary(), {"render", file.string(), "--window", end, at}, quiet());
  EXPECT_EQ(r.exit_code, 2);
}

TEST(RenderTool, TablesListTheirCells) {
  kova::test::TempDir dir;
  const std::filesystem::path file = dir.path() / "table.md";
  std::ofstream(file) << "| a | b |\n|---|---|\n| 1 | 2 |\n";
  const auto r = run_process(kova::test::kova_tool_binary(), {"render", file.string()}, quiet());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The first cell begins right of the 1 px border, at the table's 42 px offset. Its width and
  // height are left out of the match.
  EXPECT_NE(r.out.find("{\"kind\":\"TableCell\",\"box\":[1.0,42.0,"), std::string::npos) << r.out;
  // Two lines of 10 bytes precede the body row, so "2" is at byte 26. Row and column count from 0,
  // with the header as row 0.
  EXPECT_NE(r.out.find("\"table\":0,\"cell\":[1,1,1,1],\"range\":[26,27]"), std::string::npos) << r.out;
}

TEST(RenderTool, CodeBlocksDiagramsAndProperties) {
  kova::test::TempDir dir;
  const std::filesystem::path file = dir.path() / "blocks.md";
  // One document holds every block kind checked below. Each is searched for separately, so their
  // order in the output is not tested.
  std::ofstream(file) << "---\ntitle: T\n---\n\n```cpp\nint x;\n```\n\n```mermaid\ngraph TD\n```\n\n"
                         "<details open>\n<summary>S</summary>\n\nx\n\n</details>\n";
  const auto r = run_process(kova::test::kova_tool_binary(), {"render", file.string()}, quiet());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\"name\":\"front-matter\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"kind\":\"ScrollArea\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"text\":\"int x;\""), std::string::npos) << r.out;  // a body line
  EXPECT_NE(r.out.find("{\"kind\":\"CodeButton\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"kind\":\"LanguageLabel\""), std::string::npos) << r.out;
  // Without an embed store the diagram stays pending.
  EXPECT_NE(r.out.find("\"name\":\"diagram-toolbar\""), std::string::npos) << r.out;
  // State 1 belongs to the open attribute on the details element.
  EXPECT_NE(r.out.find("{\"kind\":\"FoldToggle\",\"state\":1"), std::string::npos) << r.out;
}

// Opening a FIFO for reading waits until a writer appears, and /dev/zero never reaches an end. The
// lookup must therefore turn such files down before it reads them.
TEST(RenderTool, AFifoOrADeviceIsNoPicture) {
  kova::test::TempDir dir;
  const std::filesystem::path fifo = dir.path() / "fifo.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The symlink has an ordinary picture name, so judging by name or by the link itself would not
  // be enough.
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.png");
  const std::filesystem::path file = dir.path() / "doc.md";
  std::ofstream(file) << "![f](fifo.png)\n\n![z](zero.png)\n\n![d](/dev/zero)\n";
  ProcessOptions options = quiet();
  // Turns a hang into a reported timeout instead of a test that never ends.
  options.timeout = std::chrono::milliseconds(20000);
  // Both output forms are run, since listing nodes and painting a PNG must each get past the
  // pictures.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"render", file.string()},
        std::vector<std::string>{"render", file.string(), "--png", (dir.path() / "out.png").string()}}) {
    const auto r = run_process(kova::test::kova_tool_binary(), args, options);
    ASSERT_FALSE(r.timed_out) << "the image lookup waited on a FIFO";
    // An unusable picture does not fail the render.
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
}

// Exit code 2 means wrong arguments and 1 an input that cannot be opened. The zoom case names a
// file the test never creates and still expects 2.
TEST(RenderTool, BadArguments) {
  EXPECT_EQ(run_process(kova::test::kova_tool_binary(), {"render"}, quiet()).exit_code, 2);
  EXPECT_EQ(run_process(kova::test::kova_tool_binary(), {"render", "x.md", "--zoom", "9"}, quiet()).exit_code, 2);
  EXPECT_EQ(run_process(kova::test::kova_tool_binary(), {"render", "/nonexistent/x.md"}, quiet()).exit_code, 1);
}

}  // namespace
}  // namespace kova::markdown_render
