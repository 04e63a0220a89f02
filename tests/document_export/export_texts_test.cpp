#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "app/atomic_file.h"
#include "document_export/builder.h"
#include "document_export/export_texts.h"
#include "document_export/html_page.h"
#include "document_export/media.h"
#include "document_export/pdf_fonts.h"
#include "document_export/pdf_assembly.h"
#include "document_export/pdf_layout.h"
#include "document_export/remote_images.h"
#include "document_export/word_body.h"
#include "i18n/interface_texts.h"

namespace kova::test {
namespace {

namespace et = document_export::export_texts;

const char* const kLanguages[] = {"zh-CN", "zh-TW", "en-US", "ja-JP"};

std::set<std::string> placeholders(std::string_view text) {
  std::set<std::string> out;
  const std::string s(text);
  static const std::regex name("\\{([a-z]+)\\}");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), name); it != std::sregex_iterator(); ++it) out.insert((*it)[1]);
  return out;
}

// Every text the export writes has its key in all four catalogues, with the same placeholders.
TEST(ExportTexts, EveryKeyIsInEveryLanguage) {
  std::vector<std::string_view> keys = {"export.notesTitle", "export.imageMarker", "export.cellLabel"};
  for (const auto& t : et::keyed_texts()) keys.push_back(t.key);
  keys.push_back("export.footnotesHeading");
  for (std::string_view key : keys) {
    const auto zh = i18n::app_text("zh-CN", key);
    ASSERT_NE(zh, key) << key;
    for (const char* language : kLanguages) {
      const auto text = i18n::app_text(language, key);
      EXPECT_NE(text, key) << language << " " << key;
      EXPECT_EQ(placeholders(text), placeholders(zh)) << language << " " << key;
    }
  }
}

// A refusal's text is its key's Chinese text (a "{reason}" key's, up to the reason), so an
// edited text cannot leave its key behind and show Chinese in every other language. The file
// writer's texts, which the export shows in words of its own, are the writer's (app's tests).
TEST(ExportTexts, EachRefusalIsItsKeysChineseText) {
  auto writers = [](std::string_view text) {
    for (const auto& w : atomic_file::kWriterSteps)
      if (text.starts_with(w.text)) return true;
    for (const auto& w : atomic_file::kWriterReasons)
      if (text == w.text) return true;
    return false;
  };
  for (const auto& t : et::keyed_texts()) {
    if (writers(t.text)) continue;
    const std::string_view zh = i18n::app_text("zh-CN", t.key);
    if (zh.ends_with("{reason}"))
      EXPECT_EQ(zh.substr(0, zh.size() - 8), t.text) << t.key;
    else
      EXPECT_EQ(zh, t.text) << t.key;
  }
}

TEST(ExportTexts, TheExportsTextsInTheReadersLanguage) {
  struct Case {
    std::string language, text, shown;
  } cases[] = {
      // A refusal the file writer passed on as a failed write is shown as the refusal.
      {"en-US", std::string("写入临时保存文件失败：") + pdf::kPendingOverBudget,
       "The PDF's text waiting for its pages went over 64 MiB."},
      {"en-US", std::string("写入临时保存文件失败：") + document_export::kTooManyFootnotes,
       "The document has more footnotes than the HTML export can hold."},
      {"ja-JP", std::string("写入临时保存文件失败：") + std::string(document_export::model::kTooManyRows.text), "表の行数が 2048 を超えました。"},
      {"en-US", "写入临时保存文件失败：No space left on device", "Could not write the exported file: The disk is full."},
      {"zh-CN", "写入临时保存文件失败：No space left on device", "无法写入导出文件：磁盘空间已满。"},
      {"en-US", "写入临时保存文件失败：Input/output error", "Could not write the exported file: Input/output error"},
      // A read-only target is no save.
      {"en-US", "保存文件失败：目标文件是只读文件，当前编辑仍然保留", "The target file is read-only; nothing was written."},
      {"zh-CN", "保存文件失败：目标文件是只读文件，当前编辑仍然保留", "目标文件是只读文件，未写入任何内容。"},
      {"en-US", "文档当前已锁定编辑", "The document is locked for editing."},
      // Budget refusals, a refusal naming what it lacks, and a failure with the system's reason.
      {"en-US", std::string(document_export::model::kTooManyRows.text), "A table has more than 2,048 rows."},
      {"zh-TW", std::string(document_export::model::kTooManyRows.text), "表格超過 2048 列。"},
      {"ja-JP", document_export::kTooManyHeadings, "見出しの数が HTML エクスポートの上限を超えました。"},
      {"en-US", std::string(document_export::media::kEncodeFailed) + "empty bitmap",
       "Could not encode an image for the export: empty bitmap"},
      {"en-US", pdf_fonts::no_font_message("中"),
       "No font that may be embedded covers U+4E2D; install a font that allows embedding and try again."},
      // The print's failures are shown as the export's are.
      {"en-US", "无法读取打印稿：文件不存在", "Could not read the print copy: the file does not exist"},
      {"ja-JP", "打印机无法换页", "プリンターが改ページできませんでした"},
      {"en-US", "something else", "something else"},
  };
  for (const auto& c : cases) EXPECT_EQ(et::localized(c.language, c.text), c.shown) << c.language << " " << c.text;
}

