// The system's prompt for a new file path, non-modal: it answers through a callback on the UI
// thread, so no nested event loop runs other work inside the caller's update.
//
//   platform::system_save_dialog().prompt(folder, "notes.md", [](platform::SaveDialogAnswer a) { ... });
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
  // The same with name filters ("Markdown (*.md)"), the first one chosen; a dialog that shows
  // no filters asks as `prompt` does.
  virtual void prompt_filtered(const std::filesystem::path& folder, const std::string& suggested_name,
                               const std::vector<std::string>& filters, std::function<void(SaveDialogAnswer)> answer) {
    (void)filters;
    prompt(folder, suggested_name, std::move(answer));
  }
  // The same under the window title `title` ("Export as PDF"); a dialog without a title of its
  // own asks as `prompt_filtered` does.
  virtual void prompt_titled(const std::filesystem::path& folder, const std::string& suggested_name,
                             const std::string& title, const std::vector<std::string>& filters,
                             std::function<void(SaveDialogAnswer)> answer) {
    (void)title;
    prompt_filtered(folder, suggested_name, filters, std::move(answer));
  }
};

// A file dialog of the desktop (needs a QApplication).
SaveDialog& system_save_dialog();

}  // namespace kova::platform
