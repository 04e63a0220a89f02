// Secondary prompts: the in-window dialogs with a few answers, option cards, a note, release
// notes and a remember box (closing a window, a changed file, recovery, updates). The caller
// fills a SecondaryPrompt and opens it on a window; the Confirmation view draws it with the
// panel below and answers with the packed PromptAnswer.
//
//   SecondaryPrompt p{.title = LocalizedMessage::toolbar("closeWindowChoiceTitle"), ...};
//   auto opened = secondary::open_prompt(std::move(p), window);
//   wait_ = secondary::await_choice(std::move(opened.receiver), opened.fallback, fg, done);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/oneshot.h"
#include "i18n/i18n_message.h"
#include "themes/theme.h"

namespace kova::framework {
class Window;
}

namespace kova::secondary {

enum class ActionRole : std::uint8_t {
  Neutral = 0,
  Primary = 1,
  AccentOutline = 2,
  AccentText = 3,
  Quiet = 4,
  WarningFill = 5,
  DangerFill = 6,
  DangerOutline = 7,
};

enum class PromptStyle : std::uint8_t {
  Alert = 0,
  Choice = 1,
  Question = 2,
  Caution = 3,
  Update = 4,
  UpdateInstalled = 5,
  UpdateFailed = 6  // the update card's look, with the warning badge
};

struct SecondaryAction {
  LocalizedMessage label;
  std::uint8_t role = 0;  // an ActionRole; any other value draws as Neutral
  std::uint8_t icon = 0;  // a components::Icon number
};

struct SecondaryPrompt {
  LocalizedMessage title = LocalizedMessage::raw("");
  LocalizedMessage message = LocalizedMessage::raw("");
  std::vector<SecondaryAction> actions;
  std::vector<LocalizedMessage> descriptions;  // k entries: actions 0..k-1 are option cards
  std::optional<LocalizedMessage> note;
  std::optional<std::string> release_notes;  // Markdown
  std::optional<LocalizedMessage> remember_label;
  std::uint64_t dismiss_answer = 0;  // a packed PromptAnswer
  std::uint8_t style = 0;            // a PromptStyle
  bool unasked = false;              // raised by the window on its own (framework::PromptRequest)
};

// The action index in bits 0..15, the remember box in bit 16.
struct PromptAnswer {
  std::uint16_t index = 0;
  bool remember = false;
  static constexpr std::uint64_t kRememberBit = 65536;
  static PromptAnswer unpack(std::uint64_t raw) {
    return {static_cast<std::uint16_t>(raw & 0xFFFF), (raw & kRememberBit) != 0};
  }
  std::uint64_t packed() const { return index + (remember ? kRememberBit : 0); }
};

bool is_update_style(std::uint8_t style);

// The colours of an action role; `fades_opacity` for the filled roles, whose hover lowers the
// whole button's opacity instead.
struct RoleLook {
  color::Hsla text, background, border, hover_background, hover_border;
  bool fades_opacity = false;
};
RoleLook role_look(std::uint8_t role, const Theme& theme);
// Resting colours moved toward the hover ones by `h`, and the opacity.
struct ActionColors {
  color::Hsla text, background, border;
  float opacity = 1;
};
ActionColors action_colors(std::uint8_t role, const Theme& theme, float h);

float panel_width(std::uint8_t style);
// The width estimate of a label: 46 plus 6.5 per code point below 128, 12.5 per other.
float label_estimate(std::string_view label);
// Buttons per grid row for the grid labels in a window `window_width` wide.
std::size_t grid_columns(std::uint8_t style, float window_width, const std::vector<std::string>& grid_labels,
                         std::size_t action_count);
// The release notes' height cap in a window `window_height` tall.
float release_notes_max_height(float window_height);

// Opens the prompt on the window: the receiver of its raw answer and the answer that stands
// for no choice. Without a receiver (the window already shows a prompt) nothing was shown.
struct OpenedPrompt {
  std::optional<framework::OneShotReceiver<int>> receiver;
  std::uint64_t fallback = 0;
};
OpenedPrompt open_prompt(SecondaryPrompt prompt, framework::Window& window);

}  // namespace kova::secondary
