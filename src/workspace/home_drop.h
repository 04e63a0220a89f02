// The home view's place in the window frame, and what files dropped on it from outside become:
// the local paths of the drop's "text/uri-list", handed to the window's workspace one event-loop
// turn later (the drop's own event has ended by then).
#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;

namespace kova::workspace {

class HomeDropArea : public QWidget {
 public:
  using DropHandler = std::function<void(std::vector<std::filesystem::path>)>;
  HomeDropArea(DropHandler on_drop, QWidget* parent);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  DropHandler on_drop_;
};

}  // namespace kova::workspace
