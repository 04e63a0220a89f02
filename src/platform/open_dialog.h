// The system's prompt for files or a folder to open, non-modal: it answers through a callback on
// the UI thread. A prompt closed without a choice never calls back; its callback is dropped.
//
//   platform::system_open_dialog().prompt({title, true, false, true}, [](auto paths) { ... });
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kova::platform {

struct OpenDialogOptions {
  std::string title;
  bool files = true;
  bool folders = false;
  bool multiple = false;
  std::filesystem::path folder;       // where it starts; empty: the system's choice
  std::vector<std::string> filters;   // name filters ("Markdown (*.md)"), the first one chosen
  bool operator==(const OpenDialogOptions&) const = default;
};

class OpenDialog {
 public:
  virtual ~OpenDialog() = default;
  virtual void prompt(const OpenDialogOptions& options,
                      std::function<void(std::vector<std::filesystem::path>)> answer) = 0;
};

// A file dialog of the desktop (needs a QApplication).
OpenDialog& system_open_dialog();

}  // namespace kova::platform
