// kova-tool preview as a caller sees it: one JSON line per run, the page as PNG or SVG text.
#include <gtest/gtest.h>

#include <QImage>

#include <nlohmann/json.hpp>

#include "subprocess.h"
#include "temp_dir.h"

namespace {

using nlohmann::json;

// Runs the tool as a child process on one Markdown file in a temporary directory and checks its
// output. The helper checks the exit code, with stderr as the failure message, and parses stdout
// up to the first line feed. The order of runs matters: the fingerprint printed by the first run
// is passed to later ones as --known.
json run_tool(const std::vector<std::string>& args, int expected_exit = 0) {
  const auto r = kova::test::run_process(kova::test::kova_tool_binary(), args);
  EXPECT_EQ(r.exit_code, expected_exit) << r.err;
  return json::parse(r.out.substr(0, r.out.find('\n')), nullptr, false);
}

TEST(PreviewTool, ReadyUnchangedFailedAndSvg) {
  kova::test::TempDir dir;
  const auto doc = dir.write("plan.md", "# The  plan\n\nFirst step.\n");
  const std::string data = (dir / "data").string();
  const std::string png = (dir / "page.png").string();

  const json ready = run_tool({"preview", doc.string(), "--png", png, "--lang", "en-US", "--data", data});
  EXPECT_EQ(ready["outcome"], "ready");
  EXPECT_EQ(ready["title"], "The plan");
  const std::string fp = ready["fingerprint"];
  EXPECT_EQ(fp.size(), 64u);
  // A null QImage has size 0x0, so this also fails when no PNG was written.
  EXPECT_EQ(QImage(QString::fromStdString(png)).size(), QSize(448, 384));

  const json same = run_tool({"preview", doc.string(), "--lang", "en-US", "--known", fp, "--data", data});
  EXPECT_EQ(same["outcome"], "unchanged");
  EXPECT_EQ(same["fingerprint"], fp);
  // Another language is another style, so another fingerprint.
  EXPECT_EQ(run_tool({"preview", doc.string(), "--known", fp, "--data", data})["outcome"], "ready");

  // A failed run exits with 1 but still prints its JSON line on stdout.
  const json failed = run_tool({"preview", (dir / "gone.md").string(), "--data", data}, 1);
  EXPECT_EQ(failed["outcome"], "failed");
  EXPECT_EQ(failed["error"], "preview.inaccessible");

  // Bypasses run_tool because stdout holds the SVG text here, not JSON.
  const auto svg = kova::test::run_process(kova::test::kova_tool_binary(), {"preview", doc.string(), "--svg", "--data", data});
  EXPECT_EQ(svg.exit_code, 0);
  EXPECT_TRUE(svg.out.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"448\" height=\"384\">"));
  EXPECT_NE(svg.out.find(">First step.</tspan>"), std::string::npos);
  EXPECT_EQ(svg.out.find("The plan"), std::string::npos);  // the title's heading is not drawn
}

}  // namespace
