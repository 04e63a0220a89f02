// Painting helpers of the dialog panels: a pass either measures (no painter) or paints, so one
// layout code gives both the content height and the picture.
#pragma once

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

#include "framework/element.h"
#include "themes/color.h"

namespace kova::dialogs::paint {

struct Canvas {
  QPainter* painter = nullptr;  // null: measure only
  framework::HitBoxList* boxes = nullptr;
  QString family;  // the dialog font
  double dy = 0;   // added to every y (the panel's scroll)
  bool painting() const { return painter != nullptr; }
};

// The setting uiFontFamily when it holds more than white space, else the UI font family.
QString dialog_family();
QFont font(const Canvas& c, double px, int weight);
QFont font_of(const QString& family, double px, int weight);
double text_width(const QFont& font, const QString& text);

// A styled span of a text (UTF-16 positions), and its link rectangles after layout.
struct Span {
  int start = 0;
  int length = 0;
  color::Hsla color;
  bool underline = false;
  bool bold = false;
  int weight = 0;  // a font weight in place of `bold` (0: none)
  bool italic = false;
  QString family;  // empty: the text's font
  std::optional<color::Hsla> background;
};

// Wrapped text at (x, y) in `width`; the height of its lines (each `line_height` tall).
// `rects_of` receives, per span index, the rectangles its text covers.
double text(Canvas& c, double x, double y, double width, const QString& text, const QFont& font,
            double line_height, const color::Hsla& color, const std::vector<Span>& spans = {},
            std::vector<std::vector<QRectF>>* rects_of = nullptr);
// One line, clipped to `width`, vertically centred in a row of `height` at y.
void line(Canvas& c, double x, double y, double width, double height, const QString& text, const QFont& font,
          const color::Hsla& color, Qt::Alignment align = Qt::AlignLeft);
void box(Canvas& c, const QRectF& rect, double radius, const color::Hsla& background,
         std::optional<color::Hsla> border, double border_width = 1);
void ring(Canvas& c, const QRectF& around, double outset, double radius, const color::Hsla& color);
void shadow(Canvas& c, const QRectF& rect, double radius, double alpha);
void icon(Canvas& c, const char* path, const QRectF& rect, const color::Hsla& color);

}  // namespace kova::dialogs::paint
