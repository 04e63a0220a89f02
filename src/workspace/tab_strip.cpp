/*
 * Shows a row of title labels, one per entry, and turns a left press on a label into entry_clicked
 * with that entry's index. set_entries keeps labels_ and entries_ the same length and in the same
 * order, and eventFilter relies on this when it reports a label's position as the entry's.
 */
#include "workspace/tab_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "framework/element.h"

namespace kova::workspace {

TabStrip::TabStrip(QWidget* parent) : QWidget(parent) {
  framework::set_element_id(this, "tab-strip");
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(8, 4, 8, 4);
  row_->setSpacing(16);
  row_->addStretch(1);
}

void TabStrip::set_entries(std::vector<Entry> entries) {
  if (entries == entries_) return;
  entries_ = std::move(entries);
  while (labels_.size() > entries_.size()) {
    delete labels_.back();
    labels_.pop_back();
  }
  while (labels_.size() < entries_.size()) {
    auto* label = new QLabel(this);
    framework::set_element_id(label, "document-tab");
    label->installEventFilter(this);
    // The label count is the insert position, so a new label lands before the trailing stretch,
    // which keeps the tabs packed to the left.
    row_->insertWidget(static_cast<int>(labels_.size()), label);
    labels_.push_back(label);
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    QFont font = labels_[i]->font();
    font.setBold(entries_[i].active);
    font.setItalic(entries_[i].preview);
    labels_[i]->setFont(font);
    labels_[i]->setText(QString::fromStdString(entries_[i].title));
  }
  setVisible(!entries_.empty());
}

bool TabStrip::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    for (size_t i = 0; i < labels_.size(); ++i) {
      if (labels_[i] == watched) {
        Q_EMIT entry_clicked(static_cast<int>(i));
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kova::workspace