// Every note the export raises, by the key the reader's catalogue words it with.
struct NoteCase {
  const char* note;
  std::string_view key;
};
const NoteCase kNotes[] = {
    {document_export::kUnrenderedResourceNote, "export.note.unrendered"},
    {document_export::kRemoteImageNote, "export.note.remoteImage"},
    {document_export::kLocalImageNote, "export.note.localImage"},
    {document_export::media::kImageNote, "export.note.image"},
    {document_export::media::kFormulaNote, "export.note.formula"},
    {document_export::media::kDiagramNote, "export.note.diagram"},
    {pdf::kFootnotesNote, "export.note.footnotes"},
    {pdf_fonts::kPlaceholderNote, "export.note.placeholder"},
    {pdf::kWideTableNote, "export.note.wideTable"},
    {pdf::kTallRowsNote, "export.note.tallRows"},
    {word::kWordUndefinedFootnote, "export.note.undefinedFootnote"},
    {word::kWordWideTable, "export.note.wideTable"},
    {remote::kNotFetchable, "export.note.remoteNotFetchable"},
    {remote::kTotalBytesSpent, "export.note.remoteBytes"},
    {remote::kTotalTimeSpent, "export.note.remoteTime"},
    {remote::kOverTimeBudget, "export.note.remoteOverTime"},
    {remote::kTimedOut, "export.note.remoteTimedOut"},
    {remote::kConnectFailed, "export.note.remoteConnect"},
    {remote::kNot200, "export.note.remoteNot200"},
    {remote::kTooLarge, "export.note.remoteTooLarge"},
    {remote::kReadFailed, "export.note.remoteRead"},
    {remote::kLocalAddress, "export.note.remoteLocal"},
};

// A note carries its key: shown in any language it is the catalogue's text of that key, whatever
// its Chinese wording; the two wide-table notes of PDF and Word read the same.
TEST(ExportTexts, NotesAreRaisedByKeyAndReadInEachLanguage) {
  for (const auto& c : kNotes) {
    for (const char* language : kLanguages) {
      const auto expected = i18n::app_text(language, c.key);
      ASSERT_NE(expected, c.key) << language << " " << c.key;
      EXPECT_EQ(et::text(language, c.note), expected) << language << " " << c.key;
    }
  }
  EXPECT_EQ(et::text("en-US", pdf::kWideTableNote),
            "Tables too wide for the page are written cell by cell, with all their content");
  EXPECT_EQ(et::text("zh-CN", word::kWordWideTable), "过宽表格按单元格顺序展开，完整保留内容");
  // The footnote section's heading of the PDF.
  EXPECT_EQ(et::text("zh-CN", "export.footnotesHeading"), "注释");
}

TEST(ExportTexts, MarkersAndLabelsInEachLanguage) {
  struct Case {
    std::string language, image, cell;
  } cases[] = {
      {"zh-CN", "[图片：cat]", "[第 2 行，第 3 列]"},
      {"zh-TW", "[圖片：cat]", "[第 2 列，第 3 欄]"},
      {"en-US", "[Image: cat]", "[Row 2, column 3]"},
      {"ja-JP", "[画像：cat]", "[2 行 3 列]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(et::image_marker(c.language, "cat"), c.image);
    EXPECT_EQ(et::cell_label(c.language, 2, 3), c.cell);
  }
}

}  // namespace
}  // namespace kova::test
