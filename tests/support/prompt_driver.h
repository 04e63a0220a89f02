// Answering a window prompt as a person does: the control whose label is the text of a message
// key, clicked in the prompt's view.
//
//   ASSERT_TRUE(test::click_prompt(window, "dialog_discard"));   // then let 120 ms pass
//   auto* view = test::prompt_view(window);                      // the Confirmation, or null
#pragma once

#include <string>

#include "drivers.h"
#include "framework/surface.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"

namespace kova::test {

inline QWidget* prompt_view(QWidget* in_window) {
  if (!in_window) return nullptr;
  auto* window = qobject_cast<framework::Window*>(in_window->window());
  return window ? window->prompt_view() : nullptr;
}

// `key` names a toolbar or application message; "rememberCloseWindowChoice" and
// "rememberDefaultWindowChoice" are the remember box.
inline bool click_prompt(QWidget* in_window, const std::string& key) {
  auto* surface = dynamic_cast<framework::Surface*>(prompt_view(in_window));
  if (!surface) return false;
  surface->rebuild_hit_boxes();
  if (key == "rememberCloseWindowChoice" || key == "rememberDefaultWindowChoice") return click_element(surface, "dialog-remember");
  const std::string_view lang = i18n::interface_language();
  std::string label(i18n::toolbar_text(lang, key));
  if (label.empty() || label == key) label = std::string(i18n::app_text(lang, key));
  for (const auto& box : surface->hit_boxes().boxes()) {
    if (box.id == "confirmation-action" && box.text.toStdString() == label)
      return click_element(surface, box.id, box.index);
  }
  return false;
}

}  // namespace kova::test
