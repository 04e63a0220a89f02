// The PDF typesetter: export blocks become lines (bidi levels, word segments, font runs, greedy
// filling) and lines become positioned items on A4 pages, with heading anchors and outline
// entries, inside the export's glyph, byte and page budgets. Lengths are points, from the top
// left corner of the page, y growing downwards.
//
//   pdf::PdfLayout layout(request, deadline, notes, std::move(media));
//   if (auto e = pdf::layout_blocks(layout, document.blocks)) return *e;
//   for (const auto& page : layout.pages) draw(page);
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "document_export/html_output.h"
#include "document_export/media.h"
#include "document_export/model.h"
#include "document_export/pdf_fonts.h"
#include "document_export/snapshot.h"

namespace kova::pdf {

namespace de = document_export;

inline constexpr float kPageWidth = 595.28f;
inline constexpr float kPageHeight = 841.89f;
inline constexpr float kLeft = 56.69f;
inline constexpr float kTop = 56.69f;
inline constexpr float kContentWidth = 481.9f;
inline constexpr float kBottom = 785.2f;
inline constexpr float kUsableHeight = 728.51f;
inline constexpr float kLargestImageHeight = 718.51f;

inline constexpr size_t kParagraphBytes = 524288;  // 512 KiB
inline constexpr uint64_t kPiecesPerParagraph = 100000;
inline constexpr uint64_t kPendingBytes = 67108864;  // 64 MiB
inline constexpr uint64_t kGlyphBudget = 750000;
inline constexpr uint64_t kItemBytes = 67108864;  // 64 MiB
inline constexpr uint64_t kPageLimit = 1000;

inline constexpr const char* kParagraphTooLong = "PDF 单段落超过 512 KiB 排版预算。";
inline constexpr const char* kTooManyPieces = "单段落排版超过预算。";
inline constexpr const char* kPendingOverBudget = "PDF 待分页字形超过 64 MiB 预算。";
inline constexpr const char* kItemsOverBudget = "PDF 排版超过 75 万字形／64 MiB 预算，已有输出文件未改动。";
inline constexpr const char* kTooManyPages = "PDF 超过 1000 页预算。";

using Rgb = std::array<uint8_t, 3>;

struct TextItem {
  std::string text;
  std::vector<pdf_fonts::ShapedGlyph> glyphs;
  de::model::RunStyle style;
  uint32_t face = 0;
  float size = 0;    // shaping size
  float width = 0;
  float height = 0;  // line-box height of the item
  bool whitespace = false;
  bool in_code_block = false;  // a code block has no background; inline code has one per run
  uint8_t level = 0;
  float x = 0, y = 0;
};
struct ImageItem {
  uint64_t image = 0;  // staged PNG index
  float width = 0, height = 0;
  std::optional<std::string> link;  // the address of a picture inside a link
  uint8_t level = 0;
  float x = 0, y = 0;
};
struct FillItem {
  float x = 0, y = 0, width = 0, height = 0;
  Rgb color{};
};
using PdfItem = std::variant<TextItem, ImageItem, FillItem>;

struct PdfLine {
  std::vector<PdfItem> items;  // logical order
  float width = 0;
  float height = 0;
};

struct PdfOutlineEntry {
  std::string title;
  uint64_t page = 0;
  uint8_t level = 1;
  float y = 0;
};

struct Anchor {
  uint64_t page = 0;
  float y = 0;
};

struct PdfLayout {
  PdfLayout(const de::ExportRequest& request, de::ExportDeadline deadline, de::ExportNotes& notes,
            std::vector<de::media::MediaItem> staged_media = {}, size_t staged_images = 0);
  // Over a font set made elsewhere (tests give their own database).
  PdfLayout(const de::ExportRequest& request, de::ExportDeadline deadline, de::ExportNotes& notes,
            std::unique_ptr<pdf_fonts::PdfFonts> fonts, std::vector<de::media::MediaItem> staged_media = {},
            size_t staged_images = 0);

  std::unique_ptr<pdf_fonts::PdfFonts> fonts;
  std::vector<std::vector<PdfItem>> pages;
  // Pages already drawn and let go: `pages` begins with page number `page_base`.
  uint64_t page_base = 0;
  // Heading places not drawn yet as destinations (the pieces writer draws them page by page).
  std::vector<std::pair<std::string, Anchor>> fresh_anchors;
  float cursor_y = kTop;
  std::vector<PdfOutlineEntry> outline_entries;
  std::map<std::string, Anchor> anchors;
  std::vector<uint64_t> image_uses;
  uint64_t glyph_count = 0, byte_count = 0, pending_bytes = 0;
  std::vector<de::media::MediaItem> staged_media;
  const de::ExportRequest& request;
  de::ExportDeadline deadline;
  de::ExportNotes& notes;
  float body_size = 12;
  float line_factor = 1.75f;
  // Where a writer draws and lets go of the pages a long block has filled so far; blocks call
  // it between paragraphs of their own (the cells of a table set as paragraphs).
  std::function<std::optional<std::string>()> draw_filled_pages;
};

// Theme colour as RGB: each channel round(c × 255), opacity dropped.
Rgb theme_rgb(const color::Hsla& c);

std::optional<std::string> layout_blocks(PdfLayout& layout, const std::vector<de::model::ExportBlock>& blocks);
// One block of them; blocks only ever add to the last held page.
std::optional<std::string> layout_block(PdfLayout& layout, const de::model::ExportBlock& block);
std::optional<std::string> layout_paragraph(PdfLayout& layout, const de::model::Paragraph& paragraph);
Expected<std::vector<PdfLine>> layout_runs(PdfLayout& layout, const std::vector<de::model::ExportRun>& runs,
                                           float max_width, float size);
void append_to_line(PdfItem item, PdfLine& line, std::vector<PdfLine>& lines, float max_width);
// Alignment codes: 2 centre, 3 right, anything else left.
std::optional<std::string> place_line(PdfLayout& layout, const PdfLine& line, float x, float y, float available_width,
                                      uint8_t align);
std::optional<std::string> ensure_room(PdfLayout& layout, float height);
std::optional<std::string> push_item(PdfLayout& layout, PdfItem item);
// Lets go of the first `count` held pages once drawn: the page numbers go on from them and the
// budgets count only what is still held.
void forget_pages(PdfLayout& layout, size_t count);

// A code block: monospace lines, highlighted and optionally numbered, indented by 6 points.
std::optional<std::string> layout_code_block(PdfLayout& layout, const de::model::CodeBlock& code);
// A table: a bordered grid laid out by row groups, its header row repeated on later pages; too
// wide a table or too tall a group falls back to labelled cell paragraphs.
std::optional<std::string> layout_table(PdfLayout& layout, const de::model::Table& table);
// Places the cells whose row lies in [first_row, end_row) at cursor_y, then moves past those rows.
std::optional<std::string> draw_table_rows(PdfLayout& layout, const std::vector<de::model::ExportCell>& cells,
                                           const std::vector<float>& widths, const std::vector<float>& heights,
                                           const std::vector<std::vector<PdfLine>>& cell_lines, uint64_t first_row,
                                           uint64_t end_row);
// The label and content paragraphs of each cell, in order.
std::optional<std::string> layout_cells_as_paragraphs(PdfLayout& layout, const std::vector<de::model::ExportCell>& cells);

inline constexpr const char* kWideTableNote = "export.note.wideTable";
inline constexpr const char* kTallRowsNote = "export.note.tallRows";

}  // namespace kova::pdf
