// The shortcut page's keycap: one binding text in a small rounded box.
//
//   auto* cap = settings_shortcuts::render_key_label("Ctrl+Plus", row);   // reads "Ctrl++"
//
// The keycap paints from the theme in effect each time it is drawn, so a theme change
// needs no rebuild.
#pragma once

#include <QWidget>

#include <string>
#include <string_view>

#include "themes/theme.h"

namespace kova::settings_shortcuts {

struct KeyLabelLook {
  Hsla background;                 // painted at `background_opacity`
  float background_opacity = 0.8f;
  Hsla border;                     // `border_width` px
  Hsla text;
  double text_px = 12;
  double height = 24;
  double padding_x = 7;            // left and right
  double radius = 5;
  double border_width = 1;
};
KeyLabelLook key_label_look(const Theme& theme);

class KeyLabel : public QWidget {
 public:
  KeyLabel(std::string_view binding, QWidget* parent);
  // What the keycap reads: the binding with every "Plus" written "+".
  const QString& text() const { return text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
};

// The keycap element of one binding text (element id "shortcut-key").
KeyLabel* render_key_label(std::string_view binding, QWidget* parent = nullptr);

}  // namespace kova::settings_shortcuts
