// The caption buttons of a window that draws its own title bar: minimize, maximize or restore,
// and close, each with its hover and pressed surface, glyph and tooltip. They are reached by the
// pointer only: Tab passes them by.
//
//   auto buttons = window_chrome::new_caption_buttons(bar, /*maximizable=*/true, 32,
//       [](window_chrome::CaptionButtonKind kind, int clicks) { ... });
//   chrome::toggle_maximized(bar);   // through the window ops; a missing window is reported
#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QPainter;

namespace kova::window_chrome {

enum class CaptionButtonKind : std::uint8_t { Minimize = 0, Maximize = 1, Close = 2 };
enum class CaptionGlyph : std::uint8_t { Minimize = 0, Maximize = 1, Restore = 2, Close = 3 };

// Called with the clicked button's kind and the click count of its press (2 for the second
// press of a double click).
using CaptionHandler = std::function<void(CaptionButtonKind, int click_count)>;

// One button: `window-minimize`, `window-maximize` or `window-close`.
class CaptionButton : public QWidget {
  Q_OBJECT

 public:
  CaptionButton(CaptionButtonKind kind, int width, CaptionHandler handler, QWidget* parent);
  CaptionButtonKind kind() const { return kind_; }
  // What it shows now: the maximize button shows restore while its window is maximized.
  CaptionGlyph glyph() const;
  std::string tooltip_key() const;
  bool hovered() const { return hovered_; }
  bool pressed() const { return pressed_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void refresh_tooltip();
  CaptionButtonKind kind_;
  CaptionHandler handler_;
  bool hovered_ = false;
  bool pressed_ = false;
  int press_count_ = 0;
};

// The buttons of one window; the maximize one only where the window can be maximized.
struct CaptionButtons {
  QPointer<CaptionButton> maximize;
  QPointer<CaptionButton> minimize;
  QPointer<CaptionButton> close;
};

// Creates the buttons as children of `parent`, in tab order minimize, maximize, close.
CaptionButtons new_caption_buttons(QWidget* parent, bool maximizable, int width, CaptionHandler handler);
// Lays the group out right-aligned in `area` (its height is each button's), returns its left.
int place_caption_buttons(const CaptionButtons& buttons, const QRect& area);

// Strokes the glyph, 1 wide, in a 16 x 16 box at `origin`.
void paint_caption_glyph(QPainter& painter, CaptionGlyph glyph, QPointF origin, const QColor& color);

}  // namespace kova::window_chrome

namespace kova::chrome {
// Maximizes the window of `widget`, or restores it; without a native window it writes
// "读取窗口句柄失败：" and the reason to standard error and changes nothing.
void toggle_maximized(QWidget* widget);
}  // namespace kova::chrome
