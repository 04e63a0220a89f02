// Painting a render tree on a QPainter: boxes by theme colour role, glyphs through
// the paragraph layouts, scroll areas clipped with their bars, pictures from
// lookups and placeholders for what is not ready. Only nodes that meet the visible
// band are painted; nested areas narrow the band for their children.
//
//   paint::Palette palette = paint::Palette::from_theme(theme);
//   paint::PaintContext ctx{painter, text_system, palette};
//   ctx.images = [&](const ImageSource& s) { return frame_of(store.animated_frame(s, window)); };
//   paint::paint_window_overlays(ctx, tree, 0, 0, top, bottom, selection, {});
#pragma once

#include <QColor>
#include <QImage>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document_render/render_tree.h"
#include "i18n/i18n_message.h"
#include "text_layout/hb_text_system.h"
#include <string_view>

class QPainter;

namespace kova {
struct Theme;
}

namespace kova::paint {

using markdown_render::ColorRef;
using kova::ImageSource;
using markdown_render::RenderTree;

struct Palette {
  QColor find_match, find_current;  // every find match; the current one
  QColor selection, placeholder, frame, thumb, secondary, surface, icon, strong, shadow;
  std::array<QColor, 9> roles;    // ColorRef kinds 0..8
  std::array<QColor, 5> accents;  // callout kinds (tokens 22..26)
  layout::ThemeColors text;       // text colour tokens 0..28

  static Palette from_theme(const Theme& theme);
  QColor color(const ColorRef& ref) const;
};

enum class Pass : uint8_t { Background, Foreground };

struct PaintContext {
  QPainter& painter;
  layout::HbTextSystem& text_system;
  const Palette& palette;
  // Decoded pictures and rendered formulas; nothing while not ready.
  std::function<std::optional<QImage>(const ImageSource&)> images;
  std::function<std::optional<QImage>(uint64_t render_key)> embeds;
  // The notice painted over a picture (an animation shown still), if any.
  std::function<std::optional<LocalizedMessage>(const ImageSource&)> image_notice;
  // Comment chips are painted as the comment boxes are, with the theme's colours.
  const Theme* theme = nullptr;
  // Whether a formula or diagram finished rendering but its bitmap was refused by the bitmap
  // budget; its placeholder then says so rather than that it is loading.
  std::function<bool(uint64_t render_key)> embed_refused;
  // The interface language of the notices painted over pictures.
  std::string_view language = "zh-CN";
};

inline constexpr std::string_view kEmbedLoadingKey = "render.embedLoading";
inline constexpr std::string_view kEmbedOverBudgetKey = "render.embedOverBudget";
// The notice over a formula or diagram without a bitmap.
std::string embed_placeholder_text(const PaintContext& ctx, uint64_t render_key);
// Notices go over boxes of at least this size only.
inline constexpr float kNoticeMinWidth = 36, kNoticeMinHeight = 18;

// Paints the nodes whose vertical extent meets [top, bottom] (tree coordinates), at origin.
void paint_ops(PaintContext& ctx, const RenderTree& tree, float origin_x, float origin_y, float top, float bottom,
               Pass pass);
// The find matches a window shows, in window offsets; `current` indexes `ranges`.
struct FindMarks {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  std::optional<size_t> current;
  bool operator==(const FindMarks&) const = default;
};
// Background pass, find matches, selection, the current match's frame, highlighted object
// ranges, foreground pass.
void paint_window_overlays(PaintContext& ctx, const RenderTree& tree, float origin_x, float origin_y, float top,
                           float bottom, std::optional<std::pair<uint64_t, uint64_t>> selection,
                           const std::vector<std::pair<uint64_t, uint64_t>>& highlighted,
                           const FindMarks* find = nullptr);
// The pointer's look over a region of a rendered window.
enum class CursorStyle : uint8_t { Arrow, PointingHand, IBeam, Scrollbar };
struct CursorRegion {
  markdown_render::Rect rect;
  CursorStyle cursor = CursorStyle::Arrow;
  bool operator==(const CursorRegion&) const = default;
};
// Appends the pointer regions of the nodes at origin, each clipped to `visible` and dropped when
// nothing of it is left; the view registers them as hit areas with their cursors.
void collect_cursor_regions(const std::vector<markdown_render::RenderNode>& nodes, float origin_x, float origin_y,
                            const markdown_render::Rect& visible, std::vector<CursorRegion>& out);

// One rounded rectangle with an optional border of one width on all sides.
void fill_rounded_rect(QPainter& painter, float x, float y, float width, float height, const QColor& background,
                       float radius, std::optional<std::pair<QColor, float>> border = std::nullopt);

}  // namespace kova::paint
