// The window's tab row in its plain form: one label per tab in strip order, the active one
// bold, a preview tab in italics. Each label is an element "document-tab".
#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace kova::workspace {

class TabStrip : public QWidget {
  Q_OBJECT

 public:
  struct Entry {
    std::string title;
    bool active = false;
    bool preview = false;
    bool operator==(const Entry&) const = default;
  };

  explicit TabStrip(QWidget* parent = nullptr);
  void set_entries(std::vector<Entry> entries);
  const std::vector<Entry>& entries() const { return entries_; }

 Q_SIGNALS:
  // A label was clicked: its entry's position in the strip.
  void entry_clicked(int entry);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QHBoxLayout* row_ = nullptr;
  std::vector<QLabel*> labels_;
  std::vector<Entry> entries_;
};

}  // namespace kova::workspace
