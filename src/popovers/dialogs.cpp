#include "popovers/dialogs.h"

namespace kova::ui {

void install_prompt_builder() {
  // Qt has no framework-level prompt hook to replace; prompts go through NextPrompt.
}

}  // namespace kova::ui
