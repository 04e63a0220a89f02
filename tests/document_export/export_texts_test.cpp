#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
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
#include "document_export/pdf_pipeline.h"
#include "document_export/snapshot.h"
#include "i18n/interface_texts.h"
#include "platform/files.h"
#include "temp_dir.h"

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
  // The file writer's failures in the export's own words, beside the table's.
  std::vector<std::string_view> keys = {"export.notesTitle", "export.imageMarker", "export.cellLabel",
                                        "export.failure.write", "export.failure.readOnlyTarget"};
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
// edited text cannot leave its key behind and show Chinese in every other language.
TEST(ExportTexts, EachRefusalIsItsKeysChineseText) {
  for (const auto& t : et::keyed_texts()) {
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

bool has_chinese(std::string_view text) {  // CJK ideographs lead with 0xE4 to 0xE9
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0xE4 && static_cast<unsigned char>(c) <= 0xE9; });
}

// Every refusal of the table leaves the export by its key, whole.
TEST(ExportTexts, EachRefusalLeavesTheExportByItsKey) {
  for (const auto& t : et::keyed_texts()) {
    const bool with_reason = i18n::app_text("zh-CN", t.key).ends_with("{reason}");
    const std::string raised = std::string(t.text) + (with_reason ? "empty bitmap" : "");
    const LocalizedMessage failure = et::own_failure(raised);
    EXPECT_EQ(failure.key(), t.key) << t.text;
    EXPECT_EQ(failure.to_zh_cn_text(), raised) << "the text stays for records and logs";
    EXPECT_EQ(et::failure_text("en-US", failure),
              i18n::fill_placeholders(i18n::app_text("en-US", t.key), {{"reason", "empty bitmap"}}));
  }
  EXPECT_EQ(et::own_failure("something else").key(), "app.raw");
}

