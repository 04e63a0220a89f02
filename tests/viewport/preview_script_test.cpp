// The script's view of a formula preview: `wait` lets the pause and the rendering land, and
// `shot OUT ID` writes only that element's rectangle, floating over the window as it is.
#include <gtest/gtest.h>

#include <QImage>

#include "temp_dir.h"
#include "view_script.h"

namespace kova::window_panes {
namespace {

TEST(PreviewScript, TheShotOfTheInlinePreviewIsItsBoxAfterTheWait) {
  kova::test::TempDir dir;
  const auto file = dir.write("doc.md", "Some words here.\n\nMore.\n");
  const std::string shot = (dir.path() / "box.png").string();
  const std::string whole = (dir.path() / "all.png").string();
  const auto lines = run_view_script(
      file.string(), "goto 16\ntype $x^2$\npress left\ntype +1\nwait 1000\nshot " + shot +
                         " inline-math-preview\nshot " + whole + "\nshot " + shot + " no-such-element\n",
      {"--embeds"});
  ASSERT_EQ(lines.size(), 8u);
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_TRUE(lines[i]["ok"].get<bool>()) << lines[i].dump();
  EXPECT_FALSE(lines.back()["ok"].get<bool>());
  const auto& rect = lines[5]["element"]["rect"];
  ASSERT_EQ(rect.size(), 4u);
  QImage box(QString::fromStdString(shot));
  ASSERT_FALSE(box.isNull());
  EXPECT_EQ(box.width(), static_cast<int>(rect[2].get<double>()));
  EXPECT_EQ(box.height(), static_cast<int>(rect[3].get<double>()));
  // The picture of "x^2+1" has rendered inside the padding: dark pixels on the light box.
  int dark = 0;
  for (int y = 10; y < box.height() - 10; ++y)
    for (int x = 10; x < box.width() - 10; ++x) dark += qGray(box.pixel(x, y)) < 128;
  EXPECT_GT(dark, 10);
  // Wider than "x^2" alone: the preview followed the "+1" once the wait was over.
  EXPECT_GT(box.width(), 36 + 10);
  EXPECT_EQ(QImage(QString::fromStdString(whole)).width(), 1000);
}

}  // namespace
}  // namespace kova::window_panes
