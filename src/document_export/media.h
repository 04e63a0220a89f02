// The staged pictures of a PDF or Word export: one `MediaItem` per place that shows a picture,
// pointing at one 8-bit RGBA PNG among `image_ranges`, whose bytes lie back to back in the
// spool. Staging rewrites the export tree in place; the writers only read the result.
//
//   auto media = media::stage_document_media(document, path, request, deadline, notes);
//   std::string png;
//   if (auto e = media::read_staged_image(*media, item.image, png, deadline)) return *e;
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/outcome.h"
#include "document_export/html_output.h"
#include "document_export/model.h"
#include "document_export/snapshot.h"
#include "platform/files.h"

namespace kova::document_export::media {

inline constexpr uint64_t kSpoolMemoryBytes = 4'194'304;
inline constexpr uint64_t kMaxImages = 2048;
inline constexpr uint64_t kMaxRenders = 256;
inline constexpr size_t kMaxRenderSource = 65'536;
inline constexpr size_t kMaxImageBytes = 8'388'608;
inline constexpr size_t kMaxDataUrlPayload = 11'184'814;
inline constexpr int kMaxRasterSide = 16'384;
inline constexpr uint64_t kMaxRasterBytes = 67'108'864;
inline constexpr uint64_t kMaxPixels = 16'777'216;
inline constexpr size_t kMaxSvgBytes = 8'388'608;
inline constexpr double kMaxSvgSide = 32'768;
inline constexpr int kStagedSide = 2048;
inline constexpr uint64_t kMaxStagedBytes = 134'217'728;
inline constexpr float kColumnWidth = 481.9f;
inline constexpr size_t kReadPiece = 65'536;

inline constexpr const char* kTooManyImages = "图片数量超过导出预算。";
inline constexpr const char* kEncodeFailed = "导出图片编码失败：";
inline constexpr const char* kStagedOverBudget = "导出图片编码后合计超过 128 MiB，已有输出文件未改动。";
inline constexpr const char* kSpoolWriteFailed = "导出图片暂存失败：";
inline constexpr const char* kSpoolReadFailed = "读取暂存导出图片失败：";
inline constexpr const char* kEntryWriteFailed = "写入导出图片失败：";
inline constexpr const char* kImageNote = "export.note.image";
inline constexpr const char* kFormulaNote = "export.note.formula";
inline constexpr const char* kDiagramNote = "export.note.diagram";

struct MediaItem {
  std::string alt;
  std::string align;  // as written; the writers honour "right" and "center"
  uint64_t image = 0;  // index into image_ranges
  float display_width = 0, display_height = 0;  // points
  bool block = false;  // images, diagrams and display formulas stand on a line of their own
};

// Bytes kept in memory up to kSpoolMemoryBytes, then in a nameless file of the temporary
// folder, which goes away with the spool.
class Spool {
 public:
  explicit Spool(std::filesystem::path folder = std::filesystem::temp_directory_path());
  // Nothing, or the system's message.
  std::optional<std::string> append(std::string_view bytes);
  // Appends [first, first + length) to `out`; nothing, or the system's message.
  std::optional<std::string> read(uint64_t first, uint64_t length, std::string& out) const;
  uint64_t size() const { return size_; }
  bool in_file() const { return fd_.valid(); }

 private:
  std::filesystem::path folder_;
  std::string memory_;
  platform::UniqueFd fd_, read_fd_;  // the nameless file is made write-only; reads go through a second open
  uint64_t size_ = 0;
};

struct ExportMedia {
  std::vector<MediaItem> items;
  std::vector<std::pair<uint64_t, uint64_t>> image_ranges;  // [first byte, end byte) in spool
  Spool spool;
};

// RGBA bytes, not premultiplied, row after row; the natural size in points.
struct Bitmap {
  std::string rgba;
  uint32_t width = 0, height = 0;
  float natural_width = 0, natural_height = 0;
};

// Renderers of formulas and diagrams as SVG text; a missing one fails, so the source stays.
struct MediaRenderers {
  std::function<Expected<std::string>(const std::string& tex, bool display, std::array<uint8_t, 3> color)> formula;
  std::function<Expected<std::string>(const std::string& code, const Theme& theme)> diagram;
  // An http or https image; nothing gives up on it.
  std::function<Expected<std::string>(const std::string& url, const ExportDeadline& deadline, ExportNotes& notes)>
      download;
};

// The application's formula and diagram renderers; the export that stages its pieces gives
// the downloader, which keeps one download state for the whole export.
MediaRenderers default_media_renderers();

struct StagedOutcome {
  bool ok = false;
  uint64_t image = 0;
  float natural_width = 0, natural_height = 0;
};

struct MediaContext {
  MediaContext(const ExportRequest& request, const ExportDeadline& deadline, ExportNotes& notes,
               std::optional<std::filesystem::path> document_path, MediaRenderers renderers = {},
               std::filesystem::path spool_folder = std::filesystem::temp_directory_path())
      : media{{}, {}, Spool(std::move(spool_folder))},
        request(request),
        deadline(deadline),
        notes(notes),
        document_path(std::move(document_path)),
        renderers(std::move(renderers)) {}

  ExportMedia media;
  std::map<std::pair<uint8_t, std::string>, StagedOutcome> media_cache;  // (kind, SHA-256 of source)
  std::map<std::string, uint64_t> bitmap_index;                          // SHA-256 of size and pixels
  const ExportRequest& request;
  const ExportDeadline& deadline;
  ExportNotes& notes;
  uint64_t image_count = 0, render_count = 0;
  std::optional<std::filesystem::path> document_path;
  MediaRenderers renderers;
};

// Stages the pictures of the tree: the body, then each footnote's blocks.
Expected<ExportMedia> stage_document_media(model::ExportDocument& document,
                                           const std::optional<std::filesystem::path>& document_path,
                                           const ExportRequest& request, const ExportDeadline& deadline,
                                           ExportNotes& notes, MediaRenderers renderers = {});
std::optional<std::string> stage_export_media(MediaContext& context, std::vector<model::ExportBlock>& blocks);
std::optional<std::string> embed_media(MediaContext& context, std::vector<model::ExportRun>& runs);

// Raster bytes (first frame) or, failing that, SVG; nothing when they cannot be staged.
std::optional<Bitmap> decode_image_for_export(const std::string& bytes);
std::optional<Bitmap> rasterize_svg_for_export(const std::string& svg);
model::StagedImageContent push_media_item(MediaContext& context, const StagedOutcome& staged, bool block,
                                          std::string alt, std::string_view width, std::string align);
Expected<uint64_t> encode_staged_image(ExportMedia& media, const Bitmap& bitmap);
std::optional<std::string> read_staged_image(const ExportMedia& media, uint64_t image, std::string& out,
                                             const ExportDeadline& deadline);
// As read_staged_image, each piece handed to `write` (which gives the entry's error message).
std::optional<std::string> read_staged_image_for_word(
    const ExportMedia& media, uint64_t image, const std::function<std::optional<std::string>(std::string_view)>& write,
    const ExportDeadline& deadline);

}  // namespace kova::document_export::media
