// The home view's place in the window frame, and what files dropped on it from outside become:
// the local paths of the drop's "text/uri-list", handed to the window's workspace one event-loop
// turn later (the drop's own event has ended by then); files dropped on any view of a workspace
// window open in it.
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

namespace kova::framework {
class Window;
}

namespace kova::home {

// Files dropped onto a view of a workspace window: the absolute Markdown and text files among
// them open in that window (each must be a regular file), after the current event. False when
// the window has no workspace or no such file was dropped: the view handles the drop itself.
bool defer_to_root_workspace(const std::vector<std::filesystem::path>& paths, framework::Window& window);

}  // namespace kova::home
