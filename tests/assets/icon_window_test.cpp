/*
 * Draws a real window of embedded SVG icons and one label per interface language, saves a picture
 * of it, then lays the same strings out again to look at their glyphs. A second test checks which
 * installed families the requested names lead to. Both install the font aliases first, since the
 * later font lookups depend on them.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QGlyphRun>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRawFont>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "assets/embedded_files.h"
#include "app/fonts.h"
#include "temp_dir.h"
#include "widget_grab.h"

namespace {

// A path that is not embedded yields a fully transparent pixmap, so a missing icon leaves a gap in
// the picture and fails no check.
QPixmap icon_pixmap(std::string_view path, int size) {
  std::optional<std::string_view> svg = kova::assets::EmbeddedFiles::load(path);
  QPixmap pix(size, size);
  // A new QPixmap has undefined contents, so it is cleared before anything is drawn over it.
  pix.fill(Qt::transparent);
  if (!svg) return pix;
  // fromRawData does not copy: the array points into the embedded bytes.
  QSvgRenderer renderer(QByteArray::fromRawData(svg->data(), static_cast<qsizetype>(svg->size())));
  QPainter painter(&pix);
  renderer.render(&painter);
  return pix;
}

struct Sample {
  const char* language;
  const char* text;
};

const Sample kSamples[] = {
    {"zh-CN", "打开文件 · 保存为 Markdown"},
    {"zh-TW", "開啟檔案 · 另存新檔"},
    {"en-US", "Open file · Save as Markdown"},
    {"ja-JP", "ファイルを開く · 名前を付けて保存"},
};

}  // namespace

// Icons and one label per interface language, in the document font as resolved
// through the family aliases: every character must come out as a real glyph.
TEST(IconWindow, LabelsInEveryLanguageDrawRealGlyphs) {
  ASSERT_TRUE(kova::fonts::install_font_aliases());
  kova::fonts::test_hooks::reset();
  QFont font = kova::fonts::qt_font(kova::fonts::resolve_font(kova::fonts::FontRole::Document, false, false), 20);
  // families() returns the names that were asked for, so the Windows names are still expected here
  // in spite of the aliases.
  EXPECT_EQ(font.families(), (QStringList{"Microsoft YaHei", "Segoe UI"}));

  QWidget window;
  window.setObjectName("assets-icon-window");
  window.setStyleSheet("background: white; color: #1f2937;");
  auto* column = new QVBoxLayout(&window);
  // Created without a parent; addLayout below hands it and its labels to the window, which deletes
  // them.
  auto* icons = new QHBoxLayout;
  for (const char* path : {"icons/bold.svg", "icons/italic.svg", "icons/quick-table.svg", "icons/callout-tip.svg",
                           "icons/star-filled.svg", "icons/github.svg", "icons/external-link.svg"}) {
    auto* label = new QLabel;
    label->setPixmap(icon_pixmap(path, 24));
    icons->addWidget(label);
  }
  icons->addStretch();
  column->addLayout(icons);
  for (const Sample& s : kSamples) {
    auto* label = new QLabel(QString::fromUtf8(s.language) + "  " + QString::fromUtf8(s.text));
    label->setFont(font);
    label->setObjectName(QString("label-") + s.language);
    column->addWidget(label);
  }
  window.resize(560, 240);
  window.show();
  kova::test::process_events();

  const char* shots = std::getenv("KOVA_TEST_SHOTS");
  kova::test::TempDir tmp;
  // With KOVA_TEST_SHOTS set, the picture goes to that directory under a fixed name.
  std::filesystem::path png = shots ? std::filesystem::path(shots) / "assets-icon-window.png" : tmp.path() / "w.png";
  ASSERT_TRUE(kova::test::grab_png(&window, png));

  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.language);
    QTextLayout layout(QString::fromUtf8(s.text), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
      // Font fallback can split one string into runs of different fonts, so the family is read per
      // run.
      QString family = run.rawFont().familyName();
      for (quint32 index : run.glyphIndexes()) {
        // Glyph index 0 is the font's "missing character" glyph.
        EXPECT_NE(index, 0u) << "missing glyph in " << family.toStdString();
        ++glyphs;
      }
      EXPECT_FALSE(family.isEmpty());
    }
    // Shaping may merge characters, so two fewer glyphs than UTF-16 units are accepted: the zh-CN
    // text has 19 units and needs at least 17.
    EXPECT_GE(glyphs, QString::fromUtf8(s.text).size() - 2);
  }
}

// The text system sees the Windows family names through the aliases too.
TEST(IconWindow, QtFontsFollowTheFamilyAliases) {
  ASSERT_TRUE(kova::fonts::install_font_aliases());
  const std::pair<const char*, const char*> cases[] = {
      {"Consolas", "JetBrains Mono"},
      {"Times New Roman", "Liberation Serif"},
      {"Courier New", "Liberation Mono"},
      {"Microsoft YaHei", "Noto Sans CJK SC"},
  };
  for (auto [asked, expected] : cases) {
    SCOPED_TRACE(asked);
    QFont font(QString::fromUtf8(asked));
    // QFontInfo reports the font actually matched, where QFont would only repeat the requested
    // name.
    EXPECT_EQ(QFontInfo(font).family().toStdString(), expected);
  }
  QFont bold_italic = kova::fonts::qt_font(kova::fonts::resolve_font(kova::fonts::FontRole::Code, true, true), 13);
  EXPECT_EQ(QFontInfo(bold_italic).family().toStdString(), "JetBrains Mono");
  EXPECT_TRUE(QFontInfo(bold_italic).bold());
  EXPECT_TRUE(QFontInfo(bold_italic).italic());
  // pixelSize() is -1 for a font sized in points, so this also proves that qt_font sizes in
  // pixels.
  EXPECT_EQ(bold_italic.pixelSize(), 13);
}
