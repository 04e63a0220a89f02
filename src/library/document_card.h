// A home document card: a raised page with the document's title, its preview fading in over
// placeholder bars (or the reason it has none), and a footer that rises on hover. The card is
// painted from its model every frame; the grid and the drag preview pass the animated values.
//
//   document_card::render(painter, {x, y}, model, 258, card_height, emphasis, hover, reduce, theme);
//   document_card::favorite_star(painter, star_box, scale, favorite, theme);
//
// `look` gives the same card as plain values, which tests read without pixels.
#pragma once

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "themes/color.h"
#include "themes/theme.h"

class QPainter;

namespace kova::document_card {

// The bars' widths as shares of the preview's width, top to bottom.
inline constexpr std::array<double, 5> kPlaceholderBars = {0.92, 1.0, 0.76, 0.88, 0.62};

// The bars of a preview `width` wide: 5 px high, 10 px apart, from the top.
std::array<QRectF, 5> placeholder_bars(double width);
// Their colour: `surface` mixed towards `border` at 0.45.
color::Hsla placeholder_color(const Theme& theme);
// Paints the bars at `origin`, clipped to width x height.
void placeholder_lines(QPainter& painter, QPointF origin, double width, double height, const Theme& theme,
                       float opacity = 1);

// width x height; paints the bars (radius 3) from the theme in effect when drawn.
class PlaceholderPreview : public QWidget {
 public:
  PlaceholderPreview(float width, float height, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

PlaceholderPreview* placeholder_preview(float width, float height, QWidget* parent = nullptr);

// The two card shadow tints no theme token sets: #16202C at 4 % and 6 % in light themes,
// black at 16 % and 22 % in dark ones.
color::Hsla near_shadow(const Theme& theme);
color::Hsla far_shadow(const Theme& theme);
// `c` with its alpha multiplied by `factor`, at most 1.
color::Hsla scaled_alpha(color::Hsla c, float factor);

// A box shadow under a rounded rectangle, drawn from a small cache of finished shadows: a
// grid of cards at rest paints the same few shadows every frame.
void paint_card_shadow(QPainter& painter, const QRectF& rect, double radius, const color::BoxShadow& shadow);

// Draws `image` scaled into `box` keeping its aspect ratio, centred; the scaled copy is kept
// in a small cache by the image's key and the drawn size.
void draw_fitted_image(QPainter& painter, const QImage& image, const QRectF& box);

// `text` broken into at most `max_lines` lines of `width`; the last shown line ends in "…"
// when text was cut.
QStringList clamp_lines(const QString& text, const QFont& font, double width, int max_lines);
// The font of a card's text: `family` when given, else the interface font.
QFont card_font(const std::string& family, double px, int weight);

struct DocumentCardModel {
  float star_scale = 1;
  bool is_favorite = false;
  bool show_star = false;  // the card's own, non-interactive star
  std::string label;
  std::string font_family;
  std::string action_label;
  std::optional<std::string> preview_error;
  std::shared_ptr<const QImage> preview_image;
  float preview_fade = 1;
};

enum class PreviewContent : uint8_t { FadingImage, Image, Error, Placeholder };

// The card at the wrapper's origin; the wrapper is width x (height + 3).
struct DocumentCardLook {
  QRectF body;  // its top is 3 at rest, 0 at full emphasis
  color::BoxShadow near, far;
  QRectF title;           // 40 px, 30 px kept on the right for the star
  std::optional<QRectF> star;  // 28 x 28 at top -4, right -5.5 of the title block
  QRectF preview;         // P x Q
  PreviewContent content = PreviewContent::Placeholder;
  float placeholder_opacity = 1, image_opacity = 0;
  QRectF footer;          // already shifted
  float footer_opacity = 0;
  color::Hsla border;
};

DocumentCardLook look(const DocumentCardModel& model, float width, float height, float emphasis,
                      float hover_progress, bool reduce_motion, const Theme& theme);
void render(QPainter& painter, QPointF origin, const DocumentCardModel& model, float width, float height,
            float emphasis, float hover_progress, bool reduce_motion, const Theme& theme);

// The star in a 28 x 28 box: a 17 px star scaled by `star_scale`, filled in `accent` on a
// favourite, outlined in `mutedForeground` otherwise.
void favorite_star(QPainter& painter, const QRectF& box, float star_scale, bool is_favorite, const Theme& theme);

}  // namespace kova::document_card
