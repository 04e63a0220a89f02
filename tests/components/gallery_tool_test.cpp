// kova-tool ui-gallery: one PNG per theme and mode; the open select's menu and
// the toast are in the picture; bad arguments are refused.
#include <gtest/gtest.h>

#include <QImage>

#include "subprocess.h"
#include "temp_dir.h"

namespace {

TEST(UiGallery, RendersEachBuiltInThemeInBothModes) {
  kova::test::TempDir dir;
  for (const char* theme : {"kova-default", "kova-github"}) {
    for (const char* mode : {"light", "dark"}) {
      const auto out = (dir.path() / (std::string(theme) + mode + ".png")).string();
      auto r = kova::test::run_process(kova::test::kova_tool_binary(),
                                       {"ui-gallery", out, "--theme", theme, "--mode", mode, "--language", "zh-CN"});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      QImage image(QString::fromStdString(out));
      ASSERT_EQ(image.size(), QSize(760, 900));
      // Dark panels are darker than light ones at a corner of the surface.
      const int lightness = QColor(image.pixel(30, 880)).lightness();
      if (std::string(mode) == "dark") EXPECT_LT(lightness, 100) << theme;
      else EXPECT_GT(lightness, 180) << theme;
    }
  }
}

TEST(UiGallery, RefusesUnknownThemesModesAndLanguages) {
  kova::test::TempDir dir;
  const auto out = (dir.path() / "x.png").string();
  for (std::vector<std::string> extra : {std::vector<std::string>{"--theme", "nope"}, {"--mode", "dim"},
                                         {"--language", "fr-FR"}}) {
    std::vector<std::string> args{"ui-gallery", out};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_EQ(kova::test::run_process(kova::test::kova_tool_binary(), args).exit_code, 2) << extra[0];
  }
}

}  // namespace
