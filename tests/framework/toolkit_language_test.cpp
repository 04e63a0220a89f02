// Qt's own choosers speak the interface language: the translation follows each change of
// language, leaves nothing of the previous one behind, and falls back to Qt's English when the
// file is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include <map>
#include <memory>
#include <string>

#include "drivers.h"
#include "framework/toolkit_language.h"
#include "temp_dir.h"

namespace kova::framework {
namespace {

struct ChooserTexts {
  QString look_in, file_name, file_type, cancel;
};

// The labels a non-native open chooser draws, as the user reads them.
ChooserTexts chooser_texts() {
  auto dialog = std::make_unique<QFileDialog>();
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  ChooserTexts texts;
  auto label = [&](const char* name) {
    auto* l = dialog->findChild<QLabel*>(name);
    return l ? l->text() : QString();
  };
  texts.look_in = label("lookInLabel");
  texts.file_name = label("fileNameLabel");
  texts.file_type = label("fileTypeLabel");
  if (auto* box = dialog->findChild<QDialogButtonBox*>("buttonBox")) {
    if (auto* cancel = box->button(QDialogButtonBox::Cancel)) texts.cancel = cancel->text();
  }
  return texts;
}

bool has_cjk(const QString& text) {
  for (QChar c : text) {
    if (c.unicode() >= 0x3040 && c.unicode() <= 0x9fff) return true;
  }
  return false;
}

class ToolkitLanguage : public ::testing::Test {
 protected:
  void TearDown() override { use_toolkit_language("en-US"); }
  test::TestApp app_;
};

TEST_F(ToolkitLanguage, TheChoosersLabelsFollowTheInterfaceLanguage) {
  ASSERT_FALSE(use_toolkit_language("en-US"));
  const ChooserTexts english = chooser_texts();
  ASSERT_EQ(QString(english.cancel).remove(QChar('&')), "Cancel");
  ASSERT_FALSE(english.file_name.isEmpty());

  std::map<std::string, ChooserTexts> seen;
  for (const char* language : {"ja-JP", "zh-TW", "zh-CN"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(use_toolkit_language(language));
    const ChooserTexts t = chooser_texts();
    for (const QString* text : {&t.look_in, &t.file_name, &t.file_type, &t.cancel}) {
      EXPECT_TRUE(has_cjk(*text)) << text->toStdString();
    }
    seen[language] = t;
  }
  // Each language reads its own words: a translator left installed from the previous language
  // would answer for it.
  EXPECT_NE(seen["ja-JP"].file_name, seen["zh-TW"].file_name);
  EXPECT_NE(seen["zh-TW"].file_name, seen["zh-CN"].file_name);

  // Back to English: nothing of the earlier language stays.
  EXPECT_FALSE(use_toolkit_language("en-US"));
  const ChooserTexts back = chooser_texts();
  EXPECT_EQ(back.look_in, english.look_in);
  EXPECT_EQ(back.file_name, english.file_name);
  EXPECT_EQ(back.file_type, english.file_type);
  EXPECT_EQ(back.cancel, english.cancel);
}

TEST_F(ToolkitLanguage, AMissingTranslationLeavesQtsEnglish) {
  const ChooserTexts english = chooser_texts();
  ASSERT_TRUE(use_toolkit_language("ja-JP"));
  test::TempDir empty;
  // The file is missing: the Japanese of the earlier call goes too, and English stays.
  EXPECT_FALSE(use_toolkit_language("zh-TW", QString::fromStdString(empty.path().string())));
  const ChooserTexts t = chooser_texts();
  EXPECT_EQ(t.file_name, english.file_name);
  EXPECT_EQ(t.cancel, english.cancel);
  // An unknown code is English too.
  EXPECT_FALSE(use_toolkit_language("fr-FR"));
  EXPECT_EQ(chooser_texts().cancel, english.cancel);
}

TEST(ToolkitTranslationName, OneFilePerLanguage) {
  EXPECT_EQ(toolkit_translation_name("zh-CN"), "qtbase_zh_CN");
  EXPECT_EQ(toolkit_translation_name("zh-TW"), "qtbase_zh_TW");
  EXPECT_EQ(toolkit_translation_name("ja-JP"), "qtbase_ja");
  EXPECT_EQ(toolkit_translation_name("en-US"), "");
  EXPECT_EQ(toolkit_translation_name(""), "");
}

}  // namespace
}  // namespace kova::framework
