// The DOCX package of a Word export: the body and footnote parts of word_body.h, relationships,
// styles, numbering, content types and core properties, zipped through minizip straight into
// the open temporary file. The file never grows or seeks past 128 MiB.
//
//   job.write_docx = [&](int fd) {
//     return word::write_docx(fd, document, media, title, request, source_path, deadline, notes);
//   };
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "document_export/media.h"
#include "document_export/model.h"
#include "document_export/snapshot.h"

namespace kova::document_export {

inline constexpr uint64_t kWordFileBudget = 134217728;  // 128 MiB
inline constexpr const char* kWordFileOverBudget = "Word 文件超过 128 MiB";
inline constexpr const char* kWordSeekOverBudget = "Word 文件定位超过预算";

// The sink of the ZIP writer: every write and seek checks the deadline and the cap.
struct CappedExportFile {
  int fd = -1;
  const ExportDeadline* deadline = nullptr;
  uint64_t position = 0;
  std::string last_error;  // the text of the last failed write or seek
};

// `whence` is SEEK_SET, SEEK_CUR or SEEK_END.
std::optional<std::string> seek_capped(CappedExportFile& file, int64_t offset, int whence);
std::optional<std::string> write_all_capped(CappedExportFile& file, std::string_view bytes);

}  // namespace kova::document_export

namespace kova::word {

namespace de = kova::document_export;

inline constexpr uint64_t kWordNumberingBudget = 16777216;  // 16 MiB
inline constexpr const char* kWordListsOverBudget = "Word 列表定义超过预算。";

std::string write_styles();
// The numbering part of the model's lists, or a failure.
std::optional<std::string> write_numbering(const de::model::ExportDocument& document, const de::ExportDeadline& deadline,
                                           std::string& out);

// minizip's error code as text; I/O failures carry the sink's message.
std::string zip_error_text(int error, const de::CappedExportFile& file);
// One Deflate entry of the archive `zip` (minizip's zipFile), dated 1980-01-01 00:00:00, fed in
// 64 KiB pieces.
std::optional<std::string> write_zip_entry(void* zip, const de::CappedExportFile& file, const std::string& name,
                                           std::string_view bytes, const de::ExportDeadline& deadline);

// The numbering part of the model's lists handed to `write` a piece at a time, without a budget
// on the whole.
std::optional<std::string> write_numbering_pieces(const de::model::ExportDocument& document,
                                                  const de::ExportDeadline& deadline,
                                                  const std::function<std::optional<std::string>(std::string_view)>& write);

// One piece of a long document: its tree and its staged pictures.
struct WordPiece {
  de::model::ExportDocument document;
  de::media::ExportMedia media;
};
// Fills `piece` with the next piece; false when none is left.
using NextWordPiece = std::function<Expected<bool>(WordPiece& piece)>;

// The package of a document built piece by piece: each piece's body goes to a spool and its
// pictures into the archive before the next piece is built, so only one piece's tree is held.
// `defined_labels` are the footnote labels (normalised) the whole body defines; `known_targets`,
// when given, every anchor the body has.
std::optional<std::string> write_docx_pieces(int fd, const NextWordPiece& next,
                                             const std::set<std::string>& defined_labels,
                                             const std::string& document_name, const de::ExportRequest& request,
                                             const std::optional<std::string>& document_path,
                                             const de::ExportDeadline& deadline, de::ExportNotes& notes,
                                             const std::set<std::string>* known_targets = nullptr);

// Writes the whole package into the open, empty file `fd`; a failure text, or nothing.
std::optional<std::string> write_docx(int fd, const de::model::ExportDocument& document,
                                      const de::media::ExportMedia& media, const std::string& document_name,
                                      const de::ExportRequest& request,
                                      const std::optional<std::string>& document_path,
                                      const de::ExportDeadline& deadline, de::ExportNotes& notes);

}  // namespace kova::word
