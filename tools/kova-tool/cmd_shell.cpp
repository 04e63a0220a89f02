// kova-tool desktop-entry --exec PATH: prints the desktop entry that offers Kova for Markdown
// files, as "shell default" writes it for PATH.
// kova-tool shell default|enable|disable [--exec PATH]: carries out the action in the XDG folders
// of this environment (for the program at PATH, else this one) and prints {"key": KEY} or
// {"error": TEXT}.
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"
#include "shell/desktop_integration.h"
#include "tool.h"

namespace {

using namespace kova;
namespace di = kova::desktop_integration;
using Json = nlohmann::ordered_json;

std::string shown(const LocalizedMessage& m) { return i18n_message::render(m, i18n::interface_language()); }

int run_desktop_entry(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0] != "--exec") {
    std::cerr << "usage: kova-tool desktop-entry --exec PATH\n";
    return 2;
  }
  auto entry = di::default_entry(args[1]);
  if (!entry) {
    std::cerr << shown(entry.error()) << "\n";
    return 1;
  }
  std::cout << *entry;
  return 0;
}

int run_shell(const std::vector<std::string>& args) {
  const bool exec = args.size() == 3 && args[1] == "--exec";
  if ((args.size() != 1 && !exec) || (args[0] != "default" && args[0] != "enable" && args[0] != "disable")) {
    std::cerr << "usage: kova-tool shell default|enable|disable [--exec PATH]\n";
    return 2;
  }
  const di::ShellAction action = args[0] == "default"  ? di::ShellAction::ChooseDefault
                                 : args[0] == "enable" ? di::ShellAction::EnableMenu
                                                       : di::ShellAction::DisableMenu;
  auto env = di::current_environment();
  if (!env) {
    std::cout << Json{{"error", shown(env.error())}}.dump() << "\n";
    return 1;
  }
  if (exec) env->exe = args[2];
  auto result = di::shell_status(action, *env);
  if (!result) {
    std::cout << Json{{"error", shown(result.error())}}.dump() << "\n";
    return 1;
  }
  std::cout << Json{{"key", std::string(*result)}}.dump() << "\n";
  return 0;
}

}  // namespace

const kova::tool::Registration desktop_entry_reg{"desktop-entry", "--exec PATH: the desktop entry for Markdown files",
                                                 run_desktop_entry};
const kova::tool::Registration shell_reg{"shell", "default|enable|disable [--exec PATH]: the desktop's Open With entries",
                                         run_shell};
