// Detached prompt answers of the update flow: each wait lives until its prompt answers.
#pragma once

#include <functional>

#include "popovers/secondary.h"

namespace kova::updates {

// Waits on the foreground executor for the prompt's answer index (its fallback when none came).
void await_answer(secondary::OpenedPrompt opened, std::function<void(int)> done);

}  // namespace kova::updates
