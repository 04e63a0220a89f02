// Named actions ("workspace::Save") with an optional JSON argument, one registry
// for all of them, and handlers attached to widgets along the focus chain.
//
//   on_action(editor, "editor::Bold", [this](const Action&) { toggle_bold(); });
//   on_action(dialog, "workspace::Save", [](const Action&, const DispatchContext& c) {
//     return c.source != Source::Keyboard;   // false declines: the action goes on outward
//   }, Phase::Capture);
//   item->setEnabled(can_dispatch("editor::Bold"));
//
// An action sent from a widget first meets the capture handlers of its
// ancestors, outermost first, then the bubbling handlers from the widget
// outward, then the application's global handler.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class QAbstractButton;
class QAction;
class QMenu;
class QWidget;

namespace kova::framework {

using Json = nlohmann::ordered_json;

struct Action {
  std::string name;   // "owner::Name"
  Json argument;      // null when none

  bool operator==(const Action&) const = default;
};

enum class Phase { Capture, Bubble };
enum class Source { Keyboard, Menu, Button, Code };

// How an action reached a handler.
struct DispatchContext {
  QWidget* origin = nullptr;  // the widget the action was sent from
  Phase phase = Phase::Bubble;
  Source source = Source::Code;
  bool is_repeat = false;     // sent by an auto-repeated key press
};

// A handler returns false to decline, which passes the action outward.
using ActionHandler = std::function<bool(const Action&)>;
using ContextActionHandler = std::function<bool(const Action&, const DispatchContext&)>;

class ActionRegistry {
 public:
  // Registers a name; names are "snake_case_owner::CamelCaseName".
  void register_action(const std::string& name, const std::string& description = {});
  bool contains(const std::string& name) const;
  std::vector<std::string> names() const;
  const std::string& description(const std::string& name) const;

  // Application-wide handlers, tried after every widget on the focus chain declined.
  void set_global_handler(const std::string& name, ActionHandler handler);
  void remove_global_handler(const std::string& name);
  bool has_global_handler(const std::string& name) const;
  bool run_global(const Action& action) const;

  // True when the text has the shape of an action name.
  static bool well_formed(const std::string& name);

 private:
  std::map<std::string, std::string> names_;
  std::map<std::string, ActionHandler> globals_;
};

// Declares that `widget` handles `name`. Replaces an earlier handler of the name.
void on_action(QWidget* widget, const std::string& name, ActionHandler handler);
// Convenience for handlers that always handle.
void on_action(QWidget* widget, const std::string& name, std::function<void(const Action&)> handler);
// A handler that learns how the action came, in the given phase.
void on_action(QWidget* widget, const std::string& name, ContextActionHandler handler, Phase phase = Phase::Bubble);
void remove_action_handler(QWidget* widget, const std::string& name);

// Sends the action from `from` outward through its ancestors to the first handler
// that accepts it, then to the global handler. `from` may be null (globals only).
// Returns whether any handler accepted it.
bool dispatch_action(QWidget* from, const Action& action);
bool dispatch_action(QWidget* from, const Action& action, DispatchContext how);
// Dispatches from the focused widget (or the active window when nothing has focus);
// this is what menus and buttons use, so they behave exactly like the shortcut.
bool dispatch_action(const Action& action, Source source = Source::Code);

// Whether some handler on the way from `from` (or the focus) would receive the action.
bool can_dispatch(QWidget* from, const std::string& name);
bool can_dispatch(const std::string& name);

// Menu items and buttons send their action through the same path as a shortcut.
void bind_to_action(QAction* item, Action action);
void bind_to_action(QAbstractButton* button, Action action);
// Enables each item of `menu` bound with bind_to_action by can_dispatch(); call
// it from the menu's aboutToShow.
void enable_by_dispatch(QMenu* menu);

}  // namespace kova::framework
