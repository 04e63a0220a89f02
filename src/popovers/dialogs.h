// Prompts waiting to be shown by the program's own dialog views.
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace kova::popovers {

struct Prompt {
  std::string message;
  std::string detail;
  std::vector<std::string> buttons;
};

// Application-wide queue of prompts; installed empty at launch.
struct NextPrompt {
  std::deque<Prompt> queue;
};

// Routes prompts that the framework is asked for through NextPrompt.
void install_prompt_builder();

}  // namespace kova::popovers
