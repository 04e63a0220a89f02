// The window prompt: one modal question per window, shown in the window's top overlay layer
// and answered once with a number. The application installs one builder for every window;
// the builder makes the view and keeps the handle through which the view answers.
//
//   set_prompt_builder([](const PromptRequest& r, PromptHandle h, Window& w) { return make_view(r, h); });
//   auto answer = window.prompt({PromptLevel::Warning, "Close?", std::nullopt, actions});
//   if (!answer) cancelled();                  // the window already shows a prompt
//   answer->on_ready([&] { use(answer->take()); });   // no value: it went away unanswered
//
// The view has the keyboard focus while it shows; once it answers it is removed and the focus
// goes back to the widget that had it. A prompt the window raises on its own (`unasked`) leaves
// the focus where it is until the user goes to it: someone typing keeps typing where they were. A prompt that goes away unanswered (its window closes,
// the view is destroyed) sends nothing. There is no nested event loop.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/oneshot.h"

namespace kova::framework {

class Window;

enum class PromptLevel : std::uint8_t { Info = 0, Warning = 1, Critical = 2 };
enum class PromptActionKind : std::uint8_t { Confirm = 0, Cancel = 1, Other = 2 };

struct PromptAction {
  PromptActionKind kind = PromptActionKind::Other;
  std::string label;
};

struct PromptRequest {
  PromptLevel level = PromptLevel::Info;
  std::string title;
  std::optional<std::string> message;
  std::vector<PromptAction> actions;
  // Raised by the window on its own, not in answer to the user: it takes no focus when it opens.
  bool unasked = false;
};

namespace prompt_detail {
struct Slot;
}

// While `area`'s window shows a prompt that holds the keyboard (one the user asked for, or an
// unasked one the user went to), presses, wheel turns and keys aimed into `area` go nowhere:
// a click moves nothing and the keys go to the prompt. It lasts as long as `area`.
void hold_input_under_prompt(QWidget* area);

// What a prompt's view answers through. Copies share one answer: the first respond() counts.
class PromptHandle {
 public:
  PromptHandle() = default;
  explicit PromptHandle(std::shared_ptr<prompt_detail::Slot> slot) : slot_(std::move(slot)) {}
  // Sends the answer, removes the view from its window and restores the focus. False when the
  // prompt has already answered or is gone.
  bool respond(int answer) const;
  // Still showing and unanswered.
  bool live() const;

 private:
  static void take_down(const std::shared_ptr<prompt_detail::Slot>& slot);
  std::shared_ptr<prompt_detail::Slot> slot_;
  friend class Window;
};

// Builds the view of a prompt (a widget the window takes over); null refuses the prompt.
using PromptBuilder = std::function<QWidget*(const PromptRequest&, PromptHandle, Window&)>;
void set_prompt_builder(PromptBuilder builder);
bool has_prompt_builder();

}  // namespace kova::framework
