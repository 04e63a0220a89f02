#include "popovers/dialogs.h"

namespace kova::popovers {

void install_prompt_builder() {
  // Qt has no framework-level prompt hook to replace; prompts go through NextPrompt.
}

}  // namespace kova::popovers
