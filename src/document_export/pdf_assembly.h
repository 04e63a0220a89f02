// The PDF file of an export tree: the body and a footnote section laid out into A4 pages, then
// every page drawn on a cairo PDF surface (backgrounds, fills, glyph runs that keep their text
// for search and copy, underlines, strike lines, images, links to addresses and to headings),
// with the nested outline of the headings and the document title.
//
//   auto bytes = pdf::assemble_pdf_pages(document, std::move(media), "notes.md", request,
//                                        source_path, deadline, notes);
//   if (!bytes) return bytes.message();
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/outcome.h"
#include "document_export/media.h"
#include "document_export/model.h"
#include "document_export/pdf_layout.h"

typedef struct _cairo cairo_t;

namespace kova::pdf {

inline constexpr const char* kFootnotesNote = "export.note.footnotes";
inline constexpr const char* kBadImageSize = "图片尺寸无效";
inline constexpr uint64_t kPdfBudget = 134217728;  // 128 MiB
inline constexpr size_t kExportPiece = 65536;      // bytes copied from the spool at a time
inline constexpr const char* kPdfTooLarge = "PDF 超过 128 MiB，已有输出文件未改动。";

struct OutlineNode {
  std::string title;
  uint64_t page = 0;
  float y = 0;
  std::vector<OutlineNode> children;
  bool operator==(const OutlineNode&) const = default;
};

Expected<std::string> assemble_pdf_pages(de::model::ExportDocument& document, de::media::ExportMedia media,
                                         const std::string& document_name, const de::ExportRequest& request,
                                         const std::optional<std::filesystem::path>& document_path,
                                         const de::ExportDeadline& deadline, de::ExportNotes& notes);
// The same over a layout made by the caller (tests give it their own font database).
Expected<std::string> assemble_pdf_pages(PdfLayout& layout, de::model::ExportDocument& document,
                                         de::media::ExportMedia media, const std::string& document_name,
                                         const std::optional<std::filesystem::path>& document_path);

// One piece of a long document: its tree and its staged pictures.
struct PdfPiece {
  de::model::ExportDocument document;
  de::media::ExportMedia media;
};
// Fills `piece` with the next piece; false when none is left.
using NextPdfPiece = std::function<Expected<bool>(PdfPiece& piece)>;

// The PDF of a document built piece by piece, written straight into the open file `fd`: each
// piece is laid out and every page it completes is drawn and let go before the next piece is
// built, so only one piece's tree and the page being filled are held. The footnote section and
// the outline come after the last piece.
std::optional<std::string> write_pdf_pieces(int fd, const NextPdfPiece& next, const std::string& document_name,
                                            const de::ExportRequest& request,
                                            const std::optional<std::filesystem::path>& document_path,
                                            const de::ExportDeadline& deadline, de::ExportNotes& notes,
                                            const std::set<std::string>* known_targets = nullptr);
// free_unwritten_objects over a written file; nothing, or the system's message.
std::optional<std::string> free_unwritten_objects_in_file(int fd);

// Lays out the body and, when there are footnotes, the footnote section after it.
std::optional<std::string> layout_document(PdfLayout& layout, const de::model::ExportDocument& document);

void fill_rect(cairo_t* page, float x, float y, float width, float height, const Rgb& color);
std::vector<OutlineNode> build_outline(const std::vector<PdfOutlineEntry>& entries);
std::string percent_decode_lossy(std::string_view text);
// cairo lists objects it reserved and never wrote as in use, at a wrong offset: those entries of
// the cross-reference table become free. Returns how many.
size_t free_unwritten_objects(std::string& pdf);
// cairo names a picture in a page's resources once for each time the page paints it: the
// repeated keys of every "/XObject" dictionary in `pdf` become spaces (same length, so every
// offset stays). Returns how many.
size_t blank_repeated_xobject_keys(std::string& pdf);
// The same over a written file; nothing, or the system's message.
std::optional<std::string> blank_repeated_xobject_keys_in_file(int fd);
// A text inside a quoted attribute of a cairo tag: ' and \ escaped.
std::string tag_attribute_text(std::string_view text);

}  // namespace kova::pdf
