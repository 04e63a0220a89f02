// kova-tool dialog: each kind renders a window-sized picture; bad arguments are refused.
#include <gtest/gtest.h>

#include <QImage>

#include "subprocess.h"
#include "temp_dir.h"

using namespace kova;

namespace {

// Runs the real binary once per row and loads the picture it wrote, so a row passes only if the
// process succeeds and the file decodes as an image.
TEST(DialogTool, RendersEachKind) {
  test::TempDir dir("kova-dialog-tool");
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{"--kind", "unsaved", "--lang", "zh-CN"}},
      {{"--kind", "delete", "--names", "7", "--mode", "dark"}},
      {{"--kind", "secondary", "--style", "4", "--lang", "ja-JP", "--width", "700", "--height", "500"}},
      {{"--kind", "secondary", "--style", "4", "--mode", "dark", "--hover-link", "1"}},
      {{"--kind", "toast"}},
      {{"--kind", "recovery", "--state", "unverified", "--mode", "dark", "--lang", "zh-CN"}},
      {{"--kind", "recovery", "--state", "discard-legacy"}}};
  for (const auto& c : cases) {
    const auto out = (dir.path() / "shot.png").string();
    std::vector<std::string> args = {"dialog"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--png", out});
    const auto r = test::run_process(test::kova_tool_binary(), args);
    // Each row starts with "--kind", so args[1] is the kind and names the failing case.
    EXPECT_EQ(r.exit_code, 0) << c.args[1] << r.err;
    QImage image(QString::fromStdString(out));
    EXPECT_FALSE(image.isNull()) << c.args[1];
  }
  // Three ways to be refused: an unknown kind, no output path, and a language the tool does not
  // take. Each must end with exit code 2, so a caller can tell it from success. Here "dialog"
  // comes first, which puts the kind at index 2.
  for (std::vector<std::string> bad :
       {std::vector<std::string>{"dialog", "--kind", "nope", "--png", "x.png"},
        std::vector<std::string>{"dialog", "--kind", "unsaved"},
        std::vector<std::string>{"dialog", "--kind", "unsaved", "--lang", "fr", "--png", "x.png"}}) {
    EXPECT_EQ(test::run_process(test::kova_tool_binary(), bad).exit_code, 2) << bad[2];
  }
}

}  // namespace
