#include "ui/key_bindings.h"

#include "framework/app.h"
#include "framework/keymap.h"

namespace kova::ui {

void register_builtin_key_bindings() {
  framework::App::get().keymap().clear();
  // The text field, the editor and the user's shortcuts add their bindings here.
}

}  // namespace kova::ui