// What the file writer raises while it writes the export, through the real writer: each failure
// goes by a key, a refusal of the export's own that the writer passed on by the refusal's, and
// reads in each language without the writer's Chinese.
TEST(ExportTexts, EveryWriterFailureLeavesTheExportByAKey) {
  namespace fs = std::filesystem;
  using platform::FaultPoint;
  auto fill_with = [](std::optional<std::string> failure) { return [failure](int) { return failure; }; };
  struct Case {
    const char* what;
    std::optional<FaultPoint> fault;
    int error;
    std::optional<std::string> fill;    // what the export's own writing returns
    std::optional<std::string> before;  // what the last check before the replace returns
    bool read_only;
    std::string_view key;
    const char* language;
    const char* shown;
  };
  const Case cases[] = {
      // A refusal the file writer passed on as a failed write is shown as the refusal.
      {"a refusal while writing", {}, 0, pdf::kTooManyPages, {}, false, "export.failure.pdfPages", "en-US",
       "The PDF would have more than 1,000 pages."},
      {"a refusal of the layout", {}, 0, pdf::kPendingOverBudget, {}, false, "export.failure.pendingGlyphs", "en-US",
       "The PDF's text waiting for its pages went over 64 MiB."},
      {"a refusal of the page", {}, 0, document_export::kTooManyFootnotes, {}, false, "export.failure.htmlFootnotes",
       "en-US", "The document has more footnotes than the HTML export can hold."},
      {"a refusal of the tree", {}, 0, std::string(document_export::model::kTooManyRows.text), {}, false,
       "export.failure.tableRows", "ja-JP", "表の行数が 2048 を超えました。"},
      {"a refusal of the tree", {}, 0, std::string(document_export::model::kTooManyColumns.text), {}, false,
       "export.failure.tableColumns", "en-US", "A table has more than 64 columns."},
      // A system's error text stays a write failure, in words where the catalogue has them.
      {"a system's failure while writing", {}, 0, "Input/output error (os error 5)", {}, false, "export.failure.write",
       "en-US", "Could not write the exported file: Input/output error (os error 5)"},
      {"a full disk", {}, 0, "No space left on device", {}, false, "export.failure.write", "en-US",
       "Could not write the exported file: The disk is full."},
      {"a full disk", {}, 0, "No space left on device", {}, false, "export.failure.write", "zh-CN",
       "无法写入导出文件：磁盘空间已满。"},
      {"a cancel before the replace", {}, 0, {}, document_export::kStaleWindow, false, "editWindow.stale", nullptr,
       nullptr},
      // A read-only target is no save.
      {"a read-only target", {}, 0, {}, {}, true, "export.failure.readOnlyTarget", "en-US",
       "The target file is read-only; nothing was written."},
      {"a read-only target", {}, 0, {}, {}, true, "export.failure.readOnlyTarget", "zh-CN",
       "目标文件是只读文件，未写入任何内容。"},
      {"no temporary file", FaultPoint::CreateNew, EIO, {}, {}, false, atomic_file::kCreateFailed.key, "en-US",
       "Could not create the temporary save file: Input/output error (os error 5)"},
      {"a name too long", FaultPoint::CreateNew, ENAMETOOLONG, {}, {}, false, atomic_file::kCreateFailed.key, "en-US",
       "Could not create the temporary save file: The file name or path is longer than the system allows"},
      {"no flush", FaultPoint::Sync, EIO, {}, {}, false, atomic_file::kSyncFailed.key, nullptr, nullptr},
      {"no replace", FaultPoint::Rename, EIO, {}, {}, false, atomic_file::kSaveFailed.key, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path target = dir.write("out.html", "old");
    if (c.read_only) ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    std::optional<platform::ScopedFault> fault;
    if (c.fault) fault.emplace(*c.fault, c.error);
    auto before = [&c]() { return c.before; };
    const Outcome written = atomic_file::write_through_temp(target, fill_with(c.fill), before);
    fault.reset();
    ASSERT_FALSE(written.ok());
    const LocalizedMessage failure = et::writer_failure(written);
    EXPECT_EQ(failure.key(), c.key) << written.message();
    for (const char* language : kLanguages) {
      const std::string shown = et::failure_text(language, failure);
      ASSERT_FALSE(i18n::app_text(language, failure.key()).empty());
      if (std::string_view(language) != "zh-CN") EXPECT_NE(shown, et::failure_text("zh-CN", failure)) << language;
      if (std::string_view(language) == "en-US") EXPECT_FALSE(has_chinese(shown)) << shown;
    }
    if (c.language) EXPECT_EQ(et::failure_text(c.language, failure), c.shown);
    EXPECT_EQ(read_file(target), "old");
  }
}

// The export's own failures raised deep in a writer come out of the export by their keys.
TEST(ExportTexts, ARefusalOfTheTreeComesOutOfTheExportByItsKey) {
  std::string header = "|", rule = "|";
  for (size_t i = 0; i <= document_export::model::kTableColumns; ++i) {
    header += " c |";
    rule += " - |";
  }
  test::TempDir dir;
  std::atomic<bool> cancel{false};
  document_export::ExportNotes notes;
  auto e = document_export::export_pdf_or_word(document_export::ExportFormat::Word, header + "\n" + rule + "\n",
                                               dir / "wide.docx", "wide.md", document_export::ExportRequest{},
                                               std::nullopt,
                                               document_export::ExportDeadline{&cancel, document_export::Clock::now()},
                                               notes);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->key(), document_export::model::kTooManyColumns.key);
  EXPECT_EQ(et::failure_text("ja-JP", *e), i18n::app_text("ja-JP", "export.failure.tableColumns"));
  EXPECT_FALSE(std::filesystem::exists(dir / "wide.docx"));
}

// Every Chinese text the export's sources declare as a constant is a text of the table, so a
// refusal added without its key fails here instead of reaching the reader in Chinese.
TEST(ExportTexts, EveryDeclaredFailureTextIsInTheTable) {
  std::set<std::string> table;
  for (const auto& t : et::keyed_texts()) table.insert(std::string(t.text));
  const std::filesystem::path src = std::filesystem::path(KOVA_SOURCE_DIR) / "src";
  std::vector<std::filesystem::path> files = {src / "app" / "pdf_failure_texts.h"};
  for (const auto& entry : std::filesystem::directory_iterator(src / "document_export")) files.push_back(entry.path());
  // A constant's text: `constexpr ... = "…"` or a keyed text's `{"…", "key"}`.
  static const std::regex declared(R"re(constexpr[^=;{]*(?:=\s*|\{)"([^"]*)")re");
  size_t seen = 0;
  for (const auto& file : files) {
    const std::string source = read_file(file);
    for (auto it = std::sregex_iterator(source.begin(), source.end(), declared); it != std::sregex_iterator(); ++it) {
      const std::string text = (*it)[1];
      if (!has_chinese(text)) continue;
      ++seen;
      EXPECT_TRUE(table.contains(text)) << file.filename().string() << ": " << text;
    }
  }
  EXPECT_GT(seen, 40u) << "the pattern still finds the declarations";
}

}  // namespace
}  // namespace kova::test
