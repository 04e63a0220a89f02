// The interface's tooltip: a small dark label under the element the pointer rests on, painted
// from the current theme (`heading` behind `surface` text), in place of the system's tooltip.
//
//   components::install_tooltip_view();            // at start-up: every hit box's tooltip text
//   auto* tip = new components::Tooltip("Apply link", window);
#pragma once

#include <QString>
#include <QWidget>

namespace kova::components {

class Tooltip : public QWidget {
 public:
  explicit Tooltip(QString text, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  QSize sizeHint() const override;

  static constexpr int kPaddingX = 8, kPaddingY = 4;
  static constexpr double kRadius = 6;
  static constexpr int kTextPx = 12;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont label_font() const;
  QString text_;
};

// Makes Tooltip the view that surfaces open for their hit boxes' tooltip texts.
void install_tooltip_view();

}  // namespace kova::components
