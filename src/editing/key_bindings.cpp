#include "editing/key_bindings.h"

#include <QtGlobal>

#include <vector>

#include "framework/actions.h"
#include "framework/app.h"
#include "framework/keymap.h"
#include "components/text_field_view.h"

namespace kova::editing {

namespace {

// The first 23 are added in one call, the ten Ctrl keys in a second.
constexpr EditorBinding kEditorBindings[] = {
    {"left", "editor::MoveLeft"},
    {"right", "editor::MoveRight"},
    {"shift-left", "editor::SelectLeft"},
    {"shift-right", "editor::SelectRight"},
    {"up", "editor::MoveUp"},
    {"down", "editor::MoveDown"},
    {"shift-up", "editor::SelectUp"},
    {"shift-down", "editor::SelectDown"},
    {"home", "editor::MoveLineStart"},
    {"end", "editor::MoveLineEnd"},
    {"shift-home", "editor::SelectLineStart"},
    {"shift-end", "editor::SelectLineEnd"},
    {"pageup", "editor::PageUp"},
    {"pagedown", "editor::PageDown"},
    {"shift-pageup", "kova_mark::SelectPageUp"},
    {"shift-pagedown", "kova_mark::SelectPageDown"},
    {"backspace", "editor::Backspace"},
    {"delete", "editor::Delete"},
    {"enter", "editor::Newline"},
    {"shift-enter", "kova_mark::SoftBreak"},
    {"tab", "editor::Indent"},
    {"shift-tab", "editor::Outdent"},
    {"escape", "kova_mark::Dismiss"},
    {"ctrl-left", "editor::MoveWordLeft"},
    {"ctrl-right", "editor::MoveWordRight"},
    {"ctrl-shift-left", "editor::SelectWordLeft"},
    {"ctrl-shift-right", "editor::SelectWordRight"},
    {"ctrl-home", "editor::MoveDocStart"},
    {"ctrl-end", "editor::MoveDocEnd"},
    {"ctrl-shift-home", "editor::SelectDocStart"},
    {"ctrl-shift-end", "editor::SelectDocEnd"},
    {"ctrl-backspace", "editor::DeleteWordLeft"},
    {"ctrl-delete", "kova_mark::DeleteWordRight"},
};

constexpr std::size_t kFirstBatch = 23;

// The title bar's menus by their letters: File, Edit, Paragraph, Format, View (menus 0 to 4).
constexpr struct {
  const char* keys;
  int menu;
} kMenuBarKeys[] = {{"alt-f", 0}, {"alt-e", 1}, {"alt-p", 2}, {"alt-o", 3}, {"alt-v", 4}};
constexpr struct {
  const char* keys;
  const char* action;
} kPaneKeys[] = {{"f6", kFocusNextPaneAction}, {"shift-f6", kFocusPreviousPaneAction}};
constexpr const char* kEditorContext = "KovaMark";

// The open context menu's overlay takes the navigation keys as the editor's own actions; it
// hangs in no editor's chain, so no other editor binding reaches the document beneath it.
constexpr EditorBinding kContextMenuBindings[] = {
    {"up", "editor::MoveUp"},           {"down", "editor::MoveDown"},    {"left", "editor::MoveLeft"},
    {"right", "editor::MoveRight"},     {"home", "editor::MoveLineStart"}, {"end", "editor::MoveLineEnd"},
    {"enter", "editor::Newline"},       {"tab", "editor::Indent"},       {"escape", "kova_mark::Dismiss"},
};
constexpr const char* kContextMenuContext = "EditorContextMenu";

// The editor's own actions, in the order of their names in the registry's listing; bound or
// not, each is known by its full name and takes no argument.
constexpr const char* kKovaMarkActions[] = {
    "kova_mark::SelectPageDown", "kova_mark::PastePlain", "kova_mark::ParagraphBefore", "kova_mark::ParagraphAfter",
    "kova_mark::Dismiss",        "kova_mark::SoftBreak",  "kova_mark::DeleteWordRight", "kova_mark::SelectPageUp",
};

// Editor actions without a built-in key; the editor view and the workspace handle them.
constexpr const char* kUnboundEditorActions[] = {
    "editor::DeleteLineLeft", "editor::SelectAll", "editor::Copy", "editor::Cut",
    "editor::Paste",          "editor::Undo",      "editor::Redo", "editor::CharacterPalette",
};

std::function<void(framework::Keymap&)>& user_loader() {
  static std::function<void(framework::Keymap&)> loader;
  return loader;
}

}  // namespace

std::span<const EditorBinding> editor_key_bindings() { return kEditorBindings; }

std::span<const char* const> kova_mark_actions() { return kKovaMarkActions; }

void register_editor_key_bindings(framework::Keymap& keymap) {
  auto& registry = framework::App::get().actions();
  for (const char* name : kKovaMarkActions) registry.register_action(name);
  for (const char* name : kUnboundEditorActions) registry.register_action(name);
  for (const auto& b : kEditorBindings) registry.register_action(b.action);
  // The plain keys first, then the Ctrl keys, each batch added whole.
  const std::span<const EditorBinding> all = kEditorBindings;
  for (const auto batch : {all.first(kFirstBatch), all.subspan(kFirstBatch)}) {
    std::vector<framework::KeyBinding> bindings;
    for (const auto& b : batch) {
      auto binding = framework::make_binding(b.keys, b.action, kEditorContext);
      if (!binding) qFatal("editor key binding %s: %s", b.keys, binding.error().c_str());
      bindings.push_back(std::move(*binding));
    }
    for (auto& binding : bindings) keymap.add(std::move(binding));
  }
  for (const auto& b : kContextMenuBindings) {
    auto binding = framework::make_binding(b.keys, b.action, kContextMenuContext);
    if (!binding) qFatal("context menu key binding %s: %s", b.keys, binding.error().c_str());
    keymap.add(std::move(*binding));
  }
}

void set_user_shortcut_loader(std::function<void(framework::Keymap&)> loader) { user_loader() = std::move(loader); }

void register_builtin_key_bindings() {
  auto& keymap = framework::App::get().keymap();
  keymap.clear();
  register_editor_key_bindings(keymap);
  components::text_field::add_key_bindings(keymap);
  // F10 opens the title bar's first menu, Alt and a menu's letter that menu (the same letters in
  // every interface language); no shortcut preference rebinds them.
  auto& registry = framework::App::get().actions();
  if (!registry.contains("chrome::OpenMenuBar")) registry.register_action("chrome::OpenMenuBar");
  if (auto f10 = framework::make_binding("f10", "chrome::OpenMenuBar", "Workspace")) keymap.add(std::move(*f10));
  for (const auto& [keys, menu] : kMenuBarKeys) {
    auto binding = framework::make_binding(keys, "chrome::OpenMenuBar", "Workspace", {{"menu", menu}});
    if (!binding) qFatal("menu bar key binding %s: %s", keys, binding.error().c_str());
    keymap.add(std::move(*binding));
  }
  // F6 and Shift+F6 move the keyboard from region to region of the window, wherever it is.
  for (const auto& [keys, action] : kPaneKeys) {
    if (!registry.contains(action)) registry.register_action(action);
    auto binding = framework::make_binding(keys, action, "!ShortcutRecorder");
    if (!binding) qFatal("pane key binding %s: %s", keys, binding.error().c_str());
    keymap.add(std::move(*binding));
  }
  if (user_loader()) user_loader()(keymap);
}

}  // namespace kova::editing
