// The system's prompt for a new file path, non-modal: it answers through a callback on the UI
// thread, so no nested event loop runs other work inside the caller's update.
//
//   platform::system_save_dialog().prompt(folder, "notes.md", [](platform::SaveDialogAnswer a) { ... });
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kova::platform {

struct SaveDialogAnswer {
  std::optional<std::filesystem::path> path;  // none: the user cancelled
  std::optional<std::string> error;
};

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  virtual void prompt(const std::filesystem::path& folder, const std::string& suggested_name,
                      std::function<void(SaveDialogAnswer)> answer) = 0;
};

// A file dialog of the desktop (needs a QApplication).
SaveDialog& system_save_dialog();

}  // namespace kova::platform
