// The shortcut table against the keymap the application builds at launch (the editor's, the
// text field's and the title bar's built-in bindings):
//   LoadPass               one load pass of the 74 commands (defaults plus a few stored
//                          lists) into a copy of the built-in keymap; ms per pass;
//   ValidateBindingChange  one check of a new list of three bindings against the full keymap
//                          (built-in and command bindings), none of them clashing, so every
//                          binding is compared; ms per check.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "editing/key_bindings.h"
#include "framework/app.h"
#include "framework/keymap.h"
#include "shortcuts/binding_change.h"
#include "shortcuts/shortcut_registry.h"

namespace {

using namespace kova;
using Json = nlohmann::ordered_json;

const Json& stored_preferences() {
  static const Json prefs{{"__windows", {{"italic", {"Ctrl+B"}}, {"find", {"Ctrl+Alt+F", "F3"}}}},
                          {"toggle-focus", "Ctrl+Shift+F"}};
  return prefs;
}

// The built-in bindings alone, as the load pass finds them.
framework::Keymap built_in_keymap() {
  editing::set_user_shortcut_loader({});
  editing::register_builtin_key_bindings();
  return framework::App::get().keymap();
}

void LoadPass(benchmark::State& state) {
  const framework::Keymap base = built_in_keymap();
  for (auto _ : state) {
    state.PauseTiming();
    framework::Keymap keymap = base;
    state.ResumeTiming();
    shortcuts::load_preferences(keymap, stored_preferences());
    benchmark::DoNotOptimize(keymap.bindings().size());
  }
}
BENCHMARK(LoadPass)->Unit(benchmark::kMillisecond);

void ValidateBindingChange(benchmark::State& state) {
  editing::set_user_shortcut_loader(
      [](framework::Keymap& keymap) { shortcuts::load_preferences(keymap, stored_preferences()); });
  editing::register_builtin_key_bindings();
  const std::vector<std::string> texts{"Ctrl+Alt+J", "Ctrl+Shift+F9", "Alt+Shift+Pagedown"};
  for (auto _ : state) {
    auto checked = shortcuts::validate_binding_change("bold", texts);
    if (!checked) state.SkipWithError("the list was refused");
    benchmark::DoNotOptimize(checked);
  }
  editing::set_user_shortcut_loader({});
}
BENCHMARK(ValidateBindingChange)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
