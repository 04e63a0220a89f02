/*
 * Carries failures between three forms: the Chinese text a writer raised, the catalogue key it
 * leaves the export by, and the words shown in the interface's language. `own_failure` and
 * `writer_failure` turn a text or a file writer's outcome into a keyed message, `written_failure`
 * may then tie it to a file or folder, and `failure_text` renders it. They lean on `kTexts`,
 * scanned from the top, where the first matching row wins.
 */
#include "document_export/export_texts.h"

#include <array>
#include <cerrno>
#include <system_error>

#include "app/atomic_file.h"
#include "app/pdf_failure_texts.h"
#include "document_export/builder.h"
#include "document_export/entry.h"
#include "document_export/html_output.h"
#include "document_export/html_page.h"
#include "document_export/media.h"
#include "document_export/pdf_assembly.h"
#include "document_export/pdf_fonts.h"
#include "document_export/pdf_layout.h"
#include "document_export/pdf_pipeline.h"
#include "document_export/remote_images.h"
#include "document_export/snapshot.h"
#include "document_export/word_body.h"
#include "document_export/word_package.h"
#include "i18n/engine_failures.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"

namespace kova::document_export::export_texts {

namespace {

// A row whose "zh-CN" text ends in this is matched by its start; the other rows must match whole.
constexpr std::string_view kReason = "{reason}";

// The size has to equal the number of rows: a larger one would leave rows with empty text and key
// at the end, a smaller one does not compile. A new refusal needs a row here, or `own_failure`
// passes it on as free text without a key.
const std::array<KeyedText, 52> kTexts = {{
    {kStaleWindow, "editWindow.stale"},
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
    {kLinkDefinitionsOverBudget, "export.failure.htmlDefinitions"},
    {kDetailsTooDeep, "export.failure.htmlDetailsDepth"},
    {kTooManyHeadings, "export.failure.htmlHeadings"},
    {kTooManyFootnotes, "export.failure.htmlFootnotes"},
    {kDefinitionsOverBudget, "export.failure.definitions"},
    {kHtmlTooManyImages, "export.failure.htmlImages"},
    {kBadHighlight, "export.failure.highlight"},
    model::kHtmlTableOverBudget,
    {model::kStylesTooDeep, "export.failure.styleDepth"},
    {pdf::kBadImageSize, "export.failure.imageSize"},
    {pdf::kTooManyPieces, "export.failure.paragraphPieces"},
    {pdf_fonts::kTooManyFaces, "export.failure.fontFaces"},
    {pdf_fonts::kFaceGone, "export.failure.fontGone"},
    {pdf_fonts::kFontDataOverBudget, "export.failure.fontData"},
    {pdf_fonts::kFontFileOverBudget, "export.failure.fontFile"},
    {pdf_fonts::kShapingFailed, "export.failure.shaping"},
    {remote::kNoClient, "export.failure.remoteClient"},
    {remote::kNoRuntime, "export.failure.remoteRuntime"},
    {word::kWordLinksOverBudget, "export.failure.wordLinks"},
    {kWordSeekOverBudget, "export.failure.wordSeek"},
    {word::kWordListsOverBudget, "export.failure.wordLists"},
    // Refusals with the reason after them.
    {media::kEncodeFailed, "export.failure.imageEncode"},
    {media::kSpoolWriteFailed, "export.failure.imageSpool"},
    {media::kSpoolReadFailed, "export.failure.imageSpoolRead"},
    {media::kEntryWriteFailed, "export.failure.imageWrite"},
    {pdf::kWrapFailed, "app.pdfWrapFailed"},
    {pdf::kImageEncodingFailed, "app.pdfImageFailed"},
    {"无法嵌入", "export.imageUnembeddable"},
    {"Mermaid 图表", "export.diagramAlt"},
    {"未命名", "export.untitled"},
}};

}  // namespace

// The span points at a constant of static storage, so it stays valid for the whole run.
std::span<const KeyedText> keyed_texts() {
  return kTexts;
}

std::string text(std::string_view language, std::string_view key) {
  return std::string(i18n::app_text(language, key));
}

// Finds the row by the Chinese source and answers with the same key's text in `language`. Without
// a matching row the session's table is asked.
std::string localized(std::string_view language, std::string_view source) {
  for (const auto& [from, key] : kTexts) {
    const std::string_view shown = i18n::app_text(language, key);
    // The "zh-CN" text decides whether a row takes a reason, whatever `language` is, because the
    // sources being matched are in Chinese.
    if (i18n::app_text("zh-CN", key).ends_with(kReason)) {
      if (!source.starts_with(from)) continue;
      // The reason may itself be a known text, so it goes through this function too. For a source
      // made of `media::kEncodeFailed` and then X, the start is cut off, X is localized, and the
      // result fills "{reason}".
      return i18n::fill_placeholders(shown, {{"reason", localized(language, source.substr(from.size()))}});
    }
    if (source == from) return std::string(shown);
  }
  // A lower layer's words, or the system's.
  return i18n::session_text(language, source);
}

// The same matching as in `localized`, but no language is chosen yet: the message keeps the key
// and, for a row with a reason, the rest of the text as the argument "reason". `failure_text`
// later localizes that argument.
LocalizedMessage own_failure(std::string text) {
  for (const auto& [from, key] : kTexts) {
    if (!i18n::app_text("zh-CN", key).ends_with(kReason)) {
      if (text == from) return LocalizedMessage::make(key);
    } else if (text.starts_with(from)) {
      return LocalizedMessage::make(key).with_arg("reason", text.substr(from.size()));
    }
  }
  return LocalizedMessage::raw(std::move(text));
}

// Sorts by the step that failed, read from `ref.key`, and by the first argument, which is taken as
// the reason. The order counts: a failed write is unwrapped first, then the read-only target is
// picked out, and the other steps keep key and reason.
LocalizedMessage writer_failure(const Outcome& written) {
  const CatalogueRef& ref = written.catalogue();
  // A refusal given once the file was on the disk comes as it was given.
  if (ref.empty() || ref.args.empty()) return own_failure(written.message());
  const CatalogueRef::Arg& reason = ref.args.front();
  if (ref.key == atomic_file::kWriteFailed.key) {
    // A reason that has a key of its own replaces the write failure altogether.
    if (!reason.key.empty()) return LocalizedMessage::make(reason.key);
    // A refusal from inside the page writer arrives here as the reason of a failed write. With
    // `kHtmlTimeout` as the reason the result is "export.failure.htmlTimeout"; "app.raw" means the
    // table did not know the text.
    LocalizedMessage own = own_failure(reason.text);
    if (own.key() != "app.raw") return own;
    // Words of a lower layer that are a catalogue text whole are that text, not a write failure.
    if (i18n::is_catalogue_text(reason.text)) return own;
    // What is left is a reason unknown to both tables, such as a system error, and that is a real
    // failure to write.
    return LocalizedMessage::make("export.failure.write").with_arg("reason", reason.text);
  }
  // Both keys must match: the same step failing for another reason keeps the writer's own key
  // below.
  if (ref.key == atomic_file::kSaveFailed.key && reason.key == atomic_file::kReadOnlyTarget.key)
    return LocalizedMessage::make("export.failure.readOnlyTarget");
  // The reason stays a key when it has one, so that it can be shown in any language later;
  // otherwise its text is kept.
  LocalizedMessage step = LocalizedMessage::make(ref.key);
  if (!reason.key.empty()) return std::move(step).with_localized_arg("reason", reason.key);
  return std::move(step).with_arg("reason", reason.text);
}

// Three cases: free text without a cause, a keyed message without a cause whose reason may need
// localizing, and the rest, which the general renderer handles whole.
std::string failure_text(std::string_view language, const LocalizedMessage& failure) {
  if (failure.key() == "app.raw" && failure.cause() == nullptr) {
    // The renderer goes first. When it gives back the very text that was written, it had nothing
    // better to show, and the tables of `localized` are tried.
    const std::string written = failure.to_zh_cn_text();
    // An engine failure the writer named its place for reads as that failure there.
    if (const std::string shown = i18n_message::render(failure, language); shown != written) return shown;
    return localized(language, written);
  }
  if (failure.cause() == nullptr && !failure.is_toolbar()) {
    // A reason written as text may be a lower layer's words: they read in the language too.
    std::vector<std::string> values;
    // `values` is complete before `args` is built from it, so no later growth can move the strings
    // that `args` is made from.
    values.reserve(failure.args().size());
    // Only arguments named "reason" or "error" are localized; others, such as "extension", are
    // data and stay as they are.
    for (const auto& a : failure.args()) values.push_back(a.name == "reason" || a.name == "error" ? localized(language, a.value) : a.value);
    std::vector<i18n::Arg> args;
    for (size_t i = 0; i < values.size(); ++i) args.push_back({failure.args()[i].name, values[i]});
    // These arguments carry a catalogue key in place of a text, so they are looked up directly.
    for (const auto& a : failure.localized_args()) args.push_back({a.name, i18n::app_text(language, a.key)});
    return i18n::fill_placeholders(i18n::app_text(language, failure.key()), args);
  }
  return i18n_message::render(failure, language);
}

// Expects a message made by `writer_failure`. One with a cause, or with any number of arguments
// other than one, is returned unchanged. For "/x/a.pdf" a recognised error while creating the
// temporary file is placed at "/x", and one while replacing the target at "/x/a.pdf".
LocalizedMessage written_failure(LocalizedMessage failure, const std::filesystem::path& target) {
  if (failure.cause() != nullptr || failure.args().size() + failure.localized_args().size() != 1) return failure;
  // The file writer's steps: the temporary file is made in the target's folder, then renamed
  // over the target. Which file the writer was at says where the failure happened; the words
  // "temporary save file" and "replace" are the writer's, not the export's.
  struct Step {
    std::string_view key;
    // True for the steps that work on the temporary file, false for the one that replaces the
    // target.
    bool in_folder;
  };
  static constexpr Step kSteps[] = {
      {atomic_file::kCreateFailed.key, true},
      {"export.failure.write", true},
      {atomic_file::kSyncFailed.key, true},
      {atomic_file::kSaveFailed.key, false},
  };
  for (const Step& step : kSteps) {
    if (failure.key() != step.key) continue;
    // This reason comes as a key and not as a text, so it is recognised by the key.
    const bool too_long = !failure.localized_args().empty() &&
                          failure.localized_args().front().key == atomic_file::kNameTooLong.key;
    // A reason the engine's table does not recognise keeps the message with its step, which says
    // more than a bare place would.
    if (!too_long && (failure.args().empty() || !i18n::recognise_engine_text(failure.args().front().value)))
      return failure;
    // A bare "a.pdf" has no parent path, so the target itself stands in for the folder.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : target;
    // A name that is too long is the target's own fault, so the target is named even when a folder
    // step reported it.
    const std::filesystem::path& place = step.in_folder && !too_long ? folder : target;
    // The keyed reason has no system text, so the same wording is made from ENAMETOOLONG.
    const std::string text = too_long ? LocalizedMessage::io_error_text(std::error_code(ENAMETOOLONG, std::generic_category()))
                                      : failure.args().front().value;
    return LocalizedMessage::raw_at(text, place.string());
  }
  return failure;
}

std::string image_marker(std::string_view language, std::string_view alt) {
  return i18n::fill_placeholders(i18n::app_text(language, "export.imageMarker"),
                                         {{"alt", std::string(alt)}});
}

// The numbers are filled in by name, so a language may put row and column in either order.
std::string cell_label(std::string_view language, uint64_t row, uint64_t column) {
  return i18n::fill_placeholders(i18n::app_text(language, "export.cellLabel"),
                                         {{"row", std::to_string(row)}, {"column", std::to_string(column)}});
}

}  // namespace kova::document_export::export_texts
