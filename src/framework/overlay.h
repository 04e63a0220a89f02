// Floating layers of a window: popovers, menus, toasts, drag previews, each in
// its layer above the window's content and above lower layers.
//
//   auto* pop = new Popover(window, anchor_button);   // anchored below the button
//   pop->set_content(list_view);
//   pop->on_closed([this] { picker_open = false; });
//   pop->open();                                       // Escape or a click outside closes it
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace kova::framework {

enum class OverlayLayer { Popover = 100, Menu = 200, Toast = 300, DragPreview = 400 };

// The ordered overlay layers of one window.
class Overlays {
 public:
  explicit Overlays(QWidget* window) : window_(window) {}
  // Makes `overlay` a floating child of the window, stacked in its layer
  // (later additions above earlier ones of the same layer).
  void add(QWidget* overlay, OverlayLayer layer);
  void remove(QWidget* overlay);
  // Live overlays, bottom to top.
  std::vector<QWidget*> stacked() const;

 private:
  void restack();
  struct Entry {
    QPointer<QWidget> widget;
    OverlayLayer layer;
  };
  QWidget* window_;
  std::vector<Entry> entries_;
};

// A floating panel anchored to a widget of a window. It closes (and deletes
// itself) on Escape, on a press outside it, or by close_popover(). The press
// outside still reaches its target unless set_swallow_outside_press is set.
class Popover : public QWidget {
  Q_OBJECT

 public:
  Popover(QWidget* window, QWidget* anchor);
  ~Popover() override;
  void set_content(QWidget* content);
  void on_closed(std::function<void()> fn) { closed_ = std::move(fn); }
  // With `swallow` set, the press outside that closes it goes no further (the menu of a select:
  // the press only dismisses it, so pressing the trigger does not open it again at once).
  void set_swallow_outside_press(bool swallow) { swallow_outside_press_ = swallow; }
  // Shows it below the anchor (above when there is no room below), left edges aligned.
  void open();
  void close_popover();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  QPointer<QWidget> anchor_;
  std::function<void()> closed_;
  bool closing_ = false;
  bool swallow_outside_press_ = false;
};

// The overlays of the window that `widget` sits in (the framework's Window,
// or any top-level widget).
Overlays& overlays_of(QWidget* widget);

}  // namespace kova::framework
