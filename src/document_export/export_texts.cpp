#include "document_export/export_texts.h"

#include <array>

#include "app/atomic_file.h"
#include "document_export/builder.h"
#include "document_export/entry.h"
#include "document_export/html_output.h"
#include "document_export/html_page.h"
#include "document_export/media.h"
#include "document_export/pdf_assembly.h"
#include "document_export/pdf_fonts.h"
#include "document_export/pdf_layout.h"
#include "document_export/remote_images.h"
#include "document_export/snapshot.h"
#include "document_export/word_body.h"
#include "document_export/word_package.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"

namespace kova::document_export::export_texts {

namespace {

constexpr std::string_view kReason = "{reason}";

// The writer's own refusals pass through the file writer under these prefixes.
constexpr std::string_view kWritePrefix = "写入临时保存文件失败：";
const std::string kReadOnlyPrefixed = std::string("保存文件失败：") + atomic_file::kReadOnlyTarget;

const std::array<KeyedText, 23> kTexts = {{
    {pdf::kPendingOverBudget, "export.failure.pendingGlyphs"},
    {pdf::kItemsOverBudget, "export.failure.pdfItems"},
    {pdf::kTooManyPages, "export.failure.pdfPages"},
    {pdf::kPdfTooLarge, "export.failure.pdfTooLarge"},
    {pdf::kParagraphTooLong, "export.failure.paragraphTooLong"},
    {model::kStructureOverBudget, "export.failure.structure"},
    {model::kBuildTooManyEvents, "export.failure.events"},
    {kTooManyEvents, "export.failure.htmlEvents"},
    {kHtmlTimeout, "export.failure.htmlTimeout"},
    {kHtmlTooLarge, "export.failure.htmlTooLarge"},
    {kExportTimeout, "export.failure.timeout"},
    {kSnapshotIncomplete, "export.failure.snapshotIncomplete"},
    {kReadTimeout, "export.failure.readTimeout"},
    {word::kWordPartOverBudget, "export.failure.wordPart"},
    {kWordFileOverBudget, "export.failure.wordFile"},
    {media::kTooManyImages, "export.failure.tooManyImages"},
    {media::kStagedOverBudget, "export.failure.stagedImages"},
    {kReadOnlyPrefixed, "export.failure.readOnlyTarget"},
    {atomic_file::kReadOnlyTarget, "export.failure.readOnlyTarget"},
    {kWritePrefix, "export.failure.write"},
    {"无法嵌入", "export.imageUnembeddable"},
    {"Mermaid 图表", "export.diagramAlt"},
    {"未命名", "export.untitled"},
}};

}  // namespace

std::span<const KeyedText> keyed_texts() {
  return kTexts;
}

std::string text(std::string_view language, std::string_view key) {
  return std::string(i18n::app_text(language, key));
}

std::string localized(std::string_view language, std::string_view source) {
  // A refusal of the writer that the file writer passed on as a failed write is the refusal:
  // a budget is no write failure. A system's error text after the prefix stays a write failure.
  if (source.starts_with(kWritePrefix)) {
    const std::string_view rest = source.substr(kWritePrefix.size());
    for (const auto& [from, key] : kTexts)
      if (rest == from) return localized(language, rest);
    if (i18n::is_catalogue_text(rest)) return i18n::interface_text_of(language, rest);
  }
  for (const auto& [from, key] : kTexts) {
    const std::string_view shown = i18n::app_text(language, key);
    if (i18n::app_text("zh-CN", key).ends_with(kReason)) {
      if (!source.starts_with(from)) continue;
      return i18n::fill_placeholders(shown,
                                             {{"reason", localized(language, source.substr(from.size()))}});
    }
    if (source == from) return std::string(shown);
  }
  return i18n::session_text(language, source);
}

std::string failure_text(std::string_view language, const LocalizedMessage& failure) {
  if (failure.key() == "app.raw" && failure.cause() == nullptr) return localized(language, failure.to_zh_cn_text());
  return i18n_message::render(failure, language);
}

std::string image_marker(std::string_view language, std::string_view alt) {
  return i18n::fill_placeholders(i18n::app_text(language, "export.imageMarker"),
                                         {{"alt", std::string(alt)}});
}

std::string cell_label(std::string_view language, uint64_t row, uint64_t column) {
  return i18n::fill_placeholders(i18n::app_text(language, "export.cellLabel"),
                                         {{"row", std::to_string(row)}, {"column", std::to_string(column)}});
}

}  // namespace kova::document_export::export_texts
