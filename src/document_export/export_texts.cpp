#include "document_export/export_texts.h"

#include <array>
#include <cerrno>
#include <system_error>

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
#include "i18n/engine_failures.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"

namespace kova::document_export::export_texts {

namespace {

constexpr std::string_view kReason = "{reason}";

// The writer's own refusals pass through the file writer under these prefixes.
constexpr std::string_view kWritePrefix = atomic_file::kWriteFailed.text;
const std::string kReadOnlyPrefixed = std::string(atomic_file::kSaveFailed.text) + atomic_file::kReadOnlyTarget.text;

const std::array<KeyedText, 27> kTexts = {{
    {pdf::kPendingOverBudget, "export.failure.pendingGlyphs"},
    {pdf::kItemsOverBudget, "export.failure.pdfItems"},
    {pdf::kTooManyPages, "export.failure.pdfPages"},
    {pdf::kPdfTooLarge, "export.failure.pdfTooLarge"},
    {pdf::kParagraphTooLong, "export.failure.paragraphTooLong"},
    {model::kStructureOverBudget, "export.failure.structure"},
    model::kBuildTooManyEvents,
    model::kBuildDetailsTooDeep,
    model::kTooManyColumns,
    model::kTooManyRows,
    model::kTextRunTooLong,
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
    {atomic_file::kReadOnlyTarget.text, "export.failure.readOnlyTarget"},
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
  if (failure.key() == "app.raw" && failure.cause() == nullptr) {
    const std::string written = failure.to_zh_cn_text();
    // An engine failure the writer named its place for reads as that failure there.
    if (const std::string shown = i18n_message::render(failure, language); shown != written) return shown;
    return localized(language, written);
  }
  return i18n_message::render(failure, language);
}

LocalizedMessage written_failure(LocalizedMessage failure, const std::filesystem::path& target) {
  if (failure.key() != "app.raw" || failure.cause() != nullptr) return failure;
  const std::string written = failure.to_zh_cn_text();
  // The file writer's steps: the temporary file is made in the target's folder, then renamed
  // over the target. Which file the writer was at says where the failure happened; the words
  // "temporary save file" and "replace" are the writer's, not the export's.
  struct Step {
    std::string_view prefix;
    bool in_folder;
  };
  static constexpr Step kSteps[] = {
      {atomic_file::kCreateFailed.text, true},
      {atomic_file::kWriteFailed.text, true},
      {atomic_file::kSyncFailed.text, true},
      {atomic_file::kSaveFailed.text, false},
  };
  for (const Step& step : kSteps) {
    if (!written.starts_with(step.prefix)) continue;
    const std::string rest = written.substr(step.prefix.size());
    const bool too_long = rest == atomic_file::kNameTooLong.text;
    if (!too_long && !i18n::recognise_engine_text(rest)) return failure;
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : target;
    const std::filesystem::path& place = step.in_folder && !too_long ? folder : target;
    const std::string text =
        too_long ? LocalizedMessage::io_error_text(std::error_code(ENAMETOOLONG, std::generic_category())) : rest;
    return LocalizedMessage::raw_at(text, place.string());
  }
  return failure;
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
