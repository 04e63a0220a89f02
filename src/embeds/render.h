// One formula or diagram to an SVG document and then to a bitmap, and the embed store's
// background job that combines them. Every failure is the message shown in place of the
// object. All of it runs on any thread; font data is built once per process.
//
//   auto svg = embeds::render_formula_svg("\\frac{a}{b}", true, 0x282420);   // FormulaSvg or message
//   auto bmp = embeds::rasterize_svg(svg->svg, 1.0f, false);                // 2× pixels, BGRA
//   auto out = embeds::render_job(request);                                  // what the store applies
#pragma once

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "embeds/diagram_renderer.h"
#include "embeds/request.h"
#include "framework/clock.h"
#include "mathwright/error.h"
#include "mermaid/measure.h"

namespace kova::embeds {

inline constexpr uint64_t kSourceBudget = 65'536;
inline constexpr std::string_view kFormulaTooLarge = "公式超出 64 KiB 渲染预算；原文已保留";
inline constexpr std::string_view kExportTooLarge = "图表超过 64 KiB 导出预算";
inline constexpr std::string_view kDiagramTooLarge = "图表超过 64 KiB 渲染预算；原文已保留";
inline constexpr std::string_view kNotADiagram = "未识别的 Mermaid 图表类型";
inline constexpr std::string_view kEmptyPicture = "渲染结果为空";
inline constexpr std::string_view kBadBitmapSize = "位图尺寸无效";
inline constexpr std::string_view kBitmapLength = "位图数据长度不匹配";
inline constexpr std::chrono::milliseconds kExportDeadline{3000};
inline constexpr std::chrono::milliseconds kThumbnailDeadline{150};
inline constexpr float kOversampling = 2;
inline constexpr float kLongSideCap = 4096;

struct FormulaSvg {
  std::string svg;
  float baseline_ratio = 0;  // depth / (height + depth) of the root box
};

struct RenderedEmbed {
  QImage bitmap;  // Format_ARGB32_Premultiplied: blue, green, red, alpha in memory
  float width = 0, height = 0;  // logical pixels
  float baseline = 0;  // logical pixels from the bottom up to the baseline; 0 for diagrams
  uint64_t bytes = 0;
};

// A failure: the message shown in place of the object.
struct Message {
  std::string text;
};
template <class T>
using Rendered = BasicResult<T, Message>;

// The color is red in the low byte, then green, then blue.
Rendered<FormulaSvg> render_formula_svg(std::string_view source, bool display, uint32_t color);
std::string formula_error_text(const mathwright::MathError& error);

// The deadline, when given, is read on `clock`.
Rendered<std::string> render_mermaid_svg(std::string_view source, bool dark,
                                         const std::optional<MermaidThemeColors>& theme, Deadline deadline);
Rendered<std::string> render_mermaid_for_export(std::string_view source, bool dark,
                                                const std::optional<MermaidThemeColors>& theme,
                                                const framework::Clock* clock = nullptr);
Rendered<std::string> render_mermaid_thumbnail(std::string_view source, bool dark,
                                               const framework::Clock* clock = nullptr);
// The configuration the renderer gets (keys in order); exposed for tests and the tool.
std::string mermaid_configuration(bool dark, const std::optional<MermaidThemeColors>& theme);

Rendered<RenderedEmbed> rasterize_svg(std::string_view svg, float scale, bool use_cjk_font);

// The store's job: editor diagrams over 64 KiB are refused and stop after 3 seconds on `clock`.
Rendered<RenderedEmbed> render_job(const EmbedRequest& request, const framework::Clock* clock = nullptr);

// The CJK face diagrams are measured and drawn with: the file "Microsoft YaHei" maps to.
std::filesystem::path cjk_font_path();

// The diagram text measurer over the CJK face (built on first use), or none when it did not load.
const TextMeasurer* mermaid_fonts();

// The bold face of the same family, when it is a file of its own; empty when bold is drawn
// by emboldening the regular face.
std::filesystem::path cjk_bold_font_path();

// A measurer over the first face of one font file, or none with `error` set when the file
// cannot be read or breaks a limit. Texts and sizes over the limits measure as not-a-number.
// Bold texts are shaped with the first face of `bold_path` (held to the same limits), or, when
// there is none or it cannot be used, widened as synthetic emboldening widens them.
// Shaping reads no outlines and keeps no cache, so the composite-depth and cache limits bound
// nothing here; HarfBuzz caps its own operations per buffer, within the text and glyph limits.
std::unique_ptr<TextMeasurer> load_font_measurer(const std::filesystem::path& path,
                                                 const mermaid::FontLimits& limits, std::string& error,
                                                 const std::filesystem::path& bold_path = {});

}  // namespace kova::embeds
