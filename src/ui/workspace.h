// The root view of every application window.
#pragma once

#include <QWidget>

#include <filesystem>
#include <vector>

#include "framework/model.h"

namespace kova::ui {

// What the workspace shows; widgets mirror it.
class WorkspaceModel : public framework::Model {
 public:
  // Paths waiting to be opened, in request order.
  std::vector<std::filesystem::path> open_queue;
};

class Workspace : public QWidget {
  Q_OBJECT

 public:
  explicit Workspace(std::vector<std::filesystem::path> initial_paths, QWidget* parent = nullptr);

  WorkspaceModel& model() { return model_; }
  // Queues paths to open in this window.
  void open_paths(const std::vector<std::filesystem::path>& paths);

 private:
  void sync();
  WorkspaceModel model_;
};

}  // namespace kova::ui
