// kova-tool ui-gallery: one PNG per theme and mode; the open select's menu and
// the toast are in the picture; the update notice card alone in a window of a given width;
// bad arguments are refused.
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
                                         {"--language", "fr-FR"}, {"--update-notice", "0"},
                                         {"--update-notice", "wide"}}) {
    std::vector<std::string> args{"ui-gallery", out};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_EQ(kova::test::run_process(kova::test::kova_tool_binary(), args).exit_code, 2) << extra[0];
  }
}

// The card of a window narrower than a document window may get: compact at 500 px, at rest
// where the workspace render places it.
TEST(UiGallery, DrawsTheUpdateNoticeCardInAWindowOfTheGivenWidth) {
  kova::test::TempDir dir;
  struct Case {
    const char* width;
    const char* placement;
  } cases[] = {{"500", "{\"right\": 14, \"bottom\": 38, \"width\": 390}\n"},
               {"1200", "{\"right\": 22, \"bottom\": 44, \"width\": 390}\n"}};
  for (const auto& c : cases) {
    const auto out = (dir.path() / (std::string(c.width) + ".png")).string();
    auto r = kova::test::run_process(kova::test::kova_tool_binary(),
                                     {"ui-gallery", out, "--mode", "dark", "--language", "zh-CN", "--update-notice", c.width});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.placement);
    QImage image(QString::fromStdString(out));
    EXPECT_EQ(image.width(), std::stoi(c.width));
  }
}

}  // namespace
