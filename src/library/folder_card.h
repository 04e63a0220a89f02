// The painted folder of a home folder card: the back body with its two shadows, up to three
// sheets standing in it (the back ones with lines of mock text) and the front panel over
// them, in two layers (the front is painted by a later sibling canvas). Coordinates are
// logical pixels from the canvas origin; angles are radians.
//
//   folder_card::paint_artwork(painter, artwork, canvas_rect);
//   folder_card::paint_front(painter, front, canvas_rect);
//
// The painters draw from a plan (`plan_artwork`, `front_path`) that tests read without
// pixels. Nothing is cached: the mock text follows from the seed and the sheet's index.
#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "themes/color.h"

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

}  // namespace kova::folder_card
