/*
 * Folds a row by shrinking its fixed height while its full-height content slides up past the top
 * edge.
 */
#include "framework/collapsing_row.h"

#include <algorithm>
#include <cmath>

#include "framework/element.h"

namespace kova::framework {

CollapsingRow::CollapsingRow(const std::string& id, int height, QWidget* content, QWidget* parent)
    : QWidget(parent), height_(height), content_(content) {
  set_element_id(this, id);
  content_->setParent(this);
  setFixedHeight(height_);
  place();
}

void CollapsingRow::set_amount(float amount) {
  amount = std::clamp(amount, 0.0f, 1.0f);
  if (amount == amount_) return;
  amount_ = amount;
  setFixedHeight(static_cast<int>(std::lround(height_ * amount_)));
  // Called directly too, since Qt may defer the resize event while the row is hidden.
  place();
}

void CollapsingRow::resizeEvent(QResizeEvent*) { place(); }

// At height 40 and amount 0.25 the row is 10 tall and the content sits at y -30.
void CollapsingRow::place() {
  content_->setGeometry(0, -static_cast<int>(std::lround((1 - amount_) * height_)), width(), height_);
}

}  // namespace kova::framework
