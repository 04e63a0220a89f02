// The fonts of one PDF export: which installed face draws each grapheme cluster (the run's
// family, then a fixed fallback chain, then every other face), loaded on first use under fixed
// budgets, and shaping of each single-face stretch into positioned glyphs.
//
//   pdf_fonts::PdfFonts fonts(request);                    // once per export, before layout
//   auto runs = pdf_fonts::load_fonts(fonts, text, style, deadline);
//   for (auto& run : *runs) auto shaped = pdf_fonts::shape_run(fonts, run.face, run.text, 12, false);
//
// A cluster no embeddable face covers is drawn with the text family's face (its U+FFFD glyph,
// else the empty box) and its text stays attached; the export notes then say so once.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/font_database.h"
#include "app/outcome.h"
#include "document_export/html_output.h"
#include "document_export/model.h"
#include "document_export/snapshot.h"

typedef struct _cairo_font_face cairo_font_face_t;

namespace kova::pdf_fonts {

inline constexpr size_t kFaceLimit = 24;
inline constexpr uint64_t kFontFileLimit = 100663296;     // 96 MiB
inline constexpr uint64_t kFontBytesLimit = 134217728;    // 128 MiB
inline constexpr size_t kClusterCacheEntries = 16384;
inline constexpr uint64_t kClusterCacheBytes = 2097152;   // 2 MiB
inline constexpr size_t kNamedCodePoints = 6;
inline constexpr size_t kOpenProbes = 32;

inline constexpr std::array<const char*, 8> FALLBACK_FAMILIES = {
    "Microsoft YaHei", "SimSun", "Noto Sans CJK SC", "PingFang SC",
    "Noto Sans", "DejaVu Sans", "Segoe UI Symbol", "Segoe UI Emoji"};

inline constexpr const char* kTooManyFaces = "PDF 字体超过 24 个字面，已有输出文件未改动。";
inline constexpr const char* kFaceGone = "字体已不可用";
inline constexpr const char* kFontDataOverBudget = "PDF 字体数据超过预算。";
inline constexpr const char* kFontFileOverBudget = "PDF 字体数据超过 128 MiB 预算。";
inline constexpr const char* kShapingFailed = "PDF 字体整形失败";
inline constexpr const char* kPlaceholderNote = "export.note.placeholder";

// The refusal when not even a placeholder face can be embedded; names up to six code points.
std::string no_font_message(std::string_view cluster);

// A font file's bytes, mapped read-only: only the tables and glyphs the export touches become
// resident, where a copy would hold every byte of a large CJK file. The file stays open too,
// so that the writer's face reads through it (`fd`): the writer reads a face's whole outline
// table when it embeds the subset, which through the mapping would leave every page resident.
class FontFileBytes {
 public:
  FontFileBytes(const void* map, size_t length, int fd = -1) : map_(map), length_(length), fd_(fd) {}
  ~FontFileBytes();
  FontFileBytes(const FontFileBytes&) = delete;
  FontFileBytes& operator=(const FontFileBytes&) = delete;
  const char* data() const { return static_cast<const char*>(map_); }
  size_t size() const { return length_; }
  int fd() const { return fd_; }

 private:
  const void* map_;
  size_t length_;
  int fd_;
};

// One loaded face. Owns its FreeType face, the writer's font made of it and the shaper's face.
struct PdfFace {
  PdfFace();
  ~PdfFace();
  PdfFace(const PdfFace&) = delete;
  PdfFace& operator=(const PdfFace&) = delete;

  cairo_font_face_t* font = nullptr;
  std::shared_ptr<const FontFileBytes> data;
  uint32_t index = 0;
  float units_per_em = 1000;
  bool color = false;  // colour bitmap glyphs, which the writer draws as pictures without text
  bool italic = false;  // an italic or oblique face: emphasis in it needs no drawn slant
  uint32_t replacement_glyph = 0;  // U+FFFD, or 0 when the face has none
  struct Shaper;
  std::unique_ptr<Shaper> shaper;  // made on the first shaping
};

struct ClusterKey {
  std::optional<std::string> family;
  uint8_t style = 0;  // bit 0 bold, bit 1 italic, bit 2 code
  std::string text;
  bool operator==(const ClusterKey&) const = default;
};
struct ClusterKeyHash {
  size_t operator()(const ClusterKey& k) const;
};

struct FontRun {
  uint32_t face = 0;
  std::string text;
  bool operator==(const FontRun&) const = default;
};

struct ShapedGlyph {
  uint32_t glyph_id = 0;
  uint32_t start = 0, end = 0;  // the cluster's bytes of the run text
  float x_advance = 0, x_offset = 0, y_offset = 0, y_advance = 0;  // em
};

struct ShapedRun {
  std::vector<ShapedGlyph> glyphs;  // visual order
  float width = 0;                  // points
};

class PdfFonts {
 public:
  explicit PdfFonts(const document_export::ExportRequest& request, document_export::ExportNotes* notes = nullptr);
  // A set over another database (tests give their own faces).
  PdfFonts(const document_export::ExportRequest& request, std::shared_ptr<const fonts::SystemFontDatabase> database,
           document_export::ExportNotes* notes = nullptr);
  ~PdfFonts();
  PdfFonts(const PdfFonts&) = delete;
  PdfFonts& operator=(const PdfFonts&) = delete;

  std::vector<std::unique_ptr<PdfFace>> faces;
  std::string text_family;
  std::string code_family;
  std::shared_ptr<const fonts::SystemFontDatabase> database;
  std::unordered_map<uint32_t, uint32_t> face_by_id;
  std::unordered_map<std::string, std::shared_ptr<const FontFileBytes>> file_data;
  std::unordered_map<ClusterKey, uint32_t, ClusterKeyHash> cluster_cache;
  uint64_t font_bytes = 0;
  uint64_t cache_bytes = 0;
  document_export::ExportNotes* notes = nullptr;
  // How many times a font file was read from disk (each file once per export).
  uint64_t file_reads = 0;

  // The candidate order of a first family and style: fixed, since the database never changes.
  std::unordered_map<std::string, std::vector<uint32_t>> candidate_lists;

  struct Probe;
  // Coverage probes of database faces: each permission read once per export, at most
  // kOpenProbes of them open (mapped read only) at a time, most recently used first.
  std::unordered_map<uint32_t, std::unique_ptr<Probe>> probes;
  std::list<uint32_t> open_probes;
  struct Library;
  std::shared_ptr<Library> library;
};

// fsType rules of the OS/2 table (its raw bytes): whether the face may be embedded and subset.
bool embedding_allowed(std::string_view os2_table);
// Whether the face (bytes, index) may be embedded and maps every character of the cluster.
bool face_covers(std::string_view data, uint32_t index, std::string_view cluster);

Expected<std::vector<FontRun>> load_fonts(PdfFonts& fonts, std::string_view text, const document_export::model::RunStyle& style,
                                          const document_export::ExportDeadline& deadline);
Expected<ShapedRun> shape_run(PdfFonts& fonts, uint32_t face, std::string_view text, float size, bool right_to_left);

}  // namespace kova::pdf_fonts
