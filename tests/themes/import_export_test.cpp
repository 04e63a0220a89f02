// Import and export through stand-in dialogs, the catalogue at launch, the observed Theme
// global, and a screenshot of theme colours in both appearances.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "framework/app.h"
#include "i18n/interface_texts.h"
#include "app/settings.h"
#include "temp_dir.h"
#include "themes/catalog.h"
#include "themes/resolve.h"
#include "themes/transition.h"
#include "widget_grab.h"

namespace kova {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Runs the real catalogue against the application's globals. Import and export finish through the
// event loop, so a test sets its dialogs, starts the operation and calls wait_ready before it
// looks at any result.
class CatalogTest : public ::testing::Test {
 protected:
  // Theme and Settings are put in place before the catalogue loads, so they exist by the time its
  // work finishes. The wait makes a test begin with an idle catalogue.
  void SetUp() override {
    app().set_global<Theme>(Theme::builtin_default());
    app().set_global<Settings>(Settings::from_document(std::nullopt));
    ThemeCatalog::load_builtin();
    wait_ready();
  }
  void TearDown() override {
    ThemeCatalog::set_dialogs({});
    app().clear_globals();
  }
  static framework::App& app() { return framework::App::get(); }
  ThemeCatalog& catalog() { return app().global<ThemeCatalog>(); }

