/*
 * Keeps the wait for a prompt's answer alive without an owner at the caller. `await_answer` puts
 * the wait into a list local to this code, and the answer's callback takes it out again before
 * passing the index to `done`.
 */
#include "shell/prompt_tasks.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/executor.h"
#include "popovers/dialog_wait.h"

namespace kova::updates {

namespace {

// The waits of prompts still open; each leaves once its answer has been handled.
std::vector<std::shared_ptr<dialogs::DialogWait>>& waits() {
  static std::vector<std::shared_ptr<dialogs::DialogWait>> list;
  return list;
}

}  // namespace

void await_answer(secondary::OpenedPrompt opened, std::function<void(int)> done) {
  auto holder = std::make_shared<dialogs::DialogWait>();
  // Only an address to find the wait in the list by; it is never dereferenced.
  dialogs::DialogWait* raw = holder.get();
  waits().push_back(holder);
  *holder = secondary::await_choice(std::move(opened.receiver), opened.fallback, framework::foreground_executor(),
                                    [raw, done = std::move(done)](secondary::PromptAnswer answer) {
                                      auto& list = waits();
                                      list.erase(std::remove_if(list.begin(), list.end(),
                                                                [raw](const auto& w) { return w.get() == raw; }),
                                                 list.end());
                                      // Runs after the removal, so a `done` that opens another
                                      // prompt finds this one already gone from the list.
                                      done(answer.index);
                                    });
}

}  // namespace kova::updates
