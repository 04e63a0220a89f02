// The small tab at the document body's top edge that brings a hidden toolbar back, with the
// toggle's shortcut in its tooltip.
//
//   auto* reveal = new workspace_panels::RevealToolbarButton(body);
//   reveal->set_on_click([ws] { ws->toggle_toolbar(); });
//   reveal->set_shown(!toolbar_shown && !motion_running);   // each frame
#pragma once

#include <QWidget>

#include <functional>

namespace kova::workspace_panels {

class RevealToolbarButton : public QWidget {
  Q_OBJECT

 public:
  explicit RevealToolbarButton(QWidget* parent);
  void set_on_click(std::function<void()> fn) { on_click_ = std::move(fn); }
  // Shown: the tooltip names the toggle's keys as bound now, and the tab sits at the top, 16 px
  // from the parent's right edge, above its siblings.
  void set_shown(bool shown);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::function<void()> on_click_;
};

}  // namespace kova::workspace_panels