  // Runs the event loop until the catalogue is idle again.
  void wait_ready() {
    // Waits up to 500 rounds of 5 ms, about 2.5 s, so a stuck operation ends in a failure and not
    // in a hang.
    for (int i = 0; i < 500; ++i) {
      test::process_events();
      if (!catalog().busy) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One more round delivers events that were queued while the last work finished.
    test::process_events();
    // A fatal failure leaves only this helper; the calling test carries on after it.
    ASSERT_FALSE(catalog().busy);
  }

  // Dialogs that answer with `path` (or no choice when empty).
  void answer_with(fs::path path) {
    ThemeDialogs d;
    // The path is captured by value because the dialogs are called after answer_with has returned.
    // The answer is given at once, inside the call that opens the dialog.
    d.open_file = [path](std::string title, std::function<void(DialogAnswer)> done) {
      title_ = title;
      DialogAnswer a;
      if (!path.empty()) a.path = path;
      done(a);
    };
    // The suggested name is recorded but does not affect the answer, so an export goes to the path
    // the test chose.
    d.save_file = [path](fs::path folder, std::string name, std::function<void(DialogAnswer)> done) {
      suggested_ = name;
      DialogAnswer a;
      if (!path.empty()) a.path = path;
      done(a);
    };
    ThemeCatalog::set_dialogs(d);
  }

  // Static, so the dialog callbacks can write them without holding the fixture. They keep their
  // last value until another dialog opens.
  static inline std::string title_;
  static inline std::string suggested_;
};

TEST_F(CatalogTest, StartupHoldsTheFourBuiltInThemes) {
  ASSERT_EQ(catalog().themes.size(), 4u);
  EXPECT_EQ(catalog().themes[0]->id, "kova-default");
  EXPECT_TRUE(catalog().messages.empty());
}

TEST_F(CatalogTest, ImportStoresUnderTheIdAndSelectsIt) {
  test::TempDir outside;
  // The file name differs from the id on purpose. The folder scan refuses such a file, while an
  // import accepts it and names the stored copy after the id.
  auto file = outside.write("theme-backup.json",
                            Json{{"schemaVersion", 1}, {"id", "user-ocean"}, {"baseThemeId", "kova-github"},
                                 {"localizedNames", {{"en-US", "Ocean"}}}, {"unknown", 1}}
                                .dump());
  answer_with(file);
  ThemeCatalog::import_theme();
  wait_ready();
  EXPECT_EQ(title_, i18n_message::render(LocalizedMessage::make("theme.importTitle"), i18n::interface_language()));
  ASSERT_EQ(catalog().messages.size(), 1u);
  EXPECT_EQ(catalog().messages[0].key(), "theme.imported");
  EXPECT_EQ(catalog().themes.back()->id, "user-ocean");
  EXPECT_EQ(app().global<Settings>().string_value("colorThemeId"), "user-ocean");
  const fs::path stored = test::data_dir() / "themes" / "user-ocean.json";
  ASSERT_TRUE(fs::exists(stored));
  // The stored file must equal the catalogue's own serialisation of the theme it now holds, not
  // the text that was picked.
  EXPECT_EQ(test::read_file(stored), ThemeCatalog::theme_json(*catalog().themes.back()));
  // The import changes the setting and also resolves it, so the installed theme has switched by
  // the time the catalogue is idle.
  EXPECT_EQ(app().global<Theme>().id_text(), "user-ocean");
  // Importing the same id again replaces the entry instead of adding one.
  ThemeCatalog::import_theme();
  wait_ready();
  EXPECT_EQ(catalog().themes.size(), 5u);
}

TEST_F(CatalogTest, RefusedImportsAndCancelledDialogs) {
  test::TempDir outside;
  // The id is valid and user-y is the only thing wrong: a user theme may build only on a built-in
  // one.
  answer_with(outside.write("bad.json", R"({"schemaVersion":1,"id":"user-x","baseThemeId":"user-y","localizedNames":{"en":"x"}})"));
  ThemeCatalog::import_theme();
  wait_ready();
  ASSERT_EQ(catalog().messages.size(), 1u);
  EXPECT_EQ(catalog().messages[0].to_zh_cn_text(), "导入失败：baseThemeId 必须是内置主题");
  EXPECT_EQ(catalog().themes.size(), 4u);
  // An empty path stands for a cancelled dialog. It reports nothing and also clears the message of
  // the refused import before it.
  answer_with({});
  ThemeCatalog::import_theme();
  wait_ready();
  EXPECT_TRUE(catalog().messages.empty());
  // Neither the refusal nor the cancelled dialog may create the folder.
  EXPECT_FALSE(fs::exists(test::data_dir() / "themes"));
}

TEST_F(CatalogTest, ExportOfTheDefaultIsAUserTemplate) {
  test::TempDir outside;
  const fs::path target = outside / "picked.json";
  answer_with(target);
  ThemeCatalog::export_theme();
  wait_ready();
  // The exported copy gets an id of its own with the user- prefix, since the built-in id would be
  // refused when the file is loaded as a user theme.
  EXPECT_EQ(suggested_, "user-default-custom.json");
  ASSERT_EQ(catalog().messages.size(), 1u);
  EXPECT_EQ(catalog().messages[0].key(), "theme.exported");
  Json written = Json::parse(test::read_file(target));
  EXPECT_EQ(written["id"], "user-default-custom");
  EXPECT_EQ(written["author"], "User");
  EXPECT_EQ(written["localizedNames"]["en-US"], "Kova Default Custom");
  // The template loads as a user theme.
  EXPECT_TRUE(ThemeCatalog::parse_theme_file(test::read_file(target), ThemeCatalog::builtin_themes()));
}

TEST_F(CatalogTest, TheThemeGlobalIsObserved) {
  QObject owner;
  int changes = 0;
  // The callback refers to the local counter. The subscription is declared after it and is
  // therefore destroyed first.
  auto subscription = app().observe_global<Theme>(&owner, [&] { ++changes; });
  theme::resolve_theme(theme::Appearance::Dark);
  EXPECT_EQ(changes, 1);
  theme::resolve_theme(theme::Appearance::Dark);  // unchanged: no notification
  EXPECT_EQ(changes, 1);
}

// A sample of theme colours as a view would paint them.
class Swatches : public QWidget {
 public:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // One copy is taken for each paint, so all colours belong to the same moment of a blend and
    // the same widget can show either appearance.
    const Theme t = theme::current();
    p.fillRect(rect(), color::to_qcolor(t.background));
    p.fillRect(QRect(10, 10, 300, 140), color::to_qcolor(t.document_background));
    p.setPen(color::to_qcolor(t.border));
    p.drawRect(QRect(10, 10, 300, 140));
    p.setPen(color::to_qcolor(t.foreground));
    p.drawText(QPoint(24, 40), QString::fromStdString(t.id_text() + (t.dark ? " dark" : " light")));
    // The pointers refer to the local copy and are valid only during this paint. The loop count of
    // 7 must match the number of entries.
    const Hsla* row[] = {&t.accent, &t.link, &t.success, &t.warning, &t.danger, &t.syntax_keyword, &t.syntax_string};
    for (int i = 0; i < 7; ++i) p.fillRect(QRect(24 + i * 38, 60, 30, 30), color::to_qcolor(*row[i]));
    for (int i = 0; i < 7; ++i) p.fillRect(QRect(24 + i * 38, 100, 30, 30), color::to_qcolor(t.highlight_palette[i]));
  }
};

TEST_F(CatalogTest, ScreenshotOfBothPalettes) {
  Swatches w;
  w.resize(320, 160);
  QImage shots[2];
  for (int dark = 0; dark < 2; ++dark) {
    // The first reset discards a change left from before. The second ends the blend that resolving
    // may start, so the grab shows the final colours.
    ThemeTransition::reset();
    theme::resolve_theme(dark ? theme::Appearance::Dark : theme::Appearance::Light);
    ThemeTransition::reset();
    shots[dark] = w.grab().toImage();
    test::grab_png(&w, test::data_dir() / (dark ? "theme-dark.png" : "theme-light.png"));
  }
  // Pixel (5, 5) lies outside the document rectangle, which starts at 10, and so shows the window
  // background. The mask removes the alpha byte of the Qt colour.
  EXPECT_EQ(shots[0].pixelColor(5, 5).rgb() & 0xFFFFFF, color::pack_rgb24(color::hsla_from_hex(0xf6f7f9)));
  EXPECT_EQ(shots[1].pixelColor(5, 5).rgb() & 0xFFFFFF, 0x15181du);  // kova-default dark background
  // Pixel (40, 70) is inside the first swatch, x 24 to 53 and y 60 to 89, which is painted in the
  // accent colour.
  EXPECT_NE(shots[0].pixelColor(40, 70), shots[1].pixelColor(40, 70));
}

}  // namespace
}  // namespace kova
