// A document card's preview: the first 32 KiB of a document drawn as one 448 x 384 page in
// the colours, fonts and language of the interface, fingerprinted so it is drawn only when
// the document, its images or the style change. Everything here runs on a background thread
// and looks at the job's cancel flag between steps; only the flag is shared.
//
//   auto style = thumbnail::preview_style(theme::current(), i18n::interface_language());
//   std::atomic<bool> cancel{false};
//   auto out = thumbnail::load_preview("/notes/plan.md", style, held_fingerprint, cancel);
//   if (auto* ready = std::get_if<thumbnail::DocumentPreview>(&out)) show(ready->pixels);
//
// The page is SVG text (render_preview), rasterised with QtSvg; image, diagram and formula
// bitmaps are decoded on their own and laid over it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "i18n/i18n_message.h"
#include "library/preview_blocks.h"
#include "themes/theme.h"

namespace kova::thumbnail {

// ---- style ----------------------------------------------------------------------------

struct PreviewStyle {
  std::string ui_font;
  std::string document_font;
  std::string language;
  std::uint32_t background = 0;  // 0xRRGGBB
  std::uint32_t text = 0;
  std::uint32_t heading = 0;
  std::uint32_t muted = 0;
  std::uint32_t rule = 0;
  std::uint32_t quote_background = 0;
  std::uint32_t quote_text = 0;
  std::uint32_t quote_bar = 0;
  std::uint32_t code_background = 0;
  std::uint32_t code_text = 0;
  std::uint32_t table_header_background = 0;
  std::uint32_t table_border = 0;
  std::uint32_t link = 0;
  std::uint32_t accent_tint = 0;  // drawn nowhere; part of equality and the fingerprint
  std::uint32_t inline_code = 0;
  bool dark = false;

  // The fifteen colours in field order.
  std::array<std::uint32_t, 15> colors() const;
  bool eq(const PreviewStyle& other) const;
  // Appends the style's bytes of the fingerprint to `sha_input`.
  void hash_into(std::string& sha_input) const;
};

PreviewStyle preview_style(const Theme& theme, std::string_view language);

// ---- page -----------------------------------------------------------------------------

inline constexpr std::uint32_t kPageWidth = 448;
inline constexpr std::uint32_t kPageHeight = 384;
inline constexpr std::size_t kSvgBudget = 262'144;
inline constexpr std::uint64_t kImageFileLimit = 8'388'608;
inline constexpr std::uint32_t kImageSideLimit = 8192;
inline constexpr std::uint64_t kImagePixelBytes = 16'777'216;
inline constexpr std::size_t kDiagramSourceLimit = 4096;
inline constexpr std::size_t kFormulaSourceLimit = 512;

inline constexpr std::string_view kCancelled = "预览请求已取消";
inline constexpr std::string_view kSvgTooLarge = "图表超过预览预算";
inline constexpr std::string_view kBadPageSize = "预览尺寸无效";
inline constexpr std::string_view kBadBitmap = "预览位图无效";

struct PreviewBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA, straight alpha, rows top to bottom
};

struct PreviewOverlay {
  PreviewBitmap bitmap;
  std::uint32_t x = 0;
  std::int64_t y = 0;
};

struct PreviewLine {
  std::vector<PreviewRun> runs;  // merged by style
};

template <class T>
using PageResult = BasicResult<T, std::string>;

// The page's SVG text and the overlays to lay over it, or a failure text. Split from
// render_preview so the text itself can be checked and printed.
struct PreviewPage {
  std::string svg;
  std::vector<PreviewOverlay> overlays;
};
PageResult<PreviewPage> compose_preview(const std::vector<PreviewBlock>& blocks, const PreviewStyle& style,
                                        const std::atomic<bool>& cancel);

PageResult<PreviewBitmap> render_preview(const std::vector<PreviewBlock>& blocks, const PreviewStyle& style,
                                         const std::atomic<bool>& cancel);

// Lines of at most `max_width` at the line break opportunities of the editor's segmentation
// (between words for Latin text, between characters for CJK), a word wider than a line cut
// where it overflows. A line feed ends a line. With `ellipsis`, text cut off after the last
// line ends that line with "…".
std::vector<PreviewLine> wrap_runs(const std::vector<PreviewRun>& runs, float max_width, float size,
                                   std::size_t max_lines, bool ellipsis = false);

void write_text_line(std::string& svg, const PreviewLine& line, float x, float baseline, float size, bool bold,
                     bool code, std::uint32_t color, const PreviewStyle& style);

std::string escape_xml(std::string_view text);

// A 32-bit float in its shortest round-trip decimal form, no fraction when whole.
std::string svg_number(float value);
// "#rrggbb".
std::string svg_color(std::uint32_t rgb);

PageResult<PreviewBitmap> rasterize_svg(std::string_view svg, std::uint32_t height, const PreviewStyle& style);

// Test seam: called with each block's index just before it is drawn.
void set_block_hook(std::function<void(std::size_t)> hook);

// ---- loading --------------------------------------------------------------------------

inline constexpr std::size_t kReadLimit = 32'768;
inline constexpr std::size_t kTitleLimit = 160;
inline constexpr std::string_view kFingerprintVersion = "kova-home-preview-3";

struct DocumentPreview {
  PreviewBitmap pixels;
  std::string title;        // at most 160 characters
  std::string fingerprint;  // 64 lowercase hex digits
};
struct Unchanged {};
using PreviewOutcome = std::variant<DocumentPreview, Unchanged, LocalizedMessage>;

PreviewOutcome load_preview(const std::filesystem::path& path, const PreviewStyle& style,
                            const std::optional<std::string>& known, const std::atomic<bool>& cancel);

// What load_preview draws from, without drawing: the blocks after the title is taken, the
// title and the fingerprint, or a failure. Also used by the tool's --svg.
struct PreviewSource {
  std::vector<PreviewBlock> blocks;
  std::string title;
  std::string fingerprint;
};
BasicResult<PreviewSource, LocalizedMessage> read_preview_source(const std::filesystem::path& path,
                                                                 const PreviewStyle& style,
                                                                 const std::atomic<bool>& cancel);

std::string decode_text(std::string_view bytes);

// The failure text "预览请求已取消" when the flag is set.
std::optional<std::string> check_cancelled(const std::atomic<bool>& cancel);

}  // namespace kova::thumbnail
