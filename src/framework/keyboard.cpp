/*
 * Translates between key names, Qt key codes and physical positions on the US layout. Names and Qt
 * codes convert through one table plus ranges for function keys, letters and printable ASCII.
 * Positions come from two maps that the first lookup fills from an xkbcommon keymap, naming its
 * keysyms with the same table, so both routes agree on what a key is called.
 */
#include "framework/keyboard.h"

#include <Qt>

#include <xkbcommon/xkbcommon.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace kova::framework {

namespace {

struct NamedKey {
  const char* name;
  int qt;
  xkb_keysym_t sym;
};

// One table for both directions and for the keymap's keysyms.
constexpr NamedKey kNamedKeys[] = {
    {"enter", Qt::Key_Return, XKB_KEY_Return},      {"escape", Qt::Key_Escape, XKB_KEY_Escape},
    {"tab", Qt::Key_Tab, XKB_KEY_Tab},              {"space", Qt::Key_Space, XKB_KEY_space},
    {"backspace", Qt::Key_Backspace, XKB_KEY_BackSpace}, {"delete", Qt::Key_Delete, XKB_KEY_Delete},
    {"insert", Qt::Key_Insert, XKB_KEY_Insert},     {"home", Qt::Key_Home, XKB_KEY_Home},
    {"end", Qt::Key_End, XKB_KEY_End},              {"pageup", Qt::Key_PageUp, XKB_KEY_Prior},
    {"pagedown", Qt::Key_PageDown, XKB_KEY_Next},   {"up", Qt::Key_Up, XKB_KEY_Up},
    {"down", Qt::Key_Down, XKB_KEY_Down},           {"left", Qt::Key_Left, XKB_KEY_Left},
    {"right", Qt::Key_Right, XKB_KEY_Right},        {"menu", Qt::Key_Menu, XKB_KEY_Menu},
    {"pause", Qt::Key_Pause, XKB_KEY_Pause},        {"printscreen", Qt::Key_Print, XKB_KEY_Print},
};

// The table comes first because keys such as Return and space have no character above 0x20 to be
// named by. Letters fold to lower case, so both levels of a letter key share a name. An empty
// result makes the caller skip the key.
std::string name_of_sym(xkb_keysym_t sym) {
  for (const auto& k : kNamedKeys) {
    if (k.sym == sym) return k.name;
  }
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24) return "f" + std::to_string(sym - XKB_KEY_F1 + 1);
  const std::uint32_t cp = xkb_keysym_to_utf32(sym);
  if (cp >= 'A' && cp <= 'Z') return std::string(1, static_cast<char>(cp - 'A' + 'a'));
  if (cp > 0x20 && cp < 0x7f) return std::string(1, static_cast<char>(cp));
  return {};
}

// The US keymap, built once: names by position and positions by name.
struct UsLayout {
  std::map<std::pair<std::uint32_t, bool>, std::string> names;
  std::map<std::string, KeyPosition> positions;
};

// The layout is never destroyed, so the returned reference stays valid until the program ends. The
// build runs once: if the context or the keymap can't be made, the maps stay empty and later
// lookups find nothing, with no retry.
const UsLayout& us_layout() {
  static auto& layout = *new UsLayout;
  static std::once_flag once;
  std::call_once(once, [] {
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!ctx) return;
    xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap) {
      const xkb_keycode_t lo = xkb_keymap_min_keycode(keymap), hi = xkb_keymap_max_keycode(keymap);
      for (xkb_keycode_t kc = lo; kc <= hi; ++kc) {
        for (xkb_level_index_t level = 0; level < 2; ++level) {
          const xkb_keysym_t* syms = nullptr;
          if (xkb_keymap_key_get_syms_by_level(keymap, kc, 0, level, &syms) < 1) continue;
          std::string name = name_of_sym(syms[0]);
          if (name.empty()) continue;
          // emplace keeps the first entry for a key. Scan code 39 is named "s" at both levels, and
          // positions holds the unshifted one because level 0 is visited first.
          layout.names.emplace(std::make_pair(kc, level == 1), name);
          // Lower keycodes are the main block: they win over the keypad.
          layout.positions.emplace(name, KeyPosition{kc, level == 1});
        }
      }
      xkb_keymap_unref(keymap);
    }
    xkb_context_unref(ctx);
  });
  return layout;
}

}  // namespace

std::optional<std::string> us_key_at(std::uint32_t native_scan_code, bool shifted) {
  const auto& names = us_layout().names;
  auto it = names.find({native_scan_code, shifted});
  if (it == names.end()) return std::nullopt;
  return it->second;
}

std::optional<KeyPosition> us_position(const std::string& key) {
  const auto& positions = us_layout().positions;
  auto it = positions.find(key);
  if (it == positions.end()) return std::nullopt;
  return it->second;
}

std::string key_name(int key) {
  // The keypad's Enter shares its name with Return, and Backtab is what Qt reports for Shift+Tab,
  // so both take the plain key's name.
  if (key == Qt::Key_Enter) return "enter";
  if (key == Qt::Key_Backtab) return "tab";
  for (const auto& k : kNamedKeys) {
    if (k.qt == key) return k.name;
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return "f" + std::to_string(key - Qt::Key_F1 + 1);
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
  if (key > 0x20 && key < 0x7f) return std::string(1, static_cast<char>(key));
  return {};
}

int qt_key(const std::string& key) {
  for (const auto& k : kNamedKeys) {
    if (key == k.name) return k.qt;
  }
  if (key.size() >= 2 && key[0] == 'f') {
    // "f5" gives Key_F1 + 4; a word with no number after the "f" reads as 0 and falls through to
    // be refused.
    int n = std::atoi(key.c_str() + 1);
    if (n >= 1 && n <= 24) return Qt::Key_F1 + n - 1;
  }
  if (key.size() != 1) return 0;
  const char c = key[0];
  if (c >= 'a' && c <= 'z') return Qt::Key_A + (c - 'a');
  if (c > 0x20 && c < 0x7f) return c;
  return 0;
}

bool modifiers_type_text(Qt::KeyboardModifiers modifiers) {
#ifdef Q_OS_MACOS
  // On macOS Qt reports Command as ControlModifier and Control as MetaModifier, so this mask
  // covers both.
  constexpr Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::MetaModifier;
#else
  constexpr Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier;
#endif
  // Shift and the keypad flag are outside the mask, so capitals and keypad digits still type.
  return !(modifiers & chord);
}

}  // namespace kova::framework
