// The system's prompt for files to insert (files only, several allowed), non-modal: it answers
// once through a callback on the UI thread, with the chosen paths, a cancel or a failure.
//
//   platform::path_prompt().prompt("Choose images", [](platform::PathPromptAnswer a) { ... });
//
// Tests install a fake with set_path_prompt().
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kova::platform {

struct PathPromptAnswer {
  bool failed = false;                                  // the prompt could not be shown
  std::optional<std::vector<std::string>> paths;        // none: cancelled
};

class PathPrompt {
 public:
  virtual ~PathPrompt() = default;
  virtual void prompt(const std::string& title, std::function<void(PathPromptAnswer)> answer) = 0;
};

// The installed prompt: the desktop's file dialog unless a test set another.
PathPrompt& path_prompt();
// Replaces the prompt (tests, headless drivers); nullptr restores the desktop's.
void set_path_prompt(PathPrompt* prompt);

}  // namespace kova::platform
