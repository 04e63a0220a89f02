// A row of a fixed height that folds away: at `amount` 1 it is its full height, at 0 gone; in
// between it is that share of its height and its content, kept at full height, slides up and
// is clipped (the title and tab rows as Kova Mini takes the window).
//
//   auto* row = new framework::CollapsingRow("tab-strip-row", 30, strip, column);
//   row->set_amount(0.5f);   // 15 px tall, the strip 15 px up
#pragma once

#include <QWidget>

#include <string>

namespace kova::framework {

class CollapsingRow : public QWidget {
  Q_OBJECT

 public:
  // Takes `content` as its child.
  CollapsingRow(const std::string& id, int height, QWidget* content, QWidget* parent);
  // Clamped to 0..1.
  void set_amount(float amount);
  int row_height() const { return height_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  int height_;
  float amount_ = 1;
  QWidget* content_;
};

}  // namespace kova::framework
