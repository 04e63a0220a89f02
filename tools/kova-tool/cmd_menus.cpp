// kova-tool menus --state FILE.json --menu N [--lang L] [--maximized]: the rows of a title-bar
// menu for a title-bar state, one JSON object per line: label, shortcut, enabled, checked (null
// when not checkable), separator, icon (null when none) and action ("workspace::Save",
// "command:14", "submenu:8", "minimize", "toggle-maximize", "none").
//
// The state file's members, each optional (absent ones keep the bar's initial state):
//   recent     [{"path", "kind", "label", "folder", "unavailable"}]
//   available  [command ids]
//   title      "text" or {"text", "dot"}
//   view       {the 14 View fields by name: bytes}; edit_locked and editor_mode (255: no
//              document) also give the lock and the active document
//   update, percent, can_undo, can_redo
//
//   echo '{"view": {"editor_mode": 0}, "can_undo": true}' > s.json
//   kova-tool menus --state s.json --menu 1 --lang en-US
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "chrome/menu_model.h"
#include "i18n/interface_texts.h"
#include "tool.h"

namespace {

using Json = nlohmann::ordered_json;

int usage() {
  std::cerr << "usage: kova-tool menus --state FILE.json --menu N [--lang L] [--maximized]\n";
  return 2;
}

std::optional<kova::chrome::ChromeState> read_state(const Json& j, std::string& error) {
  using namespace kova::chrome;
  ChromeState s;
  if (!j.is_object()) {
    error = "the state is not a JSON object";
    return std::nullopt;
  }
  try {
    if (j.contains("recent")) {
      for (const auto& r : j.at("recent")) {
        RecentEntry e;
        e.path = r.value("path", std::string());
        e.kind = r.value("kind", 0);
        e.label = r.value("label", e.path);
        e.folder = r.value("folder", false);
        e.unavailable = r.value("unavailable", false);
        s.recent.push_back(std::move(e));
      }
      if (s.recent.size() > kMaxRecent) s.recent.resize(kMaxRecent);
    }
    if (j.contains("available")) {
      for (const auto& id : j.at("available")) s.available.push_back(id.get<std::uint8_t>());
    }
    if (j.contains("title")) {
      const auto& t = j.at("title");
      if (t.is_string()) s.title = DocumentTitle{t.get<std::string>(), false};
      else if (t.is_object()) s.title = DocumentTitle{t.value("text", std::string()), t.value("dot", false)};
    }
    if (j.contains("view")) {
      const auto& v = j.at("view");
      for (std::size_t i = 0; i < 14; ++i) {
        const std::string name(kViewMenuFields[i]);
        if (!v.contains(name)) continue;
        const auto& value = v.at(name);
        *view_field(s.view, i) = value.is_boolean() ? (value.get<bool>() ? 1 : 0) : value.get<std::uint8_t>();
      }
    }
    s.edit_locked = s.view.edit_locked != 0;
    if (s.view.editor_mode != 255) s.active_document = s.view.editor_mode;
    s.update_state = j.value("update", 255);
    s.download_percent = j.value("percent", 0);
    s.can_undo = j.value("can_undo", false);
    s.can_redo = j.value("can_redo", false);
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
  return s;
}

int run_menus(const std::vector<std::string>& args) {
  std::optional<std::string> state_path, lang;
  std::optional<int> menu;
  bool maximized = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--state" && i + 1 < args.size()) state_path = args[++i];
    else if (args[i] == "--menu" && i + 1 < args.size()) {
      try {
        menu = std::stoi(args[++i]);
      } catch (...) {
        return usage();
      }
    } else if (args[i] == "--lang" && i + 1 < args.size()) lang = args[++i];
    else if (args[i] == "--maximized") maximized = true;
    else return usage();
  }
  if (!state_path || !menu) return usage();
  if (*menu < 0 || *menu >= kova::chrome::kMenuCount) {
    std::cerr << "menus: no menu " << *menu << " (0 to 12)\n";
    return 2;
  }
  std::ifstream in(*state_path);
  if (!in) {
    std::cerr << "menus: cannot read " << *state_path << "\n";
    return 1;
  }
  Json j = Json::parse(in, nullptr, false);
  if (j.is_discarded()) {
    std::cerr << "menus: " << *state_path << " is not JSON\n";
    return 1;
  }
  std::string error;
  auto state = read_state(j, error);
  if (!state) {
    std::cerr << "menus: " << error << "\n";
    return 1;
  }
  const std::string language = lang ? *lang : std::string(kova::i18n::interface_language());
  for (const auto& item : kova::chrome::menu_items(*state, static_cast<kova::chrome::MenuId>(*menu), maximized, language)) {
    Json row = Json::object();
    row["label"] = item.label;
    row["shortcut"] = item.shortcut;
    row["enabled"] = item.enabled;
    if (item.checked == kova::chrome::Checked::NotCheckable) row["checked"] = nullptr;
    else row["checked"] = item.checked == kova::chrome::Checked::Checked;
    row["separator"] = item.separator;
    if (item.icon) row["icon"] = *item.icon;
    else row["icon"] = nullptr;
    row["action"] = kova::chrome::action_text(item.action);
    std::cout << row.dump() << "\n";
  }
  return 0;
}

const kova::tool::Registration menus_reg{
    "menus", "--state FILE.json --menu N [--lang L] [--maximized]  the rows of a title-bar menu", run_menus};

}  // namespace
