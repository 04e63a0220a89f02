// What a window's title bar shows, built from plain values the window gathers on every render:
// the recent list with the files found gone, the commands it can run now, the shown document,
// the update badge and the View flags from the settings.
//
//   chrome::WindowInputs in;
//   in.recent = {"/notes/a.md"};
//   in.document = chrome::ShownDocument{.title = "a.md", .dirty = true};
//   bar->set_state(chrome::window_state(in, installed_settings()));
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chrome/menu_model.h"

namespace kova {
class Settings;
}

namespace kova::chrome {

// The document a window shows (none on the home screen or without a tab).
struct ShownDocument {
  std::string title;
  bool dirty = false;
  bool locked = false;
  std::uint8_t editor_mode = 0;  // 0 semantic, 1 source, 2 split
  bool can_undo = false;
  bool can_redo = false;
};

struct WindowInputs {
  std::vector<std::string> recent;  // the library's newest documents, at most 10
  const std::set<std::string>* recent_gone = nullptr;  // those of them found gone
  bool job_running = false;     // an export or print of the window runs: both wait
  bool mini_available = false;  // the native layer can take the window as Kova Mini
  bool home_shown = false;
  std::optional<ShownDocument> document;
  bool split_guide_visible = false;
  std::uint8_t update_state = 255;  // 255: no badge
  std::uint8_t download_percent = 0;
};

// The bar's state; the View flags of the panels come from `settings` (all off without it).
ChromeState window_state(const WindowInputs& inputs, const Settings* settings);

}  // namespace kova::chrome
