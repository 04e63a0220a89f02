// The painted folder of a home folder card: the back body with its two shadows, up to three
// sheets standing in it (the back ones with lines of mock text) and the front panel over
// them, in two layers (the front is painted by a later sibling canvas). Coordinates are
// logical pixels from the canvas origin; angles are radians.
//
//   folder_card::paint_artwork(painter, artwork, canvas_rect);
//   folder_card::paint_front(painter, front, canvas_rect);
//
// The painters draw from a plan (`plan_artwork`, `front_path`) that tests read without
// pixels. The mock text follows from the seed and the sheet's index.
#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "themes/color.h"
#include "themes/theme.h"

class QImage;

namespace kova::folder_card {

using color::BoxShadow;
using color::Hsla;

// A sheet's unrotated rectangle and its rotation about the rectangle's centre.
struct FolderSheet {
  float x = 0, y = 0, width = 0, height = 0;
  float angle = 0;
};

// The first layer's parameters.
struct FolderArtwork {
  std::vector<FolderSheet> sheets;  // front-most first; at most 3 are drawn
  Hsla back_shadow_near, back_shadow_far;
  Hsla body_fill, body_stroke;
  Hsla sheet_fill, sheet_stroke;  // the fill is mixed towards `body_fill` for the back sheets
  uint64_t seed = 0;              // of the mock text
  Hsla title_line, text_line;
  BoxShadow sheet_shadow;         // under every sheet
  float body_top = 0;
  float scale_x = 1, scale_y = 1;
  float body_width = 0, body_height = 0;
  float lift = 0;                 // 0..1 hover or lift; deepens the body's shadows
  float stroke_clip_height = 0;   // the body outline is drawn this far below `body_top`
};

// The second layer's parameters.
struct FolderFront {
  Hsla fill;
  float scale_x = 1, scale_y = 1;
  float offset_y = 0;      // added to every vertical coordinate
  float shoulder_y = 0;    // where the sides end at the top
  float shoulder_run = 0;  // horizontal run of each top curve
  float top_y = 0;
  float width = 0;
  float bottom_y = 0;
};

// The rectangle (origin and size) with one corner radius, rotated by `angle` about its
// centre and moved by (tx, ty): clockwise from the top edge's start (-a + r, -b) with
// quadratic corners; a segment ending at the current point is left out (radius 0 gives
// four lines); the radius is not clamped.
QPainterPath rotated_rounded_rect_path(const QRectF& rect, double angle, double radius, double tx, double ty);

// ---- the plan of the first layer ----

struct ShadowStep {
  QRectF rect;
  double radius = 0;
  BoxShadow shadow;
};
struct FillStep {
  QPainterPath path;
  Hsla color;
};
struct StrokeStep {
  QPainterPath path;
  Hsla color;
  double width = 1;
  std::optional<QRectF> clip;  // intersected with the painter's clip
};
// One line of mock text, already rotated and placed.
struct TextLineStep {
  QPointF from, to;
  double width = 3;
  Hsla color;
};
using ArtworkStep = std::variant<ShadowStep, FillStep, StrokeStep, TextLineStep>;

// The corner radius of the body and the front panel: 15 x min(scale_x, scale_y), with
// scale_x alone when scale_y is not a number.
double body_radius(float scale_x, float scale_y);
// The mix factor of sheet i's fill towards the body (0, 0.12, 0.28).
float sheet_mix(std::size_t index);
// The mock text lines of sheet `index` (none for sheet 0 or a sheet of 30 px or less).
std::vector<TextLineStep> mock_text(const FolderSheet& sheet, std::size_t index, uint64_t seed, QPointF origin,
                                    const Hsla& title_line, const Hsla& text_line);
// Every step of the first layer in painting order.
std::vector<ArtworkStep> plan_artwork(const FolderArtwork& artwork, QPointF origin);

void paint_artwork(QPainter& painter, const FolderArtwork& artwork, const QRectF& bounds);

// The front panel's closed path at the canvas origin.
QPainterPath front_path(const FolderFront& front, QPointF origin);
void paint_front(QPainter& painter, const FolderFront& front, const QRectF& bounds);

// ---- the whole card ----

// What a folder card shows.
struct FolderCardInfo {
  std::string name;
  std::string item_text;
  std::string preview_title;
  std::string font_family;
  std::optional<std::string> preview_error;
  std::shared_ptr<const QImage> preview_image;
  uint64_t document_count = 0;  // of the cached listing, 0 to 3
};

// The six spring values of a card's hover style, 0 at rest.
struct FolderCardMotion {
  float hover = 0;
  std::array<float, 3> paper_lift{};
  float flap_drop = 0;
  float press_bounce = 0;
  static FolderCardMotion from(const std::array<float, 6>& v) { return {v[0], {v[1], v[2], v[3]}, v[4], v[5]}; }
};

// The card's own colours, light or dark.
struct FolderColors {
  Hsla back, flap, sheet_outline, back_outline, line, first_line, name;
};
FolderColors folder_colors(bool dark);

// 64-bit FNV-1a of the name's UTF-8 bytes: the seed of the rear sheets' lines.
uint64_t name_hash(std::string_view name);

// The sheets of a folder with `count` documents (at most 3 drawn), front first, at their
// lifts, for the card scale and the folder's vertical offset.
std::vector<FolderSheet> paper_rects(const std::array<float, 3>& lifts, uint64_t count, float sx, float sy, float offset);

// The card as values, at the card's origin.
struct FolderCardLook {
  float sx = 1, sy = 1, m = 1;
  float offset = 0;    // down is positive
  float strength = 0;  // of the back's shadows
  float flap_top = 0, shoulder = 0, flap_side_top = 0;
  FolderArtwork back;
  FolderFront flap;
  std::optional<QRectF> front_sheet;  // sheet 0, when there are documents
  QRectF name_row, count_row;
  QRectF star;  // 28 x 28 at the name row's top right (top -4, right -5.5)
};
FolderCardLook look(const FolderCardInfo& info, float width, float height, const FolderCardMotion& motion,
                    const Theme& theme);

// The two canvases of the card.
inline void paint_back(QPainter& p, const FolderArtwork& back, const QRectF& bounds) { paint_artwork(p, back, bounds); }
inline void paint_flap(QPainter& p, const FolderFront& flap, const QRectF& bounds) { paint_front(p, flap, bounds); }

// Paints the card at `origin`; `star` (when set) paints the caller's star into its box.
// Answers the star's box. A card whose springs all rest (each value 0 or 1) is drawn from a
// small cache of finished cards, keyed by everything it shows; the star is always live.
using StarPainter = std::function<void(QPainter&, const QRectF&)>;
QRectF render(QPainter& painter, QPointF origin, const FolderCardInfo& info, float width, float height,
              const FolderCardMotion& motion, const StarPainter& star, const Theme& theme);

}  // namespace kova::folder_card
